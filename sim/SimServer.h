// The simulator's network side: a TCP server that serves one session at a time with the board
// model, reports the whole state when a session opens, the analog inputs at an interval, an
// optional flood of report lines, or instead plays a recording to the session at its pace, and
// prints the conversation. Further clients wait until the session ends. What the board does with
// a line is left to TBoardModel; when a replayed line is due, to TReplayCursor.
#pragma once

#include "platform/console/LongTimer.h"
#include "sim/BoardModel.h"
#include "sim/CommandLineSplitter.h"
#include "sim/ReplaySchedule.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TSimOptions {
    QHostAddress ListenAddress{QHostAddress::LocalHost};
    // 0 lets the system pick a free port.
    uint16_t Port = 1020;
    // Zero sends no interval reports. With a replay: the pace of lines that carry no time.
    std::chrono::milliseconds Interval{200};
    // Report lines sent as fast as the connection takes them when a session opens.
    uint64_t FloodLines = 0;
    // The program ends when the first session has ended.
    bool Once = false;
    // Nothing is printed per line; session events and the flood summary still are.
    bool Quiet = false;
    // Played to each session from its start, instead of the opening report, the interval reports
    // and the flood; pin commands are answered as ever.
    std::optional<TReplaySchedule> Replay;
    double ReplaySpeed = 1.0;
    TReplayEnd ReplayEnd = TReplayEnd::Stop;
};

class TSimServer : public QObject {
    Q_OBJECT
public:
    explicit TSimServer(TSimOptions Options, QObject* Parent = nullptr);

    // Starts listening and prints the address and port. Returns why it could not.
    std::optional<QString> StartListening();
    uint16_t Port() const { return FServer.serverPort(); }
    // Stops listening and ends the session in order; Finished follows once it is gone.
    void Stop();

signals:
    // The simulator has nothing more to do: stopped, or the one session of --once has ended.
    void Finished();

private:
    void OnNewConnection();
    void StartSession(QTcpSocket* Socket);
    void OnReadyRead();
    void OnBytesWritten();
    void OnDisconnected();
    void OnIntervalTimeout();
    void EndSessionInOrder();
    void SendLine(const std::string& Line);
    void WriteFlood();
    void StartReplay();
    void StopReplay();
    // Sends what is due, then sets the timer for the next line, or waits for the peer to read.
    void SendDueReplayLines();
    void PrintLine(std::string_view Mark, std::string_view Line) const;
    void PrintEvent(const QString& Text) const;

    TSimOptions FOptions;
    TBoardModel FModel;
    QTcpServer FServer;
    QPointer<QTcpSocket> FSession;
    TCommandLineSplitter FSplitter;
    QTimer FIntervalTimer;
    QElapsedTimer FClock;
    // CLOSE_SESSION came, or the simulator is stopping: nothing more is read or sent.
    bool FEnding = false;
    bool FStopping = false;
    uint64_t FFloodLeft = 0;
    uint64_t FFloodBytes = 0;
    bool FFlooding = false;
    QElapsedTimer FFloodClock;
    std::optional<TReplayCursor> FReplay;
    QElapsedTimer FReplayClock;
    // A gap slowed by --speed may be longer than a QTimer holds.
    TLongTimer FReplayTimer;
    // The peer holds too much unread: the replay goes on once it has taken some.
    bool FReplayWaitsForPeer = false;
    uint64_t FReplaySent = 0;
    uint64_t FReplayLoops = 0;
};
