// The send queue as a table of appends and sends from the front, across the point where the sent
// front is cut off: what is queued must stay the bytes taken, in order, less those sent.
#include "platform/socket/SendQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One step: append Data, or with Data empty, Consume Count bytes from the front.
struct TStep {
    std::string Data;
    size_t Count = 0;
};

TStep Append(std::string Data) {
    return {std::move(Data), 0};
}

TStep Sent(size_t Count) {
    return {{}, Count};
}

// Bytes whose every position shows, so a lost, doubled or shifted stretch is seen.
std::string Numbered(size_t Size, size_t From = 0) {
    std::string Bytes(Size, '\0');
    for (size_t At = 0; At < Size; ++At)
        Bytes[At] = static_cast<char>('a' + (From + At) % 23);
    return Bytes;
}

constexpr size_t Cut = TSendQueue::CompactSize;

TEST(SendQueue, HoldsWhatWasTakenLessWhatWentOutInOrder) {
    const struct {
        const char* Name;
        std::vector<TStep> Steps;
        std::string Queued;
    } Cases[] = {
        {"nothing taken", {}, ""},
        {"appends queue in order", {Append("ab"), Append("cd")}, "abcd"},
        {"a send takes from the front", {Append("abcd"), Sent(1)}, "bcd"},
        {"sending all empties it", {Append("abcd"), Sent(4)}, ""},
        {"sending more than is queued empties it", {Append("ab"), Sent(5)}, ""},
        {"appends after it emptied start afresh", {Append("ab"), Sent(2), Append("cd")}, "cd"},
        {"appends behind a partly sent front", {Append("abc"), Sent(2), Append("de")}, "cde"},
        {"the front is cut off once a megabyte and half the queue went out",
         {Append(Numbered(2 * Cut)), Sent(Cut), Append("end")},
         Numbered(Cut, Cut) + "end"},
        {"a sent megabyte is kept while more than it waits",
         {Append(Numbered(3 * Cut)), Sent(Cut), Sent(1)},
         Numbered(2 * Cut - 1, Cut + 1)},
        {"sends on both sides of a cut",
         {Append(Numbered(2 * Cut + 10)), Sent(Cut + 3), Sent(Cut)},
         Numbered(7, 2 * Cut + 3)},
        {"a send of nothing changes nothing", {Append("ab"), Sent(0)}, "ab"},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        TSendQueue Queue;
        for (const TStep& Step : Row.Steps) {
            if (Step.Data.empty())
                Queue.Consume(Step.Count);
            else
                Queue.Append(Step.Data);
        }
        EXPECT_TRUE(Queue.Queued() == Row.Queued)
            << "queued " << Queue.Size() << " bytes, wanted " << Row.Queued.size();
        EXPECT_EQ(Queue.Size(), Row.Queued.size());
        EXPECT_EQ(Queue.Empty(), Row.Queued.empty());
    }
}

TEST(SendQueue, ClearDropsEverythingQueued) {
    TSendQueue Queue;
    Queue.Append("abc");
    Queue.Consume(1);
    Queue.Clear();
    EXPECT_TRUE(Queue.Empty());
    Queue.Append("d");
    EXPECT_EQ(Queue.Queued(), "d");
}

} // namespace
