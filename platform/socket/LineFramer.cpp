#include "platform/socket/LineFramer.h"

#include <algorithm>
#include <cstring>

void TLineFramer::SetLineEnd(std::string LineEnd) {
    if (LineEnd == FLineEnd)
        return;
    FLineEnd = std::move(LineEnd);
    if (FRest.empty())
        return;
    const std::string Held(HeldRest());
    FRest.clear();
    FDroppedTail = 0;
    Feed(Held);
}

void TLineFramer::Feed(std::string_view Chunk) {
    if (FramesLines()) {
        FeedLines(Chunk);
        return;
    }
    EmitPieces(HeldRest());
    FRest.clear();
    FDroppedTail = 0;
    EmitPieces(Chunk);
}

void TLineFramer::FeedLines(std::string_view Chunk) {
    while (!Chunk.empty()) {
        // A line that completes within Room more bytes is whole; without a line end by then the
        // rest has grown past the limit and goes, together with the byte that made it too long.
        const size_t Room = MaxHeldRest + 1 - HeldRestSize();
        const std::string_view Window = Chunk.substr(0, Room);
        const size_t End = FindLineEnd(Window);
        if (End != std::string_view::npos) {
            EmitLine(Window.substr(0, End));
            Chunk.remove_prefix(End);
        } else if (Window.size() == Room) {
            DropRest(Window);
            Chunk.remove_prefix(Room);
        } else {
            FRest.append(Window);
            return;
        }
    }
}

size_t TLineFramer::FindLineEnd(std::string_view Window) const {
    const size_t Length = FLineEnd.size();
    const char First = FLineEnd.front();
    if (Length > 1 && !FRest.empty()) {
        // Only a line end that starts in the held rest and ends in Window can come first.
        const size_t TailSize = std::min(Length - 1, FRest.size());
        std::string Seam = FRest.substr(FRest.size() - TailSize);
        Seam.append(Window.substr(0, Length - 1));
        const size_t At = Seam.find(FLineEnd);
        if (At != std::string::npos)
            return At + Length - TailSize;
    }
    const char* const Begin = Window.data();
    const char* const Last = Begin + Window.size();
    for (const char* Scan = Begin; static_cast<size_t>(Last - Scan) >= Length; ++Scan) {
        Scan = static_cast<const char*>(std::memchr(Scan, First, static_cast<size_t>(Last - Scan)));
        if (Scan == nullptr || static_cast<size_t>(Last - Scan) < Length)
            break;
        if (std::memcmp(Scan + 1, FLineEnd.data() + 1, Length - 1) == 0)
            return static_cast<size_t>(Scan - Begin) + Length;
    }
    return std::string_view::npos;
}

void TLineFramer::EmitLine(std::string_view Tail) {
    if (FRest.empty()) {
        EmitPieces(Tail);
        return;
    }
    // A line end that began in dropped bytes ends their line: nothing of it is handed over.
    const size_t LineEndStart = FRest.size() + Tail.size() - FLineEnd.size();
    if (LineEndStart >= FDroppedTail) {
        FRest.append(Tail);
        EmitPieces(HeldRest());
    }
    FRest.clear();
    FDroppedTail = 0;
}

void TLineFramer::DropRest(std::string_view Tail) {
    // What is dropped is the held rest and Tail; only its last bytes can begin a line end.
    const size_t Keep = FLineEnd.size() - 1;
    std::string Dropped;
    if (Tail.size() < Keep)
        Dropped = FRest.substr(FRest.size() - (Keep - Tail.size()));
    Dropped.append(Tail.substr(Tail.size() - std::min(Keep, Tail.size())));
    FRest = std::move(Dropped);
    FDroppedTail = FRest.size();
}

void TLineFramer::EmitPieces(std::string_view Bytes) {
    for (size_t Offset = 0; Offset < Bytes.size(); Offset += MaxPiece)
        FPieces.emplace_back(Bytes.substr(Offset, MaxPiece));
}

void TLineFramer::FinishStream() {
    EmitPieces(HeldRest());
    FRest.clear();
    FDroppedTail = 0;
}

void TLineFramer::Clear() {
    FRest.clear();
    FDroppedTail = 0;
    FPieces.clear();
}

std::string TLineFramer::TakePiece() {
    std::string Piece = std::move(FPieces.front());
    FPieces.pop_front();
    return Piece;
}
