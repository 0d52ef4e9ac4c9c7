// The bridge's configuration file over any bytes: a refusal names the file and a line the text
// has, and holds no control character but a tab to reach a terminal; a file taken says all it
// holds, so that it written out plainly again reads as the same configuration, each value on a line
// of the text.
#include "ctl/mqtt/BridgeConfig.h"
#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view FileName = "bridge.conf";

size_t LineCount(std::string_view Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) +
           (Text.empty() || Text.back() == '\n' ? 0 : 1);
}

// "FileName:N: ..." with N from 1 to the text's line count.
bool NamesALine(const std::string& Reason, size_t Lines) {
    const std::string Lead = std::string(FileName) + ":";
    if (!Reason.starts_with(Lead))
        return false;
    size_t Line = 0;
    size_t At = Lead.size();
    for (; At < Reason.size() && Reason[At] >= '0' && Reason[At] <= '9'; ++At)
        Line = Line * 10 + static_cast<size_t>(Reason[At] - '0');
    return At > Lead.size() && Reason.compare(At, 2, ": ") == 0 && Line >= 1 && Line <= Lines;
}

// NAME=VALUE with no blank at the '=': a value may start with '#', which after a blank would
// begin a comment.
std::string Written(const TBridgeConfig& Config) {
    std::string Text;
    for (size_t I = 0; I < BridgeOptionCount; ++I)
        if (Config.Options[I])
            Text += std::string(NameOf(static_cast<TBridgeOption>(I))) + "=" +
                    Config.Options[I]->Value + "\n";
    Text += "[boards]\n";
    for (const TConfigBoard& Board : Config.Boards)
        Text += Board.Board.Name + "=" + Board.Board.Board + "\n";
    return Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    const size_t Lines = LineCount(Text);
    const TParsed<TBridgeConfig> Config = ParseBridgeConfig(Text, FileName);
    if (!Config) {
        Require(NamesALine(Config.Reason(), Lines),
                "a refusal names the file and one of its lines");
        Require(std::none_of(Config.Reason().begin(), Config.Reason().end(),
                             [](char C) {
                                 const auto Byte = static_cast<unsigned char>(C);
                                 return (Byte < 0x20 && C != '\t') || Byte == 0x7F;
                             }),
                "a refusal holds no control character but a tab");
        return 0;
    }
    for (const auto& Option : Config->Options)
        Require(!Option || (Option->Line >= 1 && Option->Line <= Lines),
                "every option is on a line of the text");
    for (const TConfigBoard& Board : Config->Boards)
        Require(Board.Line >= 1 && Board.Line <= Lines, "every board is on a line of the text");
    const TParsed<TBridgeConfig> Again = ParseBridgeConfig(Written(*Config), FileName);
    Require(static_cast<bool>(Again), "the configuration written out plainly is taken");
    Require(*Again == *Config, "the configuration written out plainly reads the same");
    return 0;
}
