// Whether a file being read may still grow: a recording that another boardctl record is writing,
// followed as it grows. Its readers then take only rows that have their line end, and keep a
// row not yet ended for later.
#pragma once

#include <istream>

enum class TInputEnd { Final, MayGrow };

// Makes a stream of a file that may grow ready to read what came after the end it met: its state
// cleared but for a bad read, and a seek to where it stands, since a C library may keep an end once
// met (Wine's msvcrt reads nothing more from a file that met its end until a seek). A pipe cannot
// seek, and keeps no such end.
inline void ReadOnAfterTheEnd(std::istream& Input) {
    const std::ios::iostate Bad = Input.rdstate() & std::ios::badbit;
    Input.clear(Bad);
    Input.seekg(0, std::ios::cur);
    Input.clear(Bad);
}
