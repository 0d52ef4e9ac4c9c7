// The ini store over any bytes read from disk: reading and writing settle after one round (what
// was written reads back and writes as the same bytes), and the settings the window saves into
// such a file all read back as saved at the next start, whatever else the file held.
#include "fuzz/FuzzCheck.h"
#include "platform/IniStore.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A value as the window could hold it and the store keeps it: no line end, nothing the reading
// trims at either end, shorter than the line cut.
std::string ValueFrom(TFuzzInput& Input) {
    std::string Value;
    const size_t Length = Input.TakeByte();
    for (size_t I = 0; I < Length && !Input.Rest().empty(); ++I) {
        const char C = static_cast<char>(Input.TakeByte());
        if (C != '\r' && C != '\n')
            Value.push_back(C);
    }
    const auto Kept = [](char C) { return static_cast<uint8_t>(C) > 32; };
    const auto First = std::find_if(Value.begin(), Value.end(), Kept);
    const auto Last = std::find_if(Value.rbegin(), Value.rend(), Kept).base();
    return First < Last ? std::string(First, Last) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzInput Input(Data, Size);
    // The settings are taken from the front, the file is the rest.
    const int32_t Top = static_cast<int32_t>(Input.TakeUInt32());
    const int32_t Width = static_cast<int32_t>(Input.TakeUInt32());
    const std::string Server = ValueFrom(Input);
    const std::string Command = ValueFrom(Input);
    const std::string_view File = Input.Rest();

    const TIniStore Read = TIniStore::FromBytes(File);
    const std::string Written = Read.ToBytes();
    Require(TIniStore::FromBytes(Written).ToBytes() == Written,
            "a written file reads back and writes as the same bytes");
    Require(Written.empty() || Written.ends_with("\r\n\r\n"),
            "a written file ends with a line end and an empty line");

    // The lookups the window makes never fail, whatever the file holds.
    const std::string ReadServer = Read.ReadString("Data", "Server", "127.0.0.1");
    const std::string ReadPort = Read.ReadString("Data", "Port", "1020");
    const int32_t ReadTop = Read.ReadInteger("Window", "Top", -1);
    Require(ReadServer.find_first_of("\r\n") == std::string::npos,
            "a value read holds no line end");
    Require(TIniStore::FromBytes(Written).ReadInteger("Window", "Top", -1) == ReadTop &&
                TIniStore::FromBytes(Written).ReadString("Data", "Port", "1020") == ReadPort,
            "a written file gives the values it was read with");

    // The save at close into that file, and the load at the next start.
    TIniStore Saved = TIniStore::FromBytes(File);
    Saved.WriteInteger("Window", "Top", Top);
    Saved.WriteInteger("Window", "Width", Width);
    Saved.WriteString("Data", "Server", Server);
    Saved.WriteString("Data", "Command", Command);
    const TIniStore Loaded = TIniStore::FromBytes(Saved.ToBytes());
    Require(Loaded.ReadInteger("Window", "Top", Top ^ 1) == Top &&
                Loaded.ReadInteger("Window", "Width", Width ^ 1) == Width,
            "integers saved read back");
    Require(Loaded.ReadString("Data", "Server", "-") == Server &&
                Loaded.ReadString("Data", "Command", "-") == Command,
            "texts saved read back");
    return 0;
}
