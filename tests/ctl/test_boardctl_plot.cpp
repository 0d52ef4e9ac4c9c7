// The real boardctl plot of a recording with a disconnection: a PNG of the size asked for, with
// the readings, the pin bands and the shading of the time away drawn, and status 5 for a picture
// that cannot be written; a picture for a named pipe or a device written into it as a stream,
// never put in its place.
#include "tests/ctl/BoardctlProcess.h"

#include "ctl/plot/RecordingPlot.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <functional>
#include <vector>

namespace {

// 60 s of a board, away from 20 s to 30 s.
QByteArray RecordingWithADisconnection() {
    // The 34 columns are 3 for time, elapsed time and event, 6 analog, 24 pin (14 D, 8 P, 2 R) and
    // the line. Each row built below must come to the same count.
    QByteArray Csv = "time,elapsed_s,event,A0,A1,A2,A3,A4,A5,D0,D1,D2,D3,D4,D5,D6,D7,D8,D9,D10,"
                     "D11,D12,D13,P0,P1,P2,P3,P4,P5,P6,P7,R0,R1,line\r\n";
    for (int Second = 0; Second <= 60; ++Second) {
        // Minutes and seconds are carried by hand: second 60 gives 3 + 60 / 60 = 4 and 60 % 60 =
        // 0, so 14:04:00.
        const QByteArray Time = QStringLiteral("2026-12-21T14:%1:%2.000Z")
                                    .arg(3 + Second / 60, 2, 10, QLatin1Char('0'))
                                    .arg(Second % 60, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        const QByteArray Elapsed = QByteArray::number(Second) + ".000";
        if (Second == 20) {
            // 31 commas after the event leave 30 empty readings and open the line field: 3 + 30 +
            // 1 = 34. The text is quoted because it holds a comma.
            Csv += Time + "," + Elapsed + ",disconnected" + QByteArray(31, ',') +
                   "\"Disconnected, error #10054\"\r\n";
            continue;
        }
        const QByteArray Event = Second == 30 ? "connected" : "line";
        Csv += Time + "," + Elapsed + "," + Event;
        // The modulus keeps readings within 0 to 1023. A1 climbs by 17 a second from 150 and wraps
        // at second 52: 884 + 150 = 1034 becomes 10.
        for (int A = 0; A < 6; ++A)
            Csv += "," + QByteArray::number((Second * 17 + A * 150) % 1024);
        // Pins flip every 5 s and neighbours are opposite: at second 7, 7 / 5 = 1, so D0 is 1 and
        // D1 is 0.
        for (int Pin = 0; Pin < 24; ++Pin)
            Csv += "," + QByteArray::number((Second / 5 + Pin) % 2);
        Csv += ",A 0 1\r\n";
    }
    return Csv;
}

TEST(BoardctlPlot, DrawsARecordingWithItsDisconnectionShaded) {
    QTemporaryDir Folder;
    const QString Csv = Folder.filePath("run.csv");
    TTestEnvironment::WriteFile(Csv.toStdString(), RecordingWithADisconnection().toStdString());
    struct TCase {
        const char* Name;
        QStringList Extra;
        QSize Size;
    };
    const std::vector<TCase> Cases = {
        {"the default size", {}, {1600, 900}},
        {"--size", {"--size", "800x600"}, {800, 600}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Named by width, 1600.png and 800.png, so a picture left by the first case cannot pass
        // for the second's.
        const QString Png = Folder.filePath(QStringLiteral("%1.png").arg(Case.Size.width()));
        QByteArray Error;
        ASSERT_EQ(
            RunBoardctl(QStringList{"plot", Csv, "--output", Png} + Case.Extra, nullptr, &Error), 0)
            << Error.toStdString();
        const QImage Image(Png);
        ASSERT_FALSE(Image.isNull());
        EXPECT_EQ(Image.size(), Case.Size);
        QSet<QRgb> Colours;
        // Every third pixel each way is enough: 534 x 300 samples at the default size. Setting the
        // alpha byte leaves only red, green and blue to tell samples apart.
        for (int Y = 0; Y < Image.height(); Y += 3)
            for (int X = 0; X < Image.width(); X += 3)
                Colours.insert(Image.pixel(X, Y) | 0xFF000000);
        EXPECT_GT(Colours.size(), 20);
        // These are exact matches, so a blended edge pixel does not count; some sampled point must
        // have the plain colour.
        EXPECT_TRUE(Colours.contains(PlotDisconnectedColour));
        EXPECT_TRUE(Colours.contains(PlotPinOnColour));
        EXPECT_TRUE(Colours.contains(PlotReadingColours[0]));
    }
    {
        SCOPED_TRACE("a picture that cannot be written");
        QByteArray Error;
        // The recording is the good one from above, so only the missing folder can be the cause of
        // the failure.
        EXPECT_EQ(
            RunBoardctl({"plot", Csv, "-o", Folder.filePath("no/such/p.png")}, nullptr, &Error), 5);
        EXPECT_TRUE(Error.startsWith("boardctl: plot: cannot write ")) << Error.toStdString();
    }
}

// A recording whose recorder was killed part way through a row was once refused whole ("the
// last row is cut short"): the rows before it are drawn, and the cut one is said.
TEST(BoardctlPlot, DrawsTheWholeRowsOfARecordingCutInItsLastRow) {
    QTemporaryDir Folder;
    const QString Csv = Folder.filePath("cut.csv");
    const QByteArray Whole = RecordingWithADisconnection();
    const QByteArray Cut = Whole.left(Whole.size() - 40);
    TTestEnvironment::WriteFile(Csv.toStdString(), Cut.toStdString());
    const QString Png = Folder.filePath("cut.png");
    QByteArray Error;
    ASSERT_EQ(RunBoardctl({"plot", Csv, "-o", Png, "--size", "400x300"}, nullptr, &Error), 0);
    EXPECT_EQ(Error.toStdString(), "boardctl: plot: " + Csv.toStdString() + ":" +
                                       std::to_string(Cut.count('\n') + 1) +
                                       ": the last row is cut short: 17 of 34 columns; it was "
                                       "left out\n");
    EXPECT_EQ(QImage(Png).size(), QSize(400, 300));
}

// plot -o onto a device or a named pipe once renamed its temporary file onto the path and ended
// with 0: run as root, -o /dev/null or -o /dev/full replaced the system's device node with a
// regular file. The devices here are nodes of the test's own.
TEST(BoardctlPlot, APictureForAPipeOrADeviceGoesIntoItAndNeverInItsPlace) {
    QTemporaryDir Folder;
    const QString Csv = Folder.filePath("run.csv");
    TTestEnvironment::WriteFile(Csv.toStdString(), RecordingWithADisconnection().toStdString());
    const auto At = [&](const char* Name) {
        return std::filesystem::path(Folder.filePath(QLatin1String(Name)).toStdString());
    };
    struct TCase {
        const char* Name;
        const char* FileName;
        std::function<bool(const std::filesystem::path&)> Make;
        int Status;
        // The end of the message on stderr, for a picture that cannot be written.
        std::string Says;
        mode_t TypeAfter;
    };
    const std::vector<TCase> Cases = {
        {"the null device", "null",
         [](const std::filesystem::path& Path) { return MakeDeviceNode(Path, TDeviceNode::Null); },
         0, "", S_IFCHR},
        {"the full device", "full",
         [](const std::filesystem::path& Path) { return MakeDeviceNode(Path, TDeviceNode::Full); },
         5, ": No space left on device\n", S_IFCHR},
        {"a folder", "folder.png",
         [](const std::filesystem::path& Path) { return std::filesystem::create_directory(Path); },
         5, ": it is a folder\n", S_IFDIR},
        {"a link to a regular file", "link.png",
         [&](const std::filesystem::path& Path) {
             TTestEnvironment::WriteFile(At("target.png"), "old");
             std::filesystem::create_symlink(At("target.png"), Path);
             return true;
         },
         0, "", S_IFLNK},
    };
    for (const TCase& Case : Cases) {
        const std::filesystem::path Path = At(Case.FileName);
        if (!Case.Make(Path)) {
            std::printf("skipped %s: it cannot be made here\n", Case.Name);
            continue;
        }
        SCOPED_TRACE(Case.Name);
        QByteArray Error;
        EXPECT_EQ(RunBoardctl({"plot", Csv, "-o", QString::fromStdString(Path.string()), "--size",
                               "400x300"},
                              nullptr, &Error),
                  Case.Status)
            << Error.toStdString();
        if (Case.Status != 0) {
            EXPECT_EQ(Error.toStdString(),
                      "boardctl: plot: cannot write " + Path.string() + Case.Says);
        }
        EXPECT_EQ(FileTypeOf(Path), Case.TypeAfter);
    }
    // The link stays, and the file it names holds the picture.
    EXPECT_EQ(QImage(QString::fromStdString(At("target.png").string())).size(), QSize(400, 300));

    SCOPED_TRACE("a named pipe, read by another program");
    const std::filesystem::path Pipe = At("pipe.png");
    ASSERT_TRUE(MakeNamedPipe(Pipe));
    QProcess Reader;
    Reader.setStandardOutputFile(Folder.filePath("read.png"));
    Reader.start(QStringLiteral("cat"), {QString::fromStdString(Pipe.string())});
    ASSERT_TRUE(Reader.waitForStarted());
    QByteArray Error;
    EXPECT_EQ(
        RunBoardctl({"plot", Csv, "-o", QString::fromStdString(Pipe.string()), "--size", "400x300"},
                    nullptr, &Error),
        0)
        << Error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reader.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(QImage(Folder.filePath("read.png")).size(), QSize(400, 300));
    EXPECT_EQ(FileTypeOf(Pipe), S_IFIFO);
}

} // namespace
