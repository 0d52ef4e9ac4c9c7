// The standard error box: an exception that leaves a window or socket handler is shown in a
// critical message box with its message, and the program runs on. Qt does not let an exception
// cross its event dispatch, so every handler entry is wrapped in RunHandler, and
// TGuardedApplication catches whatever still reaches QApplication::notify.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

void ShowErrorBox(const std::exception& Error);

// Runs Handler; an exception it raises is shown in the error box instead of passing on.
void RunHandler(const std::function<void()>& Handler);

class TGuardedApplication : public QApplication {
public:
    TGuardedApplication(int& Argc, char** Argv);
    bool notify(QObject* Receiver, QEvent* Event) override;
};
