#include "platform/widgets/FrameUpdate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <vector>

// The one clock of the application's frames: it collects the widgets that asked for a frame and
// serves them together.
class TFrameClock : public QObject {
public:
    explicit TFrameClock(QObject* Parent) : QObject(Parent) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(TFrameUpdate::FrameInterval);
        connect(&FTimer, &QTimer::timeout, this, &TFrameClock::Tick);
        FSinceFrame.start();
    }

    static TFrameClock& Instance() {
        static QPointer<TFrameClock> Clock;
        if (!Clock)
            Clock = new TFrameClock(QCoreApplication::instance());
        return *Clock;
    }

    // Frames are numbered from 1, so a request made at frame 0 is always new.
    uint64_t NextFrame() const { return FFrame + 1; }
    std::chrono::milliseconds Interval() const {
        return std::chrono::milliseconds(FTimer.interval());
    }

    void Add(TFrameUpdate& Update) {
        // A frame's own request (the next step of an animation) is not a change from outside.
        if (!FTicking)
            FChangedFromOutside = true;
        FPending.push_back({Update.FTarget, &Update});
        if (!FTimer.isActive())
            FTimer.start();
    }

private:
    // A frame may ask for the next one: that request counts for the next frame.
    void Tick() {
        ++FFrame;
        // Changes that come in every frame come faster than the frames show them: the next frame
        // waits longer and takes more of them at once. A frame with none, or a pause of more than
        // a frame before the change, brings the pace back.
        const std::chrono::milliseconds Since(FSinceFrame.restart());
        const bool Busy = FChangedFromOutside && FChangedLastFrame &&
                          Since <= Interval() + TFrameUpdate::FrameInterval;
        FTimer.setInterval(Busy ? TFrameUpdate::BusyFrameInterval : TFrameUpdate::FrameInterval);
        FChangedLastFrame = FChangedFromOutside;
        FChangedFromOutside = false;
        std::vector<TRequest> Due;
        Due.swap(FPending);
        // Set back however the frame ends: a widget's error leaving it reaches the error box.
        const QScopedValueRollback<bool> Ticking(FTicking, true);
        for (const TRequest& Each : Due)
            if (Each.Widget)
                Each.Update->FOnFrame();
    }

    struct TRequest {
        // The update is a member of its widget: it is gone when the widget is.
        QPointer<QWidget> Widget;
        TFrameUpdate* Update;
    };

    QTimer FTimer;
    uint64_t FFrame = 0;
    std::vector<TRequest> FPending;
    bool FTicking = false;
    bool FChangedFromOutside = false;
    bool FChangedLastFrame = false;
    QElapsedTimer FSinceFrame;
};

void TFrameUpdate::Request() {
    TFrameClock& Clock = TFrameClock::Instance();
    if (FRequestedFrame == Clock.NextFrame())
        return;
    FRequestedFrame = Clock.NextFrame();
    Clock.Add(*this);
}

std::chrono::milliseconds TFrameUpdate::CurrentInterval() {
    return TFrameClock::Instance().Interval();
}
