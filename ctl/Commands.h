// boardctl's commands on QtCore: each reads its arguments (those after the command's name), runs
// the application's event loop as long as it needs, and returns its exit status. plot, which
// draws with QtGui, is PlotCommand.h's.
#pragma once

#include "ctl/ExitStatus.h"

#include <QStringList>

TExitStatus RunWatch(const QStringList& Arguments);
TExitStatus RunRecord(const QStringList& Arguments);
TExitStatus RunSend(const QStringList& Arguments);
TExitStatus RunPin(const QStringList& Arguments);
