/*
 * Simulates a board that obeys text lines and reports its state as text. HandleLine sorts a line
 * by its form and passes it to the single-pin or the all-pins handler; both check the whole line
 * before they write to FPins, then reply with the state they stored. A line that fits no form or
 * fails a check changes nothing and gets an empty result. Analog values depend on the time alone,
 * so the same time gives the same inputs; MoveAnalogInputs stores them in the model.
 */
#include "sim/BoardModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// A sine around 512, its phase in radians: an amplitude of 400 swings between 112 and 912.
struct TWave {
    std::chrono::milliseconds Period;
    double Amplitude;
    double Phase;
};

// Periods that share no small common multiple, so the five inputs never move in step.
constexpr std::array<TWave, AnalogInputCount - 1> SlowWaves{{
    {std::chrono::milliseconds{17000}, 400.0, 0.0},
    {std::chrono::milliseconds{23000}, 300.0, 1.3},
    {std::chrono::milliseconds{31000}, 450.0, 2.1},
    {std::chrono::milliseconds{41000}, 200.0, 3.7},
    {std::chrono::milliseconds{53000}, 500.0, 5.2},
}};

// True for an empty text as well, so callers check the length themselves.
bool IsAllDigits(std::string_view Text) {
    return std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// A pin value from its digits: 0 or 1, leading zeros allowed; anything larger is out of range.
// Works on the text so that no digit string, however long, can overflow.
int ReadPinValue(std::string_view Digits) {
    // "001" gives 1, "000" gives 0 and "10" gives -1. An empty text would read as 0, so the caller
    // refuses it first.
    const auto First = Digits.find_first_not_of('0');
    if (First == std::string_view::npos)
        return 0;
    return Digits.substr(First) == "1" ? 1 : -1;
}

void AppendRecord(std::string& Line, char Kind, int Number, int32_t Value) {
    if (!Line.empty())
        Line += ' ';
    Line += Kind;
    Line += ' ';
    Line += std::to_string(Number);
    Line += ' ';
    Line += std::to_string(Value);
}

} // namespace

TAnalogInputs AnalogInputsAt(std::chrono::milliseconds SinceStart) {
    // A time before the start counts as 0, which keeps the remainders below from going negative.
    const int64_t Time = std::max<int64_t>(SinceStart.count(), 0);
    TAnalogInputs Inputs{};
    const int64_t Turn = RotorTurnTime.count();
    // A ramp that climbs through the scale once a turn and drops back to 0. It multiplies before
    // it divides, since the integer quotient of time and turn would be 0 throughout.
    Inputs[0] = static_cast<int32_t>(
        std::min<int64_t>((Time % Turn) * (AnalogFullScale + 1) / Turn, AnalogFullScale));
    for (size_t I = 0; I < SlowWaves.size(); ++I) {
        const TWave& Wave = SlowWaves[I];
        // The time is reduced to one period first, so a long run keeps full precision.
        const double Angle = 2.0 * std::numbers::pi *
                                 static_cast<double>(Time % Wave.Period.count()) /
                                 static_cast<double>(Wave.Period.count()) +
                             Wave.Phase;
        // For the first wave, time 0 gives 512 and a quarter period, 4250 ms, gives 912, before
        // the clamp.
        const double Value = 512.0 + Wave.Amplitude * std::sin(Angle);
        Inputs[I + 1] = std::clamp(static_cast<int32_t>(std::lround(Value)), 0, AnalogFullScale);
    }
    return Inputs;
}

THandleResult TBoardModel::HandleLine(std::string_view Line) {
    if (Line == "CLOSE_SESSION")
        return {{}, true};
    if (Line.size() >= 4 && Line[0] == 'S' && Line[1] == ' ' &&
        (Line[2] == 'D' || Line[2] == 'P') && Line[3] == ' ')
        return HandleSinglePin(Line);
    if ((Line.size() == PinEntryCount || Line.size() == PaddedPinEntryCount) && IsAllDigits(Line))
        return HandleAllPins(Line);
    return {};
}

// HandleLine has checked the four leading characters. "S D 5 1" is split at the blank into pin 5
// and value 1; "S D 131" has none and reads as pin 13, value 1. "S D 51" is too short for the
// second form and is refused. A further blank stays in the value and fails the digit check.
THandleResult TBoardModel::HandleSinglePin(std::string_view Line) {
    const char Letter = Line[2];
    const std::string_view Rest = Line.substr(4);
    std::string_view PinText;
    std::string_view ValueText;
    if (const auto Blank = Rest.find(' '); Blank != std::string_view::npos) {
        PinText = Rest.substr(0, Blank);
        ValueText = Rest.substr(Blank + 1);
    } else if (Rest.size() >= 3) {
        // No blank: the pin field is two digits wide and the value follows it directly.
        PinText = Rest.substr(0, 2);
        ValueText = Rest.substr(2);
    } else {
        return {};
    }
    if (PinText.empty() || PinText.size() > 2 || !IsAllDigits(PinText) || ValueText.empty() ||
        !IsAllDigits(ValueText))
        return {};

    int Pin = 0;
    for (const char Digit : PinText)
        Pin = Pin * 10 + (Digit - '0');
    const int PinCount = Letter == 'D' ? DigitalPinCount : ExpanderPinCount;
    const int Value = ReadPinValue(ValueText);
    if (Pin >= PinCount || Value < 0)
        return {};

    // One array holds both kinds, the digital pins first: P 3 lies at DigitalPinCount + 3.
    FPins[Letter == 'D' ? Pin : DigitalPinCount + Pin] = static_cast<uint8_t>(Value);
    THandleResult Result;
    Result.Replies.emplace_back();
    // The reply is built from the numbers, not the received text: "S D 05 001" is answered with "D
    // 5 1".
    AppendRecord(Result.Replies.back(), Letter, Pin, Value);
    return Result;
}

THandleResult TBoardModel::HandleAllPins(std::string_view Line) {
    // A padded line's extra digits are dropped here, so they may be other than 0 or 1.
    const std::string_view Entries = Line.substr(0, PinEntryCount);
    // Checked whole before anything is written, so a bad digit leaves every pin as it was.
    if (!std::all_of(Entries.begin(), Entries.end(), [](char C) { return C == '0' || C == '1'; }))
        return {};
    for (int I = 0; I < PinEntryCount; ++I)
        FPins[I] = static_cast<uint8_t>(Entries[I] - '0');
    return {{ComposeDigitalReport(), ComposeExpanderReport()}, false};
}

void TBoardModel::MoveAnalogInputs(std::chrono::milliseconds SinceStart) {
    FAnalog = AnalogInputsAt(SinceStart);
}

std::string ComposeAnalogReport(const TAnalogInputs& Inputs) {
    std::string Line;
    for (int I = 0; I < AnalogInputCount; ++I)
        AppendRecord(Line, 'A', I, Inputs[I]);
    return Line;
}

TAnalogInputs FloodInputsAt(uint64_t Index) {
    constexpr std::chrono::milliseconds FloodStep{10};
    // Each index stands for 10 ms, so index 100 gives the inputs at one second, however fast the
    // reports are sent.
    return AnalogInputsAt(FloodStep * static_cast<int64_t>(Index));
}

std::string TBoardModel::ComposeDigitalReport() const {
    std::string Line;
    for (int I = 0; I < DigitalPinCount; ++I)
        AppendRecord(Line, 'D', I, Digital(I));
    return Line;
}

std::string TBoardModel::ComposeExpanderReport() const {
    std::string Line;
    for (int I = 0; I < ExpanderPinCount; ++I)
        AppendRecord(Line, 'P', I, Expander(I));
    return Line;
}

std::string TBoardModel::ComposeRReport() const {
    std::string Line;
    for (int I = 0; I < REntryCount; ++I)
        AppendRecord(Line, 'R', I, R(I));
    return Line;
}

std::vector<std::string> TBoardModel::ComposeFullReport() const {
    return {ComposeAnalogReport(), ComposeDigitalReport(), ComposeExpanderReport(),
            ComposeRReport()};
}
