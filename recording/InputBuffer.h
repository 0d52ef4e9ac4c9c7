// The bytes of an input read a chunk at a time, for the recording's readers: what has been read
// and not yet taken, kept at the buffer's start when more is read after it, the buffer growing
// only for a row longer than a chunk. What a row or a line is, is the reader's.
#pragma once

#include "recording/InputEnd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

class TInputBuffer {
public:
    // Reads from Input, which must outlive the buffer.
    TInputBuffer(std::istream& Input, std::size_t ChunkBytes, TInputEnd End)
        : FInput(Input), FInputEnd(End), FBuffer(std::max<std::size_t>(ChunkBytes, 1)) {}

    // The bytes read and not yet taken.
    const char* Begin() const { return FBuffer.data() + FBegin; }
    const char* End() const { return FBuffer.data() + FEnd; }
    // Takes the bytes up to At, a place between Begin() and End().
    void TakeTo(const char* At) { FBegin = static_cast<std::size_t>(At - FBuffer.data()); }

    // Reads more after the bytes not yet taken; false when the input has nothing more (so far,
    // where it may grow). A read error is Failed()'s.
    bool ReadMore() {
        FBytesBefore += FBegin;
        std::copy(FBuffer.begin() + static_cast<std::ptrdiff_t>(FBegin),
                  FBuffer.begin() + static_cast<std::ptrdiff_t>(FEnd), FBuffer.begin());
        FEnd -= FBegin;
        FBegin = 0;
        if (FEnd == FBuffer.size())
            FBuffer.resize(FBuffer.size() * 2);
        if (FInputEnd == TInputEnd::MayGrow)
            ReadOnAfterTheEnd(FInput);
        FInput.read(FBuffer.data() + FEnd, static_cast<std::streamsize>(FBuffer.size() - FEnd));
        const auto Got = static_cast<std::size_t>(FInput.gcount());
        FEnd += Got;
        return Got > 0;
    }

    TInputEnd InputEnd() const { return FInputEnd; }
    bool Failed() const { return FInput.bad(); }
    // Bytes of the input taken so far.
    uint64_t BytesTaken() const { return FBytesBefore + FBegin; }
    // Bytes read from the input so far, those not yet taken included.
    uint64_t BytesRead() const { return FBytesBefore + FEnd; }

private:
    std::istream& FInput;
    TInputEnd FInputEnd;
    std::vector<char> FBuffer;
    // The bytes read and not yet taken lie from FBegin to FEnd.
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    uint64_t FBytesBefore = 0;
};
