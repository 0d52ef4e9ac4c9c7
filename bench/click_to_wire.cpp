// Click to wire: how long after the press on a pin item its command is in the board's socket.
// The real window on the offscreen platform talks to a loopback peer of plain sockets; the press
// is stamped as it reaches the panel, and the peer's kernel stamps the segment as it arrives
// (SO_TIMESTAMPNS), so neither side's event loop is in the figure. Runs in both work modes and
// prints the median and the worst. It checks that every click put exactly one line on the wire,
// and fails otherwise; it asserts nothing about speed.
//   bench_click [CLICKS]    CLICKS per work mode, default 200
#include "app/TForm1.h"
#include "bench/BenchArguments.h"
#include "platform/socket/LineSocket.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/PinPanel.h"
#include "platform/widgets/RadioGroup.h"
#include "tests/support/ModalBoxes.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int AllPinsMode = 0;
constexpr int SinglePinMode = 1;
constexpr int WaitMilliseconds = 5000;

int64_t Nanoseconds(const timespec& Time) {
    return static_cast<int64_t>(Time.tv_sec) * 1000000000 + Time.tv_nsec;
}

int64_t RealtimeNow() {
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return Nanoseconds(Now);
}

// The board's side: a listening socket on 127.0.0.1, then the one accepted session, whose
// received segments carry the kernel's arrival time.
class TStampingPeer {
public:
    TStampingPeer() {
        FListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Size = sizeof Address;
        if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), Size) != 0 ||
            listen(FListener, 1) != 0 ||
            getsockname(FListener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0)
            return;
        FPort = ntohs(Address.sin_port);
    }
    ~TStampingPeer() {
        if (FSession >= 0)
            close(FSession);
        if (FListener >= 0)
            close(FListener);
    }
    TStampingPeer(const TStampingPeer&) = delete;
    TStampingPeer& operator=(const TStampingPeer&) = delete;

    uint16_t Port() const { return FPort; }

    bool Accept() {
        pollfd Wait{FListener, POLLIN, 0};
        if (poll(&Wait, 1, WaitMilliseconds) != 1)
            return false;
        FSession = accept(FListener, nullptr, nullptr);
        const int On = 1;
        return FSession >= 0 &&
               setsockopt(FSession, SOL_SOCKET, SO_TIMESTAMPNS, &On, sizeof On) == 0;
    }

    struct TArrival {
        std::string Bytes;
        int64_t ArrivedAt = 0;
    };

    // The next line ended by CR LF, stamped with the arrival of its first segment.
    std::optional<TArrival> ReceiveLine() {
        TArrival Arrival;
        while (Arrival.Bytes.size() < 2 || !Arrival.Bytes.ends_with("\r\n")) {
            pollfd Wait{FSession, POLLIN, 0};
            if (poll(&Wait, 1, WaitMilliseconds) != 1)
                return std::nullopt;
            char Buffer[4096];
            alignas(cmsghdr) char Control[CMSG_SPACE(sizeof(timespec))];
            iovec Vector{Buffer, sizeof Buffer};
            msghdr Message{};
            Message.msg_iov = &Vector;
            Message.msg_iovlen = 1;
            Message.msg_control = Control;
            Message.msg_controllen = sizeof Control;
            const ssize_t Count = recvmsg(FSession, &Message, 0);
            if (Count <= 0)
                return std::nullopt;
            for (cmsghdr* Header = CMSG_FIRSTHDR(&Message); Header != nullptr;
                 Header = CMSG_NXTHDR(&Message, Header))
                if (Arrival.ArrivedAt == 0 && Header->cmsg_level == SOL_SOCKET &&
                    Header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec Stamp{};
                    std::copy_n(CMSG_DATA(Header), sizeof Stamp, reinterpret_cast<char*>(&Stamp));
                    Arrival.ArrivedAt = Nanoseconds(Stamp);
                }
            Arrival.Bytes.append(Buffer, static_cast<size_t>(Count));
        }
        return Arrival;
    }

    // True when nothing more than what was read has arrived.
    bool NothingPending() const {
        pollfd Wait{FSession, POLLIN, 0};
        return poll(&Wait, 1, 0) == 0;
    }

private:
    int FListener = -1;
    int FSession = -1;
    uint16_t FPort = 0;
};

// Stamps each press as it reaches the panel, ahead of the panel's own handling.
class TPressStamp : public QObject {
public:
    int64_t PressedAt = 0;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonPress)
            PressedAt = RealtimeNow();
        return false;
    }
};

struct TModeFigures {
    std::vector<double> Milliseconds;
    std::string Failure;
};

TModeFigures MeasureClicks(TForm1& Form, TStampingPeer& Peer, int WorkMode, int Clicks) {
    TModeFigures Figures;
    Form.ChoiceTrybeWork->SetItemIndex(WorkMode);
    TPinPanel* Panel = Form.RVOfficeRadioGroup1;
    TPressStamp Stamp;
    Panel->installEventFilter(&Stamp);
    for (int Click = 0; Click < Clicks; ++Click) {
        // A press on the selected item does nothing, so every click goes to another item.
        int Item = Click % Panel->ItemCount();
        if (Item == Panel->ItemIndex())
            Item = (Item + 1) % Panel->ItemCount();
        QTest::mouseClick(Panel, Qt::LeftButton, {}, Panel->ItemRect(Item).center());
        const auto Arrival = Peer.ReceiveLine();
        if (!Arrival) {
            Figures.Failure = "click " + std::to_string(Click) + " put nothing on the wire";
            break;
        }
        if (!Peer.NothingPending()) {
            Figures.Failure = "click " + std::to_string(Click) + " put more than one line out";
            break;
        }
        Figures.Milliseconds.push_back(static_cast<double>(Arrival->ArrivedAt - Stamp.PressedAt) /
                                       1e6);
        QCoreApplication::processEvents();
    }
    Panel->removeEventFilter(&Stamp);
    std::sort(Figures.Milliseconds.begin(), Figures.Milliseconds.end());
    return Figures;
}

} // namespace

int main(int Argc, char** Argv) {
    // The window runs on the offscreen platform unless the caller names another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TGuardedApplication App(Argc, Argv);
    const int Clicks = static_cast<int>(ReadCountArgument(
        Argc, Argv, 200, "bench_click [CLICKS]   CLICKS per work mode, 1 or more"));
    const TModalBoxCloser Boxes;
    const TTestEnvironment Env;
    TStampingPeer Peer;
    if (Peer.Port() == 0) {
        std::printf("click to wire: FAILED: no loopback port to listen on\n");
        return 1;
    }
    // Loopback and the peer's port, written before the window exists.
    Env.WriteMainSettings(std::to_string(Peer.Port()));
    TForm1 Form(Env.ExecutablePath());
    Form.show();
    const bool Connected = QTest::qWaitFor(
        [&] { return Form.CliSocket->State() == TSocketState::wsConnected; }, WaitMilliseconds);
    // The session's first line, the command edit's text, is not part of the figure.
    if (!Connected || !Peer.Accept() || !Peer.ReceiveLine()) {
        std::printf("click to wire: FAILED: the window did not open its session\n");
        return 1;
    }

    int ExitCode = 0;
    for (const auto& [Mode, Name] : {std::pair{SinglePinMode, "single-pin command"},
                                     std::pair{AllPinsMode, "all-pins string"}}) {
        const TModeFigures Figures = MeasureClicks(Form, Peer, Mode, Clicks);
        if (!Figures.Failure.empty() || Figures.Milliseconds.empty()) {
            std::printf("click to wire (%s): FAILED: %s\n", Name, Figures.Failure.c_str());
            ExitCode = 1;
            continue;
        }
        std::printf("click to wire (%s): median %.3f ms, worst %.3f ms over %zu clicks\n", Name,
                    Figures.Milliseconds[Figures.Milliseconds.size() / 2],
                    Figures.Milliseconds.back(), Figures.Milliseconds.size());
    }
    if (!Boxes.Boxes().empty()) {
        std::printf("click to wire: FAILED: a message box came up: %s\n",
                    qPrintable(Boxes.Boxes().front().Text));
        ExitCode = 1;
    }
    return ExitCode;
}
