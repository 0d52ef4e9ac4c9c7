// Whether the screen shows what a widget paints afresh in its present state, wherever no other
// widget covers it: where partial repaints left a trail, the two differ. For Qt's offscreen
// platform, whose screen reads the window's backing store.
#pragma once

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

// The part of Widget that no sibling stacked above it covers, in its own coordinates.
inline QRegion UncoveredPart(const QWidget& Widget) {
    QRegion Uncovered(Widget.rect());
    const QWidget* Parent = Widget.parentWidget();
    if (Parent == nullptr)
        return Uncovered;
    bool Above = false;
    for (const QObject* Child : Parent->children()) {
        const auto* Sibling = qobject_cast<const QWidget*>(Child);
        if (Sibling == &Widget)
            Above = true;
        else if (Above && Sibling != nullptr && Sibling->isVisible() && !Sibling->isWindow())
            Uncovered -= Sibling->geometry().translated(-Widget.pos());
    }
    return Uncovered;
}

inline QImage ShownOnScreen(QWidget& Widget) {
    const QPoint InWindow = Widget.mapTo(Widget.window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(Widget.window()->winId(), InWindow.x(), InWindow.y(), Widget.width(),
                     Widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The fresh paint is a whole repaint onto the screen itself rather than into an image: Windows'
// font engines smooth text on a window otherwise than in an image. The repaint mends any trail,
// so a caller asks once, after the widget has stood still, rather than until it holds.
inline bool ShowsWhatItPaintsAfresh(QWidget& Widget) {
    const QImage Shown = ShownOnScreen(Widget);
    Widget.repaint();
    const QImage Fresh = ShownOnScreen(Widget);
    if (Shown.size() != Fresh.size())
        return false;
    for (const QRect& Part : UncoveredPart(Widget))
        for (int Y = Part.top(); Y <= Part.bottom(); ++Y)
            for (int X = Part.left(); X <= Part.right(); ++X)
                if (Shown.pixel(X, Y) != Fresh.pixel(X, Y))
                    return false;
    return true;
}
