// boardctl plot: a recording drawn into a PNG. The one command that needs QtGui, in a library of
// its own so the other commands stay on QtCore. It makes its own QGuiApplication, on the
// offscreen platform (Windows' own on Windows) unless QT_QPA_PLATFORM says otherwise, once its
// arguments and the recording have been read, so no display is ever needed.
#pragma once

#include "ctl/ExitStatus.h"

#include <QStringList>

TExitStatus RunPlot(const QStringList& Arguments, int& Argc, char** Argv);
