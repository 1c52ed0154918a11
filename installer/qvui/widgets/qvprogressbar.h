#pragma once
// QvProgressBar: the trough is the background frame; the bar, a nine-patch
// child "rect" inset by the bar margins, is stretched from the left over the
// share of the inner width that value / maximum gives (mode 1), or over the
// whole inner width (any other mode). The bar follows every resize.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvGraphicsMarginsPixmapItem;

class QvProgressBar : public QvWidgetItem {
    QV_RTTI(QvProgressBar)
public:
    // 120 x 22, range 0 to 1, value 0.
    explicit QvProgressBar(QvGraphicsItem* parent = nullptr);
    ~QvProgressBar() override;

    // The bar takes the picture, and margins 1, 0, 10, 0 for its nine-patch.
    void setBarImage(const QvString& url);
    void setBarMargins(int left, int top, int right, int bottom);
    const QvRect& barMargins() const { return barMargins_; }
    void setMode(int mode);
    int mode() const { return mode_; }

    // A maximum below the minimum is taken as equal to it; the value is
    // clamped into the new range.
    void setRange(double minimum, double maximum);
    double minimum() const { return minimum_; }
    double maximum() const { return maximum_; }
    // Clamped into [minimum, maximum]; call updateBar() to show it.
    void setValue(double value);
    double value() const { return value_; }

    // The bar's width for the value; nothing while the maximum is not above
    // 1e-6 or the inner area is empty.
    void updateBar();
    QvGraphicsMarginsPixmapItem* bar() const { return bar_; }

    QvVariant itemChange(int change, const QvVariant& value) override;

private:
    double minimum_ = 0.0;
    double maximum_ = 1.0;
    double value_ = 0.0;
    QvGraphicsMarginsPixmapItem* bar_ = nullptr;
    QvRect barMargins_{2, 2, 2, 2};
    int mode_ = 1;
};
