// Runs the real boardctl for a test, with the test run's network guard preloaded, collecting its
// output and its errors as they come, on the test's own event loop; and reads a CSV file back
// with Python's csv module, a parser of its own, so a row split wrongly shows.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TBoardctl {
public:
    explicit TBoardctl(const QStringList& Arguments, const QString& WorkingDirectory = QString());
    ~TBoardctl();
    TBoardctl(const TBoardctl&) = delete;
    TBoardctl& operator=(const TBoardctl&) = delete;

    bool Start();
    // Waits for the end by itself; false when it still runs after Milliseconds.
    bool WaitForExit(int Milliseconds = 20000);
    // The exit status; -1 when it did not exit normally.
    int ExitCode() const;
    void SendSignal(int Signal);
    // Waits until the output holds at least Count line ends.
    bool WaitForOutputLines(int Count, int Milliseconds = 10000);
    bool WaitForError(const QByteArray& Part, int Milliseconds = 10000);

    QByteArray Output() const { return FOutput; }
    QByteArray Error() const { return FError; }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
    QByteArray FOutput;
    QByteArray FError;
};

// Runs boardctl to its end with no board involved (usage, help, files); the exit status.
int RunBoardctl(const QStringList& Arguments, QByteArray* Output = nullptr,
                QByteArray* Error = nullptr);

// The rows of a CSV file as Python's csv module (strict) reads them, every field as UTF-8; none
// when it refuses the file.
std::optional<std::vector<std::vector<QString>>> ReadCsvWithPython(const QString& File);
