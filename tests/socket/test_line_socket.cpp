// The line-mode socket against real loopback peers: connect outcomes, the board closing,
// resetting or stalling, broken sends, line pieces and the rest limit, handler errors, queued
// sending and flush, the refusals, and handlers that close, send or connect from inside events.
// SIGPIPE is left at its default here, so a send without MSG_NOSIGNAL would end the test run.
#include "platform/socket/LineSocket.h"

#include "tests/support/EventLoopWatchdog.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PendingConnect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Tells Wine from real Windows by an export that only Wine's ntdll.dll has. On other platforms the
// answer is false, so a test that skips under Wine still runs there.
bool RunsUnderWine() {
#ifdef _WIN32
    const HMODULE Ntdll = GetModuleHandleA("ntdll.dll");
    return Ntdll != nullptr && GetProcAddress(Ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::string Bytes(size_t Count, char Fill = 'x') {
    return std::string(Count, Fill);
}

constexpr uint32_t IPv4(uint32_t A, uint32_t B, uint32_t C, uint32_t D) {
    return A << 24 | B << 16 | C << 8 | D;
}

// A payload whose every 8 bytes carry their own position, so a lost or reordered byte shows.
std::string NumberedPayload(size_t Size) {
    std::string Payload(Size, '\0');
    // The shift runs 0, 8, 16, 24 and then repeats, because of the % 32, so each block holds its
    // index twice as four bytes, lowest first. Block 258 (0x102) reads 02 01 00 00 02 01 00 00.
    for (size_t At = 0; At < Size; ++At)
        Payload[At] = static_cast<char>((At / 8) >> ((At % 8) * 8 % 32));
    return Payload;
}

// Fixture with one socket, one peer and a log of the socket's events as text. Tests compare the
// whole log, so an extra, missing or misplaced event fails them as surely as a wrong one. The
// After hooks let a test act from inside an event.
class TSocketTest : public testing::Test {
protected:
    // The default argument keeps the fixture default constructible, which TEST_F needs, while a
    // derived fixture can pass a resolver of its own.
    explicit TSocketTest(TResolver Resolver = ResolveWithSystem)
        : Socket(std::make_unique<TLineSocket>(nullptr, std::move(Resolver))) {
        Bind(*Socket);
    }

    // Each handler logs its event before it runs the hook, so the entry is there even when the
    // hook throws, closes the socket or connects again. A socket made later by a test has to be
    // bound again, since the handlers belong to the socket object.
    void Bind(TLineSocket& Target) {
        Target.OnSessionConnected = [this](uint16_t ErrCode) {
            Events.push_back("connected " + std::to_string(ErrCode));
            if (AfterConnected)
                AfterConnected(ErrCode);
        };
        Target.OnSessionClosed = [this](uint16_t ErrCode) {
            Events.push_back("closed " + std::to_string(ErrCode));
            if (AfterClosed)
                AfterClosed(ErrCode);
        };
        // Target is captured by reference, so the handler reads from the socket it was bound to,
        // not from whatever the Socket member holds at the time.
        Target.OnDataAvailable = [this, &Target](uint16_t) {
            std::array<char, 1024> Buffer{};
            const int Count = Target.Receive(Buffer.data(), 1023);
            // A count of zero or below gives an empty piece; cast to size_t, a negative one would
            // become a huge length.
            const std::string Piece(Buffer.data(), Count > 0 ? static_cast<size_t>(Count) : 0);
            Events.push_back("data " + Piece);
            if (AfterData)
                AfterData(Piece);
        };
        // Counted and kept out of Events, because the exact comparisons of the log would otherwise
        // depend on how often this event is raised.
        Target.OnSendData = [this](uint16_t) { ++SendDataEvents; };
    }

    // Sets everything afresh for each attempt, since the address and port read empty once a
    // session has closed. The setters refuse a different value while the socket is not closed, so
    // call this only on a closed socket or with the values it already has.
    void StartConnect(const std::string& Port, const std::string& Addr = "127.0.0.1") {
        Socket->SetProto("tcp");
        Socket->SetPort(Port);
        Socket->SetAddr(Addr);
        Socket->SetLineMode(true);
        Socket->SetLineEnd("\r\n");
        Socket->Connect();
    }

    // Waits for both ends: the socket's own event, and the peer having its client, without which a
    // following Peer.Send would have nobody to send to. The ASSERT macros need a void function and
    // leave only this helper when they fail.
    void OpenSession() {
        StartConnect(Peer.PortText());
        ASSERT_TRUE(WaitForEvent("connected 0"));
        ASSERT_TRUE(Peer.WaitForClient());
        ASSERT_EQ(Socket->State(), TSocketState::wsConnected);
    }

    // Finds the exact text anywhere in the log, however old the entry. A test that opens several
    // sessions clears Events first, or an earlier entry would satisfy the wait.
    bool HasEvent(const std::string& Event) const {
        return std::find(Events.begin(), Events.end(), Event) != Events.end();
    }
    bool WaitForEvent(const std::string& Event, int Milliseconds = 5000) {
        // qWaitFor runs the event loop while it waits, which is what lets the socket and the peer
        // make progress. It returns as soon as the condition holds, and false when the time is up.
        return QTest::qWaitFor([&] { return HasEvent(Event); }, Milliseconds);
    }
    bool WaitForClosed(int Milliseconds = 5000) {
        return QTest::qWaitFor([&] { return Socket->State() == TSocketState::wsClosed; },
                               Milliseconds);
    }
    // Sends Size bytes in slices, so that the kernel takes what it can and the rest queues.
    void SendInSlices(const std::string& Payload) {
        // The 24 MiB of BeyondKernelBuffers makes 384 slices of 64 KiB. A last slice may be
        // shorter, as substr stops at the end of the payload.
        constexpr size_t Slice = 64 * 1024;
        for (size_t At = 0; At < Payload.size(); At += Slice)
            ASSERT_GT(Socket->SendStr(std::string_view(Payload).substr(At, Slice)), 0);
    }

    TLoopbackPeer Peer;
    std::vector<std::string> Events;
    std::function<void(uint16_t)> AfterConnected;
    std::function<void(uint16_t)> AfterClosed;
    std::function<void(const std::string&)> AfterData;
    int SendDataEvents = 0;
    // Declared last and so destroyed first: the handlers write to Events and call the hooks, which
    // must still exist while the socket goes away.
    std::unique_ptr<TLineSocket> Socket;
};

// Larger than what the kernel buffers on both ends of a loopback connection hold together.
constexpr size_t BeyondKernelBuffers = 24 << 20;

TEST_F(TSocketTest, ARefusedAttemptReportsItsErrorAndThenCloses) {
    StartConnect(std::to_string(RefusedLoopbackPort()));
    EXPECT_EQ(Socket->State(), TSocketState::wsConnecting);
    // Nothing has run the event loop since Connect, so an entry here would mean that the event was
    // raised from inside the call.
    EXPECT_TRUE(Events.empty()) << "the outcome comes later, as an event";
    ASSERT_TRUE(WaitForEvent("closed 0"));
    // 10061 is the Winsock number for a refused connection, expected on every platform. The error
    // comes with the connected event; the closed event that follows carries 0.
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 10061", "closed 0"}));
    EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
    EXPECT_EQ(Socket->Addr(), "");
    EXPECT_EQ(Socket->Port(), "");
}

TEST_F(TSocketTest, ASessionComesUpAndTheConnectedHandlerSendsTheFirstLine) {
    // Sending from inside the event requires that the state has already changed to connected when
    // the handler runs.
    AfterConnected = [this](uint16_t ErrCode) {
        EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
        if (ErrCode == 0)
            Socket->SendStr("first\r\n");
    };
    StartConnect(Peer.PortText());
    EXPECT_EQ(Socket->State(), TSocketState::wsConnecting);
    // Waits on the peer's side for the 7 bytes of "first\r\n"; the connected event alone would not
    // show that the line went out.
    ASSERT_TRUE(Peer.WaitForReceived(7));
    EXPECT_EQ(Peer.Received(), "first\r\n");
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0"}));
    EXPECT_GE(SendDataEvents, 1);
    EXPECT_EQ(Socket->SendStr(""), 0) << "an empty string sends nothing";
    EXPECT_EQ(Socket->QueuedBytes(), 0u);
}

// The text after the last line end is handed over as a piece of its own, before the closed event.
// This holds for an orderly close; after a reset such a rest is dropped.
TEST_F(TSocketTest, TheBoardClosingInOrderHandsOverEveryLineAndTheRestFirst) {
    OpenSession();
    Peer.Send("one\r\ntwo\r\nlast without its line end");
    Peer.CloseOrderly();
    ASSERT_TRUE(WaitForEvent("closed 0"));
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "data one\r\n", "data two\r\n",
                                                "data last without its line end", "closed 0"}));
    EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
}

TEST_F(TSocketTest, TheBoardResettingEndsTheSessionWith10054AfterTheLinesAlreadyRead) {
    if (RunsUnderWine())
        GTEST_SKIP() << "Wine closes a socket with a zero linger time in order, so the peer here "
                        "cannot reset the connection";
    OpenSession();
    Peer.Send("one\r\npartial");
    // The first line must have been read before the reset, because a reset can discard data that
    // has arrived but was not read yet.
    ASSERT_TRUE(WaitForEvent("data one\r\n"));
    Peer.Reset();
    ASSERT_TRUE(WaitForEvent("closed 10054"));
    // 10054 is the Winsock number for a connection reset by the peer. The "partial" without its
    // line end does not appear in the log.
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "data one\r\n", "closed 10054"}));
}

TEST_F(TSocketTest, ASendThatFindsTheConnectionBrokenClosesBeforeItReturns) {
    const struct {
        const char* Name;
        void (TLoopbackPeer::*Break)();
    } Cases[] = {
        {"the board reset the connection", &TLoopbackPeer::Reset},
        {"the board closed and is gone", &TLoopbackPeer::CloseOrderly},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        // Without this the second round would find the "connected 0" of the first, and the count
        // of two events below would not hold.
        Events.clear();
        OpenSession();
        (Peer.*Row.Break)();
        // No event loop runs here: only the send itself can find the break and report it.
        int Result = 0;
        size_t EventsWhenReturned = 0;
        // The first send after the break may still succeed, since the system learns of it only
        // when the other side answers. The loop tries again for about a second at most: 200
        // attempts, 5 ms apart.
        for (int Attempt = 0; Attempt < 200 && Result != -1; ++Attempt) {
            Result = Socket->SendStr("ping\r\n");
            // Taken straight after the return and before anything else can run, so a count of two,
            // connected and closed, shows that the closed event was raised within the send.
            EventsWhenReturned = Events.size();
            if (Result != -1)
                QThread::msleep(5);
        }
        ASSERT_EQ(Result, -1);
        ASSERT_EQ(EventsWhenReturned, 2u);
        EXPECT_EQ(Events.back(), "closed 10054");
        EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
        EXPECT_EQ(Socket->SendStr("more\r\n"), -1) << "no session is open";
        ASSERT_TRUE(Peer.WaitForClientGone());
    }
}

TEST_F(TSocketTest, DisconnectWhileAnAttemptIsPendingRaisesClosedAndNoConnectedFollows) {
    // Lives for the whole test, so that the port goes on leaving attempts unanswered while the
    // first row uses it.
    const TPendingConnectPort Pending;
    const struct {
        const char* Name;
        std::string Port;
        bool LetTheLoopRun;
    } Cases[] = {
        {"an attempt waiting on a full backlog", std::to_string(Pending.Port()), true},
        {"a refused attempt closed before the loop ran", std::to_string(RefusedLoopbackPort()),
         false},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        Events.clear();
        StartConnect(Row.Port);
        // The first row gives the attempt time in the event loop and expects it to be pending
        // still. The second closes before the loop could deliver the refusal.
        if (Row.LetTheLoopRun)
            QTest::qWait(200);
        ASSERT_EQ(Socket->State(), TSocketState::wsConnecting);
        // Flushing while no session is up yet must neither raise an event nor end the attempt; the
        // exact log below checks the first.
        Socket->Flush();
        Socket->Close();
        // Checked before the loop runs again, so Close itself must have raised the event.
        EXPECT_EQ(Events, (std::vector<std::string>{"closed 0"}));
        EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
        // Time for a late report of the abandoned attempt to turn up; it would add an entry to the
        // log.
        QTest::qWait(300);
        EXPECT_EQ(Events, (std::vector<std::string>{"closed 0"}));
    }
}

TEST_F(TSocketTest, ASecondConnectWhilePendingIsRefusedAndTheFirstGoesOn) {
    StartConnect(Peer.PortText());
    // The refusal must leave the first attempt alone: the state stays connecting, and the session
    // still comes up and carries data.
    EXPECT_THROW(Socket->Connect(), ESocketException);
    EXPECT_EQ(Socket->State(), TSocketState::wsConnecting);
    ASSERT_TRUE(WaitForEvent("connected 0"));
    ASSERT_TRUE(Peer.WaitForClient());
    EXPECT_THROW(Socket->Connect(), ESocketException) << "nor while a session is open";
    Socket->SendStr("still here\r\n");
    ASSERT_TRUE(Peer.WaitForReceived(12));
    EXPECT_EQ(Peer.Received(), "still here\r\n");
    // One session at the peer shows that neither refused call opened a connection of its own.
    EXPECT_EQ(Peer.SessionCount(), 1);
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0"}));
}

TEST_F(TSocketTest, ALineOf1500BytesArrivesAsPiecesOf1023And477) {
    OpenSession();
    // 1498 letters and the two bytes of the line end make 1500. The first piece takes 1023 of
    // them, and the other 477, with the line end, come in a second event.
    const std::string Line = Bytes(1498, 'L') + "\r\n";
    Peer.Send(QByteArray::fromStdString(Line));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Events.size() == 3; }, 5000));
    EXPECT_EQ(Events[1], "data " + Line.substr(0, 1023));
    EXPECT_EQ(Events[2], "data " + Line.substr(1023));
    EXPECT_EQ(Line.size() - 1023, 477u);
}

TEST_F(TSocketTest, ARestPast65536BytesIsDroppedAndTheNextLineArrivesWhole) {
    OpenSession();
    // 65537 is one byte past the limit, and no line end separates the filler from "next". So the
    // test also pins where dropping stops: all the filler goes, and the byte after it starts a new
    // line.
    Peer.Send(QByteArray::fromStdString(Bytes(65537) + "next\r\n"));
    ASSERT_TRUE(WaitForEvent("data next\r\n"));
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "data next\r\n"}));
}

TEST_F(TSocketTest, ManyLinesArriveInOrderWithNothingLost) {
    OpenSession();
    std::string Stream;
    std::vector<std::string> Expected{"connected 0"};
    for (int Line = 0; Line < 100000; ++Line) {
        const std::string Text = "A 0 " + std::to_string(Line) + "\r\n";
        Stream += Text;
        Expected.push_back("data " + Text);
    }
    Peer.Send(QByteArray::fromStdString(Stream));
    // Waits for at least the expected number, since a duplicate could carry the count past an
    // exact match between two checks and the wait would then run to its limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Events.size() >= Expected.size(); }, 30000));
    // Compared inside EXPECT_TRUE so that a mismatch does not print lists of 100001 strings.
    EXPECT_TRUE(Events == Expected);
}

// Lines that come one segment at a time, densely, are read together after a short wait: each
// still arrives once, whole and in order.
TEST_F(TSocketTest, LinesSentOneByOneInQuickSuccessionArriveInOrderEachOnce) {
    OpenSession();
    constexpr int LineCount = 300;
    std::vector<std::string> Expected{"connected 0"};
    for (int Line = 0; Line < LineCount; ++Line)
        Expected.push_back("data A 0 " + std::to_string(Line) + "\r\n");
    int Next = 0;
    // Declared after Next and Expected, so the timer is destroyed before the counter its handler
    // refers to.
    QTimer Board;
    QObject::connect(&Board, &QTimer::timeout, [&] {
        // A line now and then cut in two, as a segment boundary may cut it.
        const std::string Line = "A 0 " + std::to_string(Next) + "\r\n";
        if (Next % 7 == 3) {
            Peer.Send(QByteArray::fromStdString(Line.substr(0, 3)));
            Peer.Send(QByteArray::fromStdString(Line.substr(3)));
        } else {
            Peer.Send(QByteArray::fromStdString(Line));
        }
        if (++Next == LineCount)
            Board.stop();
    });
    Board.start(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Events.size() >= Expected.size(); }, 30000));
    EXPECT_EQ(Events, Expected);
}

// A line that has arrived and that the socket has noticed, while it waits to read it together
// with what follows, is handed over before the session ends, as it would be had it been read at
// once: by Close, and by Drain and Close as the window's Disconnect does.
TEST_F(TSocketTest, ALineWaitingToBeReadIsHandedOverBeforeTheSessionEnds) {
    struct TCase {
        const char* Name;
        std::function<void(TLineSocket&)> End;
    };
    const TCase Cases[] = {
        {"Close", [](TLineSocket& Target) { Target.Close(); }},
        {"Drain, then Close",
         [](TLineSocket& Target) {
             Target.Drain();
             Target.Close();
         }},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        Events.clear();
        OpenSession();
        Peer.Send("first\r\n");
        ASSERT_TRUE(WaitForEvent("data first\r\n"));
        // Right after the first read: the next is noticed and waits.
        Peer.Send("second\r\n");
        // One pass over the pending events, enough for the socket to notice the second line. A
        // longer wait would let the line be read in the normal way, and ending the session would
        // have nothing left to hand over.
        QCoreApplication::processEvents();
        Case.End(*Socket);
        EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "data first\r\n",
                                                    "data second\r\n", "closed 0"}));
        ASSERT_TRUE(Peer.WaitForClientGone());
    }
}

TEST_F(TSocketTest, AnErrorLeavingTheDataHandlerAbortsTheSession) {
    OpenSession();
    // The fixture logs the piece before this hook throws, which is why "data bad" is in the
    // expected log although its handler failed.
    AfterData = [](const std::string& Piece) {
        if (Piece == "bad\r\n")
            throw std::runtime_error("not an integer");
    };
    // Sent in one go, so that "after" and "part" can already be with the socket when "bad" throws.
    // Neither may be handed over.
    Peer.Send("good\r\nbad\r\nafter\r\npart");
    ASSERT_TRUE(WaitForEvent("closed 0"));
    const std::vector<std::string> Expected{"connected 0", "data good\r\n", "data bad\r\n",
                                            "closed 0"};
    EXPECT_EQ(Events, Expected);
    EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
    ASSERT_TRUE(Peer.WaitForClientGone());
    // Runs the loop a little longer, so that a piece delivered after the abort would show.
    QTest::qWait(100);
    EXPECT_EQ(Events, Expected) << "nothing is handed over after the abort";
}

TEST_F(TSocketTest, AQueueForAPeerThatStopsReadingAllArrivesOnceItReadsAgain) {
    OpenSession();
    Peer.StopReading();
    const std::string Payload = NumberedPayload(BeyondKernelBuffers);
    SendInSlices(Payload);
    // Makes sure the test has the case it is about: the system took only part of the payload, and
    // the rest waits in the socket's own queue.
    EXPECT_GT(Socket->QueuedBytes(), 0u);
    Peer.ResumeReading();
    // The wait runs the event loop, in which the socket sends more from its queue as the peer
    // makes room.
    ASSERT_TRUE(Peer.WaitForReceived(static_cast<qsizetype>(Payload.size()), 60000));
    EXPECT_TRUE(Peer.Received().toStdString() == Payload);
    EXPECT_EQ(Socket->QueuedBytes(), 0u);
}

TEST_F(TSocketTest, FlushSendsTheQueueThenCloseEndsTheSession) {
    OpenSession();
    const std::string Payload = NumberedPayload(BeyondKernelBuffers);
    // The result counts all bytes taken, queued ones included, not just those the system has
    // accepted so far.
    ASSERT_EQ(Socket->SendStr(Payload), static_cast<int>(Payload.size()));
    EXPECT_EQ(Socket->Flush(), 0u) << "everything went out";
    EXPECT_EQ(Socket->QueuedBytes(), 0u);
    Socket->Close();
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "closed 0"}));
    EXPECT_EQ(Socket->Addr(), "");
    EXPECT_EQ(Socket->Port(), "");
    // An empty queue means that the system has the bytes, not that the peer has read them. The
    // rest must still arrive after Close.
    ASSERT_TRUE(Peer.WaitForReceived(static_cast<qsizetype>(Payload.size()), 60000));
    EXPECT_TRUE(Peer.Received().toStdString() == Payload);
    Socket->Close();
    EXPECT_EQ(Events.size(), 2u) << "closing with no socket open does nothing";
}

// Guards the queue that grew without a limit for a board that reads nothing (286 MB after 200
// one-megabyte lines): a send that would take it past its bound is refused whole, nothing taken
// is lost, and once the board reads again sending goes on.
TEST_F(TSocketTest, ASendThatWouldTakeTheQueuePastItsBoundIsRefusedWhole) {
    OpenSession();
    Peer.StopReading();
    const std::string Slice = NumberedPayload(1 << 20);
    std::string Taken;
    bool Refused = false;
    while (!Refused) {
        // A slice is added to Taken only after SendStr has returned its full size. A refused slice
        // throws instead, so Taken holds exactly what the peer must receive in the end.
        try {
            ASSERT_EQ(Socket->SendStr(Slice), static_cast<int>(Slice.size()));
            Taken += Slice;
        } catch (const ESocketException& Error) {
            Refused = true;
            EXPECT_NE(std::string(Error.what()).find("wait for the board"), std::string::npos)
                << Error.what();
        }
        ASSERT_LE(Socket->QueuedBytes(), TLineSocket::MaxQueuedBytes);
        // Ends the loop if the bound never takes effect; without it the test would go on sending
        // and use up memory.
        ASSERT_LE(Taken.size(), 2 * TLineSocket::MaxQueuedBytes) << "never refused";
    }
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
    // Counts what the socket has accepted, sent or still queued, so the refused slice must leave
    // it unchanged.
    EXPECT_EQ(Socket->TakenBytes(), Taken.size());
    Peer.ResumeReading();
    EXPECT_EQ(Socket->Flush(), 0u);
    ASSERT_EQ(Socket->SendStr("after\r\n"), 7);
    Taken += "after\r\n";
    ASSERT_TRUE(Peer.WaitForReceived(static_cast<qsizetype>(Taken.size()), 60000));
    EXPECT_TRUE(Peer.Received().toStdString() == Taken) << "the bytes taken, whole and in order";
}

// Guards the bound that held only behind a queue: one 40 MB line into an empty queue was taken
// whole (2.25 GB resident in the window). Refused whole, it sends nothing, not even a first part.
TEST_F(TSocketTest, ALineLongerThanTheBoundIsRefusedWholeIntoAnEmptyQueueToo) {
    OpenSession();
    Peer.StopReading();
    const std::string Line = Bytes(40'000'000) + "\r\n";
    EXPECT_THROW(Socket->SendStr(Line), ESocketException);
    // Zero taken and zero queued together show that no first part of the line was accepted before
    // the exception.
    EXPECT_EQ(Socket->TakenBytes(), 0u);
    EXPECT_EQ(Socket->QueuedBytes(), 0u);
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
    Peer.ResumeReading();
    // The session must stay usable after the refusal. As the peer has received nothing before,
    // these 7 bytes must be all it gets.
    ASSERT_EQ(Socket->SendStr("after\r\n"), 7);
    ASSERT_TRUE(Peer.WaitForReceived(7));
    EXPECT_EQ(Peer.Received().toStdString(), "after\r\n") << "nothing of the refused line went out";
}

// Guards the flush that waited forever on a board that reads nothing.
TEST_F(TSocketTest, FlushGivesUpOnAPeerThatTakesNothing) {
    OpenSession();
    Peer.StopReading();
    SendInSlices(NumberedPayload(BeyondKernelBuffers));
    // Returns the number of bytes still unsent instead of throwing. The session stays open and the
    // queue stays as it is, so the caller decides whether to close.
    const size_t Unsent = Socket->Flush();
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
    EXPECT_GT(Socket->QueuedBytes(), 0u);
    EXPECT_EQ(Unsent, Socket->QueuedBytes());
    Socket->Close();
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "closed 0"}));
}

// Guards the flush that spun at a full core for good once the application was quitting: its
// nested exec() then returned at once, again and again, and the watch that ends the wait never
// ran. It ends on its own bound, and the application's loop ends after it.
TEST_F(TSocketTest, AFlushEndsOnItsBoundWhileTheApplicationIsQuitting) {
    OpenSession();
    Peer.StopReading();
    SendInSlices(NumberedPayload(BeyondKernelBuffers));
    size_t Unsent = 0;
    std::chrono::milliseconds Took{};
    // Started from a timer so that Flush runs inside the application's own loop. The second timer
    // then asks that loop to quit 200 ms later, while Flush is waiting in its nested one.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(200ms, [] { QCoreApplication::quit(); });
        QElapsedTimer Clock;
        Clock.start();
        Unsent = Socket->Flush();
        Took = std::chrono::milliseconds(Clock.elapsed());
    });
    {
        // The block limits the watchdog to the exec() call, so that a flush that never ends cannot
        // hang the test run.
        const TEventLoopWatchdog Watchdog(60s);
        QCoreApplication::exec();
    }
    EXPECT_GT(Unsent, 0u);
    // The lower bound shows that quitting did not cut the wait short, the upper one that a single
    // stall period ended it.
    EXPECT_GE(Took, TLineSocket::FlushStallLimit);
    EXPECT_LT(Took, 2 * TLineSocket::FlushStallLimit);
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
}

TEST_F(TSocketTest, AConnectionBreakingDuringFlushEndsTheFlushWithTheError) {
    OpenSession();
    Peer.StopReading();
    SendInSlices(NumberedPayload(BeyondKernelBuffers));
    // Read before the flush as the upper limit for its result: bytes can leave the queue
    // meanwhile, but none are added.
    const size_t Queued = Socket->QueuedBytes();
    // Fires inside the loop that Flush runs, so the connection breaks in the middle of the wait
    // and not before it.
    QTimer::singleShot(100ms, &Peer, [this] { Peer.Reset(); });
    const size_t Unsent = Socket->Flush();
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "closed 10054"}));
    // The session has ended by now, yet the result still tells the caller that data was lost. A
    // zero would read as if everything had gone out.
    EXPECT_GT(Unsent, 0u) << "what the reset dropped was not sent";
    EXPECT_LE(Unsent, Queued);
    Socket->Close();
    EXPECT_EQ(Events.size(), 2u) << "the close after it does nothing more";
}

// Guards the close that lost what the system still held to send, although the flush had said
// everything went out: closing over unread lines, the system answers with a reset and drops what
// it holds. After Drain nothing is held, and the close is in order, whichever way it comes.
TEST_F(TSocketTest, AfterDrainACloseLosesNothingToABoardThatReadsSlowlyAndKeepsSending) {
    // The rows take the unique_ptr by reference, so that one of them can destroy the socket rather
    // than close it.
    const std::pair<const char*, std::function<void(std::unique_ptr<TLineSocket>&)>> Rows[] = {
        {"destroyed", [](std::unique_ptr<TLineSocket>& Closing) { Closing.reset(); }},
        {"closed", [](std::unique_ptr<TLineSocket>& Closing) { Closing->Close(); }},
    };
    for (const auto& [Name, CloseIt] : Rows) {
        SCOPED_TRACE(Name);
        // The "destroyed" row leaves the member empty, so the next round needs a new socket with
        // the handlers bound to it.
        if (!Socket) {
            Socket = std::make_unique<TLineSocket>();
            Bind(*Socket);
        }
        // The peer is shared by both rounds, and the size check at the end counts the bytes of one
        // payload only.
        Peer.ClearReceived();
        OpenSession();
        Peer.StopReading();
        const std::string Payload = NumberedPayload(size_t{8} << 20);
        SendInSlices(Payload);
        QTimer Reports;
        QObject::connect(&Reports, &QTimer::timeout, &Peer, [&] { Peer.Send("A 5 7\r\n"); });
        Reports.start(50);
        QTimer SlowReading;
        // 64 KiB every 10 ms takes 128 reads for the 8 MiB, so the payload needs more than a
        // second to be read once this has begun.
        QObject::connect(&SlowReading, &QTimer::timeout, &Peer,
                         [&] { Peer.ReadAtMost(64 * 1024); });
        QTimer::singleShot(500ms, &Peer, [&] { SlowReading.start(10); });

        EXPECT_EQ(Socket->Drain(), 0u);
        // The timer starts only after 500 ms in the event loop, so its being active shows that
        // Drain really waited for the peer and did not return early.
        EXPECT_TRUE(SlowReading.isActive()) << "the board read inside the drain";
        Reports.stop();
        // Arrives between the drain and the close without the loop running in between, so the
        // socket closes with a line it has not read.
        Peer.Send("A 5 8\r\n");
        CloseIt(Socket);
        SlowReading.stop();
        Peer.ResumeReading();
        ASSERT_TRUE(Peer.WaitForClientGone(10000));
        ASSERT_EQ(Peer.Received().size(), static_cast<qsizetype>(Payload.size()));
        EXPECT_TRUE(Peer.Received().toStdString() == Payload);
    }
}

TEST_F(TSocketTest, FlushReturnsAtOnceWithNothingQueuedOrNothingOpen) {
    EXPECT_EQ(Socket->Flush(), 0u);
    EXPECT_EQ(Socket->Drain(), 0u);
    OpenSession();
    EXPECT_EQ(Socket->Flush(), 0u);
    EXPECT_EQ(Socket->Drain(), 0u);
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0"}));
}

TEST_F(TSocketTest, RefusesToConnectWithoutAddressPortOrTcp) {
    const struct {
        const char* Name;
        std::string Proto;
        // A std::string and not a char pointer, because one row has a NUL inside: 9 characters,
        // the NUL and ".5" make the length of 12 given there. Without the length the text would
        // end at the NUL.
        std::string Addr;
        std::string Port;
        const char* Reason;
    } Cases[] = {
        {"empty address", "tcp", "", "5000", "no address given"},
        {"empty port", "tcp", "127.0.0.1", "", "no port given"},
        {"a protocol other than tcp", "udp", "127.0.0.1", "5000", "not supported"},
        {"port zero", "tcp", "127.0.0.1", "0", "not between 1 and 65535"},
        {"port past 65535", "tcp", "127.0.0.1", "65536", "not between 1 and 65535"},
        {"an unknown service name", "tcp", "127.0.0.1", "no-such-service-here",
         "unknown port or service"},
        // These two guard the fault where the text before a NUL byte was used as the address
        // or the port, so that a session opened with a board the operator did not name.
        {"a NUL byte in the address", "tcp", std::string("127.0.0.1\0.5", 12), Peer.PortText(),
         "the address holds a NUL byte"},
        {"a NUL byte in the port", "tcp", "127.0.0.1", Peer.PortText() + std::string(1, '\0'),
         "the port holds a NUL byte"},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        Socket->SetProto(Row.Proto);
        Socket->SetAddr(Row.Addr);
        Socket->SetPort(Row.Port);
        try {
            Socket->Connect();
            // Records the failure without leaving the test, so the other rows are still checked.
            ADD_FAILURE() << "the connect was not refused";
        } catch (const ESocketException& Error) {
            EXPECT_NE(std::string(Error.what()).find(Row.Reason), std::string::npos)
                << Error.what();
        }
        EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
    }
    // Connect refused by throwing, so no event may follow either, not even once the loop has run.
    QTest::qWait(50);
    EXPECT_TRUE(Events.empty());
}

TEST_F(TSocketTest, RefusesADifferentProtoAddrOrPortWhileNotClosedButTakesTheSameValue) {
    const TPendingConnectPort Pending;
    const std::string PendingPort = std::to_string(Pending.Port());
    const struct {
        const char* Name;
        void (TLineSocket::*Set)(const std::string&);
        const std::string& (TLineSocket::*Get)() const;
        std::string Other;
    } Setters[] = {
        {"Proto", &TLineSocket::SetProto, &TLineSocket::Proto, "udp"},
        {"Addr", &TLineSocket::SetAddr, &TLineSocket::Addr, "127.0.0.2"},
        {"Port", &TLineSocket::SetPort, &TLineSocket::Port, "1"},
    };
    const struct {
        const char* Name;
        std::string Port;
        // The event to wait for before the checks. Empty means none: the attempt on the pending
        // port is meant to stay unanswered.
        std::string State;
    } States[] = {{"while connecting", PendingPort, ""},
                  {"while connected", Peer.PortText(), "connected 0"}};
    for (const auto& State : States) {
        SCOPED_TRACE(State.Name);
        StartConnect(State.Port);
        if (!State.State.empty()) {
            ASSERT_TRUE(WaitForEvent(State.State));
        }
        for (const auto& Row : Setters) {
            SCOPED_TRACE(Row.Name);
            // A copy, since the getter returns a reference to the socket's own string, which would
            // follow any change and make the last comparison meaningless.
            const std::string Current = ((*Socket).*Row.Get)();
            EXPECT_NO_THROW(((*Socket).*Row.Set)(Current));
            EXPECT_THROW(((*Socket).*Row.Set)(Row.Other), ESocketException);
            EXPECT_EQ(((*Socket).*Row.Get)(), Current);
        }
        EXPECT_NE(Socket->State(), TSocketState::wsClosed);
        // Back to closed, so that the next round may set a different port.
        Socket->Close();
    }
}

// Replaces the system lookup with an answer chosen by the test and counts the calls. The lambda
// refers to members that do not exist yet while the base is constructed; that holds because the
// resolver is only called on Connect, after the test has set Answer.
class TStubResolverTest : public TSocketTest {
protected:
    TStubResolverTest()
        : TSocketTest([this](const std::string& Addr, const std::string& Port) {
              ++Lookups;
              return Answer(Addr, Port);
          }) {}
    int Lookups = 0;
    TResolver Answer;
};

TEST_F(TStubResolverTest, AnUnresolvableNameIsRefusedWithTheReason) {
    Answer = [](const std::string&, const std::string&) {
        return TResolved{std::nullopt, "no such board on the network"};
    };
    Socket->SetAddr("board.invalid");
    Socket->SetPort("5000");
    try {
        Socket->Connect();
        FAIL() << "the connect was not refused";
    } catch (const ESocketException& Error) {
        EXPECT_NE(std::string(Error.what()).find("no such board on the network"), std::string::npos)
            << Error.what();
    }
    EXPECT_EQ(Lookups, 1);
    EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
    QTest::qWait(50);
    EXPECT_TRUE(Events.empty());
}

TEST_F(TStubResolverTest, AConnectThatFailsAtOnceIsStillReportedThroughTheEvents) {
    // TCP cannot connect to the loopback broadcast address; the system says so at once.
    Answer = [](const std::string&, const std::string&) {
        // The address is 0x7FFFFFFF as a number. The name "broadcast" passed below only has to
        // reach the stub, which ignores it.
        return TResolved{TIPv4Endpoint{IPv4(127, 255, 255, 255), 5000}, {}};
    };
    for (const bool CloseAtOnce : {false, true}) {
        SCOPED_TRACE(CloseAtOnce ? "closed before the report" : "reported");
        Events.clear();
        StartConnect("5000", "broadcast");
        // Although the system has already refused, the caller sees the same as with a slow
        // attempt: connecting, and no event until the loop runs.
        EXPECT_EQ(Socket->State(), TSocketState::wsConnecting);
        EXPECT_TRUE(Events.empty());
        if (CloseAtOnce) {
            // The failure is waiting to be reported at this point. Close must discard it, so only
            // "closed 0" appears and no late "connected 10051".
            Socket->Close();
            QTest::qWait(100);
            EXPECT_EQ(Events, (std::vector<std::string>{"closed 0"}));
        } else {
            ASSERT_TRUE(WaitForEvent("closed 0"));
            // 10051 is the Winsock number for an unreachable network.
            EXPECT_EQ(Events, (std::vector<std::string>{"connected 10051", "closed 0"}));
        }
        EXPECT_EQ(Socket->State(), TSocketState::wsClosed);
    }
}

// Calls the resolver directly, without a socket. The port with twenty digits is too large even for
// 64 bits, so it must be rejected and not wrap round to some valid port.
TEST(ResolveWithSystem, TakesNumbersServiceNamesAndTheHostsFileWithoutAskingDns) {
    const struct {
        const char* Name;
        std::string Addr;
        std::string Port;
        bool Resolves;
        uint32_t Address;
        uint16_t PortNumber;
    } Cases[] = {
        {"dotted address and number", "127.0.0.1", "5000", true, IPv4(127, 0, 0, 1), 5000},
        {"highest port", "127.0.0.9", "65535", true, IPv4(127, 0, 0, 9), 65535},
        {"service name", "127.0.0.1", "telnet", true, IPv4(127, 0, 0, 1), 23},
        {"name from the hosts file", "localhost", "80", true, IPv4(127, 0, 0, 1), 80},
        {"port zero", "127.0.0.1", "0", false, 0, 0},
        {"port past 65535", "127.0.0.1", "65536", false, 0, 0},
        {"a port number far too long", "127.0.0.1", "99999999999999999999", false, 0, 0},
        {"unknown service", "127.0.0.1", "no-such-service-here", false, 0, 0},
        {"empty address", "", "5000", false, 0, 0},
        {"empty port", "127.0.0.1", "", false, 0, 0},
        {"a NUL byte in the address", std::string("127.0.0.1\0.5", 12), "5000", false, 0, 0},
        {"a NUL byte in the port", "127.0.0.1", std::string("5000\0", 5), false, 0, 0},
    };
    for (const auto& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        const TResolved Resolved = ResolveWithSystem(Row.Addr, Row.Port);
        ASSERT_EQ(Resolved.Endpoint.has_value(), Row.Resolves) << Resolved.Error;
        if (!Row.Resolves) {
            // A failed lookup must give a reason, as Connect puts that text into its exception.
            EXPECT_FALSE(Resolved.Error.empty());
            // Without an endpoint there is nothing to compare, and reading through the empty
            // optional below would be undefined.
            continue;
        }
        EXPECT_EQ(Resolved.Endpoint->Address, Row.Address);
        EXPECT_EQ(Resolved.Endpoint->Port, Row.PortNumber);
    }
}

// Connecting from inside the event needs a socket that is already fully closed by then: the new
// attempt sets another port, which is refused in any other state.
TEST_F(TSocketTest, TheClosedHandlerMayConnectAgainAtOnce) {
    AfterClosed = [this](uint16_t) {
        AfterClosed = nullptr;
        StartConnect(Peer.PortText());
    };
    StartConnect(std::to_string(RefusedLoopbackPort()));
    ASSERT_TRUE(WaitForEvent("connected 0"));
    ASSERT_TRUE(Peer.WaitForClient());
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 10061", "closed 0", "connected 0"}));
    EXPECT_EQ(Socket->State(), TSocketState::wsConnected);
}

TEST_F(TSocketTest, TheDataHandlerMaySendAndClose) {
    OpenSession();
    AfterData = [this](const std::string& Piece) {
        if (Piece == "echo\r\n")
            Socket->SendStr("echoed\r\n");
        if (Piece == "bye\r\n")
            Socket->Close();
    };
    // All three lines go out together, so "never" can already be with the socket when the handler
    // closes it on "bye". It must not be handed over.
    Peer.Send("echo\r\nbye\r\nnever\r\n");
    ASSERT_TRUE(WaitForEvent("closed 0"));
    // The 8 bytes of "echoed\r\n" must still reach the peer although the session was closed
    // shortly after the send.
    ASSERT_TRUE(Peer.WaitForReceived(8));
    EXPECT_EQ(Peer.Received(), "echoed\r\n");
    QTest::qWait(100);
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0", "data echo\r\n", "data bye\r\n",
                                                "closed 0"}));
}

TEST_F(TSocketTest, APieceTheHandlerDoesNotReceiveIsDroppedAndTheNextComes) {
    OpenSession();
    int Calls = 0;
    std::string Taken;
    // Replaces the fixture's handler for this test, so pieces are counted here and do not show up
    // in Events.
    Socket->OnDataAvailable = [&](uint16_t) {
        ++Calls;
        std::array<char, 8> Buffer{};
        if (Calls == 1)
            return;
        // Takes the piece in two bites; a third finds nothing left.
        int Count = Socket->Receive(Buffer.data(), 3);
        Taken.append(Buffer.data(), static_cast<size_t>(Count));
        // Asks for 8 bytes but gets only the 3 that are left: "kept\r\n" has 6, and the first call
        // took "kep".
        Count = Socket->Receive(Buffer.data(), 8);
        Taken.append(Buffer.data(), static_cast<size_t>(Count));
        EXPECT_EQ(Socket->Receive(Buffer.data(), 8), 0);
    };
    Peer.Send("skipped\r\nkept\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Calls == 2; }, 5000));
    // Time for a third call, which would come if the skipped piece were offered again.
    QTest::qWait(50);
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(Taken, "kept\r\n");
    std::array<char, 8> Buffer{};
    EXPECT_EQ(Socket->Receive(Buffer.data(), 8), 0) << "outside the event there is no piece";
}

TEST_F(TSocketTest, DestroyingTheSocketRaisesNothing) {
    OpenSession();
    // The peer must see the connection end, but no closed event is raised, so an owner being torn
    // down gets no call from the socket.
    Socket.reset();
    ASSERT_TRUE(Peer.WaitForClientGone());
    EXPECT_EQ(Events, (std::vector<std::string>{"connected 0"}));
}

} // namespace
