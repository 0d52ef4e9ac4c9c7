/*
 * Narrows a view from both ends without copying, so the result points into the caller's characters
 * and must not outlive them; a text of nothing but white space comes back empty.
 */
#include "platform/text/WhiteSpace.h"

std::string_view TrimWhiteSpace(std::string_view Text) {
    const auto IsWhite = [](char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
    while (!Text.empty() && IsWhite(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && IsWhite(Text.back()))
        Text.remove_suffix(1);
    return Text;
}
