// The event loop of the bridge's thread on Linux's epoll, in place of Qt's own, which polls every
// socket it watches at every turn: with a board socket and a broker connection or two a board,
// that poll was half of the bridge's time at 200 boards. Here a turn costs what is ready, not
// what is watched. Timers are kept in deadline order; posted events are Qt's own.
#pragma once

#include <QAbstractEventDispatcher>

#include <atomic>
#include <chrono>
#include <set>
#include <unordered_map>
#include <utility>

class TEpollDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit TEpollDispatcher(QObject* Parent = nullptr);
    ~TEpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags Flags) override;
    void registerSocketNotifier(QSocketNotifier* Notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* Notifier) override;
    void registerTimer(int TimerId, qint64 Interval, Qt::TimerType Type, QObject* Object) override;
    bool unregisterTimer(int TimerId) override;
    bool unregisterTimers(QObject* Object) override;
    QList<TimerInfo> registeredTimers(QObject* Object) const override;
    int remainingTime(int TimerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    using TClock = std::chrono::steady_clock;

    struct TWatch {
        QSocketNotifier* Read = nullptr;
        QSocketNotifier* Write = nullptr;
        QSocketNotifier* Exception = nullptr;
    };
    struct TTimer {
        QObject* Object = nullptr;
        qint64 Interval = 0;
        Qt::TimerType Type = Qt::CoarseTimer;
        TClock::time_point Deadline;
        // A timer whose handler runs a loop of its own does not fire again inside it.
        bool Firing = false;
    };

    void UpdateInterest(int Socket);
    void Activate(int Socket, QSocketNotifier* TWatch::*Slot);
    bool ActivateTimers();
    void Schedule(int TimerId, TTimer& Timer, TClock::time_point Deadline);

    int FEpoll = -1;
    int FWake = -1;
    std::atomic<bool> FInterrupted{false};
    std::unordered_map<int, TWatch> FWatches;
    std::unordered_map<int, TTimer> FTimers;
    std::set<std::pair<TClock::time_point, int>> FDeadlines;
};
