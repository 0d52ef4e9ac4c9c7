#include "platform/socket/SendQueue.h"

#include <algorithm>

void TSendQueue::Consume(size_t Count) {
    FSent += std::min(Count, Size());
    if (FSent == FBytes.size()) {
        Clear();
    } else if (FSent >= CompactSize && FSent * 2 >= FBytes.size()) {
        FBytes.erase(0, FSent);
        FSent = 0;
    }
}

void TSendQueue::Clear() {
    // An empty queue gives its memory back: a queue that once held megabytes does not keep them.
    FBytes.clear();
    FBytes.shrink_to_fit();
    FSent = 0;
}
