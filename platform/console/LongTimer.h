// A single-shot timer for a wait of any length a program takes (record --duration up to a year,
// a replay slowed a thousandfold): Qt 6.4's QTimer keeps its interval in an int of milliseconds,
// and a longer std::chrono wait handed to it wraps around (a wait of 2^32 ms + 704 ms fires after
// 704 ms, one of 30 days is refused as negative). This one arms its QTimer in steps of at most a
// day towards a deadline on the steady clock, and fires once the deadline has passed.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class TLongTimer : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds LongestStep{std::chrono::hours{24}};

    // Step: the longest single wait of the QTimer beneath (a test sets a short one).
    explicit TLongTimer(QObject* Parent = nullptr, std::chrono::milliseconds Step = LongestStep);

    void SetTimerType(Qt::TimerType Type) { FTimer.setTimerType(Type); }
    // Fires Timeout once Wait has passed from now, from the event loop, at once for none; a wait
    // already running is replaced. A wait past what the steady clock holds (some 292 years) never
    // ends.
    void Start(std::chrono::milliseconds Wait);
    void Stop() { FTimer.stop(); }
    bool IsActive() const { return FTimer.isActive(); }

signals:
    void Timeout();

private:
    void ArmStep();
    void OnStep();

    QTimer FTimer;
    std::chrono::milliseconds FStep;
    std::chrono::steady_clock::time_point FDeadline;
};
