// The program's icon for its windows: the 256-pixel rendering of packaging/boardterm.svg, built
// into the program as a resource, so that it shows without Qt's SVG plugin.
#pragma once

#include <QIcon>

QIcon ProgramIcon();
