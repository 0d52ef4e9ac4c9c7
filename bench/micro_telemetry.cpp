// Micro-benchmarks of the report path without a window: the token reader over a whole line, the
// record loop over the board state and a sink, and the intake's text steps with the loop, each on
// the board's typical report lines. Rates are lines per second.
#include "bench/ReportSink.h"
#include "telemetry/LineIntake.h"
#include "telemetry/RecordLoop.h"
#include "telemetry/ReportText.h"
#include "telemetry/TokenReader.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

struct TNamedLine {
    const char* Name;
    const char* Text;
};

constexpr std::array<TNamedLine, 4> TypicalLines{{
    {"short A+D", ShortReportLine},
    {"analog x6", AnalogReportLine},
    {"digital x14", DigitalReportLine},
    {"expander x8", ExpanderReportLine},
}};

const TNamedLine& LineOf(const benchmark::State& State) {
    return TypicalLines.at(static_cast<size_t>(State.range(0)));
}

void CountLines(benchmark::State& State, const std::string& Line) {
    State.SetItemsProcessed(State.iterations());
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Line.size()));
    State.SetLabel(LineOf(State).Name);
}

void BM_ReadTokensOfLine(benchmark::State& State) {
    const std::string Line = LineOf(State).Text;
    std::string Token;
    for (auto _ : State) {
        int32_t Pos = 1;
        bool Done = false;
        do {
            ReadToken(Line, Pos, Token, Done);
            benchmark::DoNotOptimize(Token.data());
        } while (!Done);
    }
    CountLines(State, Line);
}
BENCHMARK(BM_ReadTokensOfLine)->DenseRange(0, TypicalLines.size() - 1);

void BM_RecordLoop(benchmark::State& State) {
    const std::string Line = LineOf(State).Text;
    TBoardState Board;
    TLastValueDisplays Displays;
    std::string Token;
    bool LineDone = false;
    uint8_t ReportKind = 0;
    for (auto _ : State) {
        int32_t TokenPos = 1;
        RunRecordLoop(Line, TokenPos, Token, LineDone, ReportKind, Board, Displays);
        benchmark::DoNotOptimize(Board);
    }
    benchmark::DoNotOptimize(Displays.Checksum());
    CountLines(State, Line);
}
BENCHMARK(BM_RecordLoop)->DenseRange(0, TypicalLines.size() - 1);

// What the data-available handler does with a received line short of the log and the widgets:
// the window's intake, with the log text taken as the window takes it.
void BM_IntakeStepsAndRecordLoop(benchmark::State& State) {
    const std::string Received = std::string(LineOf(State).Text) + "\r\n";
    const auto ShowReceivedLine = [](std::string_view Trimmed) {
        benchmark::DoNotOptimize(LogTextOfReceivedLine(Trimmed, "\r\n"));
    };
    TBoardState Board;
    TLastValueDisplays Displays;
    std::string Token;
    bool LineDone = false;
    uint8_t ReportKind = 0;
    int32_t TokenPos = 0;
    for (auto _ : State) {
        TakeReportLine(Received, ShowReceivedLine, TokenPos, Token, LineDone, ReportKind, Board,
                       Displays);
        benchmark::DoNotOptimize(Board);
    }
    benchmark::DoNotOptimize(Displays.Checksum());
    CountLines(State, Received);
}
BENCHMARK(BM_IntakeStepsAndRecordLoop)->DenseRange(0, TypicalLines.size() - 1);

} // namespace
