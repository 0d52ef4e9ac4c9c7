// Runs the real boardsim program for a test: on a port of the system's choosing on loopback,
// with the test run's network guard preloaded, its printed lines collected as they come. Also a
// line-reading loopback client to talk to it. Both wait on the test's own event loop.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <cstdint>
#include <optional>

// $BOARDTERM_BIN_DIR/<Relative>, where the test run keeps the programs it built.
QString BuiltProgram(const QString& Relative);
// The test's environment with LD_PRELOAD set to the network guard of the test run.
QProcessEnvironment GuardedEnvironment();

// A child process that is killed, if it still runs, when it goes out of scope: a test or a
// benchmark that leaves early leaves nothing running.
class TChildProcess {
public:
    TChildProcess() { FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    QProcess* operator->() { return &FProcess; }

private:
    QProcess FProcess;
};

class TSimProcess {
public:
    explicit TSimProcess(QStringList Arguments);
    ~TSimProcess();
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // Starts it with --port 0 added and waits for the line that says where it listens.
    bool Start();
    uint16_t Port() const { return FPort; }
    // Waits until a printed line equals Line exactly.
    bool WaitForLine(const QString& Line, int Milliseconds = 10000);
    bool HasLine(const QString& Line) const { return FLines.contains(Line); }
    const QStringList& Lines() const { return FLines; }
    // Waits for the program to end by itself; true when it exited with code 0.
    bool WaitForCleanExit(int Milliseconds = 10000);
    QProcess& Process() { return FProcess; }

private:
    void CollectOutput();

    QProcess FProcess;
    QStringList FArguments;
    QStringList FLines;
    QByteArray FRest;
    uint16_t FPort = 0;
};

class TLineClient {
public:
    bool Connect(uint16_t Port, int Milliseconds = 10000);
    // The next line the peer sent, without CR LF; none if it did not come in time.
    std::optional<QByteArray> ReadLine(int Milliseconds = 10000);
    void Send(const QByteArray& Bytes);
    bool WaitForPeerClose(int Milliseconds = 10000);
    QTcpSocket& Socket() { return FSocket; }

private:
    QTcpSocket FSocket;
};
