// The RFC 4180 row reader alone, on text cut into chunks of every size from one byte up, so that
// every row, field, quote, doubled quote and CR LF falls across a chunk's end somewhere: the rows
// must come out the same as from one chunk, and a fault must name the same line.
#include "recording/CsvRowReader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using TRows = std::vector<std::vector<std::string>>;

TRows ReadAll(const std::string& Text, std::size_t ChunkBytes, std::vector<int64_t>* Lines) {
    std::istringstream Input(Text);
    TCsvRowReader Reader(Input, ChunkBytes);
    TRows Rows;
    while (Reader.ReadRow()) {
        auto& Row = Rows.emplace_back();
        for (std::size_t I = 0; I < Reader.FieldCount(); ++I)
            Row.emplace_back(Reader.Field(I));
        if (Lines != nullptr)
            Lines->push_back(Reader.RowLine());
    }
    return Rows;
}

TEST(CsvRowReader, ReadsTheSameRowsWhereverTheChunksEnd) {
    const std::string Text = "a,b,c\r\n"
                             "\"q,1\",\"say \"\"hi\"\"\",\"\"\r\n"
                             "\r\n"
                             "\"two\r\nlines\",x,\"\"\"\"\n"
                             ",,\r\n" +
                             std::string(300, 'z') + ",\"" + std::string(200, '"') + "\",end";
    const TRows Expected = {{"a", "b", "c"},
                            {"q,1", "say \"hi\"", ""},
                            {"two\r\nlines", "x", "\""},
                            {"", "", ""},
                            {std::string(300, 'z'), std::string(100, '"'), "end"}};
    const std::vector<int64_t> ExpectedLines = {1, 2, 4, 6, 7};
    for (std::size_t Chunk = 1; Chunk <= 24; ++Chunk) {
        SCOPED_TRACE(Chunk);
        std::vector<int64_t> Lines;
        EXPECT_EQ(ReadAll(Text, Chunk, &Lines), Expected);
        EXPECT_EQ(Lines, ExpectedLines);
    }
    EXPECT_EQ(ReadAll(Text, 1 << 20, nullptr), Expected);
}

TEST(CsvRowReader, NamesTheSameLineForAFaultWhereverTheChunksEnd) {
    struct TCase {
        const char* Name;
        std::string Text;
        int64_t Line;
    };
    const TCase Cases[] = {
        {"a bare CR after a field", "a,b\r\nc\rd\r\n", 2},
        {"a bare CR at the very end", "a,b\r\nc\r", 2},
        {"a bare CR on an empty line", "a\n\rx\n", 2},
        {"a quote inside a field", "a\n\"x\ny\"\nb\"c\n", 4},
        {"text after a closing quote", "a\n\"x\r\n\"y,z\n", 3},
        {"an unclosed quote, named where it opened", "a\nb,\"c\r\nd\r\ne", 2},
    };
    for (const TCase& Case : Cases) {
        for (std::size_t Chunk : {1, 2, 3, 5, 1 << 20}) {
            SCOPED_TRACE(testing::Message() << Case.Name << ", chunks of " << Chunk);
            try {
                ReadAll(Case.Text, Chunk, nullptr);
                ADD_FAILURE() << "read without an error";
            } catch (const ECsvError& Error) {
                EXPECT_EQ(Error.LineNumber(), Case.Line) << Error.what();
            }
        }
    }
}

} // namespace
