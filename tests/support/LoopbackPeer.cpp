/*
 * A TCP server on an ephemeral loopback port, driven by Qt signals on the test's event loop. A new
 * connection becomes the current client, and its bytes are appended to one record that runs on
 * across sessions. While reading is stopped, a one-byte socket buffer leaves the rest in the
 * kernel, and ReadAtMost fetches it from there by hand.
 */
#include "tests/support/LoopbackPeer.h"

#include <QCoreApplication>
#include <QTest>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {

#ifdef _WIN32
using TNativeSocket = SOCKET;
// Qt keeps its sockets non-blocking on Windows.
constexpr int DontWait = 0;
#else
using TNativeSocket = int;
constexpr int DontWait = MSG_DONTWAIT;
#endif

} // namespace

TLoopbackPeer::TLoopbackPeer() {
    FServer.setMaxPendingConnections(1);
    if (!FServer.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback peer cannot listen: %s", qPrintable(FServer.errorString()));
    // Port 0 let the system choose; the choice is kept because ListenAgain needs it after the
    // server has closed.
    FPort = FServer.serverPort();
    connect(&FServer, &QTcpServer::newConnection, this, &TLoopbackPeer::OnNewConnection);
}

TLoopbackPeer::~TLoopbackPeer() {
    // The clients go with the server, and a connected one signals as it goes: not to a peer that
    // is half destroyed.
    for (QTcpSocket* Client : FServer.findChildren<QTcpSocket*>())
        Client->disconnect(this);
}

void TLoopbackPeer::OnNewConnection() {
    if (FClient && FClient->state() == QAbstractSocket::ConnectedState)
        return; // one session at a time: the next waits in the backlog
    FClient = FServer.nextPendingConnection();
    if (!FClient)
        return;
    ++FSessions;
    connect(FClient, &QTcpSocket::readyRead, this, &TLoopbackPeer::OnReadyRead);
    // Takes the last bytes before moving on, then accepts a client that was left waiting, since
    // its newConnection signal has already been spent.
    connect(FClient, &QTcpSocket::disconnected, this, [this] {
        OnReadyRead();
        if (FServer.hasPendingConnections())
            OnNewConnection();
    });
    // A session that starts while reading is stopped needs the small buffer too, as StopReading
    // could only set it on the client of its time.
    if (!FReading)
        FClient->setReadBufferSize(1);
    OnReadyRead();
}

void TLoopbackPeer::OnReadyRead() {
    if (FClient && FReading && FClient->isOpen())
        FReceived += FClient->readAll();
}

bool TLoopbackPeer::WaitForClient(int Milliseconds) {
    return QTest::qWaitFor([this] { return HasClient(); }, Milliseconds);
}

bool TLoopbackPeer::HasClient() const {
    return FClient && FClient->state() == QAbstractSocket::ConnectedState;
}

// Size counts from the last ClearReceived, over all sessions, not from the moment of the call.
bool TLoopbackPeer::WaitForReceived(qsizetype Size, int Milliseconds) {
    return QTest::qWaitFor([&] { return FReceived.size() >= Size; }, Milliseconds);
}

// Returns true at once when no client has connected yet, so wait for the client first.
bool TLoopbackPeer::WaitForClientGone(int Milliseconds) {
    return QTest::qWaitFor([this] { return !HasClient(); }, Milliseconds);
}

void TLoopbackPeer::Send(const QByteArray& Bytes) {
    if (FClient) {
        FClient->write(Bytes);
        FClient->flush();
    }
}

void TLoopbackPeer::SendByteByByte(const QByteArray& Bytes) {
    if (!FClient)
        return;
    // Turns off Nagle's algorithm, which could otherwise merge the single bytes into larger
    // segments.
    FClient->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    for (const char Byte : Bytes) {
        FClient->write(&Byte, 1);
        FClient->flush();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

void TLoopbackPeer::CloseOrderly() {
    if (FClient)
        FClient->disconnectFromHost();
}

void TLoopbackPeer::Reset() {
    if (!FClient)
        return;
    const linger Linger{1, 0};
    ::setsockopt(static_cast<TNativeSocket>(FClient->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char*>(&Linger), sizeof Linger);
    FClient->abort(); // closes the descriptor, which with a zero linger sends RST
}

void TLoopbackPeer::StopReading() {
    FReading = false;
    // One byte is the smallest limit, since Qt takes 0 to mean unlimited.
    if (FClient)
        FClient->setReadBufferSize(1);
}

void TLoopbackPeer::ResumeReading() {
    FReading = true;
    if (FClient) {
        FClient->setReadBufferSize(0);
        // Bytes already buffered may bring no further readyRead, so they are collected here.
        OnReadyRead();
    }
}

// With Size 10, one byte in the socket object and four in the kernel, read gives 1, recv gives 4
// of the 9 asked for, the next recv finds nothing, and 5 is returned.
qsizetype TLoopbackPeer::ReadAtMost(qsizetype Size) {
    if (!FClient || FReading || Size <= 0)
        return 0;
    // What the socket object has buffered came first; the rest is taken from the system
    // directly, around the socket object's one-byte buffer.
    QByteArray Taken = FClient->read(Size);
    QByteArray Direct(Size - Taken.size(), Qt::Uninitialized);
    qsizetype Count = 0;
    while (Count < Direct.size()) {
        const auto Got =
            ::recv(static_cast<TNativeSocket>(FClient->socketDescriptor()), Direct.data() + Count,
                   static_cast<int>(Direct.size() - Count), DontWait);
        // Zero means the other side has closed, a negative result that nothing is waiting or the
        // call failed; each ends the loop with what was gathered.
        if (Got <= 0)
            break;
        Count += Got;
    }
    Taken += Direct.left(Count);
    FReceived += Taken;
    return Taken.size();
}

// The system picks a free port for the probe, and closing it leaves that port without a listener.
uint16_t RefusedLoopbackPort() {
    QTcpServer Probe;
    Probe.listen(QHostAddress::LocalHost, 0);
    const uint16_t Port = Probe.serverPort();
    Probe.close();
    return Port;
}
