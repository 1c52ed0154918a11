/*
 * Implements the shared layout pass and the column and row placements. A layout rebuilds the
 * record list from the live children in sibling order, keeps each known child's counted state, and
 * hands the records to the subclass's doPositioning. doPositioning moves each counted child along
 * its axis and returns the content size, which becomes the implicit size and, by default, the
 * positioner's own width and height. Children joining or leaving, and each change a watched child
 * reports, start a new layout; while one runs, the InProgress bit makes any nested call return at
 * once.
 */
#include "installer/qvui/widgets/qvpositioner.h"

#include <algorithm>
#include <vector>

#include "installer/qvui/core/qvdebug.h"
#include "installer/qvui/gui/qvanchors.h"

QV_RTTI_IMPL(QvBasePositioner, QvGraphicsItem, qvFourCC("GBPR"))
QV_RTTI_IMPL(QvColumnPositioner, QvBasePositioner, qvFourCC("GCPR"))
QV_RTTI_IMPL(QvRowPositioner, QvBasePositioner, qvFourCC("GRPR"))

namespace {

// Every change kind of a child.
constexpr std::uint32_t kChildChanges = 0x1F;

// A hidden child, or one with zero width or height, takes no slot and adds no spacing.
bool isEmpty(const QvGraphicsItem* item) {
    return !item->isVisible() || item->width() == 0 || item->height() == 0;
}

// The first child whose anchors use one of the lines, or fill or centre in.
QvGraphicsItem* firstAnchoredChild(const QvGraphicsItem* parent, int lines) {
    // The children are checked in list order, so the first match wins and the rest are never
    // looked at.
    const QvVector<QvGraphicsItem*>& children = parent->childItems();
    for (QvGraphicsItem* child : children) {
        if (!child->hasAnchors()) continue;
        QvAnchors* a = child->anchors();
        if ((a->usedAnchors() & lines) || a->fill() || a->centerIn()) return child;
    }
    return nullptr;
}

}  // namespace

// The listener mask covers every child change kind, so each geometry, visibility or end notice
// from a child reaches itemChanged.
QvBasePositioner::QvBasePositioner(QvGraphicsItem* parent, QvGraphicsScene* scene)
    : QvGraphicsItem(parent, scene), QvItemChangeListener(kChildChanges) {
    setFlag(HasNoContents, true);
}

QvBasePositioner::~QvBasePositioner() = default;

void QvBasePositioner::setSpacing(double spacing) {
    spacing_ = spacing;
    layout();
}

// Only the first record for the item is dropped; an unknown item leaves the list unchanged.
void QvBasePositioner::forget(QvGraphicsItem* item) {
    for (int i = 0; i < records_.size(); ++i) {
        if (records_.at(i).item == item) {
            records_.remove(i);
            break;
        }
    }
}

void QvBasePositioner::layout() {
    // Placing a child moves it, and the child's change notice calls back into layout; this guard
    // stops that nested pass.
    if (flags_ & InProgress) return;
    flags_ |= InProgress;
    // In the order the children joined.
    std::vector<QvGraphicsItem*> children;
    // A child already being destroyed gets no record, so its record drops out when the list is
    // replaced.
    for (QvGraphicsItem* child : childItems())
        if (!(child->state() & BeingDestroyed)) children.push_back(child);
    // The sort is stable, so children with equal sibling indexes keep their list order.
    std::stable_sort(children.begin(), children.end(),
                     [](const QvGraphicsItem* a, const QvGraphicsItem* b) {
                         return a->siblingIndex() < b->siblingIndex();
                     });
    // Only current children go into the new list, so records of departed items vanish when it
    // replaces the old one.
    QvVector<Record> rebuilt;
    for (QvGraphicsItem* child : children) {
        Record record;
        bool known = false;
        for (const Record& r : records_) {
            if (r.item == child) {
                record = r;
                known = true;
                break;
            }
        }
        const bool empty = isEmpty(child);
        if (!known) {
            // The listener is added only here, on first sight, so a child is never registered
            // twice.
            child->addChangeListener(this);
            // A new child is flagged for placing; it is counted only if it has area and is
            // visible.
            record = {child, true, !empty};
        } else if (empty) {
            record.counted = false;
        } else if (record.counted) {
            record.needsPositioning = false;
        } else {
            record.counted = true;
            record.needsPositioning = true;
        }
        rebuilt.append(record);
    }
    records_ = rebuilt;
    const QvSizeF size = doPositioning();
    // The guard ends before the positioner resizes itself, so only the placing of children is
    // shielded.
    flags_ &= ~InProgress;
    implicitWidth_ = size.width;
    implicitHeight_ = size.height;
    // Both bits are set by default, so the positioner takes its content size unless a subclass
    // clears them.
    if (flags_ & SetsHeight) setHeight(implicitHeight_);
    if (flags_ & SetsWidth) setWidth(implicitWidth_);
}

QvVariant QvBasePositioner::itemChange(int change, const QvVariant& value) {
    if (change == ChildAdded) {
        layout();
    } else if (change == ChildRemoved) {
        auto* child = static_cast<QvGraphicsItem*>(value.toObject());
        if (child) {
            forget(child);
            child->removeChangeListener(this);
        }
        layout();
    }
    return QvGraphicsItem::itemChange(change, value);
}

void QvBasePositioner::itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant&,
                                   const QvVariant&) {
    // An item in its end leaves the records; its removal lays out again.
    if (change == Destroyed) forget(item);
    layout();
}

bool QvBasePositioner::checkAnchors() {
    return false;
}

QvColumnPositioner::QvColumnPositioner(QvGraphicsItem* parent, QvGraphicsScene* scene)
    : QvBasePositioner(parent, scene) {
    setAxes(Vertical);
}

QvSizeF QvColumnPositioner::doPositioning() {
    double y = 0;
    double width = 0;
    bool any = false;
    for (const Record& r : records()) {
        if (!r.counted) continue;
        any = true;
        // A child already at its slot is not set again. Example with spacing 5 and heights 20 and
        // 30: the children go to y 0 and 25, y ends at 60, and the height is 55.
        if (r.item->y() != y) r.item->setY(y);
        width = std::max(width, r.item->width());
        y += r.item->height() + spacing();
    }
    // Without a counted child there is no spacing to take back.
    return {width, any ? y - spacing() : 0.0};
}

// Any vertical anchor, fill or centerIn would fight the stacking, so the first such child marks
// the conflict.
bool QvColumnPositioner::checkAnchors() {
    QvGraphicsItem* child = firstAnchoredChild(
        this, QvAnchors::Top | QvAnchors::Bottom | QvAnchors::VCenter | QvAnchors::Baseline);
    if (!child) return false;
    setAnchorConflict();
    qvDebug() << objectName()
              << "Cannot specify top, bottom, verticalCenter, fill or centerIn anchors for items "
                 "inside Column";
    return true;
}

QvRowPositioner::QvRowPositioner(QvGraphicsItem* parent, QvGraphicsScene* scene)
    : QvBasePositioner(parent, scene) {
    setAxes(Horizontal);
}

QvSizeF QvRowPositioner::doPositioning() {
    double x = 0;
    double height = 0;
    bool any = false;
    for (const Record& r : records()) {
        if (!r.counted) continue;
        any = true;
        // Example with spacing 4 and widths 10 and 20: the children go to x 0 and 14, x ends at
        // 38, and the width is 34.
        if (r.item->x() != x) r.item->setX(x);
        height = std::max(height, r.item->height());
        x += r.item->width() + spacing();
    }
    return {any ? x - spacing() : 0.0, height};
}

// Only horizontal lines count here; a child may still anchor vertically inside a row.
bool QvRowPositioner::checkAnchors() {
    QvGraphicsItem* child =
        firstAnchoredChild(this, QvAnchors::Left | QvAnchors::Right | QvAnchors::HCenter);
    if (!child) return false;
    setAnchorConflict();
    qvDebug() << objectName()
              << "Cannot specify left, right, horizontalCenter, fill or centerIn anchors for items "
                 "inside Row";
    return true;
}
