/*
 * Turns clock times and durations into text with three decimals, and reads the UTC form back. Both
 * clock writers go through AppendTime, which splits a time into whole second and milliseconds,
 * formats the second only when it differs from the one in the cache it is given, and appends the
 * milliseconds fresh. Each writer has its own cache per thread, so no lock is needed. ParseUtcTime
 * keeps no state and checks the shape of the text before it converts any digit.
 */
#include "recording/TimeText.h"

#include <cstdio>
#include <ctime>
#include <string_view>

namespace {

enum class TZone { Utc, Local };

// The text of the whole second, kept for as long as the clock stays within it.
struct TSecondText {
    // Text and Length belong to this second, so the three must change together.
    int64_t Second = -1;
    char Text[32] = {};
    size_t Length = 0;
};

// Expects 0 to 999 and always gives three digits: 7 becomes "007".
void AppendMilliseconds(std::string& Out, int64_t Milliseconds) {
    const char Digits[3] = {static_cast<char>('0' + Milliseconds / 100),
                            static_cast<char>('0' + Milliseconds / 10 % 10),
                            static_cast<char>('0' + Milliseconds % 10)};
    Out.append(Digits, 3);
}

void AppendTime(std::string& Out, TWallTime Time, TZone Zone, TSecondText& Cache) {
    const int64_t Milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(Time.time_since_epoch()).count();
    // Rounds down before 1970 too, where plain division would round toward zero and leave a
    // negative remainder. For -1500 ms this gives (-1500 - 999) / 1000 = -2, and the remainder
    // below is -1500 + 2000 = 500.
    const int64_t Second = Milliseconds >= 0 ? Milliseconds / 1000 : (Milliseconds - 999) / 1000;
    if (Second != Cache.Second) {
        const std::time_t Whole = static_cast<std::time_t>(Second);
        std::tm Parts{};
        if (Zone == TZone::Utc) {
#ifdef _WIN32
            gmtime_s(&Parts, &Whole);
#else
            gmtime_r(&Whole, &Parts);
#endif
            // The text ends with the point, so the milliseconds can follow directly.
            Cache.Length =
                std::strftime(Cache.Text, sizeof Cache.Text, "%Y-%m-%dT%H:%M:%S.", &Parts);
        } else {
#ifdef _WIN32
            localtime_s(&Parts, &Whole);
#else
            localtime_r(&Whole, &Parts);
#endif
            Cache.Length = std::strftime(Cache.Text, sizeof Cache.Text, "%H:%M:%S.", &Parts);
        }
        Cache.Second = Second;
    }
    Out.append(Cache.Text, Cache.Length);
    AppendMilliseconds(Out, Milliseconds - Second * 1000);
}

} // namespace

void AppendUtcTime(std::string& Out, TWallTime Time) {
    // Not shared with AppendLocalTimeOfDay: AppendTime compares only the second, so a common cache
    // would hand out text in the other zone and format.
    static thread_local TSecondText Cache;
    AppendTime(Out, Time, TZone::Utc, Cache);
    Out.push_back('Z');
}

void AppendLocalTimeOfDay(std::string& Out, TWallTime Time) {
    static thread_local TSecondText Cache;
    AppendTime(Out, Time, TZone::Local, Cache);
}

void AppendSecondsWithMilliseconds(std::string& Out, std::chrono::nanoseconds Elapsed) {
    const int64_t Milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Elapsed).count();
    // The sign is written on its own because the whole part may be 0: -500 ms gives "-0.500". Less
    // than a millisecond below zero has already been cut to 0 and gets no sign.
    if (Milliseconds < 0)
        Out.push_back('-');
    const int64_t Magnitude = Milliseconds < 0 ? -Milliseconds : Milliseconds;
    char Digits[24];
    char* End = Digits + sizeof Digits;
    char* At = End;
    int64_t Whole = Magnitude / 1000;
    // Digits are filled from the back, lowest first. The body runs at least once, so that 0.045 s
    // is written "0.045" and not ".045".
    do {
        *--At = static_cast<char>('0' + Whole % 10);
        Whole /= 10;
    } while (Whole > 0);
    Out.append(At, static_cast<size_t>(End - At));
    Out.push_back('.');
    AppendMilliseconds(Out, Magnitude % 1000);
}

std::optional<int64_t> ParseUtcTime(std::string_view Text) {
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z.
    constexpr std::string_view Pattern = "dddd-dd-ddTdd:dd:dd";
    // The shortest valid text is the 19 characters of the pattern plus Z. This check also keeps
    // the loop below within Text.
    if (Text.size() < Pattern.size() + 1 || Text.back() != 'Z')
        return std::nullopt;
    for (std::size_t I = 0; I < Pattern.size(); ++I) {
        const bool Digit = Text[I] >= '0' && Text[I] <= '9';
        if (Pattern[I] == 'd' ? !Digit : Text[I] != Pattern[I])
            return std::nullopt;
    }
    // The pattern has checked the digits.
    const auto Number = [&](std::size_t Pos, std::size_t Length) {
        int Value = 0;
        for (std::size_t I = Pos; I < Pos + Length; ++I)
            Value = Value * 10 + (Text[I] - '0');
        return Value;
    };
    const std::chrono::year_month_day Date{std::chrono::year{Number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(Number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(Number(8, 2))}};
    const int Hour = Number(11, 2);
    const int Minute = Number(14, 2);
    const int Second = Number(17, 2);
    // Date.ok() refuses days the month lacks, such as February 30. A leap second written as 60 is
    // refused as well.
    if (!Date.ok() || Hour > 23 || Minute > 59 || Second > 59)
        return std::nullopt;
    int64_t Millis = 0;
    // What stands between the seconds and the final Z; empty when the text is exactly 20
    // characters long.
    const std::string_view Fraction = Text.substr(Pattern.size(), Text.size() - Pattern.size() - 1);
    if (!Fraction.empty()) {
        // The sizes count the point, so 2 to 10 means 1 to 9 digits; a point alone is refused.
        if (Fraction.size() < 2 || Fraction.size() > 10 || Fraction[0] != '.' ||
            Fraction.find_first_not_of("0123456789", 1) != std::string_view::npos)
            return std::nullopt;
        // Milliseconds: the first three digits, cut rather than rounded.
        for (std::size_t I = 1; I < 4; ++I)
            Millis = Millis * 10 + (I < Fraction.size() ? Fraction[I] - '0' : 0);
    }
    const auto Days = std::chrono::sys_days(Date).time_since_epoch();
    // The 64-bit 1000 makes the product 64-bit. Dates before 1970 have negative Days, and the time
    // of day is still added forward from that midnight.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Days).count() +
           ((Hour * 60 + Minute) * 60 + Second) * int64_t{1000} + Millis;
}
