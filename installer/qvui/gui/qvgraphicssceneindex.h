#pragma once
// The scene index: which items lie at a point or in a rectangle, in the
// scene's stacking order, and the stacking comparisons themselves.
//
// Stacking: among siblings the larger z value is above, equal values (within
// a relative 1e-12) by insertion order (a child's index among its siblings,
// a top-level item's sequence number in the scene); a child is above its
// parent. The comparisons never find two distinct items equal.
//
// The linear index keeps every item of the scene in the order they were
// added and has no spatial structure: a query walks the tree from the
// top-level items down, pruning invisible subtrees and the children of an
// item that clips them where the item itself does not match.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvtransform.h"

class QvGraphicsItem;
class QvGraphicsScene;

enum QvSortOrder { QvAscendingOrder = 0, QvDescendingOrder = 1 };

class QvGraphicsSceneIndex : public QvRttiObject {
    QV_RTTI(QvGraphicsSceneIndex)
public:
    // Modes of the rectangle test: 0 and 2 the rectangle contains the item's
    // scene area and is not the item's own rectangle; 1 and 3 the two meet.
    enum Mode {
        ContainsItemShape = 0,
        IntersectsItemShape = 1,
        ContainsItemBoundingRect = 2,
        IntersectsItemBoundingRect = 3
    };

    explicit QvGraphicsSceneIndex(QvGraphicsScene* scene = nullptr) : scene_(scene) {}
    ~QvGraphicsSceneIndex() override = default;

    QvGraphicsScene* scene() const { return scene_; }
    void setScene(QvGraphicsScene* scene) { scene_ = scene; }

    virtual QvList<QvGraphicsItem*> itemsInRect(const QvRectF& rect, int mode, int order,
                                                const QvTransform& transform);
    // The point form ignores the mode and the transform.
    virtual QvList<QvGraphicsItem*> itemsAtPoint(const QvPointF& point, int mode, int order,
                                                 const QvTransform& transform);
    virtual QvList<QvGraphicsItem*> allItems(int order) = 0;
    virtual QvList<QvGraphicsItem*> estimateItems(const QvRectF& rect, int order) = 0;
    virtual QvList<QvGraphicsItem*> estimateItemsAt(const QvPointF& point, int order);
    // The scene's top-level items, sorted; the rectangle is not used.
    virtual QvList<QvGraphicsItem*> estimateTopLevelItems(const QvRectF& rect, int order);
    // Every item through removeItem.
    virtual void clear();
    virtual void addItem(QvGraphicsItem* item) = 0;
    virtual void removeItem(QvGraphicsItem* item) = 0;
    virtual void removeDyingItem(QvGraphicsItem* item) { removeItem(item); }

protected:
    QvGraphicsScene* scene_;
    QvPointF point_;
    QvRectF rect_;

private:
    // Appends the items of the subtree that pass the test, topmost first.
    void collect(QvGraphicsItem* item, bool pointTest, int mode, QvList<QvGraphicsItem*>& out);
};

class QvGraphicsSceneLinearIndex : public QvGraphicsSceneIndex {
    QV_RTTI(QvGraphicsSceneLinearIndex)
public:
    explicit QvGraphicsSceneLinearIndex(QvGraphicsScene* scene = nullptr)
        : QvGraphicsSceneIndex(scene) {}

    QvList<QvGraphicsItem*> allItems(int order) override;
    QvList<QvGraphicsItem*> estimateItems(const QvRectF& rect, int order) override;
    void addItem(QvGraphicsItem* item) override { items_.append(item); }
    void removeItem(QvGraphicsItem* item) override { items_.removeAll(item); }
    int count() const { return items_.size(); }

private:
    QvList<QvGraphicsItem*> items_;
};

// a is drawn below b anywhere in the scene.
bool qvStackedBelow(const QvGraphicsItem* a, const QvGraphicsItem* b);
// The same for two items with one parent (or two top-level items).
bool qvSiblingBelow(const QvGraphicsItem* a, const QvGraphicsItem* b);
// a's insertion index is the smaller.
bool qvInsertedBefore(const QvGraphicsItem* a, const QvGraphicsItem* b);
void qvSortByStacking(QvList<QvGraphicsItem*>& list, bool descending);
void qvSortSiblings(QvList<QvGraphicsItem*>& list, bool descending);
void qvSortByInsertion(QvList<QvGraphicsItem*>& list, bool descending);
// The item or its nearest ancestor with any flag of the mask; null if none.
QvGraphicsItem* qvAncestorWithFlags(QvGraphicsItem* item, std::uint32_t mask);
// The first item of the list with a flag of the mask, else
// qvAncestorWithFlags of the first item; null for an empty list.
QvGraphicsItem* qvFirstWithFlags(const QvList<QvGraphicsItem*>& list, std::uint32_t mask);
