// One object of a JSON Lines recording read into an event, by a small JSON reader of its own:
// the whole grammar of RFC 8259 (nesting at most 64 deep), the keys of RecordingFormat.h taken,
// any other key passed over. It is its own rather than QJsonDocument for speed: a flood's row
// reads in 0.85 us, against 3.8 us through QJsonDocument (bench_recordingjson), which a plot of
// millions of rows feels. The file and its lines are the recording reader's.
#pragma once

#include "recording/RecordingReader.h"

#include <stdexcept>
#include <string_view>

// What is wrong with the line, in words for a person.
class EJsonLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "event" missing reads as "line", "elapsed_s", "time" or "state" missing as empty, "line" as
// the empty line; null is the same as missing. Strings are UTF-8, read into Latin-1 bytes (a
// character beyond U+00FF becomes "?"). "records" is not read: the "state" says it all.
TRecordedEvent ReadJsonLineEvent(std::string_view Line);
