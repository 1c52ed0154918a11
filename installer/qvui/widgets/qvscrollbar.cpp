/*
 * Implements a scroll bar and the scroll area that uses it. The bar keeps a value between minimum
 * and maximum and uses it as a fraction of the track to place the thumb; when the bar sits in a
 * QvScrollArea, the same fraction scrolls that area's content. Thumb drags, wheel turns and clicks
 * beside the thumb all end in stepForward or stepBack, which clamp the value and call sync:
 * placeThumb first, then syncArea. The area creates its bars lazily in updateScrollBars and
 * listens for geometry changes of itself and its content. It moves and clips the content; while
 * its syncing_ flag is set, geometryChanged and updateScrollBars return at once.
 */
#include "installer/qvui/widgets/qvscrollbar.h"

#include <algorithm>

#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvpushbutton.h"

QV_RTTI_IMPL(QvScrollBar, QvWidgetItem, qvFourCC("SLBR"))
QV_RTTI_IMPL(QvScrollBarEventHandler, QvWidgetEventHandler, qvFourCC("SBEH"))
QV_RTTI_IMPL(QvScrollArea, QvWidgetItem, qvFourCC("SLAA"))

namespace {

// Thumb length along the bar. trackLength subtracts it, so at value 1 the thumb's far end meets
// the end of the bar.
constexpr double kThumbLength = 50;
const char16_t kTrough[] = u"qvgui:scroll_bk.png";

// Reads one anchor margin through a member-function pointer and gives 0 for items without anchors,
// so callers can treat those items as having no margin.
double marginOf(QvGraphicsItem* item, double (QvAnchors::*margin)() const) {
    return item->hasAnchors() ? (item->anchors()->*margin)() : 0.0;
}

// The trough's thickness: the width of its (upright) picture.
double troughThickness() {
    // Loads the trough picture on every call; the bar's thickness in both orientations comes from
    // this width.
    return QvImage(QvUrl(kTrough)).size().width;
}

}  // namespace

QvScrollBar::QvScrollBar(QvGraphicsItem* parent)
    : QvWidgetItem(parent), area_(qv_cast<QvScrollArea>(parent)) {
    QvGraphicsFrameItem* frame = backgroundItem();
    if (frame) {
        frame->setStateImage(0, QvString(kTrough));
        frame->setMargins(QvRect(0, 3, 0, 3));
    }
    setWidth(troughThickness());
    thumb_ = new QvPushButton(this);
    thumb_->setObjectName(QvString(u"thumb"));
    // Without AcceptsDrag the thumb would not get the drag-move events that the callback
    // registered below handles.
    thumb_->setFlag(AcceptsDrag, true);
    thumb_->setStateImage(0, QvString(u"qvgui:slider_normal.png"));
    thumb_->setStateImage(1, QvString(u"qvgui:slider_hover.png"));
    thumb_->setStateImage(3, QvString(u"qvgui:edit_focus.png"));
    thumb_->setStateImage(2, QvString(u"qvgui:slider_pressdown.png"));
    thumb_->setStateImage(4, QvString(u"qvgui:edit_disable.png"));
    if (QvGraphicsFrameItem* thumbFrame = thumb_->backgroundItem())
        thumbFrame->setMargins(QvRect(0, 6, 0, 6));
    thumb_->setBackgroundImage(QvString(u"qvgui:slider_normal.png"));
    thumb_->setFocusProxy(this);
    // The callback is static and finds the bar as the thumb's parent item.
    thumb_->eventHandler()->addEventCallback(QvDragMoveEvent::staticMetaClass(),
                                             &QvScrollBar::onThumbDrag);
    setEventHandler(new QvScrollBarEventHandler(this, frame));
    // thumb_ must already exist here, because setOrientation anchors and places it.
    setOrientation(Vertical);
    value_ = 0.0;
    // With a scroll-area parent this already scrolls the area to fraction 0.
    sync();
}

QvScrollBar::~QvScrollBar() = default;

void QvScrollBar::setOrientation(int orientation) {
    orientation_ = orientation;
    // Clears the previous orientation's centring anchor, so the thumb keeps only the one set
    // below.
    thumb_->resetAnchors();
    if (orientation_ == Vertical) {
        thumb_->setHeight(kThumbLength);
        thumb_->anchors()->setHorizontalCenter(qvAnchorLine(this, QvAnchors::HCenter));
    } else {
        // A lying bar is as thick as the trough picture is wide, like an
        // upright one, and so is its thumb.
        const double thickness = troughThickness();
        // Only the horizontal case sets the bar's own thickness here; the constructor has already
        // set the vertical width.
        setHeight(thickness);
        thumb_->setSize(kThumbLength, thickness);
        thumb_->anchors()->setVerticalCenter(qvAnchorLine(this, QvAnchors::VCenter));
    }
    placeThumb();
}

double QvScrollBar::thumbStart() const {
    return orientation_ == Vertical ? marginOf(thumb_, &QvAnchors::topMargin)
                                    : marginOf(thumb_, &QvAnchors::leftMargin);
}

double QvScrollBar::trackLength() const {
    // Example: a vertical bar 200 high with a 50-long thumb and no margins has a 150 track, so
    // value 0.4 puts the thumb's top at 60.
    if (orientation_ == Vertical)
        return height() - thumb_->height() - marginOf(thumb_, &QvAnchors::topMargin) -
               marginOf(thumb_, &QvAnchors::bottomMargin);
    return width() - thumb_->width() - marginOf(thumb_, &QvAnchors::leftMargin) -
           marginOf(thumb_, &QvAnchors::rightMargin);
}

void QvScrollBar::placeThumb() {
    // Nothing clamps the value here; it relies on the range staying 0 to 1.
    const double at = thumbStart() + trackLength() * value_;
    if (orientation_ == Vertical)
        thumb_->setY(at);
    else
        thumb_->setX(at);
}

void QvScrollBar::syncArea() {
    // Skips when there is no area or the range is near zero, so the division below never divides
    // by zero.
    if (!area_ || maximum_ - minimum_ < 1e-5) return;
    // With the default range of 0 to 1, the fraction equals the value.
    const double fraction = value_ / (maximum_ - minimum_);
    if (orientation_ == Vertical)
        area_->scrollVertical(fraction);
    else
        area_->scrollHorizontal(fraction);
}

void QvScrollBar::sync() {
    placeThumb();
    syncArea();
}

void QvScrollBar::stepForward(double amount) {
    // Already at the maximum: no change and no sync.
    if (value_ >= maximum_) return;
    // Example: value 0.95 stepped by 0.1 gives 1.05, which is above 1, so the value becomes 1.0.
    value_ = value_ + amount > maximum_ ? maximum_ : std::max(minimum_, value_ + amount);
    sync();
}

void QvScrollBar::stepBack(double amount) {
    if (value_ <= minimum_) return;
    // Example: 0.05 back by 0.1 gives -0.05, which std::max lifts to the minimum 0.
    value_ = value_ - amount > maximum_ ? maximum_ : std::max(minimum_, value_ - amount);
    sync();
}

void QvScrollBar::scrollBy(double amount) {
    // Zero goes to stepBack(0). That keeps the value but still syncs, unless the value is already
    // at the minimum.
    if (amount > 0)
        stepForward(amount);
    else
        stepBack(-amount);
}

void QvScrollBar::onThumbDrag(QvGraphicsItem* item, QvSceneEvent* event) {
    // The item is the thumb; the bar is its parent.
    auto* bar = qv_cast<QvScrollBar>(item ? item->parentItem() : nullptr);
    auto* drag = static_cast<QvDragMoveEvent*>(event);
    if (!bar) return;
    const bool vertical = bar->orientation_ == Vertical;
    const double offset = vertical ? drag->offset().y : drag->offset().x;
    const double size = vertical ? bar->height() : bar->width();
    const double track = bar->trackLength();
    // Turns the pixel offset into a track fraction: 30 on a 150 track gives 0.2. A zero offset,
    // bar size or track gives 0.
    const double amount = offset == 0 || size <= 1e-5 || track <= 1e-5 ? 0.0 : offset / track;
    // The bar moves the thumb; its own handler must not.
    event->setAccepted(true);
    // The fraction is added to the current value rather than setting an absolute position.
    bar->scrollBy(amount);
}

void QvScrollBarEventHandler::onMouseWheel(QvMouseWheelEvent* event) {
    auto* bar = qv_cast<QvScrollBar>(item());
    if (!bar) return;
    if (event->turnsAway())
        bar->stepBack(bar->step());
    else
        bar->stepForward(bar->step());
}

void QvScrollBarEventHandler::onMouseClicked(QvMouseClickedEvent* event) {
    auto* bar = qv_cast<QvScrollBar>(item());
    if (!bar) return;
    const QvPushButton* thumb = bar->thumb();
    // itemPos is compared with the thumb's edges. A click on the thumb itself falls in neither
    // branch and changes nothing.
    if (bar->orientation() == QvScrollBar::Horizontal) {
        if (event->itemPos.x > thumb->x() + thumb->width())
            bar->stepForward(bar->step());
        else if (event->itemPos.x < thumb->x())
            bar->stepBack(bar->step());
    } else {
        if (event->itemPos.y > thumb->y() + thumb->height())
            bar->stepForward(bar->step());
        else if (event->itemPos.y < thumb->y())
            bar->stepBack(bar->step());
    }
}

// Registered on both the area and its content, so resizing either one lays the bars and content
// out again.
class QvScrollArea::Listener : public QvItemChangeListener {
public:
    // Built with the Geometry mask, and itemChanged also checks for Geometry, so only geometry
    // changes reach the area.
    explicit Listener(QvScrollArea* area) : QvItemChangeListener(Geometry), area_(area) {}
    void itemChanged(std::uint32_t change, QvGraphicsItem*, const QvVariant&,
                     const QvVariant&) override {
        if (change == Geometry) area_->geometryChanged();
    }

private:
    QvScrollArea* area_;
};

QvScrollArea::QvScrollArea(QvGraphicsItem* parent)
    : QvWidgetItem(parent), listener_(new Listener(this)) {
    setObjectName(QvString(u"scrollarea"));
    // Content outside the area's bounds is not shown.
    setFlag(ClipsChildren, true);
    addChangeListener(listener_);
    if (QvGraphicsFrameItem* frame = backgroundItem()) {
        // The frame is drawn at z -2, below the content at -1.
        frame->setZValue(-2);
        frame->setStateImage(0, QvString(u"qvgui:edit_normal.png"));
        frame->setMargins(QvRect(6, 6, 6, 6));
    }
}

QvScrollArea::~QvScrollArea() {
    // The area owns the listener it created.
    delete listener_;
}

double QvScrollArea::extentWidth() const {
    if (!content_) return 0;
    // Example: content 300 wide with left and right margins of 6 has an extent of 312.
    return content_->width() + marginOf(content_, &QvAnchors::leftMargin) +
           marginOf(content_, &QvAnchors::rightMargin);
}

double QvScrollArea::extentHeight() const {
    if (!content_) return 0;
    return content_->height() + marginOf(content_, &QvAnchors::topMargin) +
           marginOf(content_, &QvAnchors::bottomMargin);
}

void QvScrollArea::setContentItem(QvGraphicsItem* item) {
    // Setting the current item again does nothing; this also keeps the item from being deleted.
    if (item == content_) return;
    if (content_) {
        QvGraphicsItem* old = content_;
        // content_ is cleared first, so a geometry callback reached during removal or deletion
        // finds no content and returns.
        content_ = nullptr;
        old->removeChangeListener(listener_);
        delete old;
    }
    content_ = item;
    if (!item) return;
    item->setParentItem(this);
    item->setZValue(-1);
    item->addChangeListener(listener_);
    // Creates or hides bars for the new size, then syncs them so the content is placed at the
    // bars' current fractions.
    geometryChanged();
    // Wheel turns over the content are routed to a bar through onContentWheel.
    if (QvItemEventHandler* handler = item->eventHandler())
        handler->addEventCallback(QvMouseWheelEvent::staticMetaClass(),
                                  &QvScrollArea::onContentWheel);
}

void QvScrollArea::geometryChanged() {
    if (!content_ || syncing_) return;
    updateScrollBars();
    // After a resize, syncing reapplies each bar's value, so the content position matches the new
    // overflow.
    if (vertical_) vertical_->sync();
    if (horizontal_) horizontal_->sync();
    clipContent();
}

void QvScrollArea::updateScrollBars() {
    if (syncing_) return;
    // Taken before the vertical branch, so the vertical bar's bottom anchor uses the horizontal
    // bar's state as it was.
    const bool hVisible = horizontal_ && horizontal_->isVisible();
    // A vertical bar is needed only when the content height plus its margins exceeds the area
    // height.
    if (extentHeight() > height()) {
        if (!vertical_) {
            vertical_ = new QvScrollBar(this);
            // New bars start hidden, so the first-show anchoring below runs for them too.
            vertical_->setVisible(false);
            vertical_->setObjectName(QvString(u"verticalscroll"));
            QvAnchors* a = vertical_->anchors();
            a->setTopMargin(1);
            a->setBottomMargin(1);
            a->setRightMargin(2);
            a->setTop(qvAnchorLine(this, QvAnchors::Top));
            a->setBottom(qvAnchorLine(this, QvAnchors::Bottom));
            a->setRight(qvAnchorLine(this, QvAnchors::Right));
        }
        // On becoming visible, the bar ends on top of a shown horizontal bar, or else at the
        // area's bottom.
        if (!vertical_->isVisible()) {
            vertical_->setVisible(true);
            vertical_->anchors()->setBottom(hVisible ? qvAnchorLine(horizontal_, QvAnchors::Top)
                                                     : qvAnchorLine(this, QvAnchors::Bottom));
        }
    } else if (vertical_) {
        vertical_->setVisible(false);
        // A horizontal bar anchored to the vertical bar being hidden is re-anchored to the area's
        // right edge.
        if (hVisible && horizontal_->anchors()->right().item == vertical_)
            horizontal_->anchors()->setRight(qvAnchorLine(this, QvAnchors::Right));
    }
    const bool vVisible = vertical_ && vertical_->isVisible();
    if (extentWidth() > width()) {
        if (!horizontal_) {
            horizontal_ = new QvScrollBar(this);
            horizontal_->setVisible(false);
            // Horizontal orientation also sets the bar's height to the trough thickness.
            horizontal_->setOrientation(QvScrollBar::Horizontal);
            horizontal_->setObjectName(QvString(u"horizontalscroll"));
            QvAnchors* a = horizontal_->anchors();
            a->setLeftMargin(2);
            a->setBottomMargin(2);
            a->setRightMargin(1);
            a->setLeft(qvAnchorLine(this, QvAnchors::Left));
            a->setBottom(qvAnchorLine(this, QvAnchors::Bottom));
        }
        if (!horizontal_->isVisible()) {
            horizontal_->setVisible(true);
            horizontal_->anchors()->setRight(vVisible ? qvAnchorLine(vertical_, QvAnchors::Left)
                                                      : qvAnchorLine(this, QvAnchors::Right));
            // Both bars: the upright one ends where the lying one begins.
            if (vVisible)
                vertical_->anchors()->setBottom(qvAnchorLine(horizontal_, QvAnchors::Top));
        }
    } else if (horizontal_) {
        horizontal_->setVisible(false);
        // Mirrors the vertical case: a vertical bar ending on the hidden horizontal bar is
        // extended to the area's bottom.
        if (vVisible && vertical_->anchors()->bottom().item == horizontal_)
            vertical_->anchors()->setBottom(qvAnchorLine(this, QvAnchors::Bottom));
    }
    // The horizontal bar takes focus when both are visible.
    if (horizontal_ && horizontal_->isVisible())
        setFocusProxy(horizontal_);
    else if (vertical_ && vertical_->isVisible())
        setFocusProxy(vertical_);
}

void QvScrollArea::scrollVertical(double fraction) {
    if (!content_) return;
    const double extent = extentHeight();
    const double top = marginOf(content_, &QvAnchors::topMargin);
    // If the content fits, it is pinned at its top margin and its paint rect is reset to an empty
    // QvRectF.
    if (height() >= extent) {
        content_->setY(top);
        content_->setPaintRect(QvRectF());
        return;
    }
    if (height() < 1e-5) return;
    // The flag keeps the geometry change from setY from going back into geometryChanged and
    // syncing the bars again.
    syncing_ = true;
    // Example: height 100, extent 300, top margin 6, fraction 0.5 gives y = 6 + (100 - 300) * 0.5
    // = -94.
    content_->setY(top + (height() - extent) * fraction);
    syncing_ = false;
    clipContent();
}

void QvScrollArea::scrollHorizontal(double fraction) {
    if (!content_) return;
    const double extent = extentWidth();
    const double left = marginOf(content_, &QvAnchors::leftMargin);
    if (width() >= extent) {
        content_->setX(left);
        content_->setPaintRect(QvRectF());
        return;
    }
    if (width() < 1e-5) return;
    syncing_ = true;
    content_->setX(left + (width() - extent) * fraction);
    syncing_ = false;
    clipContent();
}

void QvScrollArea::clipContent() {
    // Only content that clips itself or its children gets a paint rect.
    if (!content_ || !(content_->flags() & (ClipsChildren | ClipsSelf))) return;
    const double left = marginOf(content_, &QvAnchors::leftMargin);
    const double top = marginOf(content_, &QvAnchors::topMargin);
    // The right edge is the content's extent, or the area's width less the right margin when that
    // is smaller.
    const double right =
        std::min(extentWidth(), width() - marginOf(content_, &QvAnchors::rightMargin));
    const double bottom =
        std::min(extentHeight(), height() - marginOf(content_, &QvAnchors::bottomMargin));
    // The visible corners, in the area's coordinates, are mapped into the content's coordinates
    // through the inverse of its transform.
    const QvTransform toContent = content_->transform().inverted();
    const QvPointF a = toContent.map(QvPointF(left, top));
    const QvPointF b = toContent.map(QvPointF(right, bottom));
    content_->setPaintRect(QvRectF(a.x, a.y, b.x - a.x, b.y - a.y));
}

void QvScrollArea::onContentWheel(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* area = qv_cast<QvScrollArea>(item ? item->parentItem() : nullptr);
    if (!area) return;
    // The vertical bar is used whenever it exists, visible or not; the horizontal bar is used only
    // when there is no vertical one.
    QvScrollBar* bar = area->vertical_ ? area->vertical_ : area->horizontal_;
    if (!bar) return;
    if (static_cast<QvMouseWheelEvent*>(event)->turnsAway())
        bar->stepBack(bar->step());
    else
        bar->stepForward(bar->step());
}
