// A RabbitMQ node with its MQTT plugin for a test: Debian's rabbitmq-server started as a node of
// its own (its own name, cookie, data and log folders, configuration and plugins files), on free
// loopback ports for MQTT, AMQP and Erlang distribution, and with an epmd of the test's own on a
// port of its own, so that it meets no other node on the machine. Several nodes may share one
// epmd and one cookie, as the nodes of a cluster do; rabbitmqctl runs against a node as its
// operator would. Inside the loopback-only namespace every port is loopback's alone. Neither epmd
// nor a node outlives the test that started it, even one killed or crashed.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>

// epmd, the Erlang port mapper, on a free loopback port, ended with the test (killed by the kernel
// should the test end first).
class TEpmdProcess {
public:
    TEpmdProcess();
    ~TEpmdProcess();
    TEpmdProcess(const TEpmdProcess&) = delete;
    TEpmdProcess& operator=(const TEpmdProcess&) = delete;

    bool Start();
    uint16_t Port() const { return FPort; }

private:
    uint16_t FPort = 0;
    QProcess FProcess;
};

class TRabbitNode {
public:
    // Name is the node's short name (the node is Name@localhost); nodes of one cluster share
    // Epmd and Cookie.
    TRabbitNode(TEpmdProcess& Epmd, QString Name, QString Cookie);
    ~TRabbitNode();
    TRabbitNode(const TRabbitNode&) = delete;
    TRabbitNode& operator=(const TRabbitNode&) = delete;

    // Starts it, on the same ports and data as before when started again, and waits until the
    // node has booted and its MQTT listener takes connections.
    bool Start(int Milliseconds = 120000);
    // Start in two halves, so that several nodes boot side by side: Launch returns at once.
    bool Launch();
    bool WaitUntilUp(int Milliseconds = 120000);
    // Joins the cluster of Seed, a running node of the same epmd and cookie, as its operator
    // would (stop_app, reset, join_cluster, start_app): this node's own data is dropped. Waits
    // until its MQTT listener takes connections again.
    bool JoinCluster(const TRabbitNode& Seed, int Milliseconds = 120000);
    // Ends it in order (SIGTERM), its data kept for the next Start.
    void Stop();
    // Ends it at once (SIGKILL to the node and its helpers).
    void Kill();
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }

    // The node's Erlang VM, where its CPU goes; 0 before it has written its pid file.
    qint64 VmProcessId() const;
    uint16_t MqttPort() const { return FMqttPort; }
    QString MqttPortText() const { return QString::number(FMqttPort); }
    uint16_t DistributionPort() const { return FDistributionPort; }
    // "Name@localhost".
    QString NodeName() const { return FName + "@localhost"; }
    // rabbitmqctl Arguments against this node, to its end; true when it ended with 0. Its output
    // in Output when given.
    bool Ctl(const QStringList& Arguments, QByteArray* Output = nullptr,
             int Milliseconds = 60000) const;
    // How long the last start took, from Launch until the node took MQTT connections.
    qint64 LastStartMilliseconds() const { return FLastStart; }

private:
    QProcessEnvironment Environment() const;
    void Signal(int Number);

    TEpmdProcess& FEpmd;
    QString FName;
    QString FCookie;
    QTemporaryDir FDir;
    uint16_t FMqttPort = 0;
    uint16_t FAmqpPort = 0;
    uint16_t FDistributionPort = 0;
    QProcess FProcess;
    qint64 FLastStart = 0;
    QElapsedTimer FSinceLaunch;
};

// The payload a RabbitMQ node keeps retained for Topic, read through a subscription to that
// topic alone (a retained message reaches no subscription with a wildcard there); empty when it
// keeps none. A subscription that fails fails the test.
QByteArray RetainedOn(uint16_t MqttPort, const QString& Topic);
