// Cuts a received byte stream into the pieces that the socket hands over one data-available
// event at a time. Knows nothing of sockets: it is fed chunks of any size.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class TLineFramer {
public:
    // In line mode a piece is a complete line with its line end, or a part of one: a longer line
    // comes as consecutive full pieces and a last shorter one.
    static constexpr size_t MaxPiece = 1023;
    // A rest that has no line end yet is held up to this, and dropped whole when it grows past
    // it, together with a line end that began in the dropped bytes.
    static constexpr size_t MaxHeldRest = 65536;

    // A held rest is framed again with the new line end, so no line end is missed in it.
    void SetLineEnd(std::string LineEnd);
    const std::string& LineEnd() const { return FLineEnd; }
    // Off: every fed chunk is handed over as it came, in pieces of at most MaxPiece; a rest held
    // from line mode goes first. An empty line end frames like line mode off.
    void SetLineMode(bool LineMode) { FLineMode = LineMode; }
    bool LineMode() const { return FLineMode; }

    // The pieces do not depend on how the stream was cut into chunks.
    void Feed(std::string_view Chunk);
    // The stream has ended: a held rest becomes a last piece (or pieces).
    void FinishStream();
    // Drops everything held and every piece not taken yet.
    void Clear();

    bool HasPiece() const { return !FPieces.empty(); }
    // Moves the front piece out, so the caller can keep it without a copy.
    std::string TakePiece();

    size_t HeldRestSize() const { return FRest.size() - FDroppedTail; }

private:
    bool FramesLines() const { return FLineMode && !FLineEnd.empty(); }
    void FeedLines(std::string_view Chunk);
    // Where the first line end ends in FRest followed by Window, as an index into Window just
    // past it; npos when there is none. FRest itself holds no complete line end.
    size_t FindLineEnd(std::string_view Window) const;
    void EmitPieces(std::string_view Bytes);
    void EmitLine(std::string_view Tail);
    void DropRest(std::string_view Tail);
    // The held rest without the dropped bytes in front of it.
    std::string_view HeldRest() const { return std::string_view(FRest).substr(FDroppedTail); }

    std::string FLineEnd = "\r\n";
    bool FLineMode = false;
    // After a drop FRest starts with the last bytes of what was dropped, FDroppedTail of them, so
    // that a line end begun there is found, and dropped too, when it ends in the bytes that follow.
    std::string FRest;
    size_t FDroppedTail = 0;
    std::deque<std::string> FPieces;
};
