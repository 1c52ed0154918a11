/*
 * Keeps one item's position and size tied to lines of its parent or siblings. The setters check
 * and record a target in slots_, fill_ or centerIn_, then recompute. uses_ counts how often each
 * target is referred to, so an item behind several anchors gets one listener and loses it with its
 * last use. itemChanged reruns the fill, centre-in, horizontal and vertical passes; the passes'
 * own setter calls come back to it as notifications, and updating() drops those. While fill_ is
 * set, centre-in and the line passes do nothing, and while centerIn_ is set, the line passes do
 * nothing.
 */
#include "installer/qvui/gui/qvanchors.h"

#include <cmath>

#include "installer/qvui/core/qvdebug.h"

namespace {

constexpr std::uint32_t kMask = QvItemChangeListener::Geometry | QvItemChangeListener::Destroyed |
                                QvItemChangeListener::Position;
constexpr int kVerticalSet = QvAnchors::Top | QvAnchors::Bottom | QvAnchors::VCenter;
constexpr int kHorizontalSet = QvAnchors::Left | QvAnchors::Right | QvAnchors::HCenter;
// The line bit of each anchor slot.
constexpr int kSlotBits[7] = {QvAnchors::Left,    QvAnchors::Right,   QvAnchors::Top,
                              QvAnchors::Bottom,  QvAnchors::VCenter, QvAnchors::HCenter,
                              QvAnchors::Baseline};

}  // namespace

// The item must not be null; listening to it lets outside changes of its size reach itemChanged.
QvAnchors::QvAnchors(QvGraphicsItem* item) : QvItemChangeListener(kMask), item_(item) {
    item_->addChangeListener(this);
}

QvAnchors::~QvAnchors() {
    const QvMap<QvGraphicsItem*, int> uses = uses_;
    for (auto it = uses.constBegin(); it != uses.constEnd(); ++it)
        it.key()->removeChangeListener(this);
    item_->removeChangeListener(this);
}

double QvAnchors::half(double size) {
    // Examples: 6 gives 3 and 7 gives 4; 7.5 gives 4.25; -3 gives -1, since fmod(-3, 2) is -1.
    const double whole = std::trunc(size);
    const bool even = std::fmod(whole, 2.0) == 0;
    return even ? size / 2 : (size + 1) / 2;
}

bool QvAnchors::fail(const char* message) const {
    qvDebug() << item_->objectName() << message;
    return false;
}

bool QvAnchors::isParentOrSibling(const QvGraphicsItem* other) const {
    // other must not be null. The item itself and, for a parentless item, any other parentless
    // item also pass.
    return other == item_->parentItem() || other->parentItem() == item_->parentItem();
}

// Runs with used_ already holding the new bit and reports the first rule broken.
bool QvAnchors::combinationError(const char** message) const {
    if ((used_ & kHorizontalSet) == kHorizontalSet) {
        *message = "Cannot specify left, right, and hcenter anchors.";
        return true;
    }
    if ((used_ & kVerticalSet) == kVerticalSet) {
        *message = "Cannot specify top, bottom, and vcenter anchors.";
        return true;
    }
    if ((used_ & Baseline) && (used_ & kVerticalSet)) {
        *message =
            "Baseline anchor cannot be used in conjunction with top, bottom, or vcenter anchors.";
        return true;
    }
    return false;
}

// Order: an unchanged target returns true without a recompute; null, the wrong orientation, the
// item itself and a non-relative are then refused. A vertical line is refused if used_ is already
// an invalid combination. Otherwise the bit is added and the combination checked again.
bool QvAnchors::setAnchor(int slot, int bit, const AnchorLine& target) {
    AnchorLine& current = slots_[slot];
    if (target.item && current.item == target.item && current.line == target.line) return true;
    if (!target.item) return fail("Cannot anchor to a null item.");
    const bool horizontal = (bit & HorizontalMask) != 0;
    if (horizontal && (target.line & VerticalMask))
        return fail("Cannot anchor a horizontal edge to a vertical edge.");
    if (!horizontal && (target.line & HorizontalMask))
        return fail("Cannot anchor a vertical edge to a horizontal edge.");
    if (target.item == item_) return fail("Cannot anchor item to self.");
    if (!isParentOrSibling(target.item))
        return fail("Cannot anchor to an item that isn't a parent or sibling.");
    const char* message = nullptr;
    if (!horizontal && combinationError(&message)) return fail(message);
    const bool had = (used_ & bit) != 0;
    used_ |= bit;
    // Example: with Left and Right set, HCenter makes used_ 0x13 and is refused; the bit is taken
    // back only if it was not set before, so a replaced anchor keeps its bit.
    if (combinationError(&message)) {
        if (!had) used_ &= ~bit;
        return fail(message);
    }
    // Dropping before adding means a retarget to another line of the same item takes its count to
    // 0, removes the listener and adds it back.
    dropUse(current.item);
    current = target;
    addUse(target.item);
    if (horizontal)
        updateHorizontal();
    else
        updateVertical();
    return true;
}

void QvAnchors::setMargin(int index, double value) {
    // Indices 0 to 3 are the edge margins, 4 and 5 the vertical and horizontal centre offsets, 6
    // the baseline offset and 7 the common margin, which only setMargins writes.
    if (margins_[index] == value) return;
    margins_[index] = value;
    const bool centreOffset = index == 4 || index == 5;
    if (centreOffset && centerIn_) {
        updateCenterIn();
    } else if (!centreOffset && fill_) {
        updateFill();
    } else if (index == 0 || index == 1 || index == 5) {
        updateHorizontal();
    } else {
        updateVertical();
    }
}

void QvAnchors::setMargins(double m) {
    const double old = margins_[7];
    if (m == old) return;
    // Example: left 5, the others 0, common 0; setMargins(8) leaves left 5 and sets the rest to 8.
    // A later setMargins(10) changes only those still at 8.
    for (int index : {1, 0, 2, 3})
        if (margins_[index] == 0 || margins_[index] == old) setMargin(index, m);
    margins_[7] = m;
}

// Clearing leaves the item where the fill put it; the line anchors act again only when a later
// change runs their pass.
void QvAnchors::setFill(QvGraphicsItem* target) {
    if (target == fill_) return;
    if (target && !isParentOrSibling(target)) {
        fail("Cannot anchor to an item that isn't a parent or sibling.");
        return;
    }
    QvGraphicsItem* old = fill_;
    fill_ = target;
    dropUse(old);
    if (!target) return;
    addUse(target);
    updateFill();
}

void QvAnchors::setCenterIn(QvGraphicsItem* target) {
    if (target == centerIn_) return;
    if (target && !isParentOrSibling(target)) {
        fail("Cannot anchor to an item that isn't a parent or sibling.");
        return;
    }
    QvGraphicsItem* old = centerIn_;
    centerIn_ = target;
    dropUse(old);
    if (!target) return;
    addUse(target);
    updateCenterIn();
}

void QvAnchors::addUse(QvGraphicsItem* target) {
    if (!target) return;
    // operator[] inserts a count of 0 for a new target, so its first use registers the listener.
    int& uses = uses_[target];
    if (++uses == 1) target->addChangeListener(this);
}

void QvAnchors::dropUse(QvGraphicsItem* target) {
    // A target that has no count is ignored.
    if (!target) return;
    auto it = uses_.find(target);
    if (it == uses_.end()) return;
    if (--it.value() > 0) return;
    uses_.erase(it);
    target->removeChangeListener(this);
}

// Membership is checked again here because the line's item may have moved to another parent since
// the anchor was set.
bool QvAnchors::linePosition(const AnchorLine& line, double* pos) const {
    const QvGraphicsItem* t = line.item;
    if (!t) return false;
    const bool parent = t == item_->parentItem();
    if (!parent && t->parentItem() != item_->parentItem()) return false;
    const QvRectF r = t->boundingRect();
    const double x = parent ? 0 : t->x();
    const double y = parent ? 0 : t->y();
    switch (line.line) {
        case Left:
            *pos = x;
            return true;
        case Right:
            *pos = x + r.width;
            return true;
        case HCenter:
            *pos = x + half(r.width);
            return true;
        case Top:
            *pos = y;
            return true;
        case Bottom:
            *pos = y + r.height;
            return true;
        case VCenter:
            *pos = y + half(r.height);
            return true;
        case Baseline:
            *pos = y + t->baselineOffset();
            return true;
        default:
            return false;
    }
}

void QvAnchors::updateFill() {
    if (!fill_) return;
    // One nested fill update, from another item's notification, is allowed; a third level is
    // refused.
    if (fillDepth_ == 2) {
        fail("Possible anchor loop detected on fill.");
        return;
    }
    ++fillDepth_;
    QvGraphicsItem* f = fill_;
    const bool parent = f == item_->parentItem();
    const double x = (parent ? 0 : f->x()) + margins_[0];
    const double y = (parent ? 0 : f->y()) + margins_[2];
    item_->setPos(QvPointF(x, y));
    const QvRectF own = item_->boundingRect();
    const QvRectF target = f->boundingRect();
    // Example: a parent 100 by 50 with all margins 5 gives position (5, 5) and size 90 by 40. The
    // item's own rectangle origin is kept.
    item_->setRect(QvRectF(own.x, own.y, target.width - margins_[0] - margins_[1],
                           target.height - margins_[2] - margins_[3]));
    --fillDepth_;
}

void QvAnchors::updateCenterIn() {
    if (!centerIn_ || fill_) return;
    if (centerDepth_ == 2) {
        fail("Possible anchor loop detected on centerIn.");
        return;
    }
    ++centerDepth_;
    QvGraphicsItem* c = centerIn_;
    const QvRectF target = c->boundingRect();
    const QvRectF own = item_->boundingRect();
    // Example: a parent 100 wide and an item 31 wide give half(100) - half(31) = 50 - 16 = 34
    // before the offset.
    double x = half(target.width) - half(own.width) + margins_[5];
    double y = half(target.height) - half(own.height) + margins_[4];
    if (c != item_->parentItem()) {
        x += c->x();
        y += c->y();
    }
    item_->setPos(QvPointF(x, y));
    --centerDepth_;
}

void QvAnchors::updateHorizontal() {
    if (fill_ || centerIn_) return;
    if (horizontal_ == 2) {
        fail("Possible anchor loop detected on horizontal anchor.");
        return;
    }
    ++horizontal_;
    double left = 0, right = 0, centre = 0;
    // A pass does nothing when the line it begins from has left the parent and its siblings.
    if (used_ & Left) {
        if (linePosition(slots_[0], &left)) {
            const double start = left + margins_[0];
            if ((used_ & Right) && linePosition(slots_[1], &right))
                item_->setWidth(right - margins_[1] - start);
            else if ((used_ & HCenter) && linePosition(slots_[5], &centre))
                item_->setWidth(2 * (centre + margins_[5] - start));
            item_->setX(start);
        }
    } else if (used_ & Right) {
        if (linePosition(slots_[1], &right)) {
            const double end = right - margins_[1];
            if ((used_ & HCenter) && linePosition(slots_[5], &centre))
                item_->setWidth(2 * (end - (centre + margins_[5])));
            // The width is set before x, so x is taken from the new width.
            item_->setX(end - item_->width());
        }
    } else if (used_ & HCenter) {
        if (linePosition(slots_[5], &centre))
            item_->setX(centre - half(item_->width()) + margins_[5]);
    }
    --horizontal_;
}

void QvAnchors::updateVertical() {
    if (fill_ || centerIn_) return;
    if (vertical_ == 2) {
        fail("Possible anchor loop detected on vertical anchor.");
        return;
    }
    ++vertical_;
    double top = 0, bottom = 0, centre = 0, baseline = 0;
    if (used_ & Top) {
        if (linePosition(slots_[2], &top)) {
            const double start = top + margins_[2];
            if ((used_ & Bottom) && linePosition(slots_[3], &bottom))
                item_->setHeight(bottom - margins_[3] - start);
            else if ((used_ & VCenter) && linePosition(slots_[4], &centre))
                item_->setHeight(2 * (centre + margins_[4] - start));
            item_->setY(start);
        }
    } else if (used_ & Bottom) {
        if (linePosition(slots_[3], &bottom)) {
            const double end = bottom - margins_[3];
            if ((used_ & VCenter) && linePosition(slots_[4], &centre))
                item_->setHeight(2 * (end - (centre + margins_[4])));
            item_->setY(end - item_->height());
        }
    } else if (used_ & VCenter) {
        if (linePosition(slots_[4], &centre))
            item_->setY(centre - half(item_->height()) + margins_[4]);
    } else if (used_ & Baseline) {
        if (linePosition(slots_[6], &baseline))
            item_->setY(baseline - item_->baselineOffset() + margins_[6]);
    }
    --vertical_;
}

void QvAnchors::itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant& newValue,
                            const QvVariant& oldValue) {
    if (change == Destroyed) {
        // The gone item loses its slots, bits, fill or centre-in role and use count, but no
        // listener is removed from it and nothing is recomputed.
        for (int i = 0; i < 7; ++i) {
            if (slots_[i].item == item) {
                slots_[i] = AnchorLine();
                used_ &= ~kSlotBits[i];
            }
        }
        if (fill_ == item) fill_ = nullptr;
        if (centerIn_ == item) centerIn_ = nullptr;
        uses_.remove(item);
        return;
    }
    // The anchors' own moves of their item are not news to them.
    if (item == item_ && updating()) return;
    const bool parent = item == item_->parentItem();
    bool xChanged = false, yChanged = false;
    if (change == Geometry) {
        const QvRectF now = newValue.toRectF();
        const QvRectF old = oldValue.toRectF();
        // The parent's lines sit at 0 and its size, so a parent that only moves changes nothing.
        if (parent && qvFuzzyEqualRelative(now.width, old.width) &&
            qvFuzzyEqualRelative(now.height, old.height))
            return;
        xChanged = !qvFuzzyEqual(now.x, old.x) || !qvFuzzyEqual(now.width, old.width);
        yChanged = !qvFuzzyEqual(now.y, old.y) || !qvFuzzyEqual(now.height, old.height);
    } else if (change == Position) {
        if (parent) return;
        // The nullptr picks the strict overload, so a value not tagged PointF reads as the origin.
        const QvPointF now = newValue.toPointF(nullptr);
        const QvPointF old = oldValue.toPointF(nullptr);
        xChanged = !qvFuzzyEqual(now.x, old.x);
        yChanged = !qvFuzzyEqual(now.y, old.y);
    } else {
        return;
    }
    // Both return at once when unset; the line passes run only for the axes that changed.
    updateFill();
    updateCenterIn();
    if (xChanged) updateHorizontal();
    if (yChanged) updateVertical();
}
