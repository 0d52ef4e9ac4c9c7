// A desktop of the test's own: an X server (Xvfb, no TCP) on a display the object claims for
// itself, with a real window manager (openbox) managing it, both ended with the object. Programs
// started for it get its DISPLAY, Qt's X platform and the test run's network guard. Also the X
// tools a test drives the desktop with (xdotool, xprop, xwininfo), run to their end.
// The display is not Xvfb's own pick (-displayfd alone): that starts from :0 and, in a network
// namespace, sees neither the servers of other namespaces nor their lock files, so two test runs
// could share a number, and a client whose own server was not there reached another's. The
// object takes a number that no socket or lock file on the machine names, claims it with a lock
// file of its own, and checks that its server answers there.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

class TXDesktop {
public:
    TXDesktop();
    ~TXDesktop();
    TXDesktop(const TXDesktop&) = delete;
    TXDesktop& operator=(const TXDesktop&) = delete;

    // Starts Xvfb, then openbox, and waits until openbox manages the screen. Says why it could
    // not when it returns false.
    bool Start(QString& Failure);
    // Starts Xvfb alone, for a test of windows that no window manager places.
    bool StartServer(QString& Failure);

    QProcessEnvironment Environment() const;
    // Runs an X tool to its end and returns what it printed.
    QByteArray RunTool(const QString& Program, const QStringList& Arguments) const;
    // The visible top-level windows whose class is Class, oldest first.
    QStringList VisibleWindows(const QString& Class) const;
    // The outer rectangle of a managed window: its client area with the frame the window manager
    // drew around it (_NET_FRAME_EXTENTS). Nothing until the manager has framed it.
    std::optional<QRect> OuterRectangle(const QString& Window) const;
    // Closes a program's window as a person would: Alt+F4 to Window, which the window manager
    // turns into a close request, until another visible window of Class (the program's closing
    // box) shows; its id, or nothing. On a loaded machine a key can come before the window
    // manager has made the window active, so the key is pressed again after 10 s without a box.
    QString RequestClose(const QString& Window, const QString& Class) const;
    // Return on that box, again while it stays; whether it went.
    bool AnswerBox(const QString& Box, const QString& Class) const;

private:
    QProcess FXServer;
    QProcess FWindowManager;
    QString FDisplay;
    // The lock file that claims the display, removed with the object.
    QString FLockFile;
};
