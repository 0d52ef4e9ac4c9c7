// The simulated board: its state (six analog inputs, digital pins 0 to 13, expander pins 0 to 7,
// the two R entries), the command lines it takes and the report lines it answers with. No I/O and
// no clock: lines come in without their line end and go out without one, and the analog motion
// is a pure function of the time given, so tests and the fuzz target drive it directly.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int AnalogInputCount = 6;
inline constexpr int DigitalPinCount = 14;
inline constexpr int ExpanderPinCount = 8;
inline constexpr int REntryCount = 2;
// Entries of the all-pins string in order: digital pins, expander pins, R entries.
inline constexpr int PinEntryCount = DigitalPinCount + ExpanderPinCount + REntryCount;
// The all-pins string may carry six more digits after the 24 entries; they name nothing here.
inline constexpr int PaddedPinEntryCount = PinEntryCount + 6;
inline constexpr int32_t AnalogFullScale = 1023;
// Input 0 is a rotor: one turn, 0 up to 1023, in this time, then it starts again at 0.
inline constexpr std::chrono::milliseconds RotorTurnTime{4000};

using TAnalogInputs = std::array<int32_t, AnalogInputCount>;

// The analog inputs at a time after the start: the rotor on input 0, slow independent waves of
// different periods on inputs 1 to 5. Every value lies in 0 to 1023; negative times count as 0.
TAnalogInputs AnalogInputsAt(std::chrono::milliseconds SinceStart);

// "A 0 v A 1 v ... A 5 v"
std::string ComposeAnalogReport(const TAnalogInputs& Inputs);

// Line Index of a flood (counted from 0): the analog inputs 10 ms of simulated time after those
// of the line before, so that the flood carries moving values.
TAnalogInputs FloodInputsAt(uint64_t Index);

struct THandleResult {
    // Report lines to send back, in order, without line end.
    std::vector<std::string> Replies;
    // The line asked for the session to end in order.
    bool EndSession = false;
};

// Command grammar, one line with its line end removed, matched exactly (no blanks trimmed):
//   "S D " pin " " value     digital pin 0 to 13 (pin: one or two digits), e.g. "S D 3 1",
//                            "S D 12 0"
//   "S D " pin2 value        the same with a two-digit pin field and no blank, as the terminal
//                            sends pins 10 to 13, e.g. "S D 120" is pin 12, value 0
//   "S P " ...               the same two forms for expander pin 0 to 7, e.g. "S P 5 1"
//   24 or 30 digits          the all-pins string: digit i is entry i (digital 0 to 13, expander
//                            0 to 7, R 0 and 1); the six extra digits of the 30 form are ignored
//   "CLOSE_SESSION"          ends the session in order
// value is one or more digits. A pin is set only to 0 or 1; a pin number or a value out of range,
// an all-pins string with any of its 24 entries not 0 or 1, and every other line change nothing
// and get no reply. A set pin is reported ("D n v", "P n v") even when it had that value already;
// the all-pins string is answered with the digital and the expander report.
class TBoardModel {
public:
    THandleResult HandleLine(std::string_view Line);

    // The analog inputs take their values at this time (see AnalogInputsAt).
    void MoveAnalogInputs(std::chrono::milliseconds SinceStart);

    std::string ComposeAnalogReport() const { return ::ComposeAnalogReport(FAnalog); }
    // "D 0 s ... D 13 s"
    std::string ComposeDigitalReport() const;
    // "P 0 s ... P 7 s"
    std::string ComposeExpanderReport() const;
    // "R 0 s R 1 s"
    std::string ComposeRReport() const;
    // The whole state, the four lines above in that order, as sent when a session opens.
    std::vector<std::string> ComposeFullReport() const;

    int32_t Analog(int Input) const { return FAnalog.at(Input); }
    uint8_t Digital(int Pin) const { return FPins.at(Pin); }
    uint8_t Expander(int Pin) const { return FPins.at(DigitalPinCount + Pin); }
    uint8_t R(int Entry) const { return FPins.at(DigitalPinCount + ExpanderPinCount + Entry); }
    // All 24 entries in the order of the all-pins string.
    const std::array<uint8_t, PinEntryCount>& PinEntries() const { return FPins; }

private:
    THandleResult HandleSinglePin(std::string_view Line);
    THandleResult HandleAllPins(std::string_view Line);

    TAnalogInputs FAnalog = AnalogInputsAt(std::chrono::milliseconds{0});
    std::array<uint8_t, PinEntryCount> FPins{};
};
