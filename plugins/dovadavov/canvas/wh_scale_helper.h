#pragma once
// The process-wide scale record of the whiteboard: the current view width a
// and height b, and the reference (frame) width c and height d in which
// paint objects store their points. Made on first use; read and written on
// the UI thread only.
#include <QPoint>

class WHScaleHelper {
public:
    static WHScaleHelper* instance();

    // A stored point in view coordinates: each coordinate
    // trunc(float(x * a) / float(c) + 0.5), likewise with b and d. With a
    // reference size of 0 the point is returned unchanged.
    QPoint scalePoint(const QPoint& p) const;

    int a = 0;
    int b = 0;
    int c = 0;
    int d = 0;
};
