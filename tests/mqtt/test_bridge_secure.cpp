// The real `boardctl bridge` to a mosquitto broker that wants TLS, and to one that wants a user
// name and a password: the password taken from the environment or a file, a wrong one refused by
// the broker and nothing published for its board.
#include "tests/mqtt/BrokerProcess.h"
#include "tests/sim/SimProcess.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

namespace {

// Runs a command line tool to its end and tells whether it succeeded. Its output is dropped, but
// its errors go to the test's own error stream, so a failed step can be diagnosed. A tool that is
// not installed, crashes or takes over 30 seconds gives false.
bool RunTool(const QString& Program, const QStringList& Arguments) {
    QProcess Tool;
    Tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Tool.setStandardOutputFile(QProcess::nullDevice());
    Tool.start(Program, Arguments);
    return Tool.waitForFinished(30000) && Tool.exitStatus() == QProcess::NormalExit &&
           Tool.exitCode() == 0;
}

// Needed because mosquitto started as root switches to its own user, who could not open files that
// only their owner may read.
void MakeReadableByAll(const QString& Path) {
    QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadOther);
}

// A certificate authority of the test's own and a server certificate for 127.0.0.1 signed by it.
bool MakeCertificates(const TBrokerProcess& Broker) {
    const auto File = [&](const char* Name) { return Broker.FilePath(Name); };
    QFile Extension(File("server.ext"));
    if (!Extension.open(QIODevice::WriteOnly))
        return false;
    // Clients check the address they connect to against this field. It is passed in at the signing
    // step because openssl does not by default copy extensions from a request into the
    // certificate.
    Extension.write("subjectAltName=IP:127.0.0.1\n");
    // Closing flushes the text to disk before openssl reads the file.
    Extension.close();
    // Shared by both keys. The -nodes option leaves them unencrypted, so neither openssl nor the
    // broker stops to ask for a passphrase.
    const QStringList Curve{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order is fixed: the authority's key and certificate, then the server's key and request,
    // then the signature that needs all of these. The && stops at the first step that fails.
    const bool Made =
        RunTool("openssl",
                QStringList{"req", "-x509"} + Curve +
                    QStringList{"-keyout", File("ca.key"), "-out", File("ca.crt"), "-days", "2",
                                "-subj", "/CN=boardterm test authority"}) &&
        RunTool("openssl", QStringList{"req"} + Curve +
                               QStringList{"-keyout", File("server.key"), "-out",
                                           File("server.csr"), "-subj", "/CN=127.0.0.1"}) &&
        RunTool("openssl", {"x509", "-req", "-in", File("server.csr"), "-CA", File("ca.crt"),
                            "-CAkey", File("ca.key"), "-CAcreateserial", "-out", File("server.crt"),
                            "-days", "2", "-extfile", File("server.ext")});
    // The authority's own key is left out, as the broker does not need it.
    for (const char* Name : {"ca.crt", "server.crt", "server.key"})
        MakeReadableByAll(File(Name));
    return Made;
}

QStringList BridgeArguments(const TBrokerProcess& Broker, const TLoopbackPeer& Peer) {
    return {"bridge",      "--broker", "127.0.0.1:" + Broker.PortText(),
            "--client-id", "t",        "b1=127.0.0.1:" + QString::fromStdString(Peer.PortText())};
}

TEST(BridgeSecure, ConnectsOverTlsTrustingTheGivenAuthority) {
    // The broker's settings and the client arguments both refer to its folder through %DIR%, the
    // same folder that FilePath names.
    TBrokerProcess Broker("cafile %DIR%/ca.crt\ncertfile %DIR%/server.crt\n"
                          "keyfile %DIR%/server.key\n",
                          {"--cafile", "%DIR%/ca.crt"});
    // Must come before Start, since the broker loads these files when it starts.
    ASSERT_TRUE(MakeCertificates(Broker));
    ASSERT_TRUE(Broker.Start());
    TSubscriber Watcher(Broker.Port(), "boardterm/#", Broker.ClientArguments());
    ASSERT_TRUE(Watcher.Start("probe/tls"));
    TLoopbackPeer Peer;
    TChildProcess Bridge;
    Bridge->setProcessEnvironment(GuardedEnvironment());
    Bridge->start(BuiltProgram("ctl/boardctl"),
                  BridgeArguments(Broker, Peer) +
                      QStringList{"--cafile", Broker.FilePath("ca.crt")});
    // The reading can be sent only once the bridge has connected to the peer as its board.
    ASSERT_TRUE(Peer.WaitForClient());
    // Input 4 with the value 44 has to come out as "44" on analog/4, which shows that readings
    // travel over the encrypted connection and not just the status.
    Peer.Send("A 4 44\r\n");
    EXPECT_TRUE(Watcher.WaitFor("boardterm/b1/status", "online"));
    EXPECT_TRUE(Watcher.WaitFor("boardterm/b1/analog/4", "44"));
}

TEST(BridgeSecure, APasswordFromTheEnvironmentOrAFileAndAWrongOneRefused) {
    TBrokerProcess Broker("allow_anonymous false\npassword_file %DIR%/passwords\n",
                          {"-u", "lab", "-P", "right"});
    // The -c option creates the file and -b takes the password from the command line instead of
    // prompting. The broker needs the file at its start, so this comes first.
    ASSERT_TRUE(
        RunTool("mosquitto_passwd", {"-b", "-c", Broker.FilePath("passwords"), "lab", "right"}));
    MakeReadableByAll(Broker.FilePath("passwords"));
    ASSERT_TRUE(Broker.Start());
    TSubscriber Watcher(Broker.Port(), "boardterm/#", Broker.ClientArguments());
    ASSERT_TRUE(Watcher.Start("probe/password"));

    TLoopbackPeer Peer;
    TChildProcess FromEnvironment;
    QProcessEnvironment Environment = GuardedEnvironment();
    // No password file is given to this run, so the variable is the one source it has.
    Environment.insert("BOARDCTL_MQTT_PASSWORD", "right");
    FromEnvironment->setProcessEnvironment(Environment);
    FromEnvironment->start(BuiltProgram("ctl/boardctl"),
                           BridgeArguments(Broker, Peer) + QStringList{"--username", "lab"});
    EXPECT_TRUE(Watcher.WaitFor("boardterm/b1/status", "online"));
    FromEnvironment->terminate();
    ASSERT_TRUE(FromEnvironment->waitForFinished(15000));

    TTestEnvironment::WriteFile(Broker.FilePath("wrong").toStdString(), "wrong\n");
    TLoopbackPeer Other;
    QProcess FromFile;
    FromFile.setProcessEnvironment(GuardedEnvironment());
    // The board has a name of its own, "other", so a message on its status topic could not be
    // confused with one from the first bridge.
    FromFile.start(BuiltProgram("ctl/boardctl"),
                   QStringList{"bridge", "--broker", "127.0.0.1:" + Broker.PortText(), "--username",
                               "lab", "--password-file", Broker.FilePath("wrong"),
                               "other=127.0.0.1:" + QString::fromStdString(Other.PortText())});
    QByteArray Errors;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Each read takes just what has arrived since the last one, so the pieces are
            // collected; otherwise a message split over two reads would be missed.
            Errors += FromFile.readAllStandardError();
            return Errors.contains("refused the connection");
        },
        15000))
        << Errors.toStdString();
    // The wait above ends on the error text, not on the end of the process, so the bridge may
    // still be running and is stopped here.
    FromFile.kill();
    FromFile.waitForFinished(5000);
    // Not even "offline" may appear: a bridge whose login was refused must leave no trace on the
    // broker.
    EXPECT_EQ(Watcher.CountOn("boardterm/other/status"), 0u);
}

} // namespace
