/*
 * Gathers bytes in FHeld across calls and hands out a line once its LF arrives; FSkipping carries
 * an overlong line's state from chunk to chunk.
 */
#include "sim/CommandLineSplitter.h"

std::vector<std::string> TCommandLineSplitter::Feed(std::string_view Chunk) {
    std::vector<std::string> Lines;
    while (!Chunk.empty()) {
        const auto End = Chunk.find('\n');
        const std::string_view Piece = Chunk.substr(0, End);
        if (!FSkipping) {
            // The limit counts the line with a CR it may end with, so a full-length line fits.
            if (FHeld.size() + Piece.size() > MaxLineLength + 1) {
                FHeld.clear();
                FSkipping = true;
                ++FDroppedLines;
            } else {
                FHeld.append(Piece);
            }
        }
        if (End == std::string_view::npos)
            break;
        if (!FSkipping) {
            if (!FHeld.empty() && FHeld.back() == '\r')
                FHeld.pop_back();
            // The check above lets 4097 bytes through in case the last is a CR; without one, the
            // line is dropped here.
            if (FHeld.size() <= MaxLineLength)
                Lines.push_back(std::move(FHeld));
            else
                ++FDroppedLines;
        }
        FHeld.clear();
        FSkipping = false;
        Chunk.remove_prefix(End + 1);
    }
    return Lines;
}
