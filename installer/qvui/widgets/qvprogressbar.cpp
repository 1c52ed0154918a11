/*
 * Builds the progress bar's trough frame and bar child, and keeps the bar's width in step with its
 * settings and size. The bar is placed at the inset given by the bar margins, and updateBar works
 * out its width from the bounding rect minus those margins. setBarImage, setBarMargins and setMode
 * end in updateBar, and each geometry change reruns it. setRange and setValue only store numbers.
 */
#include "installer/qvui/widgets/qvprogressbar.h"

#include <algorithm>

#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(QvProgressBar, QvWidgetItem, qvFourCC("PSBR"))

QvProgressBar::QvProgressBar(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    setObjectName(QvString(u"progressBar"));
    setRect(QvRectF(0, 0, 120, 22));
    if (QvGraphicsFrameItem* frame = backgroundItem()) {
        frame->setMargins(QvRect(3, 3, 3, 3));
        frame->setStateImage(0, QvString(u"qvgui:edit_normal.png"));
        frame->setStateImage(1, QvString(u"qvgui:edit_hover.png"));
        // State 3 takes the focus picture and state 2 the pressed one; the index, not the call
        // order, picks the slot.
        frame->setStateImage(3, QvString(u"qvgui:edit_focus.png"));
        frame->setStateImage(2, QvString(u"qvgui:edit_pressdown.png"));
        frame->setStateImage(4, QvString(u"qvgui:edit_disable.png"));
    }
    auto* bar = new QvGraphicsMarginsPixmapItem(this);
    bar->setObjectName(QvString(u"rect"));
    // The bar sits at the inset the bar margins give.
    bar->setPos(barMargins_.left, barMargins_.top);
    bar_ = bar;
    updateBar();
}

QvProgressBar::~QvProgressBar() = default;

void QvProgressBar::setBarImage(const QvString& url) {
    if (!bar_) return;
    bar_->setImage(url);
    // Each call resets the bar's nine-patch margins to these fixed values.
    bar_->setMargins(QvRect(1, 0, 10, 0));
    updateBar();
}

void QvProgressBar::setBarMargins(int left, int top, int right, int bottom) {
    barMargins_ = QvRect(left, top, right, bottom);
    if (bar_) bar_->setPos(left, top);
    updateBar();
}

void QvProgressBar::setMode(int mode) {
    mode_ = mode;
    updateBar();
}

void QvProgressBar::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    // Example: setRange(5, 2) stores 5 and 5, so the value is then clamped to 5.
    maximum_ = std::max(minimum, maximum);
    setValue(value_);
}

void QvProgressBar::setValue(double value) {
    // NaN fails both comparisons and ends at the minimum.
    value_ = value >= minimum_ ? std::min(value, maximum_) : minimum_;
}

void QvProgressBar::updateBar() {
    // The negated test also stops on a NaN maximum and keeps the division below away from zero.
    if (!bar_ || !(maximum_ > 1e-6)) return;
    const QvRect r = boundingRect().toRect();
    const int innerLeft = r.left + barMargins_.left;
    int innerRight = r.right - barMargins_.right;
    const int innerHeight = r.bottom - barMargins_.bottom - r.top - barMargins_.top;
    if (innerRight - innerLeft < 0 || innerHeight < 0) return;
    if (mode_ == 1)
        innerRight = innerLeft + static_cast<int>((innerRight - innerLeft + 1) * value_ / maximum_) - 1;
    bar_->setWidth(innerRight - innerLeft + 1);
}

QvVariant QvProgressBar::itemChange(int change, const QvVariant& value) {
    if (change == GeometryChange) updateBar();
    return QvWidgetItem::itemChange(change, value);
}
