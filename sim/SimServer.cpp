#include "sim/SimServer.h"

#include <cstdio>

namespace {

// The kernel and the socket's own buffer hold this much of the flood at most; the rest is
// composed only when it has gone out, so even a flood of millions of lines keeps memory flat.
constexpr qint64 FloodHighWater = 256 * 1024;
constexpr int FloodLinesPerChunk = 512;
// A peer that stops reading gets no more interval reports, and has no more of its own lines
// read, while this much waits for it; so neither direction can make the simulator's memory grow.
constexpr qint64 BacklogLimit = 1024 * 1024;
constexpr qint64 ReadBufferSize = 64 * 1024;
// Lines due at once (a fast replay, or a peer that read slowly) go out this many per turn of the
// event loop, so that commands are still answered in between.
constexpr int ReplayLinesPerTurn = 512;
// A peer that takes nothing after the session was ended is cut off after this time.
constexpr std::chrono::milliseconds OrderlyCloseLimit{3000};
// Ports below it are privileged on Linux: binding one takes root (or CAP_NET_BIND_SERVICE).
constexpr uint16_t FirstUnprivilegedPort = 1024;

// Bytes outside printable ASCII are shown as \xNN, so that no received line can upset the
// console it is printed on.
std::string EscapeForConsole(std::string_view Line) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Text;
    Text.reserve(Line.size());
    for (const char C : Line) {
        const auto Byte = static_cast<unsigned char>(C);
        if (Byte == '\\') {
            Text += "\\\\";
        } else if (Byte >= 0x20 && Byte < 0x7F) {
            Text += C;
        } else {
            Text += "\\x";
            Text += Hex[Byte >> 4];
            Text += Hex[Byte & 0xF];
        }
    }
    return Text;
}

void PrintText(const std::string& Text) {
    std::fwrite(Text.data(), 1, Text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

TSimServer::TSimServer(TSimOptions Options, QObject* Parent)
    : QObject(Parent), FOptions(std::move(Options)) {
    // One connection is taken from the backlog and held; the others stay in the kernel's backlog.
    FServer.setMaxPendingConnections(1);
    connect(&FServer, &QTcpServer::newConnection, this, &TSimServer::OnNewConnection);
    connect(&FIntervalTimer, &QTimer::timeout, this, &TSimServer::OnIntervalTimeout);
    FReplayTimer.SetTimerType(Qt::PreciseTimer);
    connect(&FReplayTimer, &TLongTimer::Timeout, this, &TSimServer::SendDueReplayLines);
    FClock.start();
}

std::optional<QString> TSimServer::StartListening() {
    if (!FServer.listen(FOptions.ListenAddress, FOptions.Port)) {
        QString Error = QStringLiteral("cannot listen on %1 port %2: %3")
                            .arg(FOptions.ListenAddress.toString())
                            .arg(FOptions.Port)
                            .arg(FServer.errorString());
        // The board's own port 1020 is a privileged one: an ordinary user is told the way out.
        if (FServer.serverError() == QAbstractSocket::SocketAccessError &&
            FOptions.Port < FirstUnprivilegedPort)
            Error += QStringLiteral(
                         "; ports under %1 need root: use --port 5020, or any port from %1 up")
                         .arg(FirstUnprivilegedPort);
        return Error;
    }
    PrintEvent(QStringLiteral("boardsim listening on %1 port %2")
                   .arg(FOptions.ListenAddress.toString())
                   .arg(FServer.serverPort()));
    return std::nullopt;
}

void TSimServer::Stop() {
    FStopping = true;
    FServer.close();
    if (FSession)
        EndSessionInOrder();
    else
        emit Finished();
}

void TSimServer::OnNewConnection() {
    if (FSession || FStopping)
        return;
    if (QTcpSocket* Socket = FServer.nextPendingConnection())
        StartSession(Socket);
}

void TSimServer::StartSession(QTcpSocket* Socket) {
    FSession = Socket;
    FSplitter = {};
    FEnding = false;
    Socket->setReadBufferSize(ReadBufferSize);
    connect(Socket, &QTcpSocket::readyRead, this, &TSimServer::OnReadyRead);
    connect(Socket, &QTcpSocket::bytesWritten, this, &TSimServer::OnBytesWritten);
    connect(Socket, &QTcpSocket::disconnected, this, &TSimServer::OnDisconnected);
    PrintEvent(QStringLiteral("-- session opened by %1 port %2")
                   .arg(Socket->peerAddress().toString())
                   .arg(Socket->peerPort()));

    if (FOptions.Replay) {
        StartReplay();
    } else {
        FModel.MoveAnalogInputs(std::chrono::milliseconds{FClock.elapsed()});
        for (const std::string& Line : FModel.ComposeFullReport())
            SendLine(Line);
        if (FOptions.FloodLines > 0) {
            FFlooding = true;
            FFloodLeft = FOptions.FloodLines;
            FFloodBytes = 0;
            FFloodClock.start();
            PrintEvent(
                QStringLiteral("-- flood: sending %1 report lines").arg(FOptions.FloodLines));
            WriteFlood();
        } else if (FOptions.Interval.count() > 0) {
            FIntervalTimer.start(FOptions.Interval);
        }
    }
    // Bytes that came while the client waited are read now; their readyRead has been and gone.
    if (Socket->bytesAvailable() > 0)
        OnReadyRead();
    // A client that gave up while it waited has been disconnected already, with no one to see
    // it; its end is taken from the event loop, so a row of such clients does not nest calls.
    if (FSession == Socket && Socket->state() == QAbstractSocket::UnconnectedState)
        QMetaObject::invokeMethod(
            this,
            [this, Waited = QPointer<QTcpSocket>(Socket)] {
                if (Waited && FSession == Waited)
                    OnDisconnected();
            },
            Qt::QueuedConnection);
}

void TSimServer::OnReadyRead() {
    if (!FSession || FEnding)
        return;
    if (FSession->state() == QAbstractSocket::ConnectedState &&
        FSession->bytesToWrite() > BacklogLimit)
        return;
    const QByteArray Bytes = FSession->readAll();
    for (const std::string& Line :
         FSplitter.Feed(std::string_view(Bytes.constData(), Bytes.size()))) {
        PrintLine("<- ", Line);
        const THandleResult Result = FModel.HandleLine(Line);
        for (const std::string& Reply : Result.Replies)
            SendLine(Reply);
        if (Result.EndSession) {
            EndSessionInOrder();
            return;
        }
    }
}

void TSimServer::OnBytesWritten() {
    if (!FSession)
        return;
    // Lines held back while the peer was not reading its replies are taken now.
    if (FSession->bytesAvailable() > 0 && FSession->bytesToWrite() <= BacklogLimit)
        OnReadyRead();
    if (FReplayWaitsForPeer && FSession && FSession->bytesToWrite() <= BacklogLimit)
        SendDueReplayLines();
    if (!FFlooding || !FSession)
        return;
    if (FFloodLeft > 0) {
        WriteFlood();
        return;
    }
    if (FSession->bytesToWrite() > 0)
        return;
    FFlooding = false;
    PrintEvent(QStringLiteral("-- flood: %1 lines, %2 bytes sent in %3 ms")
                   .arg(FOptions.FloodLines)
                   .arg(FFloodBytes)
                   .arg(FFloodClock.elapsed()));
    if (FOptions.Interval.count() > 0 && !FEnding)
        FIntervalTimer.start(FOptions.Interval);
}

void TSimServer::WriteFlood() {
    const uint64_t Sent = FOptions.FloodLines - FFloodLeft;
    uint64_t Index = Sent;
    while (FFloodLeft > 0 && FSession && FSession->bytesToWrite() < FloodHighWater && !FEnding) {
        std::string Chunk;
        for (int I = 0; I < FloodLinesPerChunk && FFloodLeft > 0; ++I, ++Index, --FFloodLeft) {
            Chunk += ComposeAnalogReport(FloodInputsAt(Index));
            Chunk += "\r\n";
        }
        FFloodBytes += Chunk.size();
        FSession->write(Chunk.data(), static_cast<qint64>(Chunk.size()));
    }
}

void TSimServer::StartReplay() {
    const TReplaySchedule& Schedule = *FOptions.Replay;
    if (Schedule.Lines.empty()) {
        PrintEvent(QStringLiteral("-- replay: the recording holds no line to send"));
        return;
    }
    FReplay.emplace(Schedule, FOptions.ReplaySpeed, FOptions.ReplayEnd);
    FReplaySent = 0;
    FReplayLoops = 0;
    FReplayWaitsForPeer = false;
    const double Seconds = static_cast<double>(Schedule.Lines.back().At.count()) / 1e6;
    PrintEvent(
        QStringLiteral("-- replay: %1 lines over %2 s at speed %3%4")
            .arg(Schedule.Lines.size())
            .arg(Seconds, 0, 'f', 3)
            .arg(FOptions.ReplaySpeed)
            .arg(FOptions.ReplayEnd == TReplayEnd::Loop ? QStringLiteral(", looping") : QString()));
    FReplayClock.start();
    SendDueReplayLines();
}

void TSimServer::StopReplay() {
    FReplayTimer.Stop();
    FReplay.reset();
    FReplayWaitsForPeer = false;
}

void TSimServer::SendDueReplayLines() {
    FReplayWaitsForPeer = false;
    if (!FSession || FEnding || !FReplay)
        return;
    const std::chrono::microseconds Now{FReplayClock.nsecsElapsed() / 1000};
    for (int Sent = 0; const auto Due = FReplay->NextDue(); ++Sent) {
        if (*Due > Now) {
            // Rounded up: a timer that fired early would only find nothing due and start again.
            FReplayTimer.Start(std::chrono::ceil<std::chrono::milliseconds>(*Due - Now));
            return;
        }
        if (FSession->bytesToWrite() > BacklogLimit) {
            FReplayWaitsForPeer = true;
            return;
        }
        if (Sent == ReplayLinesPerTurn) {
            FReplayTimer.Start(std::chrono::milliseconds{0});
            return;
        }
        SendLine(FReplay->NextLine());
        ++FReplaySent;
        FReplay->Advance();
        if (FReplay->Loops() != FReplayLoops) {
            FReplayLoops = FReplay->Loops();
            if (!FOptions.Quiet)
                PrintEvent(
                    QStringLiteral("-- replay: starting again (loop %1)").arg(FReplayLoops + 1));
        }
    }
    PrintEvent(QStringLiteral("-- replay: finished, %1 lines sent in %2 ms")
                   .arg(FReplaySent)
                   .arg(FReplayClock.elapsed()));
    FReplay.reset();
}

void TSimServer::OnDisconnected() {
    QTcpSocket* Socket = FSession;
    if (!Socket)
        return;
    // Lines that arrived just before the peer closed are still taken.
    OnReadyRead();
    FIntervalTimer.stop();
    FFlooding = false;
    FFloodLeft = 0;
    StopReplay();
    FSession = nullptr;
    Socket->deleteLater();
    PrintEvent(QStringLiteral("-- session ended"));
    if (FOptions.Once || FStopping) {
        FServer.close();
        emit Finished();
        return;
    }
    if (FServer.hasPendingConnections())
        StartSession(FServer.nextPendingConnection());
}

void TSimServer::OnIntervalTimeout() {
    if (!FSession || FEnding || FSession->bytesToWrite() > BacklogLimit)
        return;
    FModel.MoveAnalogInputs(std::chrono::milliseconds{FClock.elapsed()});
    SendLine(FModel.ComposeAnalogReport());
}

void TSimServer::EndSessionInOrder() {
    if (!FSession || FEnding)
        return;
    FEnding = true;
    FIntervalTimer.stop();
    FFloodLeft = 0;
    StopReplay();
    PrintEvent(QStringLiteral("-- ending the session"));
    // What is queued goes out first; disconnected follows once it has.
    FSession->disconnectFromHost();
    QTimer::singleShot(OrderlyCloseLimit, this, [Socket = FSession] {
        if (Socket)
            Socket->abort();
    });
}

void TSimServer::SendLine(const std::string& Line) {
    if (!FSession || FEnding || FSession->state() != QAbstractSocket::ConnectedState)
        return;
    PrintLine("-> ", Line);
    std::string Bytes = Line;
    Bytes += "\r\n";
    FSession->write(Bytes.data(), static_cast<qint64>(Bytes.size()));
}

void TSimServer::PrintLine(std::string_view Mark, std::string_view Line) const {
    if (FOptions.Quiet)
        return;
    std::string Text(Mark);
    Text += EscapeForConsole(Line);
    PrintText(Text);
}

void TSimServer::PrintEvent(const QString& Text) const {
    PrintText(Text.toStdString());
}
