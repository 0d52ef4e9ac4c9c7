// The real program closed with Alt+F4 through openbox while its board floods it: report lines of
// about 800 bytes in blocks of 1,000 as fast as the socket takes them, then, where the case says
// so, blocks of 8 MB with no line end, all through the close, while the board reads what the
// window sends. The closing box shows well within the close's bound, CLOSE_SESSION reaches the
// board before it, and the program ends once the box is answered.
// Guards the close that a hostile probe saw hang on a loaded machine (no box within 30 s, no
// CLOSE_SESSION, the program still running 30 s later).
#include "tests/desktop/XDesktop.h"

#include "tests/sim/SimProcess.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A board that floods and reads, on threads of its own with blocking calls, so that it writes as
// fast as the system takes the bytes whatever the test's own event loop does. It takes one client.
class TFloodingBoard {
public:
    // Lines for LinesFor from the accept, then blocks without a line end.
    explicit TFloodingBoard(std::chrono::milliseconds LinesFor) : FLinesFor(LinesFor) {
        FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof Address;
        if (FListener < 0 ||
            ::bind(FListener, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
            ::listen(FListener, 1) != 0 ||
            ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
            throw std::runtime_error("the flooding board cannot listen: " +
                                     std::string(std::strerror(errno)));
        FPort = ntohs(Address.sin_port);
        FWriter = std::thread([this] { Serve(); });
    }

    ~TFloodingBoard() {
        FStop = true;
        // Wakes the blocked send and receive.
        if (const int Client = FClient.load(); Client >= 0)
            ::shutdown(Client, SHUT_RDWR);
        FWriter.join();
        if (FReader.joinable())
            FReader.join();
        if (FClient >= 0)
            ::close(FClient);
        ::close(FListener);
    }

    TFloodingBoard(const TFloodingBoard&) = delete;
    TFloodingBoard& operator=(const TFloodingBoard&) = delete;

    std::string PortText() const { return std::to_string(FPort); }
    bool Accepted() const { return FClient >= 0; }
    // How long after the accept CLOSE_SESSION arrived; nothing while it has not.
    std::optional<std::chrono::milliseconds> ClosingCommandAt() const {
        const std::lock_guard<std::mutex> Lock(FMutex);
        return FClosingCommandAt;
    }
    uint64_t BytesWritten() const { return FWritten; }

private:
    void Serve() {
        pollfd Waiting{FListener, POLLIN, 0};
        while (!FStop && ::poll(&Waiting, 1, 100) <= 0) {
        }
        if (FStop)
            return;
        const int Client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (Client < 0)
            return;
        FAccepted = TClock::now();
        FClient = Client;
        FReader = std::thread([this] { Read(); });
        std::string Line;
        for (int Copy = 0; Copy < 30; ++Copy)
            Line += "A 0 512 A 1 3 D 13 1 P 7 0 ";
        Line += "\r\n";
        std::string Lines;
        for (int Count = 0; Count < 1000; ++Count)
            Lines += Line;
        const std::string NoLineEnd(size_t{8} << 20, 'x');
        while (!FStop) {
            const std::string_view Block =
                TClock::now() - FAccepted < FLinesFor ? std::string_view(Lines) : NoLineEnd;
            for (size_t Sent = 0; Sent < Block.size() && !FStop;) {
                const ssize_t Count =
                    ::send(Client, Block.data() + Sent, Block.size() - Sent, MSG_NOSIGNAL);
                if (Count <= 0)
                    return;
                Sent += static_cast<size_t>(Count);
                FWritten += static_cast<uint64_t>(Count);
            }
        }
    }

    void Read() {
        constexpr std::string_view Command = "CLOSE_SESSION\r\n";
        std::string Tail;
        std::array<char, 65536> Buffer{};
        for (;;) {
            const ssize_t Count = ::recv(FClient, Buffer.data(), Buffer.size(), 0);
            if (Count <= 0)
                return;
            Tail.append(Buffer.data(), static_cast<size_t>(Count));
            if (Tail.find(Command) != std::string::npos) {
                const std::lock_guard<std::mutex> Lock(FMutex);
                if (!FClosingCommandAt)
                    FClosingCommandAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                        TClock::now() - FAccepted);
            }
            Tail.erase(0, Tail.size() - std::min(Tail.size(), Command.size()));
        }
    }

    const std::chrono::milliseconds FLinesFor;
    int FListener = -1;
    uint16_t FPort = 0;
    std::atomic<int> FClient{-1};
    std::atomic<bool> FStop{false};
    std::atomic<uint64_t> FWritten{0};
    TClock::time_point FAccepted;
    std::thread FWriter;
    std::thread FReader;
    mutable std::mutex FMutex;
    std::optional<std::chrono::milliseconds> FClosingCommandAt;
};

TEST(TDesktopFloodCloseTest, TheWindowClosedUnderAFloodingBoardShowsItsBoxAndEnds) {
    const struct {
        const char* Name;
        std::chrono::milliseconds LinesFor;
    } Cases[] = {
        {"report lines all through the close", 3600s},
        {"report lines, then 8 MB blocks with no line end from before the close", 1s},
    };
    TXDesktop Desktop;
    QString Failure;
    ASSERT_TRUE(Desktop.Start(Failure)) << Failure.toStdString();
    const QString Program = QStringLiteral("boardterm");
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFloodingBoard Board(Case.LinesFor);
        TTestEnvironment Env;
        Env.WriteMainSettings(Board.PortText());
        TChildProcess Terminal;
        QProcessEnvironment Environment = Desktop.Environment();
        Environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString(Env.DataHome().string()));
        Terminal->setProcessEnvironment(Environment);
        Terminal->setWorkingDirectory(QString::fromStdString(Env.WorkingDirectory().string()));
        Terminal->start(BuiltProgram(QStringLiteral("app/boardterm")), {});
        ASSERT_TRUE(Terminal->waitForStarted(10000));

        QString Window;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList Windows = Desktop.VisibleWindows(Program);
                Window = Windows.isEmpty() ? QString() : Windows.first();
                return !Window.isEmpty() && Board.Accepted();
            },
            20000))
            << "the window did not show and connect";
        QTest::qWait(2000);
        // A flood: megabytes went out before the close (a sanitizer build reads more slowly, and
        // may take a moment longer to get there).
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Board.BytesWritten() > uint64_t{8} << 20; }, 20000))
            << Board.BytesWritten() << " bytes written";

        QElapsedTimer SinceRequest;
        SinceRequest.start();
        const QString Box = Desktop.RequestClose(Window, Program);
        const qint64 BoxAfter = SinceRequest.elapsed();
        ASSERT_FALSE(Box.isEmpty()) << "no closing box";
        // The close waits at most 5 s without progress; a key that came before the window was
        // active costs one more try. A liveness bound, not a measure of speed.
        EXPECT_LT(BoxAfter, 20000);
        EXPECT_TRUE(Board.ClosingCommandAt()) << "CLOSE_SESSION did not reach the board";
        EXPECT_TRUE(Desktop.AnswerBox(Box, Program));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Terminal->state() == QProcess::NotRunning; }, 20000))
            << "the program did not end";
        EXPECT_EQ(Terminal->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Terminal->exitCode(), 0);
    }
}

} // namespace
