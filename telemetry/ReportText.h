// Text steps of the report intake: blank trimming, the log form of a received line and its
// normalised form for the record loop. A blank is character 32 only.
#pragma once

#include <string>
#include <string_view>

// Deletes trailing blanks, then leading blanks.
void TrimBlanks(std::string& S);

// Removes every occurrence of Pattern, scanning from the left, joining the text on both sides.
// Matches do not overlap and are found in the original text in one pass; text joined by a
// removal is not searched again, so "\r\r\n\n" less "\r\n" is "\r\n". An empty Pattern
// removes nothing.
void RemoveAll(std::string& S, std::string_view Pattern);

// The line as the log shows it: one LineEnd dropped from its end, if it ends with one.
std::string_view LogTextOfReceivedLine(std::string_view Line, std::string_view LineEnd);

// The trimmed line with CR LF pairs, then LF LF pairs removed, trimmed again.
std::string NormaliseReportLine(std::string TrimmedLine);
