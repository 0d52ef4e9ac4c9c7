#include "platform/FrameUpdate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace {

// The one clock of the application's frames: it collects the widgets that asked for a repaint
// and updates them together.
class TFrameClock : public QObject {
public:
    explicit TFrameClock(QObject* Parent) : QObject(Parent) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(TFrameUpdate::FrameInterval);
        connect(&FTimer, &QTimer::timeout, this, &TFrameClock::Tick);
    }

    static TFrameClock& Instance() {
        static QPointer<TFrameClock> Clock;
        if (!Clock)
            Clock = new TFrameClock(QCoreApplication::instance());
        return *Clock;
    }

    // Frames are numbered from 1, so a request made at frame 0 is always new.
    uint64_t NextFrame() const { return FFrame + 1; }

    void Add(QWidget* Widget) {
        FPending.emplace_back(Widget);
        if (!FTimer.isActive())
            FTimer.start();
    }

private:
    void Tick() {
        ++FFrame;
        std::vector<QPointer<QWidget>> Due;
        Due.swap(FPending);
        for (const QPointer<QWidget>& Widget : Due)
            if (Widget)
                Widget->update();
    }

    QTimer FTimer;
    uint64_t FFrame = 0;
    std::vector<QPointer<QWidget>> FPending;
};

} // namespace

void TFrameUpdate::Request() {
    TFrameClock& Clock = TFrameClock::Instance();
    if (FRequestedFrame == Clock.NextFrame())
        return;
    FRequestedFrame = Clock.NextFrame();
    Clock.Add(FTarget);
}
