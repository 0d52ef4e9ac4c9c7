// What a reader of boardctl's command line gives back when it explains its refusals: the value
// read, or the reason the text was refused, in words for a one-line message. Printing it and the
// exit status are the command's.
#pragma once

#include <optional>
#include <string>
#include <utility>

// Why a text was refused, naming what was wrong.
struct TRefusal {
    std::string Reason;

    bool operator==(const TRefusal&) const = default;
};

template <typename TValue> class [[nodiscard]] TParsed {
public:
    TParsed(TValue Value) : FValue(std::move(Value)) {}
    TParsed(TRefusal Refusal) : FRefusal(std::move(Refusal)) {}

    explicit operator bool() const { return FValue.has_value(); }
    const TValue& operator*() const { return *FValue; }
    TValue& operator*() { return *FValue; }
    const TValue* operator->() const { return &*FValue; }
    TValue* operator->() { return &*FValue; }
    // Only when the text was refused.
    const std::string& Reason() const { return FRefusal.Reason; }

private:
    std::optional<TValue> FValue;
    TRefusal FRefusal;
};
