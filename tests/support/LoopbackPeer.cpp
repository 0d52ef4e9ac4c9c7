#include "tests/support/LoopbackPeer.h"

#include <QTest>

#include <sys/socket.h>

TLoopbackPeer::TLoopbackPeer() {
    FServer.setMaxPendingConnections(1);
    if (!FServer.listen(QHostAddress::LocalHost, 0))
        qFatal("loopback peer cannot listen: %s", qPrintable(FServer.errorString()));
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
    connect(FClient, &QTcpSocket::disconnected, this, [this] {
        OnReadyRead();
        if (FServer.hasPendingConnections())
            OnNewConnection();
    });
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

bool TLoopbackPeer::WaitForReceived(qsizetype Size, int Milliseconds) {
    return QTest::qWaitFor([&] { return FReceived.size() >= Size; }, Milliseconds);
}

bool TLoopbackPeer::WaitForClientGone(int Milliseconds) {
    return QTest::qWaitFor([this] { return !HasClient(); }, Milliseconds);
}

void TLoopbackPeer::Send(const QByteArray& Bytes) {
    if (FClient) {
        FClient->write(Bytes);
        FClient->flush();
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
    ::setsockopt(static_cast<int>(FClient->socketDescriptor()), SOL_SOCKET, SO_LINGER, &Linger,
                 sizeof Linger);
    FClient->abort(); // closes the descriptor, which with a zero linger sends RST
}

void TLoopbackPeer::StopReading() {
    FReading = false;
    if (FClient)
        FClient->setReadBufferSize(1);
}

void TLoopbackPeer::ResumeReading() {
    FReading = true;
    if (FClient) {
        FClient->setReadBufferSize(0);
        OnReadyRead();
    }
}

uint16_t RefusedLoopbackPort() {
    QTcpServer Probe;
    Probe.listen(QHostAddress::LocalHost, 0);
    const uint16_t Port = Probe.serverPort();
    Probe.close();
    return Port;
}
