// The MQTT bridge at scale: N loopback boards of this program's own, each writing a report line
// 5 times a second, through one real `boardctl bridge` to one real mosquitto, and a subscriber on
// its own thread stamping each line's arrival. Prints, for each N, the latency from the board's
// write to the subscriber's receipt (median and 99th percentile), the bridge's CPU and the
// broker's over the same measuring window, and the bridge's memory; then raises N until the 99th
// percentile passes 100 ms. The
// boards are this program's so that it knows the instant each line is written; they speak as a
// board does (report lines with CR LF) and read what they are sent. Asserts nothing about speed.
//   bench_mqtt_bridge [SECONDS [N...]]   measuring window (default 10) and the board counts
//                                        (default 1 10 100 200, then 300, 400... until the
//                                        99th percentile passes 100 ms)
#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto LinePeriod = 200ms;
constexpr auto WarmUp = 2s;
constexpr double GoalP99Ms = 100.0;

// What the subscriber thread and the boards share: each line's write time, keyed by its text.
struct TStamps {
    std::mutex Lock;
    std::unordered_map<std::string, TClock::time_point> Written;
    std::vector<double> LatenciesMs;
    TClock::time_point WindowStart = TClock::time_point::max();
    TClock::time_point WindowEnd = TClock::time_point::max();
    uint64_t Received = 0;
};

void OnMessage(mosquitto*, void* Data, const mosquitto_message* Message) {
    const TClock::time_point Now = TClock::now();
    auto* Stamps = static_cast<TStamps*>(Data);
    const std::string Line(static_cast<const char*>(Message->payload),
                           static_cast<size_t>(Message->payloadlen));
    const std::lock_guard Guard(Stamps->Lock);
    const auto Found = Stamps->Written.find(Line);
    if (Found == Stamps->Written.end())
        return;
    if (Found->second >= Stamps->WindowStart && Found->second < Stamps->WindowEnd) {
        Stamps->LatenciesMs.push_back(
            std::chrono::duration<double, std::milli>(Now - Found->second).count());
        ++Stamps->Received;
    }
    Stamps->Written.erase(Found);
}

struct TBoard {
    std::unique_ptr<QTcpServer> Server = std::make_unique<QTcpServer>();
    QTcpSocket* Session = nullptr;
    std::unique_ptr<QTimer> Timer = std::make_unique<QTimer>();
};

// utime + stime of a process, in seconds.
double CpuSeconds(qint64 Pid) {
    QFile Stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!Stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray Text = Stat.readAll();
    const QList<QByteArray> Fields = Text.mid(Text.lastIndexOf(')') + 2).split(' ');
    return static_cast<double>(Fields.value(11).toLongLong() + Fields.value(12).toLongLong()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line of /proc/PID/status in MB (VmRSS, VmHWM).
double StatusMegabytes(qint64 Pid, const QByteArray& Key) {
    QFile Status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& Line : Status.readAll().split('\n'))
        if (Line.startsWith(Key + ":"))
            return Line.mid(Key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct TResult {
    double MedianMs = 0;
    double P99Ms = 0;
    double CpuPercent = 0;
    double BrokerCpuPercent = 0;
    double RssMb = 0;
    double PeakMb = 0;
    uint64_t Sent = 0;
    uint64_t Received = 0;
    bool Ok = false;
};

TResult Measure(int Boards, std::chrono::seconds Window) {
    TResult Result;
    TBrokerProcess Broker;
    if (!Broker.Start()) {
        std::fprintf(stderr, "bench_mqtt_bridge: cannot start mosquitto\n");
        return Result;
    }
    TStamps Stamps;
    mosquitto* Subscriber = mosquitto_new("bench-subscriber", true, &Stamps);
    mosquitto_message_callback_set(Subscriber, OnMessage);
    if (mosquitto_connect(Subscriber, "127.0.0.1", Broker.Port(), 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(Subscriber, nullptr, "bench/+/line", 1) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(Subscriber) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_mqtt_bridge: the subscriber cannot connect\n");
        mosquitto_destroy(Subscriber);
        return Result;
    }

    std::vector<TBoard> Board(static_cast<size_t>(Boards));
    QTemporaryDir Dir;
    QFile List(Dir.filePath("boards.txt"));
    if (!List.open(QIODevice::WriteOnly))
        return Result;
    uint64_t Sequence = 0;
    for (int I = 0; I < Boards; ++I) {
        TBoard& B = Board[static_cast<size_t>(I)];
        B.Server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(B.Server.get(), &QTcpServer::newConnection, B.Server.get(), [&B] {
            B.Session = B.Server->nextPendingConnection();
            QObject::connect(B.Session, &QTcpSocket::readyRead, B.Session,
                             [&B] { B.Session->readAll(); });
        });
        List.write(
            QStringLiteral("b%1=127.0.0.1:%2\n").arg(I).arg(B.Server->serverPort()).toUtf8());
        B.Timer->setTimerType(Qt::PreciseTimer);
        B.Timer->setInterval(LinePeriod);
        QObject::connect(
            B.Timer.get(), &QTimer::timeout, B.Timer.get(), [&B, &Stamps, &Sequence, I, &Result] {
                if (B.Session == nullptr || B.Session->state() != QAbstractSocket::ConnectedState)
                    return;
                const uint64_t N = Sequence++;
                const std::string Line = "A 0 " + std::to_string(N % 1000000) + " A 1 " +
                                         std::to_string(N / 1000000) + " A 2 " + std::to_string(I);
                const std::string Bytes = Line + "\r\n";
                const TClock::time_point Now = TClock::now();
                {
                    const std::lock_guard Guard(Stamps.Lock);
                    Stamps.Written[Line] = Now;
                    if (Now >= Stamps.WindowStart && Now < Stamps.WindowEnd)
                        ++Result.Sent;
                }
                B.Session->write(Bytes.data(), static_cast<qint64>(Bytes.size()));
                B.Session->flush();
            });
    }
    List.close();

    TChildProcess Bridge;
    Bridge->setProcessEnvironment(GuardedEnvironment());
    Bridge->start(BuiltProgram("ctl/boardctl"),
                  {"bridge", "--broker", "127.0.0.1:" + Broker.PortText(), "--prefix", "bench",
                   "--client-id", "bench", "--boards", List.fileName()});
    const bool AllConnected = QTest::qWaitFor(
        [&] {
            return std::all_of(Board.begin(), Board.end(),
                               [](const TBoard& B) { return B.Session != nullptr; });
        },
        60000);
    if (!Bridge->waitForStarted(10000) || !AllConnected) {
        std::fprintf(stderr, "bench_mqtt_bridge: the bridge did not reach all %d boards\n", Boards);
        mosquitto_loop_stop(Subscriber, true);
        mosquitto_destroy(Subscriber);
        return Result;
    }
    // The boards' lines spread evenly over the period.
    for (int I = 0; I < Boards; ++I)
        QTimer::singleShot(LinePeriod * I / Boards, Board[static_cast<size_t>(I)].Timer.get(),
                           qOverload<>(&QTimer::start));
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(WarmUp).count()));
    const qint64 Pid = Bridge->processId();
    const double CpuBefore = CpuSeconds(Pid);
    const double BrokerCpuBefore = CpuSeconds(Broker.ProcessId());
    const TClock::time_point Start = TClock::now();
    {
        const std::lock_guard Guard(Stamps.Lock);
        Stamps.WindowStart = Start;
        Stamps.WindowEnd = Start + Window;
    }
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(Window).count()));
    const double CpuAfter = CpuSeconds(Pid);
    const double BrokerCpuAfter = CpuSeconds(Broker.ProcessId());
    const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
    Result.RssMb = StatusMegabytes(Pid, "VmRSS");
    Result.PeakMb = StatusMegabytes(Pid, "VmHWM");
    // The last lines of the window get their time to arrive.
    QTest::qWait(1000);
    for (TBoard& B : Board)
        B.Timer->stop();
    mosquitto_loop_stop(Subscriber, true);
    mosquitto_disconnect(Subscriber);
    mosquitto_destroy(Subscriber);

    std::vector<double> Latencies = std::move(Stamps.LatenciesMs);
    Result.Received = Stamps.Received;
    Result.CpuPercent = 100.0 * (CpuAfter - CpuBefore) / Elapsed;
    Result.BrokerCpuPercent = 100.0 * (BrokerCpuAfter - BrokerCpuBefore) / Elapsed;
    if (!Latencies.empty()) {
        std::sort(Latencies.begin(), Latencies.end());
        Result.MedianMs = Latencies[Latencies.size() / 2];
        Result.P99Ms = Latencies[std::min(Latencies.size() - 1, Latencies.size() * 99 / 100)];
        Result.Ok = true;
    }
    Bridge->terminate();
    Bridge->waitForFinished(10000);
    return Result;
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    mosquitto_lib_init();
    const std::chrono::seconds Window{Argc > 1 ? std::max(1, std::atoi(Argv[1])) : 10};
    std::vector<int> Counts;
    for (int I = 2; I < Argc; ++I)
        Counts.push_back(std::max(1, std::atoi(Argv[I])));
    const bool Explore = Counts.empty();
    if (Explore)
        Counts = {1, 10, 100, 200};
    int Largest = 0;
    auto Run = [&](int N) {
        const TResult R = Measure(N, Window);
        if (!R.Ok)
            return false;
        std::printf("mqtt bridge, %d boards at 5 lines/s: latency median %.2f ms, p99 %.2f ms; "
                    "bridge CPU %.1f %% of a core, memory %.1f MB (peak %.1f MB); broker CPU "
                    "%.1f %% of a core; lines %llu written, %llu received in the window\n",
                    N, R.MedianMs, R.P99Ms, R.CpuPercent, R.RssMb, R.PeakMb, R.BrokerCpuPercent,
                    static_cast<unsigned long long>(R.Sent),
                    static_cast<unsigned long long>(R.Received));
        std::fflush(stdout);
        const bool Within = R.P99Ms < GoalP99Ms && R.Received * 100 >= R.Sent * 99;
        if (Within)
            Largest = std::max(Largest, N);
        return Within;
    };
    for (const int N : Counts)
        Run(N);
    if (Explore)
        for (int N = 300; N <= 3000 && Run(N); N += 100) {
        }
    if (Explore)
        std::printf("mqtt bridge: largest board count measured with p99 under 100 ms: %d\n",
                    Largest);
    mosquitto_lib_cleanup();
    return 0;
}
