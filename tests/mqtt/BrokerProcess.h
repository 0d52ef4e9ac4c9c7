// A real mosquitto broker for a test, on a free loopback port with a configuration file the test
// writes (a listener on 127.0.0.1 alone, anonymous clients, no persistence), which it can stop,
// start again on the same port, and freeze; and mosquitto_sub and mosquitto_pub as the test's
// subscriber and publisher. All of them wait on the test's own event loop.
#pragma once

#include "tests/sim/SimProcess.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

class TBrokerProcess {
public:
    // Extra lines of configuration for the listener (TLS, a password file); ClientArguments what
    // mosquitto_sub and mosquitto_pub then need to connect. In both, %DIR% stands for the folder
    // of FilePath.
    explicit TBrokerProcess(QString ExtraConfig = {}, QStringList ClientArguments = {});
    ~TBrokerProcess();
    TBrokerProcess(const TBrokerProcess&) = delete;
    TBrokerProcess& operator=(const TBrokerProcess&) = delete;

    // Starts it and waits until it takes connections.
    bool Start();
    // Ends it with SIGTERM and waits for the end.
    void Stop();
    // Ends it with SIGKILL, as a crash or a lost machine would, and waits for the end.
    void Kill();
    void Freeze();
    void Thaw();
    uint16_t Port() const { return FPort; }
    qint64 ProcessId() const { return FProcess.processId(); }
    QString PortText() const { return QString::number(FPort); }
    const QStringList& ClientArguments() const { return FClientArguments; }
    // A path in a folder of the test's own that the broker can read after it has dropped its
    // privileges: the place for its certificates and password file.
    QString FilePath(const QString& Name) const { return FDir.filePath(Name); }

private:
    QTemporaryDir FDir;
    QString FExtraConfig;
    QStringList FClientArguments;
    uint16_t FPort = 0;
    QProcess FProcess;
};

struct TMqttMessage {
    bool Retained = false;
    QString Topic;
    QByteArray Payload;
};

// mosquitto_sub on a topic filter, every message collected as it comes.
class TSubscriber {
public:
    TSubscriber(uint16_t BrokerPort, const QString& Filter, QStringList ClientArguments = {});
    ~TSubscriber();
    TSubscriber(const TSubscriber&) = delete;
    TSubscriber& operator=(const TSubscriber&) = delete;

    // Starts it and waits until its subscription holds: a probe published on Probe comes back.
    bool Start(const QString& Probe);
    const std::vector<TMqttMessage>& Messages() const { return FMessages; }
    // Waits for a message on Topic with Payload, among those from index From on.
    bool WaitFor(const QString& Topic, const QByteArray& Payload, size_t From = 0,
                 int Milliseconds = 15000);
    // The index of the first such message from From on, or -1.
    long Find(const QString& Topic, const QByteArray& Payload, size_t From = 0) const;
    // The newest payload on Topic, or a null array.
    QByteArray Last(const QString& Topic) const;
    size_t CountOn(const QString& Topic) const;

private:
    void Collect();

    uint16_t FBrokerPort;
    QString FFilter;
    QStringList FClientArguments;
    QProcess FProcess;
    QByteArray FRest;
    std::vector<TMqttMessage> FMessages;
};

enum class TKeptByBroker { No, Yes };

// mosquitto_pub of one message at QoS 1, retained when Kept says so; true when it was delivered
// to the broker.
bool PublishMessage(uint16_t BrokerPort, const QString& Topic, const QByteArray& Payload,
                    const QStringList& ClientArguments = {},
                    TKeptByBroker Kept = TKeptByBroker::No);
