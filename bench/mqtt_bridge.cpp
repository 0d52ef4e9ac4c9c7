// The MQTT bridge at scale: N loopback boards of this program's own, each writing a report line
// 5 times a second, through real `boardctl bridge` processes to a real broker, and a subscriber on
// its own thread stamping each line's arrival. Prints, for each N, the latency from the board's
// write to the subscriber's receipt (median and 99th percentile), the bridges' CPU and the
// broker's over the same measuring window, and the bridges' memory; without board counts it
// raises N until the 99th percentile passes 100 ms. The boards are this program's so that it
// knows the instant each line is written; they speak as a board does (report lines with CR LF)
// and read what they are sent. Asserts nothing about speed.
//   bench_mqtt_bridge [--bridges K] [--broker mosquitto|rabbitmq|rabbitmq-cluster]
//                     [SECONDS [N...]]
// SECONDS is the measuring window (default 10), N the boards of each bridge (default 1 10 100
// 200, then 300, 400... until the 99th percentile passes 100 ms), K the bridges side by side, each
// with N boards and a client id of its own (default 1). The broker is one mosquitto (default), a
// RabbitMQ node, or a cluster of two RabbitMQ nodes whose first the bridges publish to while the
// subscriber reads the second; a RabbitMQ broker's CPU is that of its nodes together.
#include "tests/mqtt/BrokerProcess.h"
#include "tests/mqtt/RabbitNode.h"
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
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// 200 ms is 5 lines a second for each board; the result text in main has that rate written out, so
// change both together.
constexpr auto LinePeriod = 200ms;
// Lines written during the warm-up are stamped but not counted, as the window is not yet set.
constexpr auto WarmUp = 2s;
constexpr double GoalP99Ms = 100.0;

// What the subscriber thread and the boards share: each line's write time, keyed by its text.
struct TStamps {
    // Guards the members below while the subscriber's network thread and the boards' timers on the
    // main thread both use them.
    std::mutex Lock;
    std::unordered_map<std::string, TClock::time_point> Written;
    std::vector<double> LatenciesMs;
    // With both ends at the maximum no write time falls in the window, so nothing counts until
    // Measure sets them.
    TClock::time_point WindowStart = TClock::time_point::max();
    TClock::time_point WindowEnd = TClock::time_point::max();
    uint64_t Received = 0;
};

void OnMessage(mosquitto*, void* Data, const mosquitto_message* Message) {
    // Taken before the lock, so that waiting for a board's timer to release it does not count as
    // latency.
    const TClock::time_point Now = TClock::now();
    auto* Stamps = static_cast<TStamps*>(Data);
    const std::string Line(static_cast<const char*>(Message->payload),
                           static_cast<size_t>(Message->payloadlen));
    const std::lock_guard Guard(Stamps->Lock);
    const auto Found = Stamps->Written.find(Line);
    // A line is stamped before it is sent, so a missing entry means text that no board wrote or a
    // repeat delivery, which QoS 1 allows, of a line already erased below.
    if (Found == Stamps->Written.end())
        return;
    // The write time decides, not the arrival: a line written just before the end and received
    // after it still counts. Sent uses the same test, so the two totals compare the same lines.
    if (Found->second >= Stamps->WindowStart && Found->second < Stamps->WindowEnd) {
        Stamps->LatenciesMs.push_back(
            std::chrono::duration<double, std::milli>(Now - Found->second).count());
        ++Stamps->Received;
    }
    Stamps->Written.erase(Found);
}

// Session is a plain pointer because the server owns the sockets it hands out; it stays null until
// the bridge connects, which is what Measure waits for.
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
    // The program name in parentheses may itself hold spaces, so fields are counted from after the
    // last ')'. Index 0 is then field 3 of the file, the state, and indexes 11 and 12 are fields
    // 14 and 15, utime and stime, in clock ticks.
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

enum class TBrokerKind { Mosquitto, Rabbit, RabbitCluster };

struct TSetup {
    int Boards = 1;
    int Bridges = 1;
    TBrokerKind Broker = TBrokerKind::Mosquitto;
};

// The broker measured: the bridges publish to PublishPort, the subscriber reads SubscribePort
// (the other node, in a cluster), and the CPU of every process in Pids counts as the broker's.
class TBenchBroker {
public:
    bool Start(TBrokerKind Kind) {
        if (Kind == TBrokerKind::Mosquitto) {
            FMosquitto = std::make_unique<TBrokerProcess>();
            if (!FMosquitto->Start())
                return false;
            PublishPort = SubscribePort = FMosquitto->Port();
            Pids = {FMosquitto->ProcessId()};
            return true;
        }
        FEpmd = std::make_unique<TEpmdProcess>();
        if (!FEpmd->Start())
            return false;
        FFirst = std::make_unique<TRabbitNode>(*FEpmd, "bench-a", "bench-cookie");
        if (Kind == TBrokerKind::Rabbit) {
            if (!FFirst->Start())
                return false;
            PublishPort = SubscribePort = FFirst->MqttPort();
            Pids = {FFirst->VmProcessId()};
            return Pids.front() > 0;
        }
        FSecond = std::make_unique<TRabbitNode>(*FEpmd, "bench-b", "bench-cookie");
        if (!FFirst->Launch() || !FSecond->Launch() || !FFirst->WaitUntilUp() ||
            !FSecond->WaitUntilUp() || !FSecond->JoinCluster(*FFirst))
            return false;
        PublishPort = FFirst->MqttPort();
        SubscribePort = FSecond->MqttPort();
        Pids = {FFirst->VmProcessId(), FSecond->VmProcessId()};
        return Pids.front() > 0 && Pids.back() > 0;
    }

    uint16_t PublishPort = 0;
    uint16_t SubscribePort = 0;
    std::vector<qint64> Pids;

private:
    std::unique_ptr<TBrokerProcess> FMosquitto;
    std::unique_ptr<TEpmdProcess> FEpmd;
    std::unique_ptr<TRabbitNode> FFirst;
    std::unique_ptr<TRabbitNode> FSecond;
};

double CpuSeconds(const std::vector<qint64>& Pids) {
    double Sum = 0;
    for (const qint64 Pid : Pids)
        Sum += CpuSeconds(Pid);
    return Sum;
}

struct TResult {
    double MedianMs = 0;
    double P99Ms = 0;
    // Of each bridge on average; the peak is the largest bridge's.
    double CpuPercent = 0;
    double BrokerCpuPercent = 0;
    double RssMb = 0;
    double PeakMb = 0;
    uint64_t Sent = 0;
    uint64_t Received = 0;
    // The setup ran: brokers, boards and bridges. A saturated one may still deliver nothing of
    // the window in time, which Received then says.
    bool Ok = false;
};

TResult Measure(const TSetup& Setup, std::chrono::seconds Window) {
    TResult Result;
    TBenchBroker Broker;
    if (!Broker.Start(Setup.Broker)) {
        std::fprintf(stderr, "bench_mqtt_bridge: cannot start the broker\n");
        return Result;
    }
    TStamps Stamps;
    mosquitto* Subscriber = mosquitto_new("bench-subscriber", true, &Stamps);
    mosquitto_message_callback_set(Subscriber, OnMessage);
    if (mosquitto_connect(Subscriber, "127.0.0.1", Broker.SubscribePort, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_subscribe(Subscriber, nullptr, "bench/+/line", 1) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(Subscriber) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "bench_mqtt_bridge: the subscriber cannot connect\n");
        mosquitto_destroy(Subscriber);
        return Result;
    }

    const int Boards = Setup.Boards * Setup.Bridges;
    std::vector<TBoard> Board(static_cast<size_t>(Boards));
    QTemporaryDir Dir;
    std::vector<std::unique_ptr<QFile>> Lists;
    for (int K = 0; K < Setup.Bridges; ++K) {
        Lists.push_back(
            std::make_unique<QFile>(Dir.filePath(QStringLiteral("boards%1.txt").arg(K))));
        if (!Lists.back()->open(QIODevice::WriteOnly))
            return Result;
    }
    uint64_t Sequence = 0;
    for (int I = 0; I < Boards; ++I) {
        TBoard& B = Board[static_cast<size_t>(I)];
        B.Server->listen(QHostAddress::LocalHost, 0);
        QObject::connect(B.Server.get(), &QTcpServer::newConnection, B.Server.get(), [&B] {
            B.Session = B.Server->nextPendingConnection();
            QObject::connect(B.Session, &QTcpSocket::readyRead, B.Session,
                             [&B] { B.Session->readAll(); });
        });
        Lists[static_cast<size_t>(I / Setup.Boards)]->write(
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
    std::vector<std::unique_ptr<TChildProcess>> Bridges;
    for (int K = 0; K < Setup.Bridges; ++K) {
        Lists[static_cast<size_t>(K)]->close();
        Bridges.push_back(std::make_unique<TChildProcess>());
        TChildProcess& Bridge = *Bridges.back();
        Bridge->setProcessEnvironment(GuardedEnvironment());
        Bridge->start(BuiltProgram("ctl/boardctl"),
                      {"bridge", "--broker", "127.0.0.1:" + QString::number(Broker.PublishPort),
                       "--prefix", "bench", "--client-id", QStringLiteral("bench-%1").arg(K),
                       "--boards", Lists[static_cast<size_t>(K)]->fileName()});
    }
    const bool AllConnected = QTest::qWaitFor(
        [&] {
            return std::all_of(Board.begin(), Board.end(),
                               [](const TBoard& B) { return B.Session != nullptr; });
        },
        60000);
    const bool AllStarted = std::all_of(Bridges.begin(), Bridges.end(), [](auto& Bridge) {
        return (*Bridge)->waitForStarted(10000);
    });
    if (!AllStarted || !AllConnected) {
        std::fprintf(stderr, "bench_mqtt_bridge: the bridges did not reach all %d boards\n",
                     Boards);
        mosquitto_loop_stop(Subscriber, true);
        mosquitto_destroy(Subscriber);
        return Result;
    }
    // The boards' lines spread evenly over the period.
    for (int I = 0; I < Boards; ++I)
        QTimer::singleShot(LinePeriod * I / Boards, Board[static_cast<size_t>(I)].Timer.get(),
                           qOverload<>(&QTimer::start));
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(WarmUp).count()));
    std::vector<qint64> BridgePids;
    for (auto& Bridge : Bridges)
        BridgePids.push_back((*Bridge)->processId());
    const double CpuBefore = CpuSeconds(BridgePids);
    const double BrokerCpuBefore = CpuSeconds(Broker.Pids);
    const TClock::time_point Start = TClock::now();
    {
        const std::lock_guard Guard(Stamps.Lock);
        Stamps.WindowStart = Start;
        Stamps.WindowEnd = Start + Window;
    }
    QTest::qWait(static_cast<int>(std::chrono::milliseconds(Window).count()));
    const double CpuAfter = CpuSeconds(BridgePids);
    const double BrokerCpuAfter = CpuSeconds(Broker.Pids);
    const double Elapsed = std::chrono::duration<double>(TClock::now() - Start).count();
    for (const qint64 Pid : BridgePids) {
        Result.RssMb += StatusMegabytes(Pid, "VmRSS") / Setup.Bridges;
        Result.PeakMb = std::max(Result.PeakMb, StatusMegabytes(Pid, "VmHWM"));
    }
    // The last lines of the window get their time to arrive.
    QTest::qWait(1000);
    for (TBoard& B : Board)
        B.Timer->stop();
    mosquitto_loop_stop(Subscriber, true);
    mosquitto_disconnect(Subscriber);
    mosquitto_destroy(Subscriber);

    std::vector<double> Latencies = std::move(Stamps.LatenciesMs);
    Result.Received = Stamps.Received;
    Result.CpuPercent = 100.0 * (CpuAfter - CpuBefore) / Elapsed / Setup.Bridges;
    Result.BrokerCpuPercent = 100.0 * (BrokerCpuAfter - BrokerCpuBefore) / Elapsed;
    if (!Latencies.empty()) {
        std::sort(Latencies.begin(), Latencies.end());
        Result.MedianMs = Latencies[Latencies.size() / 2];
        Result.P99Ms = Latencies[std::min(Latencies.size() - 1, Latencies.size() * 99 / 100)];
    }
    Result.Ok = true;
    for (auto& Bridge : Bridges)
        (*Bridge)->terminate();
    for (auto& Bridge : Bridges)
        (*Bridge)->waitForFinished(10000);
    return Result;
}

// "mqtt bridge, N boards at 5 lines/s" for one bridge to mosquitto, else with what differs:
// "mqtt bridge, 4 bridges of N boards each at 5 lines/s, to a RabbitMQ cluster of 2 nodes".
std::string Described(const TSetup& Setup) {
    std::string Text = "mqtt bridge, ";
    if (Setup.Bridges > 1)
        Text += std::to_string(Setup.Bridges) + " bridges of ";
    Text += std::to_string(Setup.Boards) + " boards";
    if (Setup.Bridges > 1)
        Text += " each";
    Text += " at 5 lines/s";
    if (Setup.Broker == TBrokerKind::Rabbit)
        Text += ", to a RabbitMQ node";
    else if (Setup.Broker == TBrokerKind::RabbitCluster)
        Text += ", to a RabbitMQ cluster of 2 nodes";
    return Text;
}

std::string Fixed(double Value) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.2f", Value);
    return Text;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: bench_mqtt_bridge [--bridges K] "
                         "[--broker mosquitto|rabbitmq|rabbitmq-cluster] [SECONDS [N...]]\n");
    std::exit(2);
}

int Positive(const char* Text) {
    const std::string_view View(Text);
    if (View.empty() || View.size() > 6 || View.find_first_not_of("0123456789") != View.npos ||
        std::atoi(Text) < 1)
        Usage();
    return std::atoi(Text);
}

} // namespace

int main(int Argc, char** Argv) {
    QCoreApplication App(Argc, Argv);
    TSetup Setup;
    int First = 1;
    for (; First + 1 < Argc && Argv[First][0] == '-'; First += 2) {
        const std::string_view Option(Argv[First]);
        const std::string_view Value(Argv[First + 1]);
        if (Option == "--bridges")
            Setup.Bridges = Positive(Argv[First + 1]);
        else if (Option == "--broker" && Value == "mosquitto")
            Setup.Broker = TBrokerKind::Mosquitto;
        else if (Option == "--broker" && Value == "rabbitmq")
            Setup.Broker = TBrokerKind::Rabbit;
        else if (Option == "--broker" && Value == "rabbitmq-cluster")
            Setup.Broker = TBrokerKind::RabbitCluster;
        else
            Usage();
    }
    if (First < Argc && Argv[First][0] == '-')
        Usage();
    const std::chrono::seconds Window{First < Argc ? Positive(Argv[First]) : 10};
    std::vector<int> Counts;
    for (int I = First + 1; I < Argc; ++I)
        Counts.push_back(Positive(Argv[I]));
    mosquitto_lib_init();
    const bool Explore = Counts.empty();
    if (Explore)
        Counts = {1, 10, 100, 200};
    int Largest = 0;
    auto Run = [&](int N) {
        Setup.Boards = N;
        const TResult R = Measure(Setup, Window);
        if (!R.Ok) {
            // Said on stdout too: ./bench.sh drops the bridges' stderr, where the reason is.
            std::printf("%s: not measured, the setup failed\n", Described(Setup).c_str());
            return false;
        }
        const std::string Latency =
            R.Received == 0
                ? std::string("no line of the window arrived within 1 s of its end")
                : "latency median " + Fixed(R.MedianMs) + " ms, p99 " + Fixed(R.P99Ms) + " ms";
        std::printf("%s: %s; bridge CPU %.1f %% of a core%s, memory %.1f MB (peak %.1f MB); "
                    "broker CPU %.1f %% of a core; lines %llu written, %llu received in the "
                    "window\n",
                    Described(Setup).c_str(), Latency.c_str(), R.CpuPercent,
                    Setup.Bridges > 1 ? " each" : "", R.RssMb, R.PeakMb, R.BrokerCpuPercent,
                    static_cast<unsigned long long>(R.Sent),
                    static_cast<unsigned long long>(R.Received));
        std::fflush(stdout);
        const bool Within =
            R.Received > 0 && R.P99Ms < GoalP99Ms && R.Received * 100 >= R.Sent * 99;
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
        std::printf("mqtt bridge: largest board count%s measured with p99 under 100 ms: %d\n",
                    Setup.Bridges > 1 ? " of each bridge" : "", Largest);
    mosquitto_lib_cleanup();
    return 0;
}
