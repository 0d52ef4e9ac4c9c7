// The ini store over any bytes read from disk: reading and writing settle after one round (what
// was written reads back and writes as the same bytes), and whatever values the window saves
// into such a file, the next start reads the file back line for line.
#include "fuzz/FuzzCheck.h"
#include "platform/ini/IniStore.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// A value as the window could hold it: any bytes, line ends and blanks included. A first length
// byte of 255 is followed by a 16-bit length, so values reach past the line cut.
std::string ValueFrom(TFuzzInput& Input) {
    size_t Length = Input.TakeByte();
    if (Length == 255)
        Length = Input.TakeUInt16();
    std::string Value;
    for (size_t I = 0; I < Length && !Input.Rest().empty(); ++I)
        Value.push_back(static_cast<char>(Input.TakeByte()));
    return Value;
}

// A saved line reads back as the same line, or, if it is a keyed line, as the same key with a
// part of its value (reading trims the blanks at the value's ends).
bool ReadsBackAs(std::string_view Written, std::string_view Read) {
    const size_t Equals = Written.find('=');
    if (Equals == std::string_view::npos)
        return Read == Written;
    return Read.substr(0, Equals + 1) == Written.substr(0, Equals + 1) &&
           Written.substr(Equals + 1).find(Read.substr(Equals + 1)) != std::string_view::npos;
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

    // The save at close into that file, and the load at the next start: every line reads back
    // as the same line, so no value can make keys or sections of its own.
    TIniStore Saved = TIniStore::FromBytes(File);
    Saved.WriteInteger("Window", "Top", Top);
    Saved.WriteInteger("Window", "Width", Width);
    Saved.WriteString("Data", "Server", Server);
    Saved.WriteString("Data", "Command", Command);
    const TIniStore Loaded = TIniStore::FromBytes(Saved.ToBytes());
    Require(Loaded.Sections().size() == Saved.Sections().size(),
            "the saved sections read back, no more");
    for (size_t Section = 0; Section < Saved.Sections().size(); ++Section) {
        const TIniStore::TSection& SavedSection = Saved.Sections()[Section];
        const TIniStore::TSection& LoadedSection = Loaded.Sections()[Section];
        Require(LoadedSection.Name == SavedSection.Name &&
                    LoadedSection.Lines.size() == SavedSection.Lines.size(),
                "each saved section reads back with its name and as many lines");
        for (size_t Line = 0; Line < SavedSection.Lines.size(); ++Line)
            Require(ReadsBackAs(SavedSection.Lines[Line], LoadedSection.Lines[Line]),
                    "each saved line reads back as itself, its value trimmed");
    }
    Require(Loaded.ReadInteger("Window", "Top", Top ^ 1) == Top &&
                Loaded.ReadInteger("Window", "Width", Width ^ 1) == Width,
            "integers saved read back");
    const std::string LoadedServer = Loaded.ReadString("Data", "Server", "-");
    const std::string LoadedCommand = Loaded.ReadString("Data", "Command", "-");
    Require(Server.find(LoadedServer) != std::string::npos &&
                Command.find(LoadedCommand) != std::string::npos,
            "texts saved read back as part of what was written");
    return 0;
}
