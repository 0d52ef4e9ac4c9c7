// `boardctl bridge`: reads the bridge's options and boards, runs the bridge until SIGINT or
// SIGTERM, reloading its configuration file on SIGHUP (or removes the discovery configuration
// with --undiscover), and gives boardctl's exit status. Errors are one line on stderr.
#pragma once

#include "ctl/ExitStatus.h"

#include <QStringList>

// Arguments are those after the command's name. Needs a QCoreApplication.
TExitStatus RunBridge(const QStringList& Arguments);

// Gives the main thread the bridge's event loop (on Linux, TEpollDispatcher; elsewhere Qt's own
// stays). Called before the QCoreApplication is made.
void PrepareBridgeEventLoop();
