#include "recording/TimeText.h"

#include <cstdio>
#include <ctime>

namespace {

enum class TZone { Utc, Local };

// The text of the whole second, kept for as long as the clock stays within it.
struct TSecondText {
    int64_t Second = -1;
    char Text[32] = {};
    size_t Length = 0;
};

void AppendMilliseconds(std::string& Out, int64_t Milliseconds) {
    const char Digits[3] = {static_cast<char>('0' + Milliseconds / 100),
                            static_cast<char>('0' + Milliseconds / 10 % 10),
                            static_cast<char>('0' + Milliseconds % 10)};
    Out.append(Digits, 3);
}

void AppendTime(std::string& Out, TWallTime Time, TZone Zone, TSecondText& Cache) {
    const int64_t Milliseconds =
        std::chrono::floor<std::chrono::milliseconds>(Time.time_since_epoch()).count();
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
    if (Milliseconds < 0)
        Out.push_back('-');
    const int64_t Magnitude = Milliseconds < 0 ? -Milliseconds : Milliseconds;
    char Digits[24];
    char* End = Digits + sizeof Digits;
    char* At = End;
    int64_t Whole = Magnitude / 1000;
    do {
        *--At = static_cast<char>('0' + Whole % 10);
        Whole /= 10;
    } while (Whole > 0);
    Out.append(At, static_cast<size_t>(End - At));
    Out.push_back('.');
    AppendMilliseconds(Out, Magnitude % 1000);
}
