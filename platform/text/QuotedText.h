// Text from outside (a name, an address, a topic) quoted for a message, so that a person reads
// every character of it: controls, invisible and format characters and bytes that are not UTF-8
// are written as escapes. Where the message goes is the caller's.
#pragma once

#include <string>
#include <string_view>

// Text in double quotes: printable UTF-8 as it is; '"', '\\' and bytes below 0x20 or 0x7F as
// \xNN; a byte that is not UTF-8 as \xNN; a control, blank other than the space, or invisible
// character beyond ASCII (U+0080 to U+00A0, U+00AD, U+200B, U+FEFF...) as \uXXXX or \UXXXXXXXX.
std::string QuoteText(std::string_view Text);

// The one character that starts at Text[Pos] (Pos within Text), quoted as QuoteText quotes it,
// and how many bytes it took.
struct TQuotedCharacter {
    std::string Quoted;
    std::size_t Length = 0;
};
TQuotedCharacter QuoteCharacterAt(std::string_view Text, std::size_t Pos);
