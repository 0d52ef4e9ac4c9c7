// boardctl plot: a recording drawn into a PNG. The one command that needs QtGui, in a library of
// its own so the other commands stay on QtCore; it needs a QGuiApplication (offscreen will do).
#pragma once

#include "ctl/ExitStatus.h"

#include <QStringList>

TExitStatus RunPlot(const QStringList& Arguments);
