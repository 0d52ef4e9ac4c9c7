// Cuts the bytes the terminal sends into command lines for the simulated board. A line ends at
// LF; a CR right before the LF belongs to the line end, so CR LF and LF both work. A line that
// grows past MaxLineLength is dropped whole, up to and including its LF, so its tail can never
// pass for a command. The result does not depend on how the stream was cut into chunks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class TCommandLineSplitter {
public:
    // Far longer than any command the board knows; bounds what one peer can make it hold.
    static constexpr size_t MaxLineLength = 4096;

    // The complete lines in Chunk and before it, in order, without their line ends.
    std::vector<std::string> Feed(std::string_view Chunk);

    size_t HeldSize() const { return FHeld.size(); }
    size_t DroppedLines() const { return FDroppedLines; }

private:
    std::string FHeld;
    // The line being received is too long and is skipped up to its LF.
    bool FSkipping = false;
    size_t FDroppedLines = 0;
};
