// The two system colours a pin item is filled with: the window background, and the colour of a
// highlighted menu item. Both come from the application's palette, so they follow the desktop.
#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>

inline QColor SystemWindowColor() {
    return QApplication::palette().color(QPalette::Base);
}
inline QColor SystemMenuHighlightColor() {
    return QApplication::palette().color(QPalette::Highlight);
}
