#pragma once
// QvRegion: a rounded-rectangle clip region. Built from an inclusive
// rectangle and the corners' ellipse width and height, it reaches two
// pixels past the right and bottom edges, as the window code expects: from
// (0, 0, 9, 9) with corner size 4 it spans 11 x 11 pixels.
#include <QtGui/QRegion>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmempool.h"

class QvRegion : public QvPoolObject {
public:
    QvRegion(const QvRect& rect, int ellipseWidth, int ellipseHeight);
    QvRegion(const QvRegion&) = delete;
    QvRegion& operator=(const QvRegion&) = delete;
    virtual ~QvRegion();

    // A new region with a copy of this one's shape.
    QvRegion* clone() const;
    // The shape for the painter's clipping; null when none could be made.
    const QRegion* region() const { return region_; }

private:
    QvRegion() = default;

    QRegion* region_ = nullptr;
};
