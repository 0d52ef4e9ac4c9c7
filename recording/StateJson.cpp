/*
 * Builds JSON by appending to a string the caller owns, without clearing what it already holds.
 * AppendEventJson assembles the whole object and hands the line to AppendJsonString, the records
 * to AppendRecordsJson and the state to AppendStateJson, which fills its four arrays through
 * AppendEntries. Each of these appends one complete value with its own quotes or brackets, so the
 * code around it places the commas. Nothing is kept between calls.
 */
#include "recording/StateJson.h"

#include "platform/text/TextToInt.h"
#include "platform/text/Utf8.h"
#include "recording/RecordingFormat.h"

namespace {

// A key of the object with its colon, and a blank after it: "time": ...
void AppendKey(std::string& Out, std::string_view Key) {
    // The key goes in unescaped, so it must hold no quote, backslash or control character.
    Out.push_back('"');
    Out.append(Key);
    Out.append("\": ");
}

// A key of the state with its colon, no blank: the state is written compact, "A":[...].
void AppendStateKey(std::string& Out, std::string_view Key) {
    Out.push_back('"');
    Out.append(Key);
    Out.append("\":");
}

enum class TEntryKind { Analog, Pin };

void AppendEntries(std::string& Out, const TReportedState& State, int First, int Count,
                   TEntryKind Kind) {
    const bool Analog = Kind == TEntryKind::Analog;
    Out.push_back('[');
    for (int I = First; I < First + Count; ++I) {
        if (I != First)
            Out.push_back(',');
        const bool Reported = Analog ? State.AnalogReported(I) : State.PinReported(I);
        // An unreported entry still takes its place as null; leaving it out would shift the
        // entries after it to wrong numbers.
        if (!Reported)
            Out.append("null");
        else
            AppendDecimal(Out, Analog ? State.Board.Analog[static_cast<size_t>(I)]
                                      : State.Board.Pins[static_cast<size_t>(I)]);
    }
    Out.push_back(']');
}

} // namespace

void AppendJsonString(std::string& Out, std::string_view Text) {
    static constexpr char Hex[] = "0123456789abcdef";
    Out.push_back('"');
    for (const char C : Text) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte == '"' || Byte == '\\') {
            Out.push_back('\\');
            Out.push_back(C);
        } else if (Byte < 0x20) {
            Out.append("\\u00");
            Out.push_back(Hex[Byte >> 4]);
            Out.push_back(Hex[Byte & 15]);
        } else {
            // Bytes from 0x80 up become two bytes of UTF-8, for example 0xE9 becomes C3 A9, so the
            // output can be longer than Text.
            AppendLatin1ByteAsUtf8(Out, Byte);
        }
    }
    Out.push_back('"');
}

void AppendStateJson(std::string& Out, const TReportedState& State) {
    Out.push_back('{');
    AppendStateKey(Out, RecordingJsonAnalog);
    AppendEntries(Out, State, 0, TBoardState::AnalogCount, TEntryKind::Analog);
    Out.push_back(',');
    AppendStateKey(Out, RecordingJsonDigital);
    AppendEntries(Out, State, 0, TBoardState::ExpanderBase, TEntryKind::Pin);
    Out.push_back(',');
    AppendStateKey(Out, RecordingJsonExpander);
    // The expander's count is the distance between the two bases, so this array ends exactly where
    // the R entries begin.
    AppendEntries(Out, State, TBoardState::ExpanderBase,
                  TBoardState::RBase - TBoardState::ExpanderBase, TEntryKind::Pin);
    Out.push_back(',');
    AppendStateKey(Out, RecordingJsonR);
    AppendEntries(Out, State, TBoardState::RBase, TBoardState::PinCount - TBoardState::RBase,
                  TEntryKind::Pin);
    Out.push_back('}');
}

void AppendRecordsJson(std::string& Out, const std::vector<TReportRecord>& Records) {
    Out.push_back('[');
    for (size_t I = 0; I < Records.size(); ++I) {
        if (I != 0)
            Out.push_back(',');
        Out.append("[\"");
        Out.push_back(Records[I].Kind);
        Out.append("\",");
        AppendDecimal(Out, Records[I].Number);
        Out.push_back(',');
        AppendDecimal(Out, Records[I].Value);
        Out.push_back(']');
    }
    Out.push_back(']');
}

void AppendEventJson(std::string& Out, TWallTime Time,
                     const std::optional<TRecordingFields>& Fields, std::string_view Line,
                     const std::vector<TReportRecord>& Records, const TReportedState& State) {
    Out.push_back('{');
    AppendKey(Out, RecordingJsonTime);
    Out.push_back('"');
    AppendUtcTime(Out, Time);
    Out.push_back('"');
    // Without Fields both keys are absent rather than null.
    if (Fields) {
        Out.append(", ");
        AppendKey(Out, RecordingJsonEvent);
        AppendJsonString(Out, Fields->Event);
        Out.append(", ");
        AppendKey(Out, RecordingJsonElapsed);
        // Elapsed is written without quotes, as a JSON number.
        AppendSecondsWithMilliseconds(Out, Fields->Elapsed);
    }
    Out.append(", ");
    AppendKey(Out, RecordingJsonLine);
    AppendJsonString(Out, Line);
    Out.append(", ");
    AppendKey(Out, RecordingJsonRecords);
    AppendRecordsJson(Out, Records);
    Out.append(", ");
    AppendKey(Out, RecordingJsonState);
    AppendStateJson(Out, State);
    Out.push_back('}');
}
