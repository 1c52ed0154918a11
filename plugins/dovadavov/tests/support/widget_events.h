#pragma once
// Mouse, focus and paint helpers for the window's widget tests: events are
// sent straight to the widget (no cursor, no waiting), and a shown top-level
// window is made active so that focus moves deliver focus-out events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "plugins/dovadavov/window/wh_widget_base.h"

namespace dovadavov_test {

inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

inline void press(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseButtonPress, p);
}
inline void move(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseMove, p);
}
inline void release(QWidget* w, const QPoint& p) {
    sendMouse(w, QEvent::MouseButtonRelease, p);
}
inline void click(QWidget* w, const QPoint& p) {
    move(w, p);
    press(w, p);
    release(w, p);
}

// A click in the middle of the named item; false when there is no such item.
inline bool clickItem(WHWidgetBase* w, const char* name) {
    ZQToolWidget* item = w->toolButton(name);
    if (!item) return false;
    click(w, item->geometry().center());
    return true;
}

// Shows the window and makes it the active one.
inline void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    QCoreApplication::processEvents();
    if (QApplication::activeWindow() != window) QApplication::setActiveWindow(window);
}

// What the widget's paint event draws, at its own size (no window
// background, no children).
inline QImage grabPaint(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // A masked widget renders its masked part at the target offset.
    QRegion painted(widget->rect());
    if (!widget->mask().isEmpty()) painted &= widget->mask();
    widget->render(&image, painted.boundingRect().topLeft(), QRegion(), QWidget::RenderFlags());
    return image;
}

}  // namespace dovadavov_test
