#pragma once
// The one record of the whiteboard's two coordinate spaces: the frame space
// in which paints store their points and the view space of the page area on
// screen. Every stored point is drawn through scalePoint and every mouse point
// stored through unscalePoint.
//
// Made on first use (thread-safe) and kept for the process; read and written
// on the UI thread only. Sizes that are not positive are ignored, so the
// record never divides by a size it was given; before both sizes of a
// direction are known, the conversions return the point unchanged.
#include <QPoint>

class WHScaleHelper {
public:
    static WHScaleHelper* instance();

    // View (page area) size a x b; ignored unless both are positive.
    void setViewSize(int width, int height);
    // Frame (paint coordinate) size c x d; ignored unless both are positive.
    void setFrameSize(int width, int height);

    int viewWidth() const { return a_; }
    int viewHeight() const { return b_; }
    int frameWidth() const { return c_; }
    int frameHeight() const { return d_; }
    // The same four values by their short names, as the paint model reads them.
    int a() const { return a_; }
    int b() const { return b_; }
    int c() const { return c_; }
    int d() const { return d_; }
    int aspectWidth() const { return aspectA_; }
    int aspectHeight() const { return aspectB_; }

    // Stored point to view point: trunc(float(a * x) / float(c) + 0.5), the
    // product in 32 bits, the quotient in single precision, 0.5 added in double.
    QPoint scalePoint(const QPoint& p) const;
    // View point to stored point, the same arithmetic with c / a and d / b.
    QPoint unscalePoint(const QPoint& p) const;

    // 4:3 when float(h) / float(w) is at least 0.75, else 16:9; nothing unless
    // both sides are at least 1.
    void setAspectFrom(int width, int height);
    // Fits the aspect into the available area and stores the result as the
    // view size; false, with the record untouched, for a non-positive side.
    bool fit(int availableWidth, int availableHeight, int& width, int& height);

    WHScaleHelper(const WHScaleHelper&) = delete;
    WHScaleHelper& operator=(const WHScaleHelper&) = delete;

private:
    WHScaleHelper() = default;

    int a_ = 0;  // view width
    int b_ = 0;  // view height
    int c_ = 0;  // frame width
    int d_ = 0;  // frame height
    int aspectA_ = 4;
    int aspectB_ = 3;
};
