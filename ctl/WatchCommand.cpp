// boardctl watch: every line as it comes, as plain lines, JSON Lines or a live table.
#include "ctl/Commands.h"

#include "ctl/CommandLine.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/SessionMessages.h"
#include "ctl/StateTable.h"
#include "platform/console/StopSignals.h"
#include "platform/text/Utf8.h"
#include "recording/StateJson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view Command = "watch";

enum class TWatchForm { Lines, Json, Table };

// Holds one watch from Open to exit status. The link's signals drive it; each way out goes through
// End, which stores the status that Run returns once the event loop has stopped.
class TWatcher : public QObject {
public:
    TWatcher(const TBoardAddress& Address, TWatchForm Form, TReconnect Reconnect)
        : FLink(Address, Reconnect), FForm(Form), FReconnect(Reconnect),
          FStop([this](int) { End(TExitStatus::Done); }) {
        connect(&FLink, &TBoardLink::Connected, this, &TWatcher::OnConnected);
        connect(&FLink, &TBoardLink::ConnectFailed, this, &TWatcher::OnConnectFailed);
        connect(&FLink, &TBoardLink::Disconnected, this, &TWatcher::OnDisconnected);
        connect(&FLink, &TBoardLink::LineReceived, this, &TWatcher::OnLine);
        FRedrawTimer.setSingleShot(true);
        connect(&FRedrawTimer, &QTimer::timeout, this, &TWatcher::Redraw);
    }

    TExitStatus Run() {
        FLink.Open();
        QCoreApplication::exec();
        // The last redraw left the cursor under the table; the newline sets off what the shell
        // prints next.
        if (FForm == TWatchForm::Table && FDrawn)
            WriteOutput("\n");
        return FStatus;
    }

private:
    static constexpr std::chrono::milliseconds RedrawInterval{100};

    // The first call decides the status and later ones do nothing. That matters below, where the
    // last Redraw can fail to write and call End again through Write.
    void End(TExitStatus Status) {
        if (FEnded)
            return;
        FEnded = true;
        FStatus = Status;
        FLink.EndSession();
        // A change that still waits for the redraw timer is drawn now, as the timer will not fire
        // once the loop has stopped.
        if (FForm == TWatchForm::Table && FDirty)
            Redraw();
        QCoreApplication::exit(ExitCodeOf(Status));
    }

    // A failed write ends the watch, for no later line could be shown either.
    void Write(std::string_view Text) {
        if (!WriteOutput(Text)) {
            PrintError(Command, "cannot write the output");
            End(TExitStatus::CannotWriteOutput);
        }
    }

    void OnConnected() {
        FConnected = true;
        // The first connection is not announced; only a return after a loss is, as the answer to
        // "; reconnecting".
        if (FEverConnected)
            PrintError(Command, "connected to " + FLink.Address().Shown() + " again");
        FEverConnected = true;
        ScheduleRedraw();
    }

    void OnConnectFailed(uint16_t, const std::string& Reason) {
        // Before the first connection a failed attempt ends the watch, even with reconnecting on.
        // After it, failed attempts pass in silence, as OnDisconnected has already told of the
        // loss.
        if (!FEverConnected) {
            PrintError(Command, CannotConnectMessage(FLink.Address(), Reason));
            End(TExitStatus::CannotConnect);
        }
    }

    void OnDisconnected(uint16_t ErrCode) {
        // Cleared before anything can draw, so that the next status line says "not connected".
        FConnected = false;
        const std::string Lost = ConnectionLostMessage(FLink.Address(), ErrCode);
        if (FReconnect == TReconnect::Off) {
            PrintError(Command, Lost);
            End(TExitStatus::ConnectionLost);
            return;
        }
        PrintError(Command, Lost + "; reconnecting");
        ScheduleRedraw();
    }

    void OnLine(const TLineEvent& Event) {
        // Bad reports count too, so the table's number is of all lines received.
        ++FLines;
        // The complaint goes to stderr, and the line is then handled below like any other.
        if (Event.Verdict == TLineVerdict::BadReport)
            PrintError(Command,
                       "bad report (a token where a number is due): " + Latin1ToUtf8(Event.Line));
        switch (FForm) {
        case TWatchForm::Lines: {
            // The whole row is built first and written once, with its newline, so that a stop
            // cannot fall inside it.
            std::string Text;
            AppendLocalTimeOfDay(Text, Event.Time);
            Text.append("  ");
            Text.append(Latin1ToUtf8(Event.Line));
            Text.push_back('\n');
            Write(Text);
            break;
        }
        case TWatchForm::Json: {
            std::string Text;
            AppendEventJson(Text, Event.Time, std::nullopt, Event.Line, Event.Records, Event.State);
            Text.push_back('\n');
            Write(Text);
            break;
        }
        case TWatchForm::Table:
            // The line itself is not kept: Redraw reads the link's state at the time it draws, so
            // many lines can share one redraw.
            ScheduleRedraw();
            break;
        }
    }

    // Keeps redraws at least RedrawInterval apart. After 100 ms or more of quiet it draws at once;
    // 30 ms after a redraw it starts the timer for the other 70 ms, and changes in between only
    // find the timer running.
    void ScheduleRedraw() {
        if (FForm != TWatchForm::Table)
            return;
        // Set before the timer is looked at, so that End knows of a change even when the redraw is
        // still to come.
        FDirty = true;
        if (FRedrawTimer.isActive())
            return;
        // Before the first redraw the clock is invalid and a full interval is assumed, so the
        // first table appears without delay.
        const auto Since = std::chrono::milliseconds{
            FSinceRedraw.isValid() ? FSinceRedraw.elapsed() : RedrawInterval.count()};
        if (Since >= RedrawInterval)
            Redraw();
        else
            FRedrawTimer.start(RedrawInterval - Since);
    }

    void Redraw() {
        // Cleared before the write: if that fails, End finds nothing left to draw.
        FDirty = false;
        FSinceRedraw.start();
        const std::string Status = "boardctl watch " + FLink.Address().Shown() + "   " +
                                   (FConnected ? "connected" : "not connected") + "   lines " +
                                   std::to_string(FLines);
        // Home, the table over what was there, and the rest of the screen cleared.
        std::string Screen = FDrawn ? "\x1b[H" : "\x1b[H\x1b[2J";
        Screen.append(ComposeStateTable(FLink.State(), Status));
        Screen.append("\x1b[J");
        FDrawn = true;
        Write(Screen);
    }

    TBoardLink FLink;
    TWatchForm FForm;
    TReconnect FReconnect;
    TStopSignals FStop;
    QTimer FRedrawTimer;
    // Invalid until the first redraw, which ScheduleRedraw takes as "long ago".
    QElapsedTimer FSinceRedraw;
    TExitStatus FStatus = TExitStatus::Done;
    uint64_t FLines = 0;
    bool FConnected = false;
    // Stays true through later losses; it tells a first connect that failed from one between
    // reconnects.
    bool FEverConnected = false;
    bool FEnded = false;
    // Something changed since the last redraw; used by the table form alone.
    bool FDirty = false;
    // Whether a table is on the screen: the first one clears the screen, and Run adds its closing
    // newline only then.
    bool FDrawn = false;
};

} // namespace

TExitStatus RunWatch(const QStringList& Arguments) {
    QCommandLineParser Parser;
    const QCommandLineOption Json(QStringLiteral("json"), QStringLiteral("JSON Lines"));
    const QCommandLineOption State(QStringLiteral("state"), QStringLiteral("live table"));
    const QCommandLineOption NoReconnect(QStringLiteral("no-reconnect"),
                                         QStringLiteral("no reconnecting"));
    Parser.addOptions({Json, State, NoReconnect});
    // A value means that the command ends here with that status.
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, WatchHelp, 1, 1))
        return *EndNow;
    if (Parser.isSet(Json) && Parser.isSet(State))
        return FailUsage(Command, "--json and --state exclude each other");
    const std::optional<TBoardAddress> Address =
        ReadBoardArgument(Parser.positionalArguments().at(0), Command);
    if (!Address)
        return TExitStatus::BadUsage;
    TWatchForm Form = TWatchForm::Lines;
    // --state needs a terminal, as the table is drawn with escape sequences; with the output sent
    // to a file or a pipe it falls back to plain lines.
    if (Parser.isSet(Json))
        Form = TWatchForm::Json;
    else if (Parser.isSet(State) && IsTerminal(TStream::Output))
        Form = TWatchForm::Table;
    TWatcher Watcher(*Address, Form, Parser.isSet(NoReconnect) ? TReconnect::Off : TReconnect::On);
    return Watcher.Run();
}
