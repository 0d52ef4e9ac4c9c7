/*
 * Builds the icon on each call from a compiled-in Qt resource.
 */
#include "app/ProgramIcon.h"

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/boardterm/boardterm-256.png"));
}
