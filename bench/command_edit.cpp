// A command of a megabyte in the focused command edit: for a plain line edit and for the command
// edit, each idle with the focus for SECONDS, this prints the paints, the processor time used (as a
// share of one core) and the longest stall of the event loop; and what one paint of the whole edit
// costs, which every keystroke pays; then what a paste of 40 MB that the command edit refuses costs
// in time and at the peak of resident memory, beside what reading the clipboard's text alone
// takes. It asserts nothing about speed.
//   bench_command_edit [SECONDS]    default 3
#include "bench/BenchArguments.h"
#include "bench/ProcessStatus.h"
#include "platform/widgets/CommandEdit.h"
#include "platform/widgets/ErrorBox.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>

#include <malloc.h>

namespace {

constexpr qsizetype CommandLength = 1 << 20;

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

double ProcessSeconds() {
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

// Shows the edit that MakeEdit makes in a window of its own, focused and with the long command,
// idles for Seconds, and prints one line of figures under Name.
template <typename TMakeEdit>
bool MeasureIdle(const char* Name, TMakeEdit MakeEdit, uint64_t Seconds) {
    QWidget Window;
    QLineEdit* Edit = MakeEdit(&Window);
    QFont Tahoma(QStringLiteral("Tahoma"));
    Tahoma.setPixelSize(11);
    Window.setFont(Tahoma);
    Window.resize(578, 549);
    Edit->setGeometry(289, 161, 214, 19);
    Edit->setMaxLength(std::numeric_limits<int>::max());
    Edit->setText(QString(CommandLength, u'x'));
    Window.show();
    Window.activateWindow();
    if (!QTest::qWaitForWindowActive(&Window)) {
        std::fprintf(stderr, "%s: the window did not become active\n", Name);
        return false;
    }
    Edit->setFocus();
    QTest::qWait(100);

    QElapsedTimer Repaint;
    Repaint.start();
    Edit->repaint();
    const double RepaintMilliseconds = static_cast<double>(Repaint.nsecsElapsed()) / 1e6;

    TPaintCounter Counter;
    Edit->installEventFilter(&Counter);
    QElapsedTimer SinceProbe;
    qint64 LongestStall = 0;
    QTimer Probe;
    Probe.setInterval(1);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        LongestStall = std::max(LongestStall, SinceProbe.elapsed());
        SinceProbe.restart();
    });
    const double CpuBefore = ProcessSeconds();
    SinceProbe.start();
    Probe.start();
    QTest::qWait(static_cast<int>(Seconds * 1000));
    Probe.stop();
    const double CpuShare = (ProcessSeconds() - CpuBefore) / static_cast<double>(Seconds);
    Edit->removeEventFilter(&Counter);

    std::printf("command edit, %s, 1 MB, idle %llu s with the focus: %d paints, %.0f %% of a core, "
                "longest stall %lld ms; one paint %.0f ms\n",
                Name, static_cast<unsigned long long>(Seconds), Counter.Paints, CpuShare * 100,
                static_cast<long long>(LongestStall), RepaintMilliseconds);
    return true;
}

double MillisecondsOf(const std::function<void()>& Work) {
    QElapsedTimer Clock;
    Clock.start();
    Work();
    return static_cast<double>(Clock.nsecsElapsed()) / 1e6;
}

// For command lengths around the limit: the longest of three keystrokes at the end of the text
// (typed and painted), of three paints, and of three sends as the window does one (the text taken
// as bytes, then all of it selected and painted).
void MeasureLengths() {
    QWidget Window;
    auto* Edit = new TCommandEdit(QString(), &Window);
    QFont Tahoma(QStringLiteral("Tahoma"));
    Tahoma.setPixelSize(11);
    Window.setFont(Tahoma);
    Window.resize(578, 549);
    Edit->setGeometry(289, 161, 214, 19);
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window))
        std::fputs("the window was not exposed\n", stderr);
    Edit->setFocus();
    // Words of a command rather than one repeated letter: shaping them costs more.
    const QString Words = QStringLiteral("S D 13 1 $41 Quick brown FOX jumps ");
    const auto Command = [&](qsizetype Length) {
        return Words.repeated(Length / Words.size() + 1).left(Length);
    };
    for (const qsizetype Length :
         {qsizetype{4096}, qsizetype{16384}, TCommandEdit::MaxCommandLength, qsizetype{65536},
          qsizetype{262144}, qsizetype{1} << 20}) {
        Edit->setMaxLength(static_cast<int>(Length));
        Edit->setText(Command(Length - 1));
        Edit->repaint();
        double Key = 0;
        double Paint = 0;
        double Send = 0;
        for (int Try = 0; Try < 3; ++Try) {
            Edit->setText(Command(Length - 1));
            Edit->end(false);
            Key = std::max(Key, MillisecondsOf([&] {
                               QTest::keyClick(Edit, Qt::Key_Y);
                               Edit->repaint();
                           }));
            // A paint of the whole text, as when the window is uncovered.
            Paint = std::max(Paint, MillisecondsOf([&] {
                                 Edit->update();
                                 Edit->repaint();
                             }));
            Send = std::max(Send, MillisecondsOf([&] {
                                const QByteArray Bytes = Edit->text().toLatin1();
                                Edit->selectAll();
                                Edit->repaint();
                                if (Bytes.isEmpty())
                                    std::fputs("nothing to send\n", stderr);
                            }));
        }
        std::printf("command edit, %lld characters: key %.1f ms, paint %.1f ms, send %.1f ms\n",
                    static_cast<long long>(Length), Key, Paint, Send);
    }
}

// The cost of Work as its time and its peak of resident memory above what was resident before.
void PrintCost(const char* What, const std::function<void()>& Work) {
    // What an earlier measure freed goes back to the system first, so it is not counted here.
    malloc_trim(0);
    const double Before = StatusBytes("VmRSS");
    const bool PeakReset = ResetPeakResident();
    const double Milliseconds = MillisecondsOf(Work);
    const double Peak = StatusBytes("VmHWM") - Before;
    if (PeakReset)
        std::printf("%s: %.0f ms, peak %.1f MB above the %.1f MB before\n", What, Milliseconds,
                    Peak / 1e6, Before / 1e6);
    else
        std::printf("%s: %.0f ms (no peak: the system cannot reset it)\n", What, Milliseconds);
}

// A paste of 40,000,000 characters, which the command edit refuses whole, as Ctrl+V, as the context
// menu's Paste and as a drop; and what the clipboard's text costs to read alone (held in this
// process, it is shared, not copied).
void MeasurePaste() {
    constexpr qsizetype PasteLength = 40'000'000;
    QWidget Window;
    auto* Edit = new TCommandEdit(QStringLiteral("S D 13 "), &Window);
    Window.resize(578, 549);
    Edit->setGeometry(289, 161, 214, 19);
    Window.show();
    if (!QTest::qWaitForWindowExposed(&Window))
        std::fputs("the window was not exposed\n", stderr);
    Edit->setFocus();
    Edit->end(false);
    QClipboard* Clipboard = QGuiApplication::clipboard();
    PrintCost("the clipboard set to 40,000,000 characters",
              [&] { Clipboard->setText(QString(PasteLength, u'p')); });
    PrintCost("its text read", [&] {
        if (Clipboard->text().size() != PasteLength)
            std::fputs("the clipboard lost its text\n", stderr);
    });
    PrintCost("the paste refused (Ctrl+V)", [&] { QTest::keySequence(Edit, QKeySequence::Paste); });
    PrintCost("the paste refused (the slot the context menu calls)",
              [&] { QMetaObject::invokeMethod(Edit, "paste"); });
    if (Edit->text() != QStringLiteral("S D 13 "))
        std::fputs("the command edit took the paste\n", stderr);
    QToolTip::hideText();
}

} // namespace

int main(int Argc, char** Argv) {
    const uint64_t Seconds = ReadCountArgument(Argc, Argv, 3, "bench_command_edit [SECONDS]");
    TGuardedApplication App(Argc, Argv);
    const bool Plain = MeasureIdle(
        "plain line edit", [](QWidget* Window) { return new QLineEdit(Window); }, Seconds);
    const bool Command = MeasureIdle(
        "TCommandEdit", [](QWidget* Window) { return new TCommandEdit(QString(), Window); },
        Seconds);
    MeasureLengths();
    MeasurePaste();
    return Plain && Command ? 0 : 1;
}
