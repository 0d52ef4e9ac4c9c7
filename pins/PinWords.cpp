/*
 * Turns pin names and action words into checked values, and pins back into names and table
 * entries. A name's letter is read first, because the bank it gives decides which numbers are
 * valid.
 */
#include "pins/PinWords.h"

#include "pins/BoardState.h"
#include "platform/text/CaseFolding.h"
#include "platform/text/WhiteSpace.h"

char PinLetterOf(TPinBank Bank) {
    return Bank == TPinBank::Digital ? 'D' : 'P';
}

// The banks lie end to end in the table, so the expander's size is the distance between bases, 22
// - 14 = 8.
int32_t PinCountOf(TPinBank Bank) {
    return Bank == TPinBank::Digital ? TBoardState::ExpanderBase
                                     : TBoardState::RBase - TBoardState::ExpanderBase;
}

// Number is not range-checked here; P7 gives 14 + 7 = 21, the last entry before RBase.
int PinEntryOf(const TPin& Pin) {
    return Pin.Bank == TPinBank::Digital ? Pin.Number : TBoardState::ExpanderBase + Pin.Number;
}

std::string PinNameOf(const TPin& Pin) {
    return PinLetterOf(Pin.Bank) + std::to_string(Pin.Number);
}

std::optional<int32_t> ParsePinNumber(std::string_view Text, TPinBank Bank) {
    // Two characters at most keep Value within 99, so it cannot overflow; "0" passes, "07" does
    // not.
    if (Text.empty() || Text.size() > 2 || (Text.size() == 2 && Text[0] == '0'))
        return std::nullopt;
    int32_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9')
            return std::nullopt;
        Value = Value * 10 + (C - '0');
    }
    if (Value >= PinCountOf(Bank))
        return std::nullopt;
    return Value;
}

std::optional<TPin> ParsePinName(std::string_view Text) {
    if (Text.empty())
        return std::nullopt;
    TPin Pin;
    if (Text.front() == 'D' || Text.front() == 'd')
        Pin.Bank = TPinBank::Digital;
    else if (Text.front() == 'P' || Text.front() == 'p')
        Pin.Bank = TPinBank::Expander;
    else
        return std::nullopt;
    // A letter alone leaves an empty text, which ParsePinNumber refuses.
    const std::optional<int32_t> Number = ParsePinNumber(Text.substr(1), Pin.Bank);
    if (!Number)
        return std::nullopt;
    Pin.Number = *Number;
    return Pin;
}

std::optional<TPinAction> ParsePinAction(std::string_view Word) {
    Word = TrimWhiteSpace(Word);
    if (Word == "1" || SameIgnoringCase(Word, "on"))
        return TPinAction::On;
    if (Word == "0" || SameIgnoringCase(Word, "off"))
        return TPinAction::Off;
    if (SameIgnoringCase(Word, "toggle"))
        return TPinAction::Toggle;
    return std::nullopt;
}

std::optional<uint8_t> PinValueOf(TPinAction Action, std::optional<uint8_t> Reported) {
    switch (Action) {
    case TPinAction::On:
        return uint8_t{1};
    case TPinAction::Off:
        return uint8_t{0};
    case TPinAction::Toggle:
        break;
    }
    // Only a toggle gets this far; on and off need no reported value.
    if (!Reported)
        return std::nullopt;
    return ToggledPinValue(*Reported);
}
