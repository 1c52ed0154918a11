/*
 * Implements the state pictures of QvGraphicsFrameItem and the process-wide QvFrameTicker that
 * animates them. A state setter goes through changeState, which flips the bit, lets
 * updateFrameAnimation pick the current picture and register or drop the item at the ticker,
 * repaints, then shows, hides or fades that state's picture. The ticker keeps each registered
 * item's time left in one map and counts it down by its timer's interval; when an item's time runs
 * out it calls advanceFrame, which moves the shared picture to its next frame and hands that
 * frame's delay back to setDelay. The destructor removes the item from the ticker, so no tick
 * reaches a deleted item.
 */
#include "installer/qvui/widgets/qvframeitem.h"

#include <vector>

#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(QvGraphicsFrameItem, QvGraphicsItem, qvFourCC("QGFM"))

namespace {

constexpr int kFadeInMs = 150;
constexpr int kFadeOutMs = 380;
constexpr int kFadeEasing = 3;
// The largest int, used as the marker for "no item waiting"; restart compares against it to decide
// whether the timer should run.
constexpr int kIdleInterval = 2147483647;

bool hasPicture(const QvGraphicsMarginsPixmapItem* item) {
    return item && !item->image().isNull();
}

}  // namespace

QvGraphicsFrameItem::QvGraphicsFrameItem(QvGraphicsItem* parent) : QvGraphicsItem(parent) {
    setObjectName(QvString(u"frameitem"));
}

QvGraphicsFrameItem::~QvGraphicsFrameItem() {
    QvFrameTicker::instance().remove(this);
}

QvGraphicsMarginsPixmapItem* QvGraphicsFrameItem::stateItem(int index) const {
    return index >= 0 && index < StateImageCount ? items_[index] : nullptr;
}

QvGraphicsMarginsPixmapItem* QvGraphicsFrameItem::makeStateItem(int index) {
    if (items_[index]) return items_[index];
    auto* item = new QvGraphicsMarginsPixmapItem(this);
    // The z value equals the index, so a higher-index picture (say pressed, 2) draws over a lower
    // one (hover, 1) while both are visible.
    item->setZValue(index);
    item->anchors()->setFill(this);
    item->setMargins(margins_);
    item->setDrawCenter((state_ & DrawCenter) != 0);
    // Only the normal picture starts visible; the others wait for their state to be set.
    if (index != 0) item->setVisible(false);
    items_[index] = item;
    return item;
}

void QvGraphicsFrameItem::setStateImage(int index, const QvString& url) {
    setStateImage(index, QvImage(QvUrl(url)));
}

void QvGraphicsFrameItem::setStateImage(int index, const QvImage& image) {
    // An out-of-range index is ignored, and no state item is made for it.
    if (index < 0 || index >= StateImageCount) return;
    makeStateItem(index)->setImage(image);
    // The new picture may now be the current one, so the ticker registration is checked again.
    updateFrameAnimation();
    update();
}

void QvGraphicsFrameItem::setMargins(const QvRect& margins) {
    margins_ = margins;
    for (QvGraphicsMarginsPixmapItem* item : items_)
        if (item) item->setMargins(margins);
    update();
}

void QvGraphicsFrameItem::setBackgroundColor(const QvColor& color) {
    color_ = color;
    update();
}

void QvGraphicsFrameItem::setRepaintOnChange(bool on) {
    state_ = on ? state_ | RepaintOnChange : state_ & ~RepaintOnChange;
}

void QvGraphicsFrameItem::setHoverState(bool on) {
    changeState(Hover, 1, on);
}

void QvGraphicsFrameItem::setPressedState(bool on) {
    changeState(Pressed, 2, on);
}

void QvGraphicsFrameItem::setFocusState(bool on) {
    changeState(Focus, 3, on);
}

void QvGraphicsFrameItem::setDisabledState(bool on) {
    changeState(Disabled, 4, on);
}

void QvGraphicsFrameItem::changeState(std::uint8_t bit, int index, bool on) {
    // Setting a state to the value it already has returns here, so repeated calls neither repaint
    // nor restart a fade.
    if (((state_ & bit) != 0) == on) return;
    state_ = on ? state_ | bit : state_ & ~bit;
    updateFrameAnimation();
    if (state_ & RepaintOnChange) update();
    showStateImage(index, on);
}

void QvGraphicsFrameItem::showStateImage(int index, bool on) {
    QvGraphicsMarginsPixmapItem* item = items_[index];
    // A state without a picture (no item, or an item whose image is null) shows nothing.
    if (!hasPicture(item)) return;
    // The index is tested as a bit of fadeMask_: with the default 0x2 only index 1 (hover) fades,
    // since 1 << 1 is 2.
    if (!(fadeMask_ & (1 << index))) {
        item->setVisible(on);
        return;
    }
    // The picture stays visible while fading out and ends at opacity 0 rather than hidden; any
    // running fade is stopped first, so the new one starts from fully shown or fully hidden.
    item->setVisible(true);
    item->stopAnimations();
    auto* fade = new QvPropertyAnimation;
    fade->setTargetObject(item);
    fade->setPropertyName(QvString(u"opacity"));
    fade->setStartValue(QvVariant(on ? 0.0 : 1.0));
    fade->setEndValue(QvVariant(on ? 1.0 : 0.0));
    fade->setDuration(on ? kFadeInMs : kFadeOutMs);
    fade->setEasingCurve(QvEasingCurve(kFadeEasing));
    // The animation deletes itself once it stops.
    fade->start(QvAbstractAnimation::DeleteWhenStopped);
}

QvImage QvGraphicsFrameItem::currentImage() const {
    // The order of these tests sets the priority: disabled, then pressed, focus and hover, each
    // only if its picture exists; index 0 is used as the fallback even when its image is null.
    if ((state_ & Disabled) && hasPicture(items_[4])) return items_[4]->image();
    if ((state_ & Pressed) && hasPicture(items_[2])) return items_[2]->image();
    if ((state_ & Focus) && hasPicture(items_[3])) return items_[3]->image();
    if ((state_ & Hover) && hasPicture(items_[1])) return items_[1]->image();
    return items_[0] ? items_[0]->image() : QvImage();
}

void QvGraphicsFrameItem::updateFrameAnimation() {
    QvImage image = currentImage();
    // With no picture at all, the ticker entry is left as it is.
    if (image.isNull()) return;
    QvFrameTicker& ticker = QvFrameTicker::instance();
    if (image.frameCount() < 2) {
        ticker.remove(this);
        return;
    }
    if (image.frameDelay() > 0) {
        ticker.setDelay(this, image.frameDelay());
        return;
    }
    // Frames without a delay are passed over at once.
    for (int i = 0; i < image.frameCount() && currentImage().frameDelay() <= 0; ++i) advanceFrame();
}

void QvGraphicsFrameItem::advanceFrame() {
    QvImage image = currentImage();
    if (image.frameCount() <= 1) return;
    // The picture's frames are shared by every handle of it.
    image.setActiveFrame((image.currentFrame() + 1) % image.frameCount());
    QvFrameTicker::instance().setDelay(this, image.frameDelay());
    update();
    // Each visible state item draws the shared picture, so each is repainted as well as the frame.
    for (QvGraphicsMarginsPixmapItem* item : items_)
        if (item && item->isVisible()) item->update();
}

void QvGraphicsFrameItem::paint(QvPainter* painter) {
    // A colour with alpha 0, the value at construction, skips the fill.
    if (color_.alpha() != 0) painter->fillRect(QvRectF(boundingRect().toRect()), color_);
}

QvFrameTicker& QvFrameTicker::instance() {
    // Created on the first call and kept for the rest of the process.
    static QvFrameTicker* const ticker = new QvFrameTicker;
    return *ticker;
}

QvFrameTicker::QvFrameTicker() : timer_(new QvTimer) {
    timer_->timeout().connect(this, &QvFrameTicker::tick);
}

bool QvFrameTicker::contains(const QvGraphicsFrameItem* item) const {
    // The map's keys are non-const pointers, hence the casts in these lookups.
    return entries_.contains(const_cast<QvGraphicsFrameItem*>(item));
}

int QvFrameTicker::timeLeft(const QvGraphicsFrameItem* item) const {
    return entries_.value(const_cast<QvGraphicsFrameItem*>(item), -1);
}

void QvFrameTicker::setDelay(QvGraphicsFrameItem* item, int ms) {
    if (ms <= 0) {
        remove(item);
        return;
    }
    entries_[item] = ms;
    // The timer restarts only when the new delay is shorter than the current interval, or when it
    // is stopped. With the interval at 100, setDelay(item, 40) restarts it at 40, while
    // setDelay(item, 250) leaves it running at 100.
    if (ms < interval_ || !timer_->isActive()) restart();
}

void QvFrameTicker::remove(QvGraphicsFrameItem* item) {
    // An item that is not registered changes nothing.
    if (entries_.remove(item) == 0) return;
    // Nothing left to animate: the timer rests instead of waiting out the
    // idle interval.
    if (entries_.isEmpty()) {
        timer_->stop();
        interval_ = kIdleInterval;
    }
}

void QvFrameTicker::tick() {
    // The interval the timer was started with is taken as the time that has passed since the last
    // tick or restart.
    const int elapsed = interval_;
    // The keys are copied because advanceFrame calls setDelay or remove, which change entries_
    // while the loop is running.
    std::vector<QvGraphicsFrameItem*> snapshot;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        snapshot.push_back(it.key());
    for (QvGraphicsFrameItem* item : snapshot) {
        // An item removed or deleted by an earlier one is passed over.
        auto it = entries_.find(item);
        if (it == entries_.end() || it.value() <= 0) continue;
        // With A at 100, B at 250 and an interval of 100, A reaches 0 and advances (storing its
        // next delay), B is left with 150, and restart then picks the smaller of A's new delay and
        // 150.
        const int left = it.value() - elapsed;
        it.value() = left;
        // advanceFrame stores the item's next delay.
        if (left <= 0) item->advanceFrame();
    }
    restart();
}

void QvFrameTicker::restart() {
    // restart finds the smallest positive time left; when no entry has one, the timer stops and
    // goes back to idle.
    int next = kIdleInterval;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it)
        if (it.value() > 0 && it.value() < next) next = it.value();
    if (entries_.isEmpty() || next == kIdleInterval) {
        timer_->stop();
        interval_ = kIdleInterval;
        return;
    }
    // An unchanged interval on a running timer is not restarted, so the tick already under way is
    // not pushed back.
    if (next == interval_ && timer_->isActive()) return;
    interval_ = next;
    timer_->start(next);
}
