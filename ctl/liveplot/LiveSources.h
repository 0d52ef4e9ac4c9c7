// Where boardctl plot --live takes its events from, as rows of a recording: a board, through the
// session that watch and record use (the same connect, reconnect and read), each line with the
// board state after it as record would write its row; or a recording that another boardctl
// record is writing, followed as tail -f follows a file (what it holds, then what is appended;
// read again from its start when it is replaced or cut). What is drawn of them is the live plot's.
#pragma once

#include "ctl/BoardLink.h"
#include "ctl/ExitStatus.h"
#include "recording/RecordingReader.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

enum class TSourceState {
    Connecting,   // the first connect is under way
    Connected,    // the board's session is open
    Reconnecting, // the session was lost; tried again after a pause
    Lost,         // the session was lost, and reconnecting is off
    Following,    // the file is read as it grows
    Waiting,      // the file is not there (for now)
    Stopped,      // the file holds what is not a recording; see Problem
};

// The state in a word or two, for the window's title.
QString DescribeSourceState(TSourceState State);

class TLiveSource : public QObject {
    Q_OBJECT
public:
    TSourceState State() const { return FState; }
    // Why the source stopped, in words for a person; empty while it runs.
    const std::string& Problem() const { return FProblem; }
    // The board as ADDRESS:PORT, or the file's name as given.
    virtual QString Name() const = 0;
    virtual void Start() = 0;
    // Ends a board's session in order; a file is no longer read.
    virtual void Stop() = 0;

signals:
    // The next event, placed in time as a recording's row is.
    void EventTaken(const TRecordedEvent& Event);
    // The clock has come to UtcMs with no event: the board is away, and the time away grows.
    void TimePassed(double UtcMs);
    // What was taken so far no longer holds: the file is read again from its start.
    void Restarted();
    void StateChanged();
    // Nothing can be shown: the command ends with Status, having said why.
    void Failed(TExitStatus Status);

protected:
    void SetState(TSourceState State, std::string Problem = {});

private:
    TSourceState FState = TSourceState::Connecting;
    std::string FProblem;
};

// UTC milliseconds now, from a steady clock set by the system clock once, at the start: a
// system clock set back or forth while a plot runs does not tear its picture apart.
class TSteadyWallClock {
public:
    double NowUtcMs() const;

private:
    std::chrono::system_clock::time_point FWallStart = std::chrono::system_clock::now();
    std::chrono::steady_clock::time_point FSteadyStart = std::chrono::steady_clock::now();
};

class TBoardSource : public TLiveSource {
    Q_OBJECT
public:
    TBoardSource(TBoardAddress Address, TReconnect Reconnect);

    QString Name() const override;
    void Start() override;
    void Stop() override;

private:
    void OnConnected();
    void OnConnectFailed(uint16_t ErrCode, const std::string& Reason);
    void OnDisconnected(uint16_t ErrCode);
    void OnLine(const TLineEvent& Event);
    void TakeSessionEvent(TRecordingEvent Kind, std::string_view Line);
    void TakeEvent(TRecordingEvent Kind, std::string_view Line);

    TBoardLink FLink;
    TReconnect FReconnect;
    TSteadyWallClock FClock;
    // While the board is away, the time away grows on screen once a second.
    QTimer FAwayTimer;
    bool FEverConnected = false;
    TRecordedEvent FEvent;
};

// What tells one file from another of the same name: a file replaced is another file.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Number = 0;
    bool operator==(const TFileIdentity&) const = default;
};
// None when the file is not there or cannot be looked at.
std::optional<TFileIdentity> IdentifyFile(const std::filesystem::path& File);

class TFileSource : public TLiveSource {
    Q_OBJECT
public:
    // The file is looked at every Poll; at most Batch rows are read at a time, so that a long
    // file read from its start leaves the window live.
    explicit TFileSource(std::filesystem::path File,
                         std::chrono::milliseconds Poll = std::chrono::milliseconds{200},
                         int Batch = 20000);
    ~TFileSource() override;

    QString Name() const override;
    // Opens the file; the caller checks Problem() for a file that is no recording.
    void Start() override;
    void Stop() override;

private:
    bool Open();
    void Look();
    void ReadOn();

    std::filesystem::path FFile;
    std::chrono::milliseconds FPoll;
    int FBatch;
    QTimer FPollTimer;
    // Reads on at once while the file holds more than one batch.
    QTimer FMoreTimer;
    std::unique_ptr<TRecordingStream> FStream;
    std::optional<TFileIdentity> FIdentity;
    // The file's first bytes as read so far (up to HeadBytes): a file emptied and written again
    // in place, past where it was read, no longer starts with them.
    std::string FHead;
    TRecordedEvent FEvent;
};
