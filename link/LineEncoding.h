// The outgoing line encoding: the command text, a CR LF appended when asked, then $XY escapes
// decoded when asked. Plain function; sending is the session's business.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TLineEndChoice { None, CrLf };
enum class TEscapeChoice { SendAsTyped, Decode };

// The bytes to send, or nothing when an escape within the scan is not "$" and two hex digits.
std::optional<std::string> EncodeCommandLine(std::string_view Text, TLineEndChoice LineEnd,
                                             TEscapeChoice Escapes);
