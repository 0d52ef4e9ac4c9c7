// The socket's line framing over any byte stream: fed whole, cut at points the fuzzer chooses,
// in chunks of a fixed size and byte by byte, the stream gives the same pieces; no piece is over
// the largest piece, the held rest never grows past its limit, and the pieces are those that the
// framing rules give when applied plainly to the whole stream at once.
#include "fuzz/FuzzCheck.h"
#include "platform/socket/LineFramer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Expands the data part of an input into the stream: the byte 0xFE, a count c from 1 to 255 and
// a byte b stand for c x 300 copies of b, so a short input can reach the held-rest limit. With c
// 0 it stands for 0xFE itself. Three times the held-rest limit is as far as a stream need go.
std::string ExpandStream(std::string_view Data) {
    constexpr size_t MaxStream = 3 * TLineFramer::MaxHeldRest;
    std::string Stream;
    for (size_t I = 0; I < Data.size() && Stream.size() < MaxStream; ++I) {
        if (static_cast<uint8_t>(Data[I]) != 0xFE || I + 2 >= Data.size()) {
            Stream.push_back(Data[I]);
            continue;
        }
        const auto Count = static_cast<uint8_t>(Data[I + 1]);
        if (Count == 0)
            Stream.push_back(Data[I]);
        else
            Stream.append(size_t{Count} * 300, Data[I + 2]);
        I += Count == 0 ? 1 : 2;
    }
    Stream.resize(std::min(Stream.size(), MaxStream));
    return Stream;
}

using TPieces = std::vector<std::string>;

void AppendPieces(TPieces& Pieces, std::string_view Line) {
    for (size_t Offset = 0; Offset < Line.size(); Offset += TLineFramer::MaxPiece)
        Pieces.emplace_back(Line.substr(Offset, TLineFramer::MaxPiece));
}

// The rules as they read, over the whole stream: a line is whole when its first line end ends
// within MaxHeldRest + 1 bytes of its start; otherwise those bytes are dropped, and with them the
// rest of a line end that began among them. At the end of the stream the held rest is a line.
TPieces FrameByTheRules(std::string_view Stream, std::string_view LineEnd, bool Finish) {
    const size_t Limit = TLineFramer::MaxHeldRest + 1;
    TPieces Pieces;
    size_t Start = 0;
    while (Start < Stream.size()) {
        const size_t End = Stream.find(LineEnd, Start);
        if (End != std::string_view::npos && End + LineEnd.size() - Start <= Limit) {
            AppendPieces(Pieces, Stream.substr(Start, End + LineEnd.size() - Start));
            Start = End + LineEnd.size();
        } else if (Stream.size() - Start >= Limit) {
            const size_t DroppedEnd = Start + Limit;
            const size_t Straddling =
                Stream.find(LineEnd, std::max(Start, DroppedEnd - (LineEnd.size() - 1)));
            Start = Straddling < DroppedEnd ? Straddling + LineEnd.size() : DroppedEnd;
        } else {
            if (Finish)
                AppendPieces(Pieces, Stream.substr(Start));
            break;
        }
    }
    return Pieces;
}

// Feeds the stream cut at the given offsets (ascending, within the stream), checking the held
// rest after every chunk, and takes every piece as the socket does.
TPieces FrameStream(std::string_view Stream, const std::vector<size_t>& Cuts,
                    std::string_view LineEnd, bool LineMode, bool Finish) {
    TLineFramer Framer;
    Framer.SetLineEnd(std::string(LineEnd));
    Framer.SetLineMode(LineMode);
    TPieces Result;
    const auto TakePieces = [&] {
        while (Framer.HasPiece())
            Result.push_back(Framer.TakePiece());
    };
    size_t From = 0;
    for (size_t I = 0; I <= Cuts.size(); ++I) {
        const size_t To = I < Cuts.size() ? Cuts[I] : Stream.size();
        Framer.Feed(Stream.substr(From, To - From));
        From = To;
        Require(Framer.HeldRestSize() <= TLineFramer::MaxHeldRest, "the held rest stays in bounds");
        TakePieces();
    }
    if (Finish) {
        Framer.FinishStream();
        Require(Framer.HeldRestSize() == 0, "the end of the stream hands over the rest");
        TakePieces();
    }
    for (const std::string& Piece : Result)
        Require(!Piece.empty() && Piece.size() <= TLineFramer::MaxPiece,
                "every piece holds 1 to 1023 bytes");
    return Result;
}

// In line mode every piece but the last of a line is a full piece, and a line's first line end
// is where it ends; only a rest handed over at the end of the stream may lack one.
void RequireWholeLines(const TPieces& Pieces, std::string_view LineEnd, bool Finish) {
    std::string Line;
    for (size_t I = 0; I < Pieces.size(); ++I) {
        // Only the new piece, and the seam to the line before it, can hold a first line end.
        const size_t From = Line.size() - std::min(Line.size(), LineEnd.size() - 1);
        Line += Pieces[I];
        const size_t End = Line.find(LineEnd, From);
        Require(End == std::string::npos || End + LineEnd.size() == Line.size(),
                "a line ends at its first line end");
        if (End != std::string::npos) {
            Line.clear();
            continue;
        }
        if (Pieces[I].size() < TLineFramer::MaxPiece)
            Require(Finish, "a short piece without a line end comes only at the end of the stream");
    }
    Require(Line.empty() || Finish, "only the end of the stream leaves a line without its end");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    const uint8_t Options = Input.TakeByte();
    const uint8_t ChunkSize = std::max<uint8_t>(Input.TakeByte(), 1);
    std::vector<uint32_t> Seeds;
    Seeds.reserve(8);
    for (int I = 0; I < 8; ++I)
        Seeds.push_back(Input.TakeUInt16());
    const std::string Stream = ExpandStream(Input.Rest());

    static const std::string_view LineEnds[] = {"\r\n", "\n", "\r\n\r\n", "$"};
    const std::string_view LineEnd = LineEnds[Options & 3];
    const bool LineMode = (Options & 4) == 0;
    const bool Finish = (Options & 8) != 0;

    std::vector<size_t> SeedCuts;
    if (!Stream.empty())
        for (const uint32_t Seed : Seeds)
            SeedCuts.push_back(Seed % (Stream.size() + 1));
    std::sort(SeedCuts.begin(), SeedCuts.end());
    // Long streams go in at most a few thousand chunks, to keep the runs quick; the seed cuts
    // still fall on any byte.
    const size_t FixedSize = std::max<size_t>(ChunkSize, Stream.size() / 2048);
    std::vector<size_t> FixedCuts;
    for (size_t At = FixedSize; At < Stream.size(); At += FixedSize)
        FixedCuts.push_back(At);

    const TPieces Whole = FrameStream(Stream, {}, LineEnd, LineMode, Finish);
    const TPieces Cut = FrameStream(Stream, SeedCuts, LineEnd, LineMode, Finish);
    const TPieces Fixed = FrameStream(Stream, FixedCuts, LineEnd, LineMode, Finish);

    if (!LineMode) {
        // Off line mode hands each chunk over as it came: only the bytes must agree.
        for (const TPieces* Framing : {&Whole, &Cut, &Fixed}) {
            std::string Joined;
            for (const std::string& Piece : *Framing)
                Joined += Piece;
            Require(Joined == Stream, "without line mode every byte is handed over");
        }
        return 0;
    }

    Require(Cut == Whole, "cutting the stream at any points gives the same pieces");
    Require(Fixed == Whole, "feeding the stream in chunks of one size gives the same pieces");
    if (Stream.size() <= 8192) {
        std::vector<size_t> EveryByte(Stream.size() > 0 ? Stream.size() - 1 : 0);
        for (size_t I = 0; I < EveryByte.size(); ++I)
            EveryByte[I] = I + 1;
        Require(FrameStream(Stream, EveryByte, LineEnd, LineMode, Finish) == Whole,
                "feeding the stream byte by byte gives the same pieces");
    }
    RequireWholeLines(Whole, LineEnd, Finish);
    // This guards the fault where a line end straddling the held-rest limit lost its first part
    // with the dropped rest and glued the rest of it to the next line.
    Require(Whole == FrameByTheRules(Stream, LineEnd, Finish),
            "the pieces are those the framing rules give for the whole stream");
    return 0;
}
