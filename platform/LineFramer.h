// Cuts a received byte stream into the pieces that the socket hands over one data-available
// event at a time. In line mode a piece is a complete line with its line end, or a part of one:
// a line longer than the largest piece comes as consecutive full pieces and a last shorter one.
// A rest that has no line end yet is held up to a limit and dropped whole when it grows past it.
// The result does not depend on how the stream was cut into chunks. Knows nothing of sockets.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class TLineFramer {
public:
    static constexpr size_t MaxPiece = 1023;
    static constexpr size_t MaxHeldRest = 65536;

    // A held rest is framed again with the new line end, so no line end is missed in it.
    void SetLineEnd(std::string LineEnd);
    const std::string& LineEnd() const { return FLineEnd; }
    // Off: every fed chunk is handed over as it came, in pieces of at most MaxPiece; a rest held
    // from line mode goes first. An empty line end frames like line mode off.
    void SetLineMode(bool LineMode) { FLineMode = LineMode; }
    bool LineMode() const { return FLineMode; }

    void Feed(std::string_view Chunk);
    // The stream has ended: a held rest becomes a last piece (or pieces).
    void FinishStream();
    // Drops everything held and every piece not taken yet.
    void Clear();

    bool HasPiece() const { return !FPieces.empty(); }
    const std::string& FrontPiece() const { return FPieces.front(); }
    // Moves the front piece out, so the caller can keep it without a copy.
    std::string TakePiece();
    void PopPiece() { FPieces.pop_front(); }

    size_t HeldRestSize() const { return FRest.size(); }
    // Rests dropped since the framer was made, for the log of faults.
    size_t DroppedRests() const { return FDroppedRests; }

private:
    bool FramesLines() const { return FLineMode && !FLineEnd.empty(); }
    void FeedLines(std::string_view Chunk);
    // Where the first line end ends in FRest followed by Window, as an index into Window just
    // past it; npos when there is none. FRest itself holds no complete line end.
    size_t FindLineEnd(std::string_view Window) const;
    void EmitPieces(std::string_view Bytes);
    void EmitLine(std::string_view Tail);

    std::string FLineEnd = "\r\n";
    bool FLineMode = false;
    std::string FRest;
    std::deque<std::string> FPieces;
    size_t FDroppedRests = 0;
};
