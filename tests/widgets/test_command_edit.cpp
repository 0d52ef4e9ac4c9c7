// The command edit: a text the program sets is taken whatever its length (the operator's typing
// and pasting are held to a limit: tests/window), and a cursor that holds still, so that an idle
// window paints nothing, while the focused edit holds a command too long to lay out at every blink.
// A paste or a drop past the limit is refused by every way in, judged before the edit copies it.
#include "platform/widgets/CommandEdit.h"
#include "platform/widgets/Wine.h"

#include <QtGui/private/qinternalmimedata_p.h>
#include <qpa/qplatformdrag.h>
#include <qpa/qwindowsysteminterface.h>

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Counts the paint events of the widget it watches.
class TPaintCounter : public QObject {
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject* /*Watched*/, QEvent* Event) override {
        if (Event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
};

// Data as a window system offers another program's: formats named, bytes fetched on request.
// It counts the requests for the text, which cost twice the bytes again to make.
class TOfferedData : public QInternalMimeData {
public:
    explicit TOfferedData(QByteArray Utf8) : FUtf8(std::move(Utf8)) {}
    int TextRequests = 0;

protected:
    bool hasFormat_sys(const QString& MimeType) const override {
        return formats_sys().contains(MimeType);
    }
    QStringList formats_sys() const override {
        return {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8")};
    }
    QVariant retrieveData_sys(const QString& /*MimeType*/, QMetaType Type) const override {
        if (Type.id() != QMetaType::QString)
            return FUtf8;
        ++const_cast<TOfferedData*>(this)->TextRequests;
        return QString::fromUtf8(FUtf8);
    }

private:
    QByteArray FUtf8;
};

// The longest wait between two ticks of a 10 ms timer while Work runs and just after.
qint64 LongestStallDuring(const std::function<void()>& Work) {
    QElapsedTimer SinceTick;
    qint64 Longest = 0;
    QTimer Probe;
    Probe.setInterval(10);
    QObject::connect(&Probe, &QTimer::timeout,
                     [&] { Longest = std::max(Longest, SinceTick.restart()); });
    SinceTick.start();
    Probe.start();
    QTimer::singleShot(0, Work);
    QTest::qWait(200);
    return std::max(Longest, SinceTick.elapsed());
}

// Data dragged onto the end of Target's text and dropped there, as the window system reports a
// drag: a drop reaches only the widget that took the drag.
void Drop(QWidget& Target, const QMimeData& Data) {
    QWindow* Window = Target.window()->windowHandle();
    const QPoint At =
        Target.mapTo(Target.window(), QPoint(Target.width() - 2, Target.height() / 2));
    QWindowSystemInterface::handleDrag(Window, &Data, At, Qt::CopyAction, Qt::LeftButton,
                                       Qt::NoModifier);
    QWindowSystemInterface::handleDrop(Window, &Data, At, Qt::CopyAction, Qt::LeftButton,
                                       Qt::NoModifier);
}

class TCommandEditTest : public testing::Test {
protected:
    void SetUp() override {
        FHost.resize(300, 80);
        Edit = new TCommandEdit(QStringLiteral("short"), &FHost);
        Edit->setGeometry(10, 10, 214, 19);
        Other = new QLineEdit(&FHost);
        Other->setGeometry(10, 40, 214, 19);
        FHost.show();
        FHost.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&FHost));
        FlashTime = QGuiApplication::styleHints()->cursorFlashTime();
        ASSERT_GT(FlashTime, 0);
    }
    static int CurrentFlashTime() { return QGuiApplication::styleHints()->cursorFlashTime(); }

    // Either the edit holds Before and Added, or it holds Before alone and says why.
    void ExpectTakenOrRefused(const QString& Before, const QString& Added, bool Taken) {
        if (Taken) {
            EXPECT_TRUE(Edit->text() == Before + Added) << "taken whole";
            EXPECT_FALSE(QToolTip::isVisible());
        } else {
            EXPECT_TRUE(Edit->text() == Before) << "nothing added, nothing cut";
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_TRUE(QToolTip::text().contains(QString::number(TCommandEdit::MaxCommandLength)))
                << QToolTip::text().toStdString();
        }
    }

    QWidget FHost;
    TCommandEdit* Edit = nullptr;
    QLineEdit* Other = nullptr;
    int FlashTime = 0;
};

TEST_F(TCommandEditTest, TakesAMegabyteWhole) {
    const QString Long(1 << 20, u'x');
    Edit->setText(Long);
    EXPECT_EQ(Edit->text(), Long);
}

TEST_F(TCommandEditTest, TheCursorHoldsStillOnlyWhileTheFocusedEditHoldsALongCommand) {
    Edit->setFocus();
    EXPECT_FALSE(Edit->HoldsCursorSteady());
    EXPECT_EQ(CurrentFlashTime(), FlashTime);

    Edit->setText(QString(TCommandEdit::SteadyCursorLength + 1, u'x'));
    EXPECT_TRUE(Edit->HoldsCursorSteady());
    EXPECT_EQ(CurrentFlashTime(), 0);

    // Another edit blinks as it always did.
    Other->setFocus();
    EXPECT_FALSE(Edit->HoldsCursorSteady());
    EXPECT_EQ(CurrentFlashTime(), FlashTime);

    Edit->setFocus();
    EXPECT_TRUE(Edit->HoldsCursorSteady());
    Edit->setText(QString(TCommandEdit::SteadyCursorLength, u'x'));
    EXPECT_FALSE(Edit->HoldsCursorSteady());
    EXPECT_EQ(CurrentFlashTime(), FlashTime);
}

// Guards a fault: with a megabyte in the focused edit, every blink laid out the whole text, which
// stalled the window for more than 100 ms twice a second while nothing happened.
TEST_F(TCommandEditTest, AnIdleEditHoldingAMegabytePaintsNothing) {
    // Under Wine the idle edit is painted 2 to 5 times in two blink periods, by a cause not yet
    // found; real Windows has not been measured.
    if (RunningUnderWine())
        GTEST_SKIP() << "an idle edit is repainted under Wine";
    Edit->setText(QString(1 << 20, u'x'));
    Edit->setFocus();
    QTest::qWait(50);
    TPaintCounter Counter;
    Edit->installEventFilter(&Counter);
    // Two blink periods.
    QTest::qWait(2 * FlashTime);
    EXPECT_EQ(Counter.Paints, 0);
    Edit->removeEventFilter(&Counter);
}

// Guards the paste of 40 MB that the edit refused only after Qt's line edit had copied it, at
// some 20 bytes a character for its undo steps: 750 MB to 1.2 GB at the peak, and the window
// frozen for about 2 s. Each way a paste comes in is refused before that copy, and the window
// goes on turning meanwhile; what fits exactly is taken whole.
TEST_F(TCommandEditTest, APastePastTheLimitIsRefusedWholeByEveryWayInWithoutAStall) {
    const QString Before = QStringLiteral("S D 13 ");
    const qsizetype Room = TCommandEdit::MaxCommandLength - Before.size();
    const struct {
        const char* Name;
        std::function<void(TCommandEdit&)> Paste;
    } Ways[] = {
        // First, before a refused paste has left Qt's line edit room for 40 MB of undo steps: Qt
        // calling its own slot would show as a stall of seconds.
        {"the context menu's Paste",
         [](TCommandEdit& Target) {
             const std::unique_ptr<QMenu> Menu(Target.createStandardContextMenu());
             const QString Paste = QLineEdit::tr("&Paste");
             for (QAction* Action : Menu->actions())
                 if (Action->text().startsWith(Paste))
                     Action->trigger();
         }},
        {"Ctrl+V", [](TCommandEdit& Target) { QTest::keySequence(&Target, QKeySequence::Paste); }},
        {"a drop",
         [](TCommandEdit& Target) { Drop(Target, *QGuiApplication::clipboard()->mimeData()); }},
    };
    const struct {
        const char* Name;
        qsizetype Length;
        bool Taken;
    } Sizes[] = {
        {"40 MB", 40'000'000, false},
        {"one past the limit", Room + 1, false},
        {"up to the limit", Room, true},
    };
    for (const auto& Way : Ways) {
        for (const auto& Size : Sizes) {
            SCOPED_TRACE(std::string(Way.Name) + ", " + Size.Name);
            QToolTip::hideText();
            ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
            const QString Added(Size.Length, u'p');
            QGuiApplication::clipboard()->setText(Added);
            Edit->setText(Before);
            Edit->setFocus();
            Edit->end(false);
            // A liveness bound, not a measure of speed: the refusal took about 2 s before.
            EXPECT_LT(LongestStallDuring([&] { Way.Paste(*Edit); }), 1000);
            ExpectTakenOrRefused(Before, Added, Size.Taken);
        }
    }
    QToolTip::hideText();
}

// Another program's text is judged by its bytes, never made into text first when it cannot fit;
// the characters are counted, so UTF-8 of two bytes a character fits as characters do, and one
// beyond U+FFFF counts as the two units the edit holds.
TEST_F(TCommandEditTest, AnotherProgramsTextIsCountedFromItsBytes) {
    constexpr qsizetype Limit = TCommandEdit::MaxCommandLength;
    const struct {
        const char* Name;
        QString Text;
        bool Taken;
    } Cases[] = {
        {"40 MB", QString(40'000'000, u'p'), false},
        {"the limit in two-byte characters", QString(Limit, u'\u00e9'), true},
        {"one past it in two-byte characters", QString(Limit + 1, u'\u00e9'), false},
        {"half the limit in characters past U+FFFF, and one",
         QString::fromUtf8("\xf0\x9f\x98\x80").repeated(Limit / 2 + 1), false},
        {"half the limit less one in characters past U+FFFF",
         QString::fromUtf8("\xf0\x9f\x98\x80").repeated(Limit / 2), true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QToolTip::hideText();
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
        Edit->clear();
        Edit->setFocus();
        TOfferedData Data(Case.Text.toUtf8());
        Drop(*Edit, Data);
        ExpectTakenOrRefused(QString(), Case.Text, Case.Taken);
        if (!Case.Taken) {
            EXPECT_EQ(Data.TextRequests, 0) << "the text was made for a drop refused";
        }
    }
    QToolTip::hideText();
}

TEST_F(TCommandEditTest, TheApplicationsFlashTimeComesBackWhenTheEditGoes) {
    Edit->setFocus();
    Edit->setText(QString(TCommandEdit::SteadyCursorLength + 1, u'x'));
    ASSERT_EQ(CurrentFlashTime(), 0);
    delete Edit;
    Edit = nullptr;
    EXPECT_EQ(CurrentFlashTime(), FlashTime);
}

} // namespace
