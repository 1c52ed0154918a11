/*
 * Turns an inclusive rectangle and a corner ellipse size into a QRegion by filling a rounded
 * QPainterPath; the QvRegion owns that QRegion and clone deep-copies it.
 */
#include "installer/qvui/gui/qvregion.h"

#include <QtGui/QPainterPath>
#include <QtGui/QPolygon>

QvRegion::QvRegion(const QvRect& rect, int ellipseWidth, int ellipseHeight) {
    // Left 3 and right 10 give width 9; a right edge two or more below left leaves an empty
    // region.
    const double w = static_cast<double>(rect.right) + 2 - rect.left;
    const double h = static_cast<double>(rect.bottom) + 2 - rect.top;
    if (w <= 0 || h <= 0) {
        region_ = new QRegion;
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect.left, rect.top, w, h), ellipseWidth / 2.0, ellipseHeight / 2.0);
    region_ = new QRegion(path.toFillPolygon().toPolygon());
}

QvRegion::~QvRegion() {
    delete region_;
}

QvRegion* QvRegion::clone() const {
    auto* copy = new QvRegion;
    if (region_) copy->region_ = new QRegion(*region_);
    return copy;
}
