#include "pins/PinCommands.h"

#include <charconv>

namespace {

void AppendDecimal(std::string& Text, int32_t Value) {
    char Digits[12];
    char* const End = std::to_chars(Digits, Digits + sizeof Digits, Value).ptr;
    Text.append(Digits, End);
}

} // namespace

std::string ComposeSinglePinCommand(char Letter, int32_t Pin, uint8_t Value) {
    std::string Command{'S', ' ', Letter, ' '};
    AppendDecimal(Command, Pin);
    // Keeps the pin field two characters wide for pins 0 to 13.
    if (Pin < 10)
        Command.push_back(' ');
    AppendDecimal(Command, Value);
    return Command;
}

std::string ComposeAllPinsString(const TBoardState& Board) {
    std::string Text;
    Text.reserve(3 * TBoardState::PinCount);
    for (const uint8_t Entry : Board.Pins)
        AppendDecimal(Text, Entry);
    return Text;
}
