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

    void SetLineEnd(std::string LineEnd) { FLineEnd = std::move(LineEnd); }
    const std::string& LineEnd() const { return FLineEnd; }
    // Off: every fed chunk is handed over as it came, in pieces of at most MaxPiece.
    void SetLineMode(bool LineMode) { FLineMode = LineMode; }
    bool LineMode() const { return FLineMode; }

    void Feed(std::string_view Chunk);
    // The stream has ended: a held rest becomes a last piece (or pieces).
    void FinishStream();
    // Drops everything held and every piece not taken yet.
    void Clear();

    bool HasPiece() const { return !FPieces.empty(); }
    const std::string& FrontPiece() const { return FPieces.front(); }
    void PopPiece() { FPieces.pop_front(); }

    size_t HeldRestSize() const { return FRest.size(); }
    // Rests dropped since the framer was made, for the log of faults.
    size_t DroppedRests() const { return FDroppedRests; }

private:
    void EmitLine(std::string_view Line);

    std::string FLineEnd = "\r\n";
    bool FLineMode = false;
    std::string FRest;
    std::deque<std::string> FPieces;
    size_t FDroppedRests = 0;
};
