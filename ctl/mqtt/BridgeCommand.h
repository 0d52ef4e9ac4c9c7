// `boardctl bridge`: reads the bridge's options and boards, runs the bridge until SIGINT or
// SIGTERM (or removes the discovery configuration with --undiscover), and gives boardctl's exit
// status. Errors are one line on stderr.
#pragma once

#include <QStringList>

// Arguments are the command's own, "bridge" first. Needs a QCoreApplication.
int RunBridgeCommand(const QStringList& Arguments);
