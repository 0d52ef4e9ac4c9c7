// Micro-benchmarks of the outgoing side: the line encoder on a typed command with and without
// escapes, and the two pin command composers.
#include "link/LineEncoding.h"
#include "pins/BoardState.h"
#include "pins/PinCommands.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

// One row of the encoder benchmark. The row's index is the benchmark argument, so argument 2
// encodes the text with escapes, and Name is the label printed beside the timing.
struct TEncodeCase {
    const char* Name;
    const char* Text;
    TLineEndChoice LineEnd;
    TEscapeChoice Escapes;
};

constexpr std::array<TEncodeCase, 4> EncodeCases{{
    {"pin command, CR LF", "S D 3 1", TLineEndChoice::CrLf, TEscapeChoice::SendAsTyped},
    {"pin command, CR LF, decode", "S D 3 1", TLineEndChoice::CrLf, TEscapeChoice::Decode},
    {"escapes, CR LF, decode", "AB$0D$0ACD$41$42$43 tail", TLineEndChoice::CrLf,
     TEscapeChoice::Decode},
    {"all-pins string, CR LF", "010101010101010101010101", TLineEndChoice::CrLf,
     TEscapeChoice::SendAsTyped},
}};

void BM_EncodeCommandLine(benchmark::State& State) {
    const TEncodeCase& Case = EncodeCases.at(static_cast<size_t>(State.range(0)));
    // Built once outside the loop, so that making a string from the row's text is not timed.
    const std::string Text = Case.Text;
    for (auto _ : State)
        benchmark::DoNotOptimize(EncodeCommandLine(Text, Case.LineEnd, Case.Escapes));
    State.SetItemsProcessed(State.iterations());
    State.SetLabel(Case.Name);
}
// DenseRange includes both ends, hence size - 1: four rows give arguments 0 to 3, and 4 would make
// at() throw.
BENCHMARK(BM_EncodeCommandLine)->DenseRange(0, EncodeCases.size() - 1);

void BM_ComposeSinglePinCommand(benchmark::State& State) {
    int32_t Pin = 0;
    for (auto _ : State) {
        benchmark::DoNotOptimize(ComposeSinglePinCommand('D', Pin, static_cast<uint8_t>(Pin & 1)));
        // Pin runs 0 to 13 and wraps, with its lowest bit as the value: pin 3 is composed with 1,
        // pin 4 with 0.
        Pin = Pin == 13 ? 0 : Pin + 1;
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ComposeSinglePinCommand);

void BM_ComposeAllPinsString(benchmark::State& State) {
    TBoardState Board;
    for (int Index = 0; Index < TBoardState::PinCount; Index += 3)
        TogglePinEntry(Board, Index);
    for (auto _ : State) {
        benchmark::DoNotOptimize(ComposeAllPinsString(Board));
        // Makes the compiler assume that memory has changed, so it cannot reuse a string composed
        // from the same Board.
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_ComposeAllPinsString);

} // namespace
