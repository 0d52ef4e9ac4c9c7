// Micro-benchmarks of the JSON of a line event as watch --json and record --format jsonl write
// it: by hand into one buffer, as boardctl does, against the same object built with
// QJsonDocument, which was the other way to do it. Rates are objects per second.
#include "recording/StateJson.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace {

// Times two ways of turning one reported line and the board state into JSON: appending text to a
// reused buffer, and building a Qt object tree that is then serialized. Both start from the same
// sample, made before the loop, and both read the clock on each pass, so that cost falls on both
// sides. The sample marks all analog inputs and the first 14 pins as reported; pins from 14 on
// stay unreported, which the Qt side writes as null.
struct TSample {
    TReportedState State;
    std::vector<TReportRecord> Records = {{'A', 0, 512}, {'A', 1, 300}, {'A', 2, 1023},
                                          {'A', 3, 0},   {'A', 4, 77},  {'A', 5, 640}};
    std::string Line = "A 0 512 A 1 300 A 2 1023 A 3 0 A 4 77 A 5 640";

    TSample() {
        for (int I = 0; I < TBoardState::AnalogCount; ++I)
            State.Reported.set(static_cast<size_t>(I));
        for (int I = 0; I < 14; ++I)
            State.Reported.set(static_cast<size_t>(TBoardState::AnalogCount) +
                               static_cast<size_t>(I));
    }
};

void BM_LineEventJsonByHand(benchmark::State& Loop) {
    const TSample Sample;
    std::string Out;
    for (auto _ : Loop) {
        // Emptied on each pass so that the buffer holds one object and does not grow with the
        // iterations.
        Out.clear();
        AppendEventJson(Out, std::chrono::system_clock::now(), std::nullopt, Sample.Line,
                        Sample.Records, Sample.State);
        benchmark::DoNotOptimize(Out.data());
    }
    Loop.SetItemsProcessed(Loop.iterations());
}
BENCHMARK(BM_LineEventJsonByHand);

// Takes Count entries from First on, out of the analog values or the pins. An unreported entry
// becomes null instead of being left out, so position still gives the number: with First 14, the
// third entry is pin 16.
QJsonArray EntriesOf(const TReportedState& State, int First, int Count, bool Analog) {
    QJsonArray Entries;
    for (int I = First; I < First + Count; ++I) {
        if (Analog ? State.AnalogReported(I) : State.PinReported(I))
            Entries.append(Analog ? State.Board.Analog[static_cast<size_t>(I)]
                                  : State.Board.Pins[static_cast<size_t>(I)]);
        else
            Entries.append(QJsonValue::Null);
    }
    return Entries;
}

void BM_LineEventJsonWithQJsonDocument(benchmark::State& Loop) {
    const TSample Sample;
    for (auto _ : Loop) {
        std::string Time;
        AppendUtcTime(Time, std::chrono::system_clock::now());
        QJsonArray Records;
        for (const TReportRecord& Record : Sample.Records)
            Records.append(
                QJsonArray{QString(QChar::fromLatin1(Record.Kind)), Record.Number, Record.Value});
        // The pins are split by range: D is 0 to 13, P is 14 to 21 and R is 22 to 23.
        QJsonObject State{
            {"A", EntriesOf(Sample.State, 0, 6, true)},
            {"D", EntriesOf(Sample.State, 0, 14, false)},
            {"P", EntriesOf(Sample.State, 14, 8, false)},
            {"R", EntriesOf(Sample.State, 22, 2, false)},
        };
        const QJsonObject Event{
            {"time", QString::fromStdString(Time)},
            {"line",
             QString::fromLatin1(Sample.Line.data(), static_cast<qsizetype>(Sample.Line.size()))},
            {"records", Records},
            {"state", State}};
        // Compact leaves out indentation and line breaks, so the object stays on one line.
        const QByteArray Out = QJsonDocument(Event).toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(Out.data());
    }
    Loop.SetItemsProcessed(Loop.iterations());
}
BENCHMARK(BM_LineEventJsonWithQJsonDocument);

} // namespace
