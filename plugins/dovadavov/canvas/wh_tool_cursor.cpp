/*
 * Draws tool cursors in code or loads them from resources and sets them on the target widget.
 * Drawn pictures have their hotspot at the centre; loaded pictures use fixed hotspots.
 */
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"

#include <QCursor>
#include <QPainter>

namespace {

QPainter* begin(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Both hints smooth the circle edges; the callers ignore the returned pointer.
    return &p;
}

}  // namespace

WHToolCursor::WHToolCursor(QWidget* target) : WHCursorPolicy(target), target_(target) {}

QPixmap WHToolCursor::penDot(const QColor& color, bool large) {
    const int size = large ? 24 : 4;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    begin(p);
    p.setPen(Qt::NoPen);
    // Large: a faint 24-pixel disc with a half-opaque 12-pixel core, centred. Small: a solid
    // 4-pixel dot.
    if (large) {
        QColor outer = color;
        outer.setAlpha(30);
        p.setBrush(outer);
        p.drawEllipse(0, 0, 24, 24);
        QColor inner = color;
        inner.setAlpha(127);
        p.setBrush(inner);
        p.drawEllipse(6, 6, 12, 12);
    } else {
        p.setBrush(color);
        p.drawEllipse(0, 0, 4, 4);
    }
    return pixmap;
}

QPixmap WHToolCursor::eraserRing(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    begin(p);
    p.setBrush(QColor(0, 0, 0, 0));
    p.setPen(QPen(QColor(242, 140, 31, 255), 1));
    // Inset by one pixel so the 1-pixel pen stays inside the pixmap.
    p.drawEllipse(1, 1, size - 2, size - 2);
    return pixmap;
}

void WHToolCursor::apply(const QPixmap& picture, int hotX, int hotY) {
    // Nothing happens once the target widget is gone.
    if (target_) target_->setCursor(QCursor(picture, hotX, hotY));
}

void WHToolCursor::penCursor(QColor color, bool large) {
    if (large)
        apply(penDot(color, true), 12, 12);
    else
        apply(penDot(color, false), 2, 2);
}

void WHToolCursor::textCursor() {
    apply(QPixmap(QStringLiteral(":/theme/whiteboard/text_cursor.png")), 5, 5);
}

void WHToolCursor::eraserCursor(int level) {
    switch (level) {
        case 0:
            // The hotspot is half the ring size, which centres the ring on the pointer: 8 gives 4,
            // 16 gives 8, 30 gives 15.
            apply(eraserRing(8), 4, 4);
            break;
        case 1:
            apply(eraserRing(16), 8, 8);
            break;
        case 2:
            apply(eraserRing(30), 15, 15);
            break;
        default:
            apply(QPixmap(QStringLiteral(":/theme/whiteboard/erase_cursor.png")), 2, 2);
            break;
    }
}

void WHToolCursor::moveCursor() {
    apply(QPixmap(QStringLiteral(":/theme/whiteboard/move_cursor.png")), 5, 5);
}

void WHToolCursor::setShape(int shape) {
    // The int is cast with no range check.
    if (target_) target_->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}
