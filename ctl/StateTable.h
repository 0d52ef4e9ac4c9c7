// The live table of watch --state: the six analog readings and the 22 pins (and the two R
// entries) as plain text, "-" for an entry not reported yet, under a status line. Redrawing it
// in place on a terminal is the caller's.
#pragma once

#include "pins/ReportedState.h"

#include <string>
#include <string_view>

// Lines end with "\n"; every line is as long on every call, so a redraw leaves no rest behind.
std::string ComposeStateTable(const TReportedState& State, std::string_view Status);
