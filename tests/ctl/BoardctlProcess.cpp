/*
 * Drives a child boardctl through QProcess and gathers its two output streams in byte arrays. The
 * ready-read handlers fill those arrays while an event loop runs, so the waits for output and exit
 * go through QTest::qWaitFor, which keeps events moving. A test starts the process, waits for text
 * or sends signals, and waits for the exit before it asks for the exit code.
 */
#include "tests/ctl/BoardctlProcess.h"

#include "tests/sim/SimProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

TBoardctl::TBoardctl(const QStringList& Arguments, const QString& WorkingDirectory) {
    FProcess.setProgram(BuiltProgram(QStringLiteral("ctl/boardctl")));
    FProcess.setArguments(Arguments);
    FProcess.setProcessEnvironment(GuardedEnvironment());
    if (!WorkingDirectory.isEmpty())
        FProcess.setWorkingDirectory(WorkingDirectory);
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess,
                     [this] { FOutput += FProcess.readAllStandardOutput(); });
    QObject::connect(&FProcess, &QProcess::readyReadStandardError, &FProcess,
                     [this] { FError += FProcess.readAllStandardError(); });
}

// FOutput and FError are destroyed before FProcess, being declared after it. Ending the child here
// lets late output still find its arrays alive.
TBoardctl::~TBoardctl() {
    if (FProcess.state() != QProcess::NotRunning) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

bool TBoardctl::Start() {
    FProcess.start();
    return FProcess.waitForStarted(10000);
}

bool TBoardctl::WaitForExit(int Milliseconds) {
    if (!QTest::qWaitFor([&] { return FProcess.state() == QProcess::NotRunning; }, Milliseconds))
        return false;
    // Takes what the handlers have not read yet; with nothing left this appends nothing.
    FOutput += FProcess.readAllStandardOutput();
    FError += FProcess.readAllStandardError();
    return true;
}

int TBoardctl::ExitCode() const {
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

void TBoardctl::SendSignal(int Signal) {
    ::kill(static_cast<pid_t>(FProcess.processId()), Signal);
}

bool TBoardctl::WaitForOutputLines(int Count, int Milliseconds) {
    // Counts over all output since the start, so a second wait must pass the running total, not
    // the number of new lines.
    return QTest::qWaitFor([&] { return FOutput.count('\n') >= Count; }, Milliseconds);
}

bool TBoardctl::WaitForError(const QByteArray& Part, int Milliseconds) {
    return QTest::qWaitFor([&] { return FError.contains(Part); }, Milliseconds);
}

// Gives -2 when the process does not start or end in time, distinct from the -1 of ExitCode, and
// then leaves Output and Error untouched.
int RunBoardctl(const QStringList& Arguments, QByteArray* Output, QByteArray* Error) {
    TBoardctl Run(Arguments);
    if (!Run.Start() || !Run.WaitForExit())
        return -2;
    if (Output)
        *Output = Run.Output();
    if (Error)
        *Error = Run.Error();
    return Run.ExitCode();
}

std::optional<std::vector<std::vector<QString>>> ReadCsvWithPython(const QString& File) {
    // With newline='' the csv module itself sees the line breaks inside quoted fields. strict=True
    // makes malformed input raise, which ends Python with a non-zero code and so gives nullopt
    // below.
    static const QString Script =
        QStringLiteral("import csv, json, sys\n"
                       "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                       "    rows = list(csv.reader(f, strict=True))\n"
                       "json.dump(rows, sys.stdout)\n");
    QProcess Python;
    Python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Python.start(QStringLiteral("python3"), {QStringLiteral("-c"), Script, File});
    if (!Python.waitForFinished(60000) || Python.exitStatus() != QProcess::NormalExit ||
        Python.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument Document = QJsonDocument::fromJson(Python.readAllStandardOutput());
    std::vector<std::vector<QString>> Rows;
    for (const QJsonValue Row : Document.array()) {
        Rows.emplace_back();
        for (const QJsonValue Field : Row.toArray())
            Rows.back().push_back(Field.toString());
    }
    return Rows;
}
