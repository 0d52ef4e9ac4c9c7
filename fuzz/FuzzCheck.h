// What the fuzz targets share: a property check that stops the run with a message, and a cursor
// that takes control bytes from the front of an input, so a target can let the fuzzer choose its
// options and cut points along with the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

// A failed property is a finding like a crash: the message says which property broke.
inline void Require(bool Holds, const char* Property) {
    if (Holds)
        return;
    std::fprintf(stderr, "property failed: %s\n", Property);
    std::abort();
}

class TFuzzInput {
public:
    TFuzzInput(const uint8_t* Data, size_t Size)
        : FRest(reinterpret_cast<const char*>(Data), Size) {}

    // The next byte, 0 once the input is used up.
    uint8_t TakeByte() {
        if (FRest.empty())
            return 0;
        const auto Byte = static_cast<uint8_t>(FRest.front());
        FRest.remove_prefix(1);
        return Byte;
    }
    // Low byte first. The two takes are separate statements: within one expression their order
    // would be the compiler's choice, and an input would mean different things to different
    // builds.
    uint32_t TakeUInt16() {
        const uint32_t Low = TakeByte();
        return Low | uint32_t{TakeByte()} << 8;
    }
    uint32_t TakeUInt32() {
        const uint32_t Low = TakeUInt16();
        return Low | TakeUInt16() << 16;
    }
    uint64_t TakeUInt64() {
        const uint64_t Low = TakeUInt32();
        return Low | uint64_t{TakeUInt32()} << 32;
    }

    // Everything not taken yet; it points into the fuzzer's own buffer.
    std::string_view Rest() const { return FRest; }

private:
    std::string_view FRest;
};
