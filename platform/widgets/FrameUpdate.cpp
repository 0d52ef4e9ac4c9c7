#include "platform/widgets/FrameUpdate.h"

#include <QCoreApplication>
#include <QPointer>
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
    }

    static TFrameClock& Instance() {
        static QPointer<TFrameClock> Clock;
        if (!Clock)
            Clock = new TFrameClock(QCoreApplication::instance());
        return *Clock;
    }

    // Frames are numbered from 1, so a request made at frame 0 is always new.
    uint64_t NextFrame() const { return FFrame + 1; }

    void Add(TFrameUpdate& Update) {
        FPending.push_back({Update.FTarget, &Update});
        if (!FTimer.isActive())
            FTimer.start();
    }

private:
    // A frame may ask for the next one: that request counts for the next frame.
    void Tick() {
        ++FFrame;
        std::vector<TRequest> Due;
        Due.swap(FPending);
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
};

void TFrameUpdate::Request() {
    TFrameClock& Clock = TFrameClock::Instance();
    if (FRequestedFrame == Clock.NextFrame())
        return;
    FRequestedFrame = Clock.NextFrame();
    Clock.Add(*this);
}
