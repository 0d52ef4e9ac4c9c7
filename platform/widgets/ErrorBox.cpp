/*
 * Turns exceptions into a critical message box and lets the program carry on. RunHandler guards a
 * single callback and notify guards the delivery of each event, and both report through the same
 * box.
 */
#include "platform/widgets/ErrorBox.h"

#include "platform/text/Latin1.h"

#include <QMessageBox>

namespace {

void ShowCriticalBox(const QString& Message) {
    const QString Name = QApplication::applicationName();
    // Blocks until the box is closed but runs an event loop meanwhile, so other handlers can run
    // before it returns. With no active window the box has no parent.
    QMessageBox::critical(QApplication::activeWindow(),
                          Name.isEmpty() ? QStringLiteral("Error") : Name, Message);
}

} // namespace

void ShowErrorBox(const std::exception& Error) {
    ShowCriticalBox(Latin1ToQString(Error.what()));
}

void RunHandler(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (const std::exception& Error) {
        ShowErrorBox(Error);
    } catch (...) {
        // Whatever is not a std::exception carries no message that could be read here.
        ShowCriticalBox(QStringLiteral("Unknown error"));
    }
}

// QApplication keeps the reference to Argc, so Argc and Argv must outlive this object.
TGuardedApplication::TGuardedApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TGuardedApplication::notify(QObject* Receiver, QEvent* Event) {
    // An exception must not unwind through Qt's dispatch: that is undefined behaviour.
    try {
        return QApplication::notify(Receiver, Event);
    } catch (const std::exception& Error) {
        ShowErrorBox(Error);
    } catch (...) {
        ShowCriticalBox(QStringLiteral("Unknown error"));
    }
    // The event whose handler threw is reported to its sender as not handled.
    return false;
}
