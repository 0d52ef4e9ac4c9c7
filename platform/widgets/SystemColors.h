// The two system colours a pin item is filled with: the window colour, which is the background of
// text fields and lists (the palette's Base, not the form's face), and the colour of a highlighted
// menu item. Both are read from the application's palette at each call.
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
