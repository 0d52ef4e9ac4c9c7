// The board session of boardctl against a real loopback peer: the board address forms, what a
// line gives (the line as received, the records applied, the state with its reported entries,
// a bad report that leaves the session up), the error numbers of a refused connect and of a
// reset, the retries after a loss and their delays, the window's encoding on the wire, and the
// orderly end. Also the JSON of the state and of a line.
#include "ctl/BoardLink.h"
#include "ctl/RetryDelay.h"
#include "recording/StateJson.h"

#include "tests/support/LoopbackPeer.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A port is held as text without leading zeros and must lie in 1 to 65535, so "0080" gives "80"
// while 0 and 65536 give no address. More than one colon is refused as well, so "::1:80" is not
// split at its last colon.
TEST(BoardAddress, TakesTheFormsABoardIsNamedBy) {
    struct TCase {
        const char* Name;
        const char* Text;
        std::optional<TBoardAddress> Expected;
    };
    const std::vector<TCase> Cases = {
        {"numeric address and port", "127.0.0.1:4000", TBoardAddress{"127.0.0.1", "4000"}},
        {"port left out is 1020", "127.0.0.1", TBoardAddress{"127.0.0.1", "1020"}},
        {"host name", "board.local:23", TBoardAddress{"board.local", "23"}},
        {"leading zeros of the port dropped", "localhost:0080", TBoardAddress{"localhost", "80"}},
        {"highest port", "h:65535", TBoardAddress{"h", "65535"}},
        {"port 0", "h:0", std::nullopt},
        {"port past 65535", "h:65536", std::nullopt},
        {"port not a number", "h:telnet", std::nullopt},
        {"empty port", "h:", std::nullopt},
        {"signed port", "h:+80", std::nullopt},
        {"empty host", ":80", std::nullopt},
        {"nothing", "", std::nullopt},
        {"blank in the host", "my board:80", std::nullopt},
        {"two colons", "::1:80", std::nullopt},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(ParseBoardAddress(Case.Text), Case.Expected);
    }
}

// A copy of one line event that outlives the signal. The tests read it after the event loop has
// returned, so the text is held as a string of its own.
struct TLineSeen {
    std::string Line;
    std::vector<TReportRecord> Records;
    TReportedState State;
    TLineVerdict Verdict;
};

class TBoardLinkTest : public testing::Test {
protected:
    explicit TBoardLinkTest(TReconnect Reconnect = TReconnect::Off)
        : Link({"127.0.0.1", Peer.PortText()}, Reconnect) {
        QObject::connect(&Link, &TBoardLink::LineReceived, [this](const TLineEvent& Event) {
            Lines.push_back({std::string(Event.Line), Event.Records, Event.State, Event.Verdict});
        });
    }

    // The spy is made before Open, and its wait runs the event loop until the signal comes. The
    // function returns void because the ASSERT macros need that.
    void OpenSession() {
        QSignalSpy Connected(&Link, &TBoardLink::Connected);
        Link.Open();
        ASSERT_TRUE(Connected.wait(5000));
        ASSERT_TRUE(Peer.WaitForClient());
    }

    // Count is the total since the fixture was built, not since the last call. The event loop runs
    // while this waits, and lines already collected count at once.
    bool WaitForLines(size_t Count) {
        return QTest::qWaitFor([&] { return Lines.size() >= Count; }, 5000);
    }

    // Peer must stay declared before Link: members are built in this order, and Link's initialiser
    // asks Peer for its port.
    TLoopbackPeer Peer;
    TBoardLink Link;
    std::vector<TLineSeen> Lines;
};

TEST_F(TBoardLinkTest, ALineGivesItsRecordsAndTheStateAfterIt) {
    OpenSession();
    // One send carries three lines, so the link has to split them itself. In the third, A 9 lies
    // past the six analog entries, yet its three tokens are still read, which leaves D 2 0
    // correctly aligned behind it.
    Peer.Send("A 0 512 D 13 1\r\nP 7 1 R 1 1 A 5 -3\r\nA 9 4 D 2 0\r\n");
    ASSERT_TRUE(WaitForLines(3));

    EXPECT_EQ(Lines[0].Line, "A 0 512 D 13 1");
    EXPECT_EQ(Lines[0].Records, (std::vector<TReportRecord>{{'A', 0, 512}, {'D', 13, 1}}));
    EXPECT_EQ(Lines[0].State.Board.Analog[0], 512);
    EXPECT_TRUE(Lines[0].State.AnalogReported(0));
    EXPECT_FALSE(Lines[0].State.AnalogReported(5));
    EXPECT_TRUE(Lines[0].State.PinReported(13));
    EXPECT_EQ(Lines[0].Verdict, TLineVerdict::Report);

    EXPECT_EQ(Lines[1].Records,
              (std::vector<TReportRecord>{{'P', 7, 1}, {'R', 1, 1}, {'A', 5, -3}}));
    // PinReported takes one index for all pin kinds: a D record uses its number as it is, P 7 is
    // ExpanderBase + 7 and R 1 is RBase + 1.
    EXPECT_TRUE(Lines[1].State.PinReported(TBoardState::ExpanderBase + 7));
    EXPECT_TRUE(Lines[1].State.PinReported(TBoardState::RBase + 1));
    EXPECT_FALSE(Lines[1].State.PinReported(TBoardState::RBase));
    EXPECT_EQ(Lines[1].State.Board.Analog[5], -3);

    // A record outside its kind's range is read and dropped, as the window drops it.
    EXPECT_EQ(Lines[2].Records, (std::vector<TReportRecord>{{'D', 2, 0}}));
    EXPECT_FALSE(Lines[2].State.AnalogReported(3));
}

TEST_F(TBoardLinkTest, ABadReportKeepsTheRecordsBeforeItAndTheSessionGoesOn) {
    OpenSession();
    // The token q12 does not convert, so reading stops there: D 3 1 is already applied, and D 4 1
    // is never reached. The next line starts afresh and gives a normal report.
    Peer.Send("D 3 1 A 1 q12 D 4 1\r\nD 5 1\r\n");
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines[0].Verdict, TLineVerdict::BadReport);
    EXPECT_EQ(Lines[0].Line, "D 3 1 A 1 q12 D 4 1");
    EXPECT_EQ(Lines[0].Records, (std::vector<TReportRecord>{{'D', 3, 1}}));
    EXPECT_FALSE(Lines[0].State.PinReported(4));
    EXPECT_EQ(Lines[1].Verdict, TLineVerdict::Report);
    EXPECT_TRUE(Lines[1].State.PinReported(5));
    EXPECT_TRUE(Link.IsConnected());
}

TEST_F(TBoardLinkTest, TheLineKeepsItsBytesAndALastRestWithoutLineEndArrives) {
    OpenSession();
    // Only CR LF ends a line here: the lone LF stays inside the first one, as do the outer blanks,
    // the tab and the single byte E9. "last rest" has no line end and is delivered because the
    // peer closes.
    Peer.Send(QByteArray("  caf\xe9, \"quoted\"\tand a lone\nLF  \r\nlast rest"));
    Peer.CloseOrderly();
    ASSERT_TRUE(WaitForLines(2));
    EXPECT_EQ(Lines[0].Line, "  caf\xe9, \"quoted\"\tand a lone\nLF  ");
    EXPECT_EQ(Lines[1].Line, "last rest");
}

TEST_F(TBoardLinkTest, ARefusedConnectGivesTheWindowsErrorNumber) {
    TBoardLink Refused({"127.0.0.1", std::to_string(RefusedLoopbackPort())}, TReconnect::Off);
    QSignalSpy Failed(&Refused, &TBoardLink::ConnectFailed);
    QSignalSpy Retry(&Refused, &TBoardLink::RetryScheduled);
    Refused.Open();
    ASSERT_TRUE(Failed.wait(5000));
    // 10061 is the Winsock number for a refused connection, expected on every platform in place of
    // the system's own errno value.
    EXPECT_EQ(Failed.at(0).at(0).value<uint16_t>(), 10061);
    EXPECT_TRUE(Retry.isEmpty());
}

TEST_F(TBoardLinkTest, AResetGivesDisconnectedWithItsErrorNumber) {
    OpenSession();
    QSignalSpy Lost(&Link, &TBoardLink::Disconnected);
    Peer.Reset();
    ASSERT_TRUE(Lost.wait(5000));
    // 10054 is the Winsock number for a connection reset by the peer.
    EXPECT_EQ(Lost.at(0).at(0).value<uint16_t>(), 10054);
}

TEST_F(TBoardLinkTest, SendsAsTheWindowEncodes) {
    OpenSession();
    struct TCase {
        const char* Name;
        const char* Text;
        TLineEndChoice LineEnd;
        TEscapeChoice Escapes;
        QByteArray Wire;
    };
    // An escape is a dollar sign with two hex digits: $41$0D becomes the bytes 41 and 0D, an A and
    // a CR. With SendAsTyped the same characters go out untouched.
    const std::vector<TCase> Cases = {
        {"CR LF added", "S D 3 1", TLineEndChoice::CrLf, TEscapeChoice::SendAsTyped, "S D 3 1\r\n"},
        {"no line end", "abc", TLineEndChoice::None, TEscapeChoice::SendAsTyped, "abc"},
        {"escapes decoded", "$41$0D", TLineEndChoice::None, TEscapeChoice::Decode, "A\r"},
        {"escapes as typed", "$41", TLineEndChoice::None, TEscapeChoice::SendAsTyped, "$41"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // The peer gathers what it receives, so bytes left from the case before would satisfy the
        // wait below and spoil the comparison.
        Peer.ClearReceived();
        ASSERT_EQ(Link.SendCommandLine(Case.Text, Case.LineEnd, Case.Escapes), TSendResult::Sent);
        ASSERT_TRUE(Peer.WaitForReceived(Case.Wire.size()));
        EXPECT_EQ(Peer.Received(), Case.Wire);
    }
    // The escape lacks its second hex digit, so the command is refused with a result of its own
    // instead of going out as typed.
    EXPECT_EQ(Link.SendCommandLine("$4", TLineEndChoice::CrLf, TEscapeChoice::Decode),
              TSendResult::BadEscape);
    Peer.ClearReceived();
    ASSERT_EQ(Link.SendPinCommand('P', 5, 1), TSendResult::Sent);
    ASSERT_EQ(Link.SendPinCommand('D', 12, 0), TSendResult::Sent);
    ASSERT_TRUE(Peer.WaitForReceived(17));
    // A one-digit pin number has a blank before the value and a two-digit one has none: pin 5 with
    // 1 ends in "5 1", pin 12 with 0 in "120".
    EXPECT_EQ(Peer.Received(), QByteArray("S P 5 1\r\nS D 120\r\n"));
}

TEST_F(TBoardLinkTest, TheOrderlyEndDeliversEverythingAndClosesWithoutDisconnected) {
    OpenSession();
    QSignalSpy Lost(&Link, &TBoardLink::Disconnected);
    // 4 MiB, 4,194,304 characters, is meant to be more than the socket takes at once, so
    // EndSession has to see queued data through before it closes. With CR LF the peer must get
    // 4,194,306 bytes.
    const std::string Big(4 << 20, 'x');
    ASSERT_EQ(Link.SendCommandLine(Big, TLineEndChoice::CrLf, TEscapeChoice::SendAsTyped),
              TSendResult::Sent);
    const TSessionEnd End = Link.EndSession();
    EXPECT_EQ(End.NotHandedOver, 0u);
    EXPECT_FALSE(End.ConnectionLost);
    ASSERT_TRUE(Peer.WaitForReceived(static_cast<qsizetype>(Big.size() + 2)));
    EXPECT_TRUE(Peer.WaitForClientGone());
    // An end asked for on this side is not a loss, so Disconnected stays silent. Later sends
    // report NotConnected.
    EXPECT_TRUE(Lost.isEmpty());
    EXPECT_EQ(Link.SendCommandLine("x", TLineEndChoice::CrLf, TEscapeChoice::SendAsTyped),
              TSendResult::NotConnected);
}

class TReconnectingLinkTest : public TBoardLinkTest {
protected:
    TReconnectingLinkTest() : TBoardLinkTest(TReconnect::On) {}
};

TEST_F(TReconnectingLinkTest, ComesBackAfterTheBoardResetsAndDoublesTheDelayWhileRefused) {
    OpenSession();
    // Both spies are made after the first session is up, so they count only what follows the
    // reset. The 5 s wait leaves room for the 1 s delay before the new attempt.
    QSignalSpy Connected(&Link, &TBoardLink::Connected);
    QSignalSpy Retry(&Link, &TBoardLink::RetryScheduled);
    Peer.Reset();
    ASSERT_TRUE(Connected.wait(5000));
    ASSERT_EQ(Retry.size(), 1);
    EXPECT_EQ(Retry.at(0).at(0).value<std::chrono::milliseconds>(), 1s);
    EXPECT_EQ(Peer.SessionCount(), 2);
    // The delay starts again at 1 s once a session is back; refused attempts double it, and
    // are no losses of a session (their sockets close too, which once gave one each).
    TBoardLink Refused({"127.0.0.1", std::to_string(RefusedLoopbackPort())}, TReconnect::On);
    QSignalSpy RefusedRetry(&Refused, &TBoardLink::RetryScheduled);
    QSignalSpy RefusedLost(&Refused, &TBoardLink::Disconnected);
    Refused.Open();
    // The first refusal schedules a retry after 1 s, and that attempt's refusal schedules one
    // after 2 s. The second signal therefore comes about 1 s in, and the 2 s need not be waited
    // out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return RefusedRetry.size() >= 2; }, 5000));
    EXPECT_EQ(RefusedRetry.at(0).at(0).value<std::chrono::milliseconds>(), 1s);
    EXPECT_EQ(RefusedRetry.at(1).at(0).value<std::chrono::milliseconds>(), 2s);
    EXPECT_TRUE(RefusedLost.isEmpty());
}

// The board session and the broker client both wait so between attempts.
TEST(RetryDelay, DoublesFrom1sUpTo30sAndStartsAgainOnceConnected) {
    TRetryDelay Delay;
    std::vector<std::chrono::milliseconds> Taken;
    Taken.reserve(8);
    for (int I = 0; I < 8; ++I)
        Taken.push_back(Delay.Take());
    // Each Take returns the current delay and doubles the next one up to the cap: after 16 s, 32 s
    // would follow, so 30 s is given and then repeated.
    EXPECT_EQ(Taken, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s, 30s}));
    Delay.Reset();
    EXPECT_EQ(Delay.Take(), 1s);
}

TEST(StateJson, WritesNullForEntriesNotReportedAndLatin1AsUtf8) {
    TReportedState State;
    State.Board.Analog[0] = 512;
    State.Reported.set(0);
    State.Board.Pins[13] = 1;
    // Reported holds the analog entries first and the pins behind them, so D 13 is bit 6 + 13 =
    // 19. An entry is written as null when its bit is clear, whatever value the board holds for
    // it.
    State.Reported.set(TBoardState::AnalogCount + 13);
    State.Board.Pins[TBoardState::RBase + 1] = 1;
    State.Reported.set(TBoardState::AnalogCount + TBoardState::RBase + 1);
    const std::vector<TReportRecord> Records = {{'A', 0, 512}, {'D', 13, 1}};
    // The object of watch --json for a line: no event, no elapsed time.
    std::string Out;
    AppendEventJson(Out, std::chrono::system_clock::time_point{1798121385123ms}, std::nullopt,
                    "A 0 512 D 13 1 \"\\\x01\xe9", Records, State);
    EXPECT_EQ(Out,
              "{\"time\": \"2026-12-24T14:09:45.123Z\", \"line\": \"A 0 512 D 13 1 "
              "\\\"\\\\\\u0001\xc3\xa9\", \"records\": [[\"A\",0,512],[\"D\",13,1]], \"state\": "
              "{\"A\":[512,null,null,null,null,null],\"D\":[null,null,null,null,null,null,null,"
              "null,null,null,null,null,null,1],\"P\":[null,null,null,null,null,null,null,null],"
              "\"R\":[null,1]}}");
}

TEST(StateJson, ARecordingObjectCarriesItsEventAndElapsedSeconds) {
    std::string Out;
    // The elapsed time is cut to milliseconds, not rounded: 61.234999999 s gives 61.234, where
    // rounding would give 61.235.
    AppendEventJson(Out, std::chrono::system_clock::time_point{0ms},
                    TRecordingFields{"disconnected", 61'234'999'999ns}, "Disconnected", {},
                    TReportedState{});
    // The first 111 characters reach just into the "records" key, which fixes the order of the
    // fields before it. The empty records and state behind it are not compared.
    EXPECT_EQ(Out.substr(0, 111), "{\"time\": \"1970-01-01T00:00:00.000Z\", \"event\": "
                                  "\"disconnected\", \"elapsed_s\": 61.234, \"line\": "
                                  "\"Disconnected\", \"rec");
}

} // namespace
