// The bytes a socket has taken but not yet handed to the network, in order: appended at the back,
// sent from the front. Knows nothing of sockets; the socket decides what it lets in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TSendQueue {
public:
    bool Empty() const { return Size() == 0; }
    size_t Size() const { return FBytes.size() - FSent; }
    // Everything still queued; valid until the queue next changes.
    std::string_view Queued() const { return std::string_view(FBytes).substr(FSent); }

    void Append(std::string_view Data) { FBytes.append(Data); }
    // The first Count queued bytes went out.
    void Consume(size_t Count);
    void Clear();

    // Above this the sent front is cut off, so a long queue does not keep it: cutting costs a
    // move of what is left, done only once at least as much has gone out.
    static constexpr size_t CompactSize = size_t{1} << 20;

private:
    std::string FBytes;
    size_t FSent = 0;
};
