// The values of boardctl's options read from their text: the forms taken and those refused.
#include "ctl/CommandValues.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// An empty optional stands for a refused text. Comparing optionals checks both at once: whether
// the text was taken, and its value.
TEST(CommandValues, Durations) {
    struct TCase {
        const char* Text;
        std::optional<std::chrono::seconds> Expected;
    };
    // A bare number counts as seconds. The longest time taken is 8784h, which is 366 days, and one
    // hour more is refused. The row of twenty nines does not fit in 64 bits and must be refused,
    // not wrapped round to some shorter time.
    const std::vector<TCase> Cases = {
        {"90s", 90s},          {"10m", 600s},
        {"2h", 7200s},         {"45", 45s},
        {"8784h", 8784h},      {"8785h", std::nullopt},
        {"0s", std::nullopt},  {"", std::nullopt},
        {"s", std::nullopt},   {"1.5m", std::nullopt},
        {"-5s", std::nullopt}, {"5d", std::nullopt},
        {"5 s", std::nullopt}, {"99999999999999999999s", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ParseDuration(Case.Text), Case.Expected);
    }
}

TEST(CommandValues, Timeouts) {
    struct TCase {
        const char* Text;
        // Milliseconds, because a timeout may have a fraction, unlike a duration.
        std::optional<std::chrono::milliseconds> Expected;
    };
    // Three decimals are the finest step: 1.001 gives 1001 ms and 1.0001 is refused, not rounded.
    // The upper end, 86400 s or one day, is itself taken, and one millisecond more is not.
    const std::vector<TCase> Cases = {
        {"5", 5000ms},
        {"0.5", 500ms},
        {"0.25", 250ms},
        {"1.001", 1001ms},
        {"86400", 86400s},
        {"0", std::nullopt},
        {"0.0", std::nullopt},
        {"86400.001", std::nullopt},
        {"1.0001", std::nullopt},
        {".5", std::nullopt},
        {"5.", std::nullopt},
        {"5s", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(ParseTimeout(Case.Text), Case.Expected);
    }
}

// 1 is the smallest count. A sign or a unit letter makes the text invalid as a whole; the digits
// beside it are not used.
TEST(CommandValues, Counts) {
    EXPECT_EQ(ParsePositiveCount("1"), 1u);
    EXPECT_EQ(ParsePositiveCount("10000000"), 10000000u);
    EXPECT_EQ(ParsePositiveCount("0"), std::nullopt);
    EXPECT_EQ(ParsePositiveCount("+3"), std::nullopt);
    EXPECT_EQ(ParsePositiveCount("3k"), std::nullopt);
}

} // namespace
