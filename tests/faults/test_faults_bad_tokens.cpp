// A board that keeps sending bad report tokens, session after session: each session ends at the
// first bad line, the lines behind it are never read, and a hundred reconnects later the window
// holds no more sockets than it did, shows no box, and still works.
#include "tests/faults/FaultFixture.h"

#include "platform/widgets/SectionStrip.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Open descriptors of this process; on Windows its handles, sockets among them.
size_t OpenDescriptors() {
#ifdef _WIN32
    DWORD Handles = 0;
    GetProcessHandleCount(GetCurrentProcess(), &Handles);
    return Handles;
#else
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
#endif
}

TEST_F(TFaultTest, AFloodOfBadTokensOverManyReconnectsEndsEachSessionAndLeaksNothing) {
    TForm1& Window = ShowConnectedForm();
    const size_t DescriptorsInASession = OpenDescriptors();
    constexpr int Rounds = 100;
    for (int Round = 0; Round < Rounds; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        Board() = TBoardState{};
        ClearLog();
        const std::string Bad = "D 1 1 A 0 bad" + std::to_string(Round);
        QByteArray Flood;
        for (int Line = 0; Line < 200; ++Line)
            Flood += QByteArray::fromStdString(Bad + "\r\n");
        Flood += "D 7 1\r\n";
        Peer.Send(Flood);
        ASSERT_TRUE(WaitForLastLogLine("Disconnected"));
        EXPECT_EQ(LogLines(), (std::vector<std::string>{Bad, "Disconnected"}));
        EXPECT_EQ(Window.HeaderAnalog->SectionText(0),
                  QString::fromStdString("Analog Pin 0=" + Bad.substr(10)));
        EXPECT_EQ(Board().Pins[1], 1);
        EXPECT_EQ(Board().Pins[7], 0);
        EXPECT_EQ(Window.CliSocket->State(), TSocketState::wsClosed);
        EXPECT_FALSE(Window.DisconectButtonClientSocket->isEnabled());

        const std::string Again = "round " + std::to_string(Round);
        TypeCommand(QString::fromStdString(Again));
        QTest::mouseClick(Window.SendButtonForClientSocket, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Peer.HasClient() && Received().ends_with(Again + "\r\n"); }, 5000));
    }
    EXPECT_EQ(Peer.SessionCount(), Rounds + 1);
    // The test board lets go of a finished connection from its event loop, so the count may take
    // a moment to come back; a leak never does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return OpenDescriptors() == DescriptorsInASession; }, 2000))
        << OpenDescriptors() << " descriptors open, " << DescriptorsInASession << " in a session";
    EXPECT_TRUE(Boxes.Boxes().empty());
    ExpectTheWindowStillWorks();
}

} // namespace
