/*
 * Composes the line a pin click sends from the board as it stands at the call: one entry's value,
 * or the digits of the whole pin table.
 */
#include "pins/PinCommands.h"

#include "platform/text/TextToInt.h"

std::string ComposeSinglePinCommand(char Letter, int32_t Pin, uint8_t Value) {
    std::string Command{'S', ' ', Letter, ' '};
    AppendDecimal(Command, Pin);
    // Keeps the pin field two characters wide for pins 0 to 13.
    if (Pin < 10)
        Command.push_back(' ');
    // From pin 10 on no blank separates the two numbers: pin 12 with value 0 ends in "120".
    AppendDecimal(Command, Value);
    return Command;
}

std::string ComposeAllPinsString(const TBoardState& Board) {
    std::string Text;
    // An entry takes at most three digits (255), so 72 characters hold the longest text.
    Text.reserve(3 * TBoardState::PinCount);
    for (const uint8_t Entry : Board.Pins)
        AppendDecimal(Text, Entry);
    return Text;
}

TWorkMode WorkModeOfItem(int ItemIndex) {
    return ItemIndex == 0 ? TWorkMode::AllPins : TWorkMode::SinglePin;
}

std::string ComposePinClickLine(TWorkMode Mode, char Letter, int32_t Pin, int32_t Entry,
                                const TBoardState& Board, bool PinStatesChanged) {
    if (Mode == TWorkMode::SinglePin)
        return ComposeSinglePinCommand(Letter, Pin, Board.Pins[static_cast<size_t>(Entry)]);
    return PinStatesChanged ? ComposeAllPinsString(Board) : std::string();
}
