// A board stand-in for tests: a TCP server on 127.0.0.1 that takes one client at a time, records
// every byte it receives and can send, close in order, reset (RST) or stop reading on cue. It runs
// on the test's own event loop, so tests wait with QTest::qWaitFor.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <string>

class TLoopbackPeer : public QObject {
    Q_OBJECT
public:
    TLoopbackPeer();
    ~TLoopbackPeer() override;

    uint16_t Port() const { return FPort; }
    std::string PortText() const { return std::to_string(Port()); }

    bool WaitForClient(int Milliseconds = 5000);
    bool HasClient() const;
    int SessionCount() const { return FSessions; }
    // Everything received from every client, in order.
    const QByteArray& Received() const { return FReceived; }
    // Waits until Received() holds at least Size bytes.
    bool WaitForReceived(qsizetype Size, int Milliseconds = 5000);
    // Waits until the current client has gone (the terminal closed its side).
    bool WaitForClientGone(int Milliseconds = 5000);
    void ClearReceived() { FReceived.clear(); }

    void Send(const QByteArray& Bytes);
    // Sends each byte as a segment of its own and lets the event loop run after each, so a
    // receiver in this process reads the bytes one at a time.
    void SendByteByByte(const QByteArray& Bytes);
    void CloseOrderly();
    // SO_LINGER 0 and close: the terminal sees a reset.
    void Reset();
    // Leaves what arrives in the kernel's buffers, so a sender's queue grows.
    void StopReading();
    void ResumeReading();
    // While reading is stopped: takes at most Size bytes of what has arrived, in order, and
    // returns how many it took. A board that reads slowly.
    qsizetype ReadAtMost(qsizetype Size);
    // Stops listening: later connects are refused.
    void StopListening() { FServer.close(); }
    // Listens again on the same port, as a board back from a reset does.
    bool ListenAgain() { return FServer.listen(QHostAddress::LocalHost, FPort); }

private:
    void OnNewConnection();
    void OnReadyRead();

    QTcpServer FServer;
    uint16_t FPort = 0;
    QPointer<QTcpSocket> FClient;
    QByteArray FReceived;
    int FSessions = 0;
    bool FReading = true;
};

// A loopback port on which nothing listens, so a connect to it is refused.
uint16_t RefusedLoopbackPort();
