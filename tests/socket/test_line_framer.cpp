// Line framing fed as a stream cut in every way: whole, byte by byte, at every point, in sizes
// around the piece and rest limits, and at random; the pieces must be the same each time.
#include "platform/socket/LineFramer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TPieces = std::vector<std::string>;

std::string Bytes(size_t Count, char Fill = 'x') {
    return std::string(Count, Fill);
}

// Full pieces of Fill and a last one, as a line of that many bytes is handed over.
TPieces PiecesOf(const std::string& Line) {
    // The line end counts towards the pieces. A line of 65,537 bytes gives 64 full pieces of
    // 1,023, which is 65,472 bytes, and a last one of 65. An empty line gives no piece.
    TPieces Pieces;
    for (size_t Offset = 0; Offset < Line.size(); Offset += TLineFramer::MaxPiece)
        Pieces.push_back(Line.substr(Offset, TLineFramer::MaxPiece));
    return Pieces;
}

TPieces Join(std::initializer_list<TPieces> Parts) {
    TPieces All;
    for (const TPieces& Part : Parts)
        All.insert(All.end(), Part.begin(), Part.end());
    return All;
}

std::string Describe(const TPieces& Pieces) {
    std::ostringstream Text;
    Text << Pieces.size() << " pieces:";
    // Size and first 12 bytes are enough to tell pieces apart; printed whole, a failing row could
    // fill the log with 64 KiB.
    for (const std::string& Piece : Pieces)
        Text << " [" << Piece.size() << " \"" << Piece.substr(0, 12) << "\"]";
    return Text.str();
}

void Drain(TLineFramer& Framer, TPieces& Into) {
    // Pieces are appended, so calls after each chunk build up one list in the order of the stream.
    while (Framer.HasPiece())
        Into.push_back(Framer.TakePiece());
}

struct TCase {
    const char* Name;
    std::string LineEnd;
    std::string Stream;
    // Whether FinishStream is called after the last chunk, which turns a held rest into a last
    // piece.
    bool Finish;
    TPieces Pieces;
    // Bytes still held without a line end once all pieces are taken, such as 4 for the part after
    // done.
    size_t HeldAtEnd;
};

std::vector<TCase> Cases() {
    const std::string CrLf = "\r\n";
    // A rest of 65,536 bytes is still held; one more byte without a complete line end drops it
    // all. So 65,535 bytes and CR LF pass, as the LF completes the line at byte 65,537, while
    // 65,536 bytes and a CR are dropped and the LF must go too. 131,073 is 65,537 + 65,536, which
    // brings the second drop to the same point. In xaaabyaabaa the third a does not fit aab, but
    // the last two a's still begin a match, so the first line is xaaab.
    return {
        {"lines that arrive together come one by one",
         CrLf,
         "A 0 512\r\nD 13 1\r\n",
         false,
         {"A 0 512\r\n", "D 13 1\r\n"},
         0},
        {"a line that is only its line end", CrLf, "\r\n\r\n", false, {"\r\n", "\r\n"}, 0},
        {"CR alone and LF alone do not end a line",
         CrLf,
         "a\rb\nc\n\r\n",
         false,
         {"a\rb\nc\n\r\n"},
         0},
        {"a CR in front of the CR LF belongs to the line", CrLf, "x\r\r\n", false, {"x\r\r\n"}, 0},
        {"a line of 1,500 bytes comes as 1,023 and 477",
         CrLf,
         Bytes(1498) + CrLf,
         false,
         {Bytes(1023), Bytes(475) + CrLf},
         0},
        {"a line of exactly 1,023 bytes is one piece",
         CrLf,
         Bytes(1021) + CrLf,
         false,
         {Bytes(1021) + CrLf},
         0},
        {"a piece boundary may fall inside the line end",
         CrLf,
         Bytes(1022) + CrLf + "y\r\n",
         false,
         {Bytes(1022) + "\r", "\n", "y\r\n"},
         0},
        {"a rest without line end is held, not handed over",
         CrLf,
         "done\r\npart",
         false,
         {"done\r\n"},
         4},
        {"the end of the stream hands the rest over as a last line",
         CrLf,
         "done\r\npart",
         true,
         {"done\r\n", "part"},
         0},
        {"a held rest of 65,536 bytes comes whole at the end", CrLf, Bytes(65536), true,
         PiecesOf(Bytes(65536)), 0},
        {"a line of 65,537 bytes with its line end is whole", CrLf, Bytes(65535) + CrLf, false,
         PiecesOf(Bytes(65535) + CrLf), 0},
        {"a rest grown past 65,536 bytes is dropped and the next line is intact",
         CrLf,
         Bytes(65537) + "next\r\n",
         false,
         {"next\r\n"},
         0},
        // Each of these rows guards the fault where a CR dropped with the over-long rest left its
        // LF behind, glued to the front of the next line, whose records were then ignored. The
        // cuttings put the CR and the LF in separate chunks too.
        {"a dropped rest takes the line end that straddles the limit with it",
         CrLf,
         Bytes(65536) + "\r\nD 6 1\r\n",
         false,
         {"D 6 1\r\n"},
         0},
        {"a line end straddling the second drop goes too",
         CrLf,
         Bytes(131073) + "\r\nD 6 1\r\n",
         false,
         {"D 6 1\r\n"},
         0},
        {"a longer line end begun in the dropped bytes goes with them",
         "\r\n\r\n",
         Bytes(65535) + "\r\n\r\nok\r\n\r\n",
         false,
         {"ok\r\n\r\n"},
         0},
        {"a line end whose start repeats may begin anywhere in the dropped tail",
         "aab",
         Bytes(65536) + "aab" + "okaab",
         false,
         {"okaab"},
         0},
        {"a dropped CR that no LF follows leaves the next bytes as they are",
         CrLf,
         Bytes(65536) + "\rz\r\n",
         false,
         {"z\r\n"},
         0},
        {"the bytes after a straddling line end are held as a new rest",
         CrLf,
         Bytes(65536) + "\r\npart",
         true,
         {"part"},
         0},
        // 200,000 = 3 x 65,537 + 3,389.
        {"a stream without line end is dropped every 65,537 bytes", CrLf, Bytes(200000) + "a\r\n",
         false, PiecesOf(Bytes(3389) + "a\r\n"), 0},
        {"a rest near the limit at the end is not dropped", CrLf, "ok\r\n" + Bytes(65536), true,
         Join({{"ok\r\n"}, PiecesOf(Bytes(65536))}), 0},
        {"a one-byte line end", "\n", "a\nb\n\nc", true, {"a\n", "b\n", "\n", "c"}, 0},
        {"a line end whose start repeats is found where it ends first",
         "aab",
         "xaaabyaabaa",
         true,
         {"xaaab", "yaab", "aa"},
         0},
        {"an empty stream hands over nothing", CrLf, "", true, {}, 0},
    };
}

// Chunk sizes around the piece and rest limits, the whole stream, and every byte alone.
std::vector<std::vector<size_t>> Cuttings(size_t Size) {
    // Each cutting lists, in rising order, the offsets where a new chunk begins. The last chunk
    // runs to the end of the stream, so an empty list means one chunk.
    std::vector<std::vector<size_t>> All;
    const auto Even = [&](size_t Step) {
        std::vector<size_t> Cuts;
        for (size_t At = Step; At < Size; At += Step)
            Cuts.push_back(At);
        All.push_back(Cuts);
    };
    All.push_back({});
    // A step as long as the stream or longer would make no cut and only repeat the whole-stream
    // case.
    for (const size_t Step : {1, 2, 3, 1022, 1023, 1024, 65535, 65536, 65537})
        if (Step < Size)
            Even(Step);
    // Every split into two chunks, so a line end is broken at each of its bytes. The number of
    // bytes fed grows with the square of the size, hence the limit to short streams.
    if (Size <= 64)
        for (size_t At = 1; At < Size; ++At)
            All.push_back({At});
    // The fixed seed gives the same cuts on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 Random(20240611);
    for (int Round = 0; Round < 20 && Size > 1; ++Round) {
        // The distribution needs an upper bound not below its lower one, and Size / 8 is 0 for
        // streams under 8 bytes. The floor of 2 also keeps the chunk sizes varied: 10 bytes are
        // cut in steps of 1 or 2.
        std::uniform_int_distribution<size_t> Step(1, std::max<size_t>(2, Size / 8));
        std::vector<size_t> Cuts;
        for (size_t At = Step(Random); At < Size; At += Step(Random))
            Cuts.push_back(At);
        All.push_back(Cuts);
    }
    return All;
}

TEST(LineFramer, GivesTheSamePiecesHoweverTheStreamIsCut) {
    for (const TCase& Row : Cases()) {
        SCOPED_TRACE(Row.Name);
        for (const std::vector<size_t>& Cuts : Cuttings(Row.Stream.size())) {
            TLineFramer Framer;
            Framer.SetLineMode(true);
            Framer.SetLineEnd(Row.LineEnd);
            TPieces Got;
            size_t From = 0;
            for (size_t At : Cuts) {
                Framer.Feed(std::string_view(Row.Stream).substr(From, At - From));
                // Taking the pieces after each chunk mixes Feed and TakePiece as a reader would,
                // and must not change the result.
                Drain(Framer, Got);
                From = At;
            }
            // The chunk after the last cut, or the whole stream when there are no cuts. An empty
            // stream is fed as an empty view.
            Framer.Feed(std::string_view(Row.Stream).substr(From));
            if (Row.Finish)
                Framer.FinishStream();
            Drain(Framer, Got);
            // Comparing inside ASSERT_TRUE keeps the failure text to what Describe gives;
            // ASSERT_EQ would print the pieces themselves.
            ASSERT_TRUE(Got == Row.Pieces) << Cuts.size() + 1 << " chunks, got " << Describe(Got)
                                           << ", wanted " << Describe(Row.Pieces);
            EXPECT_EQ(Framer.HeldRestSize(), Row.HeldAtEnd);
        }
    }
}

// Line mode is never switched on here, so the rows also fix that a new framer starts with it off.
TEST(LineFramer, WithLineModeOffHandsChunksOverAsTheyCame) {
    const struct {
        const char* Name;
        std::vector<std::string> Chunks;
        TPieces Pieces;
    } Cases[] = {
        {"line ends mean nothing", {"abc\r\nde", "f"}, {"abc\r\nde", "f"}},
        {"a long chunk comes in pieces of at most 1,023",
         {Bytes(2500)},
         {Bytes(1023), Bytes(1023), Bytes(454)}},
        {"an empty chunk hands over nothing", {""}, {}},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        TLineFramer Framer;
        TPieces Got;
        // All chunks are fed before any piece is taken, so waiting chunks must stay apart: abc CR
        // LF de and f may not become one piece.
        for (const std::string& Chunk : Row.Chunks)
            Framer.Feed(Chunk);
        Framer.FinishStream();
        Drain(Framer, Got);
        EXPECT_TRUE(Got == Row.Pieces) << Describe(Got);
        EXPECT_EQ(Framer.HeldRestSize(), 0u);
    }
}

// The held part must come out before raw and as a piece of its own. Joined to raw or handed over
// later, it would change the pieces or the order of the bytes.
TEST(LineFramer, SwitchingLineModeOffHandsTheHeldRestOverFirst) {
    TLineFramer Framer;
    Framer.SetLineMode(true);
    Framer.Feed("line\r\npart");
    Framer.SetLineMode(false);
    Framer.Feed("raw");
    TPieces Got;
    Drain(Framer, Got);
    EXPECT_EQ(Got, (TPieces{"line\r\n", "part", "raw"}));
}

TEST(LineFramer, ANewLineEndFramesTheHeldRestAgain) {
    TLineFramer Framer;
    Framer.SetLineMode(true);
    // With the line end still CR LF, the LF means nothing and all three bytes are held. Under the
    // new line end the same bytes give a line at once, and b stays held until c and its LF
    // complete it.
    Framer.Feed("a\nb");
    EXPECT_FALSE(Framer.HasPiece());
    Framer.SetLineEnd("\n");
    Framer.Feed("c\n");
    TPieces Got;
    Drain(Framer, Got);
    EXPECT_EQ(Got, (TPieces{"a\n", "bc\n"}));
}

TEST(LineFramer, ClearDropsTheRestAndEveryPieceNotTaken) {
    TLineFramer Framer;
    Framer.SetLineMode(true);
    // Leaves two finished lines waiting and thr held, so Clear has both kinds to drop. If the rest
    // survived, the next line would come out as three and not ee.
    Framer.Feed("one\r\ntwo\r\nthr");
    Framer.Clear();
    EXPECT_FALSE(Framer.HasPiece());
    EXPECT_EQ(Framer.HeldRestSize(), 0u);
    Framer.Feed("ee\r\n");
    TPieces Got;
    Drain(Framer, Got);
    EXPECT_EQ(Got, (TPieces{"ee\r\n"}));
}

} // namespace
