// The pins and their actions in words, one vocabulary for `boardctl pin` and the MQTT bridge: a
// pin as its bank's letter and number ("D0".."D13", "P0".."P7"), an action as 1, 0, on, off or
// toggle, and the value that an action sends, a toggle flipping the entry as a click does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TPinBank { Digital, Expander };

struct TPin {
    TPinBank Bank = TPinBank::Digital;
    int32_t Number = 0;

    bool operator==(const TPin&) const = default;
};

// 'D' or 'P', as the single-pin command names the bank.
char PinLetterOf(TPinBank Bank);
// 14 digital pins, 8 on the expander.
int32_t PinCountOf(TPinBank Bank);
// The pin's entry in the board state table.
int PinEntryOf(const TPin& Pin);
// "D3", "P7".
std::string PinNameOf(const TPin& Pin);

// A pin's number as names and topics write it: decimal, no sign, no leading zero, within Bank.
std::optional<int32_t> ParsePinNumber(std::string_view Text, TPinBank Bank);
// "D0".."D13" or "P0".."P7", the letter in either case.
std::optional<TPin> ParsePinName(std::string_view Text);

enum class TPinAction { Off, On, Toggle };

// The words ParsePinAction takes, as messages list them.
inline constexpr std::string_view PinActionWords = "1, 0, on, off or toggle";
// 1, 0, on, off or toggle, in any case, with blanks, tabs, CR or LF around it.
std::optional<TPinAction> ParsePinAction(std::string_view Word);

// The value the single-pin command sends for Action: 1 for on, 0 for off; for toggle, the entry
// as the board last reported it (Reported) with its low bit flipped, as a click on the window's
// pin panel flips it, and none while the board has reported nothing of the pin.
std::optional<uint8_t> PinValueOf(TPinAction Action, std::optional<uint8_t> Reported);
