/*
 * Implements the stacking comparisons and the index queries. A query stores its point or rectangle
 * in point_ or rect_, fetches the scene's top-level items topmost first, and has collect walk each
 * subtree, so collect's tests read whatever the last query stored. For each item, collect visits
 * the children from the last to the first and only then appends the item, so a child comes before
 * its parent; an ascending request reverses the finished list. The linear index keeps only a flat
 * list in the order items were added, and allItems sorts a copy of it by stacking on every call.
 */
#include "installer/qvui/gui/qvgraphicssceneindex.h"

#include <algorithm>
#include <vector>

#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicsscene.h"

QV_RTTI_IMPL(QvGraphicsSceneIndex, QvRttiObject, qvFourCC("GSIX"))
QV_RTTI_IMPL(QvGraphicsSceneLinearIndex, QvGraphicsSceneIndex, qvFourCC("SLIX"))

namespace {

// Edges that touch count as meeting, because the comparisons use <=: (0, 0, 10, 10) and (10, 0, 5,
// 5) meet.
bool meets(const QvRectF& a, const QvRectF& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height &&
           b.y <= a.y + a.height;
}

bool differs(const QvRectF& a, const QvRectF& b) {
    return !(a == b);
}

// A child's index among its siblings or a top-level item's sequence number in the scene, so the
// comparison is only meaningful between items with one parent.
int insertionIndex(const QvGraphicsItem* item) {
    return item->parentItem() ? item->siblingIndex() : item->sequenceNumber();
}

QvList<QvGraphicsItem*> sorted(const QvList<QvGraphicsItem*>& list, bool descending,
                               bool (*below)(const QvGraphicsItem*, const QvGraphicsItem*)) {
    std::vector<QvGraphicsItem*> items;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) items.push_back(*it);
    // Stable, so that items the comparison cannot tell apart keep the list's
    // order (the order in which they were added).
    if (descending)
        std::stable_sort(
            items.begin(), items.end(),
            [below](const QvGraphicsItem* a, const QvGraphicsItem* b) { return below(b, a); });
    else
        std::stable_sort(items.begin(), items.end(), below);
    QvList<QvGraphicsItem*> out;
    for (QvGraphicsItem* item : items) out.append(item);
    return out;
}

QvList<QvGraphicsItem*> reversed(const QvList<QvGraphicsItem*>& list) {
    QvList<QvGraphicsItem*> out;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it) out.prepend(*it);
    return out;
}

}  // namespace

bool qvInsertedBefore(const QvGraphicsItem* a, const QvGraphicsItem* b) {
    return insertionIndex(a) < insertionIndex(b);
}

bool qvSiblingBelow(const QvGraphicsItem* a, const QvGraphicsItem* b) {
    // When the z values are equal within the relative tolerance, the order in which the items were
    // inserted decides.
    if (qvFuzzyEqualRelative(a->zValue(), b->zValue())) return qvInsertedBefore(a, b);
    return a->zValue() < b->zValue();
}

// Brings the deeper item up to the depth of the other. If one item is then the other, it was an
// ancestor and its descendant is above. Otherwise both climb until they share a parent, and those
// two siblings decide. Example: a is a child of top-level T1 and b is top-level T2; x becomes T1,
// both parents are null, and the result is T1 against T2.
bool qvStackedBelow(const QvGraphicsItem* a, const QvGraphicsItem* b) {
    if (a == b) return false;
    int da = a->depth();
    int db = b->depth();
    const QvGraphicsItem* x = a;
    const QvGraphicsItem* y = b;
    while (da > db) {
        x = x->parentItem();
        --da;
    }
    while (db > da) {
        y = y->parentItem();
        --db;
    }
    if (x == b) return false;  // b is an ancestor of a: a child is above
    // a is an ancestor of b, so b is above and a is below.
    if (y == a) return true;
    while (x->parentItem() != y->parentItem()) {
        x = x->parentItem();
        y = y->parentItem();
    }
    return qvSiblingBelow(x, y);
}

void qvSortByStacking(QvList<QvGraphicsItem*>& list, bool descending) {
    list = sorted(list, descending, &qvStackedBelow);
}

void qvSortSiblings(QvList<QvGraphicsItem*>& list, bool descending) {
    list = sorted(list, descending, &qvSiblingBelow);
}

void qvSortByInsertion(QvList<QvGraphicsItem*>& list, bool descending) {
    list = sorted(list, descending, &qvInsertedBefore);
}

QvGraphicsItem* qvAncestorWithFlags(QvGraphicsItem* item, std::uint32_t mask) {
    for (QvGraphicsItem* p = item; p; p = p->parentItem())
        if (p->flags() & mask) return p;
    return nullptr;
}

QvGraphicsItem* qvFirstWithFlags(const QvList<QvGraphicsItem*>& list, std::uint32_t mask) {
    // Checked first so that list.first() below is never reached on an empty list.
    if (list.isEmpty()) return nullptr;
    for (auto it = list.constBegin(); it != list.constEnd(); ++it)
        if ((*it)->flags() & mask) return *it;
    // No item in the list has a flag of the mask, so the first item's ancestors are searched; the
    // item itself was already checked in the loop.
    return qvAncestorWithFlags(list.first(), mask);
}

void QvGraphicsSceneIndex::collect(QvGraphicsItem* item, bool pointTest, int mode,
                                   QvList<QvGraphicsItem*>& out) {
    // An invisible item hides its whole subtree: no descendant is tested.
    if (!item->isVisible()) return;
    const QvRectF area = item->sceneBoundingRect();
    bool hit;
    if (pointTest) {
        // A cheap test of a 1x1 rectangle at the point against the scene area; only when it passes
        // is the point mapped into the item's coordinates and checked against its own bounding
        // rectangle.
        hit = meets(area, QvRectF(point_.x, point_.y, 1, 1));
        if (hit) {
            const QvPointF local = item->mapFromScene(point_);
            hit = item->boundingRect().contains(local.x, local.y);
        }
    } else if (mode == ContainsItemShape || mode == ContainsItemBoundingRect) {
        hit = rect_.contains(area) && differs(rect_, item->boundingRect());
    } else {
        hit = meets(rect_, area);
    }
    const QvVector<QvGraphicsItem*>& children = item->childItems();
    // An item that does not match is still descended into unless it has no children or clips them,
    // since a child can reach outside its parent's area.
    if (!hit && (children.isEmpty() || (item->flags() & QvGraphicsItem::ClipsChildren))) return;
    for (int i = children.size() - 1; i >= 0; --i) collect(children.at(i), pointTest, mode, out);
    if (hit) out.append(item);
}

QvList<QvGraphicsItem*> QvGraphicsSceneIndex::itemsInRect(const QvRectF& rect, int mode, int order,
                                                          const QvTransform&) {
    rect_ = rect;
    QvList<QvGraphicsItem*> out;
    // The rectangle does not narrow this list, so every top-level subtree is walked.
    const QvList<QvGraphicsItem*> top = estimateTopLevelItems(rect, QvDescendingOrder);
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) collect(*it, false, mode, out);
    return order == QvAscendingOrder ? reversed(out) : out;
}

QvList<QvGraphicsItem*> QvGraphicsSceneIndex::itemsAtPoint(const QvPointF& point, int, int order,
                                                           const QvTransform&) {
    point_ = point;
    QvList<QvGraphicsItem*> out;
    const QvList<QvGraphicsItem*> top =
        estimateTopLevelItems(QvRectF(point.x, point.y, 1, 1), QvDescendingOrder);
    for (auto it = top.constBegin(); it != top.constEnd(); ++it) collect(*it, true, 0, out);
    return order == QvAscendingOrder ? reversed(out) : out;
}

QvList<QvGraphicsItem*> QvGraphicsSceneIndex::estimateItemsAt(const QvPointF& point, int order) {
    return estimateItems(QvRectF(point.x, point.y, 1, 1), order);
}

QvList<QvGraphicsItem*> QvGraphicsSceneIndex::estimateTopLevelItems(const QvRectF&, int order) {
    if (!scene_) return {};
    const QvList<QvGraphicsItem*>& top = scene_->topLevelItems();
    // The scene's list is already topmost first, so a descending request returns it as it is.
    return order == QvAscendingOrder ? reversed(top) : top;
}

void QvGraphicsSceneIndex::clear() {
    // Taken as a copy first, because removeItem changes the list the loop would otherwise be
    // walking.
    const QvList<QvGraphicsItem*> items = allItems(QvAscendingOrder);
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) removeItem(*it);
}

QvList<QvGraphicsItem*> QvGraphicsSceneLinearIndex::allItems(int order) {
    // A stable sort of the add-order list, sorted again on every call.
    return sorted(items_, order == QvDescendingOrder, &qvStackedBelow);
}

QvList<QvGraphicsItem*> QvGraphicsSceneLinearIndex::estimateItems(const QvRectF&, int order) {
    return allItems(order);
}
