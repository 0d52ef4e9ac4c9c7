// When a read waits to be gathered with what follows: soon after another at a board's rates, never
// as the first of a session or after a pause, and never while a flood keeps the reader busy.
#include "platform/socket/ReadPace.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct TRead {
    std::chrono::milliseconds At;
    size_t Bytes;
};

TEST(ReadPace, WaitsOnlyForAReadSoonAfterAnotherWhileNoFloodIsUnderWay) {
    struct TCase {
        const char* Name;
        std::vector<TRead> Reads;
        std::chrono::milliseconds AskedAt;
        bool Waits;
    };
    const TCase Cases[] = {
        {"the first read of a session", {}, 0ms, false},
        {"1,000 report lines a second, 10 ms after the last read",
         {{0ms, 600}, {18ms, 540}, {36ms, 560}},
         46ms,
         true},
        {"just inside the gap", {{0ms, 30}}, 31ms, true},
        {"after a pause as long as the gap", {{0ms, 30}}, 32ms, false},
        {"a flood: the reads take 64 KiB each", {{0ms, 65536}, {1ms, 65536}}, 2ms, false},
        {"a flood drained: the small last read of a drain", {{0ms, 65536}, {2ms, 200}}, 3ms, false},
        {"the flood was the period before", {{0ms, 20000}, {33ms, 100}}, 40ms, false},
        {"the flood ended two periods ago", {{0ms, 20000}, {65ms, 100}, {70ms, 100}}, 75ms, true},
        {"a period after a pause does not count the one before it",
         {{0ms, 20000}, {70ms, 100}},
         75ms,
         true},
        {"just below a flood", {{0ms, 8000}, {10ms, 8383}}, 20ms, true},
        {"a flood's worth in two reads", {{0ms, 8000}, {10ms, 8384}}, 20ms, false},
    };
    const TReadPace::TTime Start{};
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TReadPace Pace;
        for (const TRead& Read : Case.Reads)
            Pace.NoteRead(Start + Read.At, Read.Bytes);
        EXPECT_EQ(Pace.ShouldWait(Start + Case.AskedAt), Case.Waits);
    }
}

} // namespace
