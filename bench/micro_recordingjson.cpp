// Micro-benchmarks of reading one JSON Lines row of a recording, as boardctl record writes it:
// the recording's own JSON reader against QJsonDocument filling the same event, which was the
// other way to do it. Rates are rows per second.
#include "recording/JsonLineReader.h"
#include "recording/RecordingWriter.h"
#include "recording/TimeText.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

namespace {

// A row of the flood's kind: six analog records, and two pins reported.
std::string SampleRow() {
    // Kind, number and value of each record: {'A', 1, 112} puts 112 in analog slot 1.
    const std::vector<TReportRecord> Records = {{'A', 0, 12},  {'A', 1, 112}, {'A', 2, 212},
                                                {'A', 3, 312}, {'A', 4, 412}, {'A', 5, 512},
                                                {'D', 3, 1},   {'D', 13, 0}};
    TReportedState State;
    for (const TReportRecord& Record : Records) {
        if (Record.Kind == 'A')
            State.Board.Analog[static_cast<size_t>(Record.Number)] = Record.Value;
        else
            State.Board.Pins[static_cast<size_t>(Record.Number)] =
                static_cast<uint8_t>(Record.Value);
        // Marked even when the value is 0, as for pin 13: the reported flag, not the value, tells
        // a reported zero from a pin never heard of.
        State.MarkReported(Record);
    }
    std::string Row;
    AppendJsonLinesRow(Row, {.Time = std::chrono::system_clock::now(),
                             .Elapsed = std::chrono::milliseconds{12345},
                             .Event = TRecordingEvent::Line,
                             .State = State,
                             .Records = Records,
                             .Line = "A 0 12 A 1 112 A 2 212 A 3 312 A 4 412 A 5 512"});
    return Row;
}

// The row is built once before the loop, so its writing is not in the measured time.
void BM_ReadJsonLineEventByHand(benchmark::State& Loop) {
    const std::string Row = SampleRow();
    for (auto _ : Loop) {
        TRecordedEvent Event = ReadJsonLineEvent(Row);
        // Keeps the compiler from dropping a parse whose result nothing else reads.
        benchmark::DoNotOptimize(Event.Analog.data());
    }
    Loop.SetItemsProcessed(Loop.iterations());
}
BENCHMARK(BM_ReadJsonLineEventByHand);

// Copies a JSON array into Out from slot First on. A null leaves its slot empty but still takes up
// a position, so later entries keep their numbers; entries past Count are dropped. With First 22,
// the array's second entry goes to slot 23.
template <typename TEntry, size_t Count>
void ReadEntries(const QJsonArray& Array, std::array<std::optional<TEntry>, Count>& Out,
                 size_t First) {
    for (qsizetype I = 0; I < Array.size() && First + static_cast<size_t>(I) < Count; ++I) {
        const QJsonValue Value = Array.at(I);
        if (!Value.isNull())
            Out[First + static_cast<size_t>(I)] = static_cast<TEntry>(Value.toInt());
    }
}

void BM_ReadJsonLineEventWithQJsonDocument(benchmark::State& Loop) {
    // Converted ahead of the loop, since fromJson takes a QByteArray and the copy should not count
    // as parsing.
    const QByteArray Row = QByteArray::fromStdString(SampleRow());
    for (auto _ : Loop) {
        // A row that does not parse gives an empty object, and the lookups below then fall back to
        // defaults instead of failing.
        const QJsonObject Object = QJsonDocument::fromJson(Row).object();
        TRecordedEvent Event;
        Event.UtcMs = ParseUtcTime(Object.value(QLatin1String("time")).toString().toStdString());
        Event.ElapsedS = Object.value(QLatin1String("elapsed_s")).toDouble();
        // A name that is missing or unknown counts as a line event.
        Event.Event =
            RecordingEventFromName(Object.value(QLatin1String("event")).toString().toStdString())
                .value_or(TRecordingEvent::Line);
        Event.Line = Object.value(QLatin1String("line")).toString().toLatin1().toStdString();
        const QJsonObject State = Object.value(QLatin1String("state")).toObject();
        // A, D, P and R are separate arrays in the row, but the last three share Event.Pins: D
        // starts at 0, P at 14 and R at 22.
        ReadEntries(State.value(QLatin1String("A")).toArray(), Event.Analog, 0);
        ReadEntries(State.value(QLatin1String("D")).toArray(), Event.Pins, 0);
        ReadEntries(State.value(QLatin1String("P")).toArray(), Event.Pins, 14);
        ReadEntries(State.value(QLatin1String("R")).toArray(), Event.Pins, 22);
        benchmark::DoNotOptimize(Event.Analog.data());
    }
    Loop.SetItemsProcessed(Loop.iterations());
}
BENCHMARK(BM_ReadJsonLineEventWithQJsonDocument);

} // namespace
