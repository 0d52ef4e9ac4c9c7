/*
 * Runs a Qt event loop on Linux epoll, with sockets, timers and wake-ups all served by one wait.
 * Each socket has a watch with up to three notifiers, and the epoll set is brought into line
 * whenever a watch changes. Timers live in two places that must agree: a table by id, and a set
 * ordered by deadline whose first entry bounds the wait. A turn sends posted events, waits if
 * allowed, serves the ready sockets and then the due timers. Handlers may change any of this while
 * they run, so entries are looked up again by number or id around each call.
 */
#include "ctl/mqtt/EpollDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

TEpollDispatcher::TEpollDispatcher(QObject* Parent)
    : QAbstractEventDispatcher(Parent), FEpoll(epoll_create1(EPOLL_CLOEXEC)),
      FWake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (FEpoll < 0 || FWake < 0)
        throw std::runtime_error("cannot make the event loop's epoll");
    // The eventfd sits in the same set as the sockets, so a write to it ends a wait. It is
    // level-triggered: a wake-up that comes before the wait is still seen.
    epoll_event Event{};
    Event.events = EPOLLIN;
    Event.data.fd = FWake;
    epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWake, &Event);
}

TEpollDispatcher::~TEpollDispatcher() {
    close(FWake);
    close(FEpoll);
}

// Call this after FWatches has changed: it derives the epoll interest from the watch, and a
// missing watch means the socket leaves the set.
void TEpollDispatcher::UpdateInterest(int Socket) {
    const auto Found = FWatches.find(Socket);
    if (Found == FWatches.end()) {
        // Already gone from the set when the socket was closed first: nothing to undo then.
        epoll_ctl(FEpoll, EPOLL_CTL_DEL, Socket, nullptr);
        return;
    }
    epoll_event Event{};
    Event.events = (Found->second.Read != nullptr ? uint32_t{EPOLLIN} : 0) |
                   (Found->second.Write != nullptr ? uint32_t{EPOLLOUT} : 0) |
                   (Found->second.Exception != nullptr ? uint32_t{EPOLLPRI} : 0);
    // Changing is tried first, so a socket registered for the first time also takes the ENOENT
    // path and is added.
    Event.data.fd = Socket;
    // A socket closed and its number given again is no longer in the set: it is added anew.
    if (epoll_ctl(FEpoll, EPOLL_CTL_MOD, Socket, &Event) != 0 && errno == ENOENT)
        epoll_ctl(FEpoll, EPOLL_CTL_ADD, Socket, &Event);
}

void TEpollDispatcher::registerSocketNotifier(QSocketNotifier* Notifier) {
    const int Socket = static_cast<int>(Notifier->socket());
    // Creates the watch on a socket's first notifier. There is one slot for each type, so a second
    // notifier of the same type replaces the first.
    TWatch& Watch = FWatches[Socket];
    switch (Notifier->type()) {
    case QSocketNotifier::Read:
        Watch.Read = Notifier;
        break;
    case QSocketNotifier::Write:
        Watch.Write = Notifier;
        break;
    case QSocketNotifier::Exception:
        Watch.Exception = Notifier;
        break;
    }
    UpdateInterest(Socket);
}

void TEpollDispatcher::unregisterSocketNotifier(QSocketNotifier* Notifier) {
    const int Socket = static_cast<int>(Notifier->socket());
    const auto Found = FWatches.find(Socket);
    if (Found == FWatches.end())
        return;
    TWatch& Watch = Found->second;
    // Just the slot that holds this very notifier is emptied, so ending a replaced notifier leaves
    // its successor in place.
    for (QSocketNotifier** Slot : {&Watch.Read, &Watch.Write, &Watch.Exception})
        if (*Slot == Notifier)
            *Slot = nullptr;
    // Watch dangles after the erase; UpdateInterest therefore takes the number and looks for
    // itself.
    if (Watch.Read == nullptr && Watch.Write == nullptr && Watch.Exception == nullptr)
        FWatches.erase(Found);
    UpdateInterest(Socket);
}

void TEpollDispatcher::Activate(int Socket, QSocketNotifier* TWatch::*Slot) {
    // Looked up again for each: the handler of one may have ended another.
    const auto Found = FWatches.find(Socket);
    if (Found == FWatches.end() || Found->second.*Slot == nullptr)
        return;
    QEvent Event(QEvent::SockAct);
    QCoreApplication::sendEvent(Found->second.*Slot, &Event);
}

void TEpollDispatcher::Schedule(int TimerId, TTimer& Timer, TClock::time_point Deadline) {
    FDeadlines.erase({Timer.Deadline, TimerId});
    Timer.Deadline = Deadline;
    FDeadlines.insert({Deadline, TimerId});
}

void TEpollDispatcher::registerTimer(int TimerId, qint64 Interval, Qt::TimerType Type,
                                     QObject* Object) {
    // The id must not be in use: an earlier deadline of the same id would stay in the set. Type
    // does not affect the timing here and is just handed back by registeredTimers.
    TTimer& Timer = FTimers[TimerId];
    Timer.Object = Object;
    Timer.Interval = Interval;
    Timer.Type = Type;
    Timer.Deadline = TClock::now() + std::chrono::milliseconds(Interval);
    FDeadlines.insert({Timer.Deadline, TimerId});
}

bool TEpollDispatcher::unregisterTimer(int TimerId) {
    const auto Found = FTimers.find(TimerId);
    if (Found == FTimers.end())
        return false;
    // The deadline is read from the table entry, so the set is cleaned before that entry goes.
    FDeadlines.erase({Found->second.Deadline, TimerId});
    FTimers.erase(Found);
    return true;
}

bool TEpollDispatcher::unregisterTimers(QObject* Object) {
    bool Any = false;
    for (auto It = FTimers.begin(); It != FTimers.end();) {
        if (It->second.Object == Object) {
            FDeadlines.erase({It->second.Deadline, It->first});
            It = FTimers.erase(It);
            Any = true;
        } else {
            ++It;
        }
    }
    return Any;
}

QList<QAbstractEventDispatcher::TimerInfo>
TEpollDispatcher::registeredTimers(QObject* Object) const {
    QList<TimerInfo> Timers;
    for (const auto& [Id, Timer] : FTimers)
        if (Timer.Object == Object)
            Timers.append(TimerInfo(Id, static_cast<int>(Timer.Interval), Timer.Type));
    return Timers;
}

int TEpollDispatcher::remainingTime(int TimerId) {
    const auto Found = FTimers.find(TimerId);
    if (Found == FTimers.end())
        return -1;
    // Rounded up, so 0.4 ms left reads as 1 and not as already due. An overdue timer gives 0,
    // which keeps it apart from the -1 for an unknown id.
    const auto Left =
        std::chrono::ceil<std::chrono::milliseconds>(Found->second.Deadline - TClock::now());
    return static_cast<int>(std::max<int64_t>(0, Left.count()));
}

void TEpollDispatcher::wakeUp() {
    const uint64_t One = 1;
    // Full only after 2^64 - 1 wake-ups unread: it is read at every turn.
    [[maybe_unused]] const ssize_t Written = write(FWake, &One, sizeof One);
}

void TEpollDispatcher::interrupt() {
    // The flag is set before the wake-up, so a turn that posted events lead here does not wait,
    // and one about to wait finds the eventfd readable.
    FInterrupted = true;
    wakeUp();
}

bool TEpollDispatcher::ActivateTimers() {
    const TClock::time_point Now = TClock::now();
    // The due ids are copied first, since handlers may start and stop timers and so change the set
    // being walked. It also means a timer with interval 0 fires once a turn rather than endlessly
    // here.
    std::vector<int> Due;
    for (auto It = FDeadlines.begin(); It != FDeadlines.end() && It->first <= Now; ++It)
        Due.push_back(It->second);
    bool Fired = false;
    for (const int Id : Due) {
        auto Found = FTimers.find(Id);
        // An earlier handler may have stopped this timer. One whose own handler is still running,
        // in a nested event loop, is passed over so that it is not entered twice.
        if (Found == FTimers.end() || Found->second.Firing)
            continue;
        TTimer& Timer = Found->second;
        // The next deadline from the one missed, unless that too has passed: no burst to catch up.
        TClock::time_point Next = Timer.Deadline + std::chrono::milliseconds(Timer.Interval);
        // With an interval of 100 and a deadline of 1000, a turn at 1030 sets 1100 and keeps the
        // rhythm; a turn at 1250 has missed 1100 too and sets 1350.
        if (Next <= Now)
            Next = Now + std::chrono::milliseconds(Timer.Interval);
        // The timer is rescheduled before its handler runs, so a handler that stops it or asks for
        // the remaining time finds table and set in agreement. The object is copied out because
        // Timer may be gone once the handler returns.
        Schedule(Id, Timer, Next);
        Timer.Firing = true;
        QObject* Object = Timer.Object;
        QTimerEvent Event(Id);
        QCoreApplication::sendEvent(Object, &Event);
        Fired = true;
        // The handler may have stopped the timer, or the object may be gone with it.
        Found = FTimers.find(Id);
        if (Found != FTimers.end())
            Found->second.Firing = false;
    }
    return Fired;
}

bool TEpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags Flags) {
    FInterrupted = false;
    emit awake();
    QCoreApplication::sendPostedEvents();
    // Evaluated after the posted events, since one of their handlers may have called interrupt().
    const bool CanWait = Flags.testFlag(QEventLoop::WaitForMoreEvents) && !FInterrupted;
    int Timeout = 0;
    if (CanWait) {
        // With no timer the wait has no limit, which is what -1 means to epoll_wait.
        Timeout = -1;
        if (!FDeadlines.empty()) {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(
                FDeadlines.begin()->first - TClock::now());
            // An overdue timer gives a negative count, which epoll_wait would take as no limit,
            // hence the lower bound of 0. Rounding up avoids waking just short of the deadline
            // with nothing due. A wait cut at the upper bound is worked out anew next turn.
            Timeout = static_cast<int>(std::clamp<int64_t>(Left.count(), 0, INT32_MAX));
        }
        emit aboutToBlock();
    }
    std::array<epoll_event, 256> Events{};
    // A failed wait, such as one ended by a signal, returns -1 and the loop below is skipped.
    // Sockets beyond the 256 that fit remain ready and come up in a later turn.
    const int Ready = epoll_wait(FEpoll, Events.data(), static_cast<int>(Events.size()), Timeout);
    bool Handled = false;
    for (int I = 0; I < Ready; ++I) {
        const int Socket = Events[static_cast<size_t>(I)].data.fd;
        const uint32_t What = Events[static_cast<size_t>(I)].events;
        if (Socket == FWake) {
            // One read resets the counter, however many wake-ups had gathered. Without it the
            // eventfd would stay readable and each later wait would end at once.
            uint64_t Count = 0;
            [[maybe_unused]] const ssize_t Read = read(FWake, &Count, sizeof Count);
            continue;
        }
        // Left ready in the set: a caller that waited with sockets excluded would spin, and none
        // of the bridge's does.
        if (Flags.testFlag(QEventLoop::ExcludeSocketNotifiers))
            continue;
        Handled = true;
        // A hang-up or an error is news for whoever reads or writes: their call says which.
        if ((What & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0)
            Activate(Socket, &TWatch::Read);
        if ((What & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0)
            Activate(Socket, &TWatch::Write);
        if ((What & EPOLLPRI) != 0)
            Activate(Socket, &TWatch::Exception);
    }
    if (!Flags.testFlag(QEventLoop::X11ExcludeTimers) && ActivateTimers())
        Handled = true;
    // True when a socket was reported or a timer fired; posted events and wake-ups do not count.
    return Handled;
}
