// boardctl send and boardctl pin: one short session each. Connect, send, maybe wait for a
// line, then the window's orderly end: everything taken by the board's system, then the close.
#include "ctl/Commands.h"

#include "ctl/CommandLine.h"
#include "ctl/CommandValues.h"
#include "ctl/ConsoleOutput.h"
#include "ctl/HelpText.h"
#include "ctl/SessionMessages.h"
#include "link/SessionConstants.h"
#include "pins/PinWords.h"
#include "platform/console/LongTimer.h"
#include "platform/text/Latin1.h"
#include "platform/text/Utf8.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>

#include <limits>

namespace {

using namespace std::chrono_literals;

// Stands in when --timeout is absent, for send and pin alike.
constexpr std::chrono::milliseconds DefaultTimeout{5s};

// "5 s", "0.25 s".
std::string ShownSeconds(std::chrono::milliseconds Time) {
    std::string Text = std::to_string(Time.count() / 1000);
    if (const int64_t Rest = Time.count() % 1000; Rest != 0) {
        // Adding 1000 and dropping the leading 1 keeps the zeros in front: 50 ms gives 1050, then
        // \"050\", then \"05\" and so 0.05 s. The loop below stops before the text is empty
        // because Rest is not 0 and leaves a digit other than 0.
        std::string Fraction = std::to_string(1000 + Rest).substr(1);
        while (Fraction.back() == '0')
            Fraction.pop_back();
        Text += "." + Fraction;
    }
    return Text + " s";
}

// What a short session does between its connect and its end; the subclass says it. The whole of
// it, from the connect to the board taking every byte, is bound by one time: past it, the command
// ends at once, as the subclass's OnTimeout says.
class TShortSession : public QObject {
public:
    TShortSession(std::string_view Command, const TBoardAddress& Address,
                  std::chrono::milliseconds Bound)
        : FCommand(Command), FLink(Address, TReconnect::Off), FBound(Bound) {
        connect(&FLink, &TBoardLink::Connected, this, [this] {
            // From the event loop: the socket's connect event is over before anything is sent.
            QTimer::singleShot(0ms, this, [this] { OnSessionUp(); });
        });
        connect(&FLink, &TBoardLink::ConnectFailed, this,
                [this](uint16_t, const std::string& Reason) {
                    Fail(TExitStatus::CannotConnect, CannotConnectMessage(FLink.Address(), Reason));
                });
        connect(&FLink, &TBoardLink::Disconnected, this, [this](uint16_t ErrCode) {
            Fail(TExitStatus::ConnectionLost, ConnectionLostMessage(FLink.Address(), ErrCode));
        });
        connect(&FLink, &TBoardLink::LineReceived, this, [this](const TLineEvent& Event) {
            if (!FEnded)
                OnLine(Event);
        });
        connect(&FBoundTimer, &TLongTimer::Timeout, this, [this] {
            if (!FEnded)
                OnTimeout();
        });
    }

    TExitStatus Run() {
        FDeadline = std::chrono::steady_clock::now() + FBound;
        FBoundTimer.Start(FBound);
        FLink.Open();
        QCoreApplication::exec();
        return FStatus;
    }

protected:
    virtual void OnSessionUp() = 0;
    virtual void OnLine(const TLineEvent&) {}
    // The bound has passed; the subclass says what it was waiting for, this the connect.
    virtual void OnTimeout() {
        if (!FLink.IsConnected())
            Fail(TExitStatus::CannotConnect,
                 CannotConnectMessage(FLink.Address(), "no connection within " + ShownBound()));
        else
            Fail(TExitStatus::TimedOut, "not done within " + ShownBound());
    }

    std::string ShownBound() const { return ShownSeconds(FBound); }

    // The first failure wins: once the session has ended, later ones neither print nor change the
    // status.
    void Fail(TExitStatus Status, const std::string& Message) {
        if (FEnded)
            return;
        PrintError(FCommand, Message);
        End(Status);
    }

    // Sends one line; false when it was refused, the session then ended with the reason.
    bool SendLine(std::string_view Text, TLineEndChoice LineEnd, TEscapeChoice Escapes) {
        return EndUnlessSent(FLink.SendCommandLine(Text, LineEnd, Escapes), Text);
    }

    // Sends the single-pin command; false when it was refused, the session then ended.
    bool SendPin(const TPin& Pin, uint8_t Value) {
        return EndUnlessSent(FLink.SendPinCommand(PinLetterOf(Pin.Bank), Pin.Number, Value),
                             "pin command");
    }

    // True when Result is Sent; otherwise reports why the send of Text was refused and ends the
    // session with the status that goes with it.
    bool EndUnlessSent(TSendResult Result, std::string_view Text) {
        switch (Result) {
        case TSendResult::Sent:
            return true;
        case TSendResult::BadEscape:
            Fail(TExitStatus::BadUsage, "bad $XY escape in \"" + Latin1ToUtf8(Text) + "\"");
            return false;
        case TSendResult::QueueFull:
            Fail(TExitStatus::TimedOut, "the board takes nothing: its send queue is full");
            return false;
        case TSendResult::NotConnected:
            // Disconnected has been raised inside the send and has ended the session.
            Fail(TExitStatus::ConnectionLost, "connection to " + FLink.Address().Shown() + " lost");
            return false;
        }
        return false;
    }

    // The window's orderly end, within the bound; Done when the board's system took every byte.
    void Finish() {
        if (FEnded)
            return;
        FEnded = true;
        FBoundTimer.Stop();
        const TSessionEnd SessionEnd = FLink.EndSession(FDeadline);
        if (SessionEnd.ConnectionLost) {
            PrintError(FCommand, "connection to " + FLink.Address().Shown() +
                                     " lost before the board took every byte");
            FStatus = TExitStatus::ConnectionLost;
        } else if (SessionEnd.NotHandedOver > 0) {
            const bool PastBound = std::chrono::steady_clock::now() >= FDeadline;
            PrintError(FCommand, "the board did not take " +
                                     std::to_string(SessionEnd.NotHandedOver) + " bytes " +
                                     (PastBound ? "within " + ShownBound() : "in time"));
            FStatus = TExitStatus::TimedOut;
        }
        QCoreApplication::exit(ExitCodeOf(FStatus));
    }

    // Ends the session without waiting past the bound: after a failure nothing more is owed to
    // the board, and what it has not taken by then is dropped.
    void End(TExitStatus Status) {
        if (FEnded)
            return;
        FEnded = true;
        FStatus = Status;
        FBoundTimer.Stop();
        FLink.EndSession(FDeadline);
        QCoreApplication::exit(ExitCodeOf(Status));
    }

    std::string_view FCommand;
    TBoardLink FLink;
    std::chrono::milliseconds FBound;
    std::chrono::steady_clock::time_point FDeadline;
    TLongTimer FBoundTimer;
    TExitStatus FStatus = TExitStatus::Done;
    bool FEnded = false;
};

// An empty result means that the usage error has already been printed, so the caller just returns
// BadUsage.
std::optional<std::chrono::milliseconds> ReadTimeout(const QCommandLineParser& Parser,
                                                     const QCommandLineOption& Option,
                                                     std::string_view Command) {
    if (!Parser.isSet(Option))
        return DefaultTimeout;
    const std::optional<std::chrono::milliseconds> Timeout =
        ParseTimeout(ToStd(Parser.value(Option)));
    if (!Timeout)
        FailUsage(Command, "--timeout takes seconds above 0 (such as 5 or 0.5), not \"" +
                               ToStd(Parser.value(Option)) + "\"");
    return Timeout;
}

class TSender : public TShortSession {
public:
    struct TOptions {
        std::vector<std::string> Lines;
        TLineEndChoice LineEnd = TLineEndChoice::CrLf;
        TEscapeChoice Escapes = TEscapeChoice::SendAsTyped;
        bool CloseSession = false;
        std::optional<QRegularExpression> Expect;
        std::chrono::milliseconds Timeout = DefaultTimeout;
    };

    TSender(const TBoardAddress& Address, TOptions Options)
        : TShortSession("send", Address, Options.Timeout), FOptions(std::move(Options)) {}

private:
    void OnSessionUp() override {
        for (const std::string& Line : FOptions.Lines)
            if (!SendLine(Line, FOptions.LineEnd, FOptions.Escapes))
                return;
        if (FOptions.Expect) {
            // Only a line that comes after the sends answers them.
            FWaiting = true;
            return;
        }
        FinishSending();
    }

    void OnLine(const TLineEvent& Event) override {
        if (!FWaiting)
            return;
        if (!FOptions.Expect->match(Latin1ToQString(Event.Line)).hasMatch())
            return;
        FWaiting = false;
        if (!WriteOutput(Latin1ToUtf8(Event.Line) + "\n")) {
            Fail(TExitStatus::CannotWriteOutput, "cannot write the output");
            return;
        }
        FinishSending();
    }

    void OnTimeout() override {
        if (!FWaiting) {
            TShortSession::OnTimeout();
            return;
        }
        Fail(TExitStatus::TimedOut, "no line matched \"" + ToStd(FOptions.Expect->pattern()) +
                                        "\" within " + ShownBound());
    }

    void FinishSending() {
        if (FOptions.CloseSession &&
            !SendLine(CloseSessionCommand, FOptions.LineEnd, FOptions.Escapes))
            return;
        Finish();
    }

    TOptions FOptions;
    bool FWaiting = false;
};

class TPinSwitch : public TShortSession {
public:
    TPinSwitch(const TBoardAddress& Address, TPin Pin, TPinAction Action,
               std::chrono::milliseconds Timeout)
        : TShortSession("pin", Address, Timeout), FPin(Pin), FAction(Action) {}

private:
    void OnSessionUp() override {
        FUp = true;
        SendOnceKnown();
    }

    void OnLine(const TLineEvent&) override {
        if (FUp && !FSent)
            SendOnceKnown();
    }

    void OnTimeout() override {
        if (!FUp || FSent) {
            TShortSession::OnTimeout();
            return;
        }
        Fail(TExitStatus::TimedOut,
             "the board did not report " + PinNameOf(FPin) + " within " + ShownBound());
    }

    // Sends the pin's command once its value is known: on and off at once, toggle once the board
    // has reported the pin. False while it waits.
    bool SendOnceKnown() {
        const std::optional<uint8_t> Value =
            PinValueOf(FAction, FLink.State().ReportedPin(PinEntryOf(FPin)));
        if (!Value)
            return false;
        FSent = true;
        if (!SendPin(FPin, *Value))
            return true;
        if (FAction == TPinAction::Toggle &&
            !WriteOutput(PinNameOf(FPin) + " " + std::to_string(*Value) + "\n")) {
            Fail(TExitStatus::CannotWriteOutput, "cannot write the output");
            return true;
        }
        Finish();
        return true;
    }

    TPin FPin;
    TPinAction FAction;
    bool FUp = false;
    bool FSent = false;
};

} // namespace

TExitStatus RunSend(const QStringList& Arguments) {
    constexpr std::string_view Command = "send";
    QCommandLineParser Parser;
    const QCommandLineOption NoCrLf(QStringLiteral("no-crlf"), QStringLiteral("no CR LF"));
    const QCommandLineOption Binary(QStringLiteral("binary"), QStringLiteral("escapes"));
    const QCommandLineOption CloseSession(QStringLiteral("close-session"),
                                          QStringLiteral("CLOSE_SESSION"));
    const QCommandLineOption Expect(QStringLiteral("expect"), QStringLiteral("regex"),
                                    QStringLiteral("REGEX"));
    const QCommandLineOption Timeout(QStringLiteral("timeout"), QStringLiteral("seconds"),
                                     QStringLiteral("SECONDS"));
    Parser.addOptions({NoCrLf, Binary, CloseSession, Expect, Timeout});
    if (const std::optional<TExitStatus> EndNow = ReadCommandLine(
            Parser, Arguments, Command, SendHelp, 2, std::numeric_limits<int>::max()))
        return *EndNow;
    QStringList Positional = Parser.positionalArguments();
    const std::optional<TBoardAddress> Address = ReadBoardArgument(Positional.takeFirst(), Command);
    if (!Address)
        return TExitStatus::BadUsage;
    TSender::TOptions Options;
    Options.LineEnd = Parser.isSet(NoCrLf) ? TLineEndChoice::None : TLineEndChoice::CrLf;
    Options.Escapes = Parser.isSet(Binary) ? TEscapeChoice::Decode : TEscapeChoice::SendAsTyped;
    Options.CloseSession = Parser.isSet(CloseSession);
    for (const QString& Line : Positional) {
        Options.Lines.push_back(QStringToLatin1(Line));
        // Every line is checked before any is sent, so a bad one sends nothing at all.
        if (!EncodeCommandLine(Options.Lines.back(), Options.LineEnd, Options.Escapes))
            return FailUsage(Command, "\"" + ToStd(Line) +
                                          "\" holds a $ that is not followed by two hex digits");
    }
    if (Parser.isSet(Expect)) {
        QRegularExpression Pattern(Parser.value(Expect));
        if (!Pattern.isValid())
            return FailUsage(Command,
                             "--expect \"" + ToStd(Parser.value(Expect)) +
                                 "\" is not a regular expression: " + ToStd(Pattern.errorString()));
        Options.Expect = std::move(Pattern);
    }
    const std::optional<std::chrono::milliseconds> Wait = ReadTimeout(Parser, Timeout, Command);
    if (!Wait)
        return TExitStatus::BadUsage;
    Options.Timeout = *Wait;
    TSender Sender(*Address, std::move(Options));
    return Sender.Run();
}

TExitStatus RunPin(const QStringList& Arguments) {
    constexpr std::string_view Command = "pin";
    QCommandLineParser Parser;
    const QCommandLineOption Timeout(QStringLiteral("timeout"), QStringLiteral("seconds"),
                                     QStringLiteral("SECONDS"));
    Parser.addOption(Timeout);
    if (const std::optional<TExitStatus> EndNow =
            ReadCommandLine(Parser, Arguments, Command, PinHelp, 3, 3))
        return *EndNow;
    const QStringList Positional = Parser.positionalArguments();
    const std::optional<TBoardAddress> Address = ReadBoardArgument(Positional.at(0), Command);
    if (!Address)
        return TExitStatus::BadUsage;
    const std::optional<TPin> Pin = ParsePinName(ToStd(Positional.at(1)));
    if (!Pin)
        return FailUsage(Command,
                         "\"" + ToStd(Positional.at(1)) + "\" is not a pin: D0..D13 or P0..P7");
    const std::optional<TPinAction> Action = ParsePinAction(ToStd(Positional.at(2)));
    if (!Action)
        return FailUsage(Command, "\"" + ToStd(Positional.at(2)) +
                                      "\" is not an action: " + std::string(PinActionWords));
    const std::optional<std::chrono::milliseconds> Wait = ReadTimeout(Parser, Timeout, Command);
    if (!Wait)
        return TExitStatus::BadUsage;
    TPinSwitch Switch(*Address, *Pin, *Action, *Wait);
    return Switch.Run();
}
