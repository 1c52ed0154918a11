/*
 * Keeps the scene's item set, its parentless top-level items and their stacking, focus, the
 * mouse-grab stack, repaint scheduling and the painting of the item tree. addItem and removeItem
 * walk an item's subtree, keep the index, top-level list and per-item caches in step, and tell the
 * scene listeners before and after each step. Repaint requests are gathered in dirty_ and
 * pendingItems_ until the timer fires processUpdates, which hands the rectangles to every view.
 * Views paint through drawItems, which recurses over each exposed top-level item's children with
 * the combined transform, opacity and enabled state.
 */
#include "installer/qvui/gui/qvgraphicsscene.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qveventrouter.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvpainter.h"

QV_RTTI_IMPL(QvGraphicsScene, QvRttiObject, qvFourCC("QGSE"))

namespace {

// Positive-area overlap.
bool overlaps(const QvRectF& a, const QvRectF& b) {
    // Strict comparisons, so rectangles that only touch do not overlap: a (0,0,10,10) and b
    // (10,0,5,5) fail on 10 < 10.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
           b.y < a.y + a.height;
}

template <typename T>
void removeOne(QvVector<T>& v, const T& value) {
    // Only the first occurrence is removed.
    const int i = v.indexOf(value);
    if (i >= 0) v.remove(i);
}

}  // namespace

// removeListener takes the last scene out of scenes_ on each pass, so the loop ends once every
// scene has let go.
QvGraphicsSceneListener::~QvGraphicsSceneListener() {
    while (!scenes_.isEmpty()) scenes_.last()->removeListener(this);
}

void QvGraphicsSceneListener::setCallback(int kind, Callback callback) {
    // Only kinds 0 to 5 have a slot; other kinds are dropped here and answer null from callback().
    if (kind >= 0 && kind < 6) callbacks_[kind] = callback;
}

QvGraphicsSceneListener::Callback QvGraphicsSceneListener::callback(int kind) const {
    return kind >= 0 && kind < 6 ? callbacks_[kind] : nullptr;
}

QvGraphicsScene::QvGraphicsScene(QvObject* parent)
    : QvObject(parent), index_(new QvGraphicsSceneLinearIndex(this)), timer_(new QvTimer) {
    // processUpdates runs only from this timer, once per batch of requests.
    timer_->timeout().connect(this, &QvGraphicsScene::processUpdates);
}

QvGraphicsScene::~QvGraphicsScene() {
    // Disconnected and stopped first so that no batched repaint runs while the scene is torn down.
    timer_->timeout().disconnect(this);
    timer_->stop();
    if (flags_ & OwnsTopLevelItems) {
        while (!topLevel_.isEmpty()) {
            QvGraphicsItem* item = topLevel_.first();
            delete item;
            // An item that did not leave (not in this scene any more) goes anyway.
            if (!topLevel_.isEmpty() && topLevel_.first() == item) topLevel_.removeFirst();
        }
    }
    // Items left in the index (children, or all items when the scene does not own its top-level
    // items) are taken out before the index goes.
    const QvList<QvGraphicsItem*> rest = index_->allItems(QvAscendingOrder);
    for (auto it = rest.constBegin(); it != rest.constEnd(); ++it) {
        if ((*it)->scene() == this) removeItem(*it);
    }
    index_->clear();
    delete index_;
    index_ = nullptr;
    while (!views_.isEmpty()) views_.first()->setScene(nullptr);
    delete handler_;
    handler_ = nullptr;
    while (!listeners_.isEmpty()) removeListener(listeners_.first());
    delete timer_;
}

void QvGraphicsScene::notifyListeners(int kind, QvGraphicsItem* item) {
    if (listeners_.isEmpty()) return;
    // Iterates over a copy, so a listener may add or remove listeners from inside its callback.
    const QvList<QvGraphicsSceneListener*> listeners = listeners_;
    for (auto it = listeners.constBegin(); it != listeners.constEnd(); ++it) {
        QvGraphicsSceneListener* l = *it;
        // A listener removed by an earlier one is not told.
        bool still = false;
        for (auto jt = listeners_.constBegin(); jt != listeners_.constEnd(); ++jt)
            if (*jt == l) still = true;
        if (!still) continue;
        // The per-kind callback runs before the virtual notify.
        if (QvGraphicsSceneListener::Callback cb = l->callback(kind)) cb(this, item);
        l->notify(kind, this, item);
    }
}

void QvGraphicsScene::addItem(QvGraphicsItem* item) {
    if (!item || item->scene() == this) return;
    notifyListeners(QvGraphicsSceneListener::ItemAboutToBeAdded, item);
    // An item moves between scenes: it leaves the old scene entirely before joining this one.
    if (QvGraphicsScene* other = item->scene()) other->removeItem(item);
    if (!item->parentItem()) {
        notifyListeners(QvGraphicsSceneListener::TopLevelItemAdded, item);
        flags_ |= StackingDirty;
        // The sequence number breaks ties of equal z, so a later top-level item stacks above an
        // earlier one.
        item->setSequenceNumber(nextSequence_++);
        topLevel_.append(item);
    } else if (item->parentItem()->scene() != this) {
        // A parent that lives in another scene is dropped, so no item in this scene keeps a parent
        // outside it.
        item->setParentItem(nullptr);
    }
    item->setScene(this);
    index_->addItem(item);
    notifyListeners(QvGraphicsSceneListener::ItemAdded, item);
    // Slot 5 is replaced only when it is already set; an empty slot stays empty here.
    if (userData_[5] && (item->flags() & QvGraphicsItem::Focusable)) userData_[5] = item;
    const QvVector<QvGraphicsItem*> children = item->childItems();
    // Children come after the item's scene is set, so their parent check above sees this scene and
    // keeps them under it.
    for (QvGraphicsItem* child : children) addItem(child);
}

void QvGraphicsScene::removeItem(QvGraphicsItem* item) {
    if (!item || item->scene() != this) return;
    // Every scene-side reference to the item (hit cache, grab stack, pending repaints, user-data
    // slots) is cleared before the listeners hear of its removal.
    if (flags_ & ItemsAtCacheValid) cachedItems_.removeAll(item);
    removeOne(grabbers_, item);
    if (!pendingItems_.isEmpty()) {
        item->clearRepaintPending();
        pendingItems_.removeAll(item);
    }
    for (void*& slot : userData_)
        if (slot == item) slot = nullptr;
    notifyListeners(QvGraphicsSceneListener::ItemAboutToBeRemoved, item);
    const bool dying = (item->state() & QvGraphicsItem::BeingDestroyed) != 0;
    // A dying item goes to removeDyingItem, and its children are not walked here.
    if (dying)
        index_->removeDyingItem(item);
    else
        index_->removeItem(item);
    item->setScene(nullptr);
    notifyListeners(QvGraphicsSceneListener::ItemRemoved, item);
    if (!dying) {
        const QvVector<QvGraphicsItem*> children = item->childItems();
        for (QvGraphicsItem* child : children)
            if (child->scene() == this) removeItem(child);
    }
    if (!item->parentItem()) {
        if (topLevel_.removeAll(item) > 0) {
            notifyListeners(QvGraphicsSceneListener::TopLevelItemRemoved, item);
            flags_ |= StackingDirty;
        }
    } else if (item->parentItem()->scene() == this) {
        // A child removed on its own is cut from a parent that stays in this scene: removing C
        // under P leaves P in the scene and C parentless outside it.
        item->setParentItem(nullptr);
    }
}

void QvGraphicsScene::addTopLevelItem(QvGraphicsItem* item) {
    // A duplicate add is ignored, so an item never holds two places or two sequence numbers.
    for (auto it = topLevel_.constBegin(); it != topLevel_.constEnd(); ++it)
        if (*it == item) return;
    notifyListeners(QvGraphicsSceneListener::TopLevelItemAdded, item);
    flags_ |= StackingDirty;
    item->setSequenceNumber(nextSequence_++);
    topLevel_.append(item);
}

void QvGraphicsScene::removeTopLevelItem(QvGraphicsItem* item) {
    bool found = false;
    for (auto it = topLevel_.constBegin(); it != topLevel_.constEnd(); ++it)
        if (*it == item) found = true;
    if (!found) return;
    notifyListeners(QvGraphicsSceneListener::TopLevelItemRemoved, item);
    flags_ |= StackingDirty;
    topLevel_.removeAll(item);
}

void QvGraphicsScene::sortTopLevelItems() {
    // Sorting runs only after something marked StackingDirty: a top-level add or removal or a
    // top-level z change.
    if (!(flags_ & StackingDirty) || topLevel_.isEmpty()) return;
    std::vector<QvGraphicsItem*> items;
    for (auto it = topLevel_.constBegin(); it != topLevel_.constEnd(); ++it) items.push_back(*it);
    // Sequence numbers compacted, relative order kept.
    std::sort(items.begin(), items.end(), [](const QvGraphicsItem* a, const QvGraphicsItem* b) {
        return a->sequenceNumber() > b->sequenceNumber();
    });
    int n = static_cast<int>(items.size());
    // Compaction keeps relative order: sequences 3, 7, 9 become 0, 1, 2.
    for (QvGraphicsItem* item : items) item->setSequenceNumber(--n);
    std::sort(items.begin(), items.end(), [](const QvGraphicsItem* a, const QvGraphicsItem* b) {
        // Arguments are swapped, so a goes before b when qvSiblingBelow(b, a) holds.
        return qvSiblingBelow(b, a);
    });
    topLevel_.clear();
    for (QvGraphicsItem* item : items) topLevel_.append(item);
    flags_ &= ~static_cast<std::uint32_t>(StackingDirty);
    // New top-level items are numbered above all the compacted ones.
    nextSequence_ = static_cast<int>(items.size());
}

const QvList<QvGraphicsItem*>& QvGraphicsScene::topLevelItems() {
    sortTopLevelItems();
    return topLevel_;
}

void QvGraphicsScene::setEventHandler(QvSceneEventHandler* handler) {
    if (handler == handler_) return;
    delete handler_;
    handler_ = handler;
}

void QvGraphicsScene::setUserData(int slot, void* data) {
    if (slot >= 0 && slot < UserDataSlots) userData_[slot] = data;
}

void* QvGraphicsScene::userData(int slot) const {
    return slot >= 0 && slot < UserDataSlots ? userData_[slot] : nullptr;
}

QvGraphicsItem* QvGraphicsScene::focusItem() const {
    // Slot 1 holds the current focus item; setFocusItem writes it.
    return static_cast<QvGraphicsItem*>(userData_[1]);
}

void QvGraphicsScene::setFocusItem(QvGraphicsItem* item, int reason) {
    // The end of the item's proxy chain (proxies never close a cycle).
    while (item && item->focusProxy()) item = item->focusProxy();
    QvGraphicsItem* const current = focusItem();
    if (item == current) return;
    // A target that is not focusable, visible and enabled turns the call into clearing the focus.
    if (item &&
        (!(item->flags() & QvGraphicsItem::Focusable) || !item->isVisible() || !item->isEnabled()))
        item = nullptr;
    // Held across the focus-out delivery and read back after it, because handlers run during that
    // send.
    QvPointer<QvGraphicsItem> next(item);
    if (current) {
        flags_ &= ~static_cast<std::uint32_t>(FocusSet);
        userData_[1] = nullptr;
        // Slot 2 keeps the item that last lost focus, for setFocus and focusNextPrev to restore.
        userData_[2] = current;
        QvFocusOutEvent out(reason);
        sendEventTo(current, &out);
    }
    item = next.get();
    // The target must still be in this scene after the focus-out handlers have run.
    if (item && item->scene() == this) {
        flags_ |= FocusSet;
        userData_[1] = item;
        QvFocusInEvent in(reason);
        sendEventTo(item, &in);
    }
}

void QvGraphicsScene::setFocus(int reason) {
    // A no-op while an item already has focus.
    if (flags_ & FocusSet) return;
    if (reason == TabFocus) {
        focusNextPrev(true);
    } else if (reason == BacktabFocus) {
        focusNextPrev(false);
    } else if (auto* last = static_cast<QvGraphicsItem*>(userData_[2])) {
        setFocusItem(last, reason);
    }
}

void QvGraphicsScene::clearFocus() {
    if (flags_ & FocusSet) setFocusItem(nullptr, ClearedByScene);
}

bool QvGraphicsScene::isFocusCandidate(QvGraphicsItem* item, QvGraphicsItem* focus) const {
    // Bit 1 of focusPolicy must be set for tab focus.
    if (!(item->flags() & QvGraphicsItem::Focusable) || !item->isEnabled() ||
        !item->isVisibleTo(nullptr) || !(item->focusPolicy() & 1) || item->scene() != this)
        return false;
    // Tab stays within the focus item's window.
    return !focus || item->topLevelItem() == focus->topLevelItem();
}

bool QvGraphicsScene::focusNextPrev(bool next) {
    const int reason = next ? TabFocus : BacktabFocus;
    QvGraphicsItem* focus = focusItem();
    if (!focus) {
        if (auto* last = static_cast<QvGraphicsItem*>(userData_[2])) {
            setFocusItem(last, reason);
            return true;
        }
    }
    auto* head = static_cast<QvGraphicsItem*>(userData_[5]);
    if (!head) return false;
    // The walk stops at the head going forward and at the head's predecessor going back.
    QvGraphicsItem* const end = next ? head : head->prevInFocusChain();
    const auto step = [next](QvGraphicsItem* item) {
        return next ? item->nextInFocusChain() : item->prevInFocusChain();
    };
    QvGraphicsItem* start = focus ? step(focus) : end;
    // With the default chain steps (each item returns itself), a focused item's start equals
    // itself; when that item is also the end, nothing moves.
    if (!start || (focus && start == end)) return false;
    QvGraphicsItem* item = start;
    for (;;) {
        if (isFocusCandidate(item, focus)) break;
        item = step(item);
        // Returning to the end, the start or a null step means no candidate exists and focus stays
        // put.
        if (!item || item == end || item == start) return false;
    }
    setFocusItem(item, reason);
    return true;
}

void QvGraphicsScene::grabMouse(QvGraphicsItem* item, bool implicit) {
    if (!item) return;
    if (!grabbers_.contains(item)) {
        // A new grabber replaces an implicit grab on top of the stack instead of stacking on it.
        if (!grabbers_.isEmpty() && (flags_ & ImplicitGrab)) ungrabMouse(grabbers_.last());
        grabbers_.append(item);
        setFlag(ImplicitGrab, implicit);
    } else if (grabbers_.last() == item) {
        // An explicit grab by the top grabber turns its implicit grab into an explicit one.
        flags_ &= ~static_cast<std::uint32_t>(ImplicitGrab);
    }
}

void QvGraphicsScene::ungrabMouse(QvGraphicsItem* item) {
    const int i = grabbers_.indexOf(item);
    if (i < 0) return;
    while (grabbers_.size() > i + 1) ungrabMouse(grabbers_.last());
    grabbers_.removeLast();
    flags_ &= ~static_cast<std::uint32_t>(ImplicitGrab);
}

QvGraphicsItem* QvGraphicsScene::mouseGrabberItem() const {
    return grabbers_.isEmpty() ? nullptr : grabbers_.last();
}

void QvGraphicsScene::ungrabImplicit() {
    if (!grabbers_.isEmpty() && (flags_ & ImplicitGrab)) ungrabMouse(grabbers_.last());
}

QvGraphicsItem* QvGraphicsScene::currentMouseItem() const {
    // Slot 8 is answered only while pressing_ is set.
    return pressing_ ? static_cast<QvGraphicsItem*>(userData_[8]) : nullptr;
}

void QvGraphicsScene::update(const QvRectF& rect) {
    // Empty rectangles are ignored, and so is every request once a full repaint is already
    // pending.
    if (rect.width <= 0 || rect.height <= 0 || (flags_ & FullRepaintPending)) return;
    const QvRectF whole = sceneRect();
    // A rectangle that covers the whole scene area replaces the list with one full repaint.
    if (!whole.isNull() && rect.contains(whole))
        flags_ |= FullRepaintPending;
    else
        dirty_.append(rect);
    if (!timer_->isActive()) timer_->start(RepaintInterval);
}

void QvGraphicsScene::queueItemUpdate(QvGraphicsItem* item, const QvRectF&) {
    // The rectangle is not used; the item is recorded so that its repaint bits are cleared with
    // the next batch.
    pendingItems_.append(item);
    if (!timer_->isActive()) timer_->start(RepaintInterval);
}

void QvGraphicsScene::processUpdates() {
    if (flags_ & FullRepaintPending) {
        dirty_.append(sceneRect());
        flags_ &= ~static_cast<std::uint32_t>(FullRepaintPending);
    }
    timer_->stop();
    const QvList<QvGraphicsItem*> items = pendingItems_;
    pendingItems_.clear();
    // Pending items are cleared even when no rectangle is dirty.
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) (*it)->clearRepaintPending();
    if (dirty_.isEmpty()) return;
    QvList<QvRectF> rects;
    // Swapped out before the views run, so requests made while they repaint start a new batch.
    std::swap(rects, dirty_);
    const QvList<QvGraphicsView*> views = views_;
    for (auto it = views.constBegin(); it != views.constEnd(); ++it) (*it)->updateScene(rects);
}

bool QvGraphicsScene::isRepaintPending() const {
    // A repaint counts as pending exactly while the timer runs.
    return timer_->isActive();
}

void QvGraphicsScene::itemChanged(QvGraphicsItem* item, int change, const QvVariant&,
                                  const QvVariant&) {
    // Top-level order follows z values.
    if (change == QvGraphicsItem::ZValueChange && !item->parentItem()) flags_ |= StackingDirty;
}

QvRectF QvGraphicsScene::sceneRect() {
    // The union of the top-level items' scene rectangles; a null rectangle when there are none.
    QvRectF united;
    bool first = true;
    for (auto it = topLevel_.constBegin(); it != topLevel_.constEnd(); ++it) {
        const QvRectF r = (*it)->sceneBoundingRect();
        united = first ? r : united.united(r);
        first = false;
    }
    return united;
}

QvList<QvGraphicsItem*> QvGraphicsScene::itemsAt(const QvPoint& scenePos) {
    const QvPointF p(scenePos);
    // Repeated queries at the same point return the cached list while ItemsAtCacheValid is set;
    // removeItem drops removed items from it.
    if ((flags_ & ItemsAtCacheValid) && cachedPoint_ == p) return cachedItems_;
    cachedItems_ = index_->itemsAtPoint(p, QvGraphicsSceneIndex::IntersectsItemShape,
                                        QvDescendingOrder, QvTransform());
    cachedPoint_ = p;
    flags_ |= ItemsAtCacheValid;
    return cachedItems_;
}

bool QvGraphicsScene::sendEvent(QvSceneEvent* event) {
    if (!event) return false;
    QvEventRouter::instance().sendToScene(this, event);
    return event->isAccepted();
}

bool QvGraphicsScene::sendEventTo(QvGraphicsItem* item, QvSceneEvent* event) {
    if (!event) return false;
    // The item is set as the event's target, and the router delivers the event through the scene.
    event->setTarget(item);
    QvEventRouter::instance().sendToScene(this, event);
    return event->isAccepted();
}

void QvGraphicsScene::addListener(QvGraphicsSceneListener* listener) {
    if (!listener || listener->scenes_.contains(this)) return;
    // attached and detached run before the lists change, and both sides keep matching lists.
    listener->attached(this);
    listeners_.append(listener);
    listener->scenes_.append(this);
}

void QvGraphicsScene::removeListener(QvGraphicsSceneListener* listener) {
    if (!listener || !listener->scenes_.contains(this)) return;
    listener->detached(this);
    listeners_.removeAll(listener);
    removeOne(listener->scenes_, static_cast<QvGraphicsScene*>(this));
}

void QvGraphicsScene::addView(QvGraphicsView* view) {
    for (auto it = views_.constBegin(); it != views_.constEnd(); ++it)
        if (*it == view) return;
    views_.append(view);
}

void QvGraphicsScene::removeView(QvGraphicsView* view) {
    views_.removeAll(view);
}

void QvGraphicsScene::setFlag(std::uint32_t bits, bool on) {
    flags_ = on ? flags_ | bits : flags_ & ~bits;
}

void QvGraphicsScene::drawItems(QvPainter* painter, const QvTransform* viewTransform,
                                const QvRectF& exposed) {
    if (!painter) return;
    // Top-level items come in ascending order, so later ones paint over earlier ones.
    const QvList<QvGraphicsItem*> items = index_->estimateTopLevelItems(exposed, QvAscendingOrder);
    if (items.isEmpty()) return;
    // painter_ is set only while drawing.
    painter_ = painter;
    painter->save();
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        QvGraphicsItem* item = *it;
        drawItem(item, painter, viewTransform, exposed, item->isEnabled() ? 1.0 : 0.0, true);
    }
    painter->restore();
    painter_ = nullptr;
}

void QvGraphicsScene::drawItem(QvGraphicsItem* item, QvPainter* painter,
                               const QvTransform* viewTransform, const QvRectF& exposed,
                               double opacity, bool parentEnabled) {
    // A hidden item skips its whole subtree.
    if (!item->isVisible()) return;
    QvTransform transform = item->sceneTransform();
    if (viewTransform) transform = transform * *viewTransform;
    const QvRectF sceneArea = item->sceneBoundingRect();
    const bool meets = overlaps(sceneArea, exposed);
    const bool drawSelf = meets && !(item->flags() & QvGraphicsItem::HasNoContents);
    const QvVector<QvGraphicsItem*>& children = item->childItems();
    if (!drawSelf && children.isEmpty()) return;
    opacity *= item->opacity();
    // Opacity multiplies down the tree, and a product near zero skips the subtree: 0.5 on a parent
    // times 0 on a child ends at the child.
    if (std::fabs(opacity) <= 1e-12) return;
    const bool enabled = parentEnabled && item->isEnabled();
    QvPaintSurface* surface = painter->surface();
    const auto clipToItem = [&] {
        if (const QvRegion* region = item->clipRegion())
            surface->setClipRegion(*region, QvClipIntersect);
        else
            surface->setClipRect(item->paintRect(), QvClipIntersect);
    };
    bool saved = false;
    if (drawSelf) {
        surface->setTransform(transform);
        if (item->flags() & QvGraphicsItem::ClipsSelf) {
            surface->save();
            saved = true;
            clipToItem();
        }
        // Only fully opaque, enabled items paint straight to the target; any other item paints
        // into a layer that carries its opacity and enabled state.
        if (qvFuzzyEqualRelative(opacity, 1.0) && enabled) {
            item->paint(painter);
        } else {
            const QvRectF bounds = item->boundingRect();
            // Sizes are rounded, so bounds of 10.4 by 0.4 give 10 by 0 and nothing is drawn.
            const QvSize size(qvRound(bounds.width), qvRound(bounds.height));
            if (size.width > 0 && size.height > 0) {
                QvLayerSurface layer(size);
                QvPainter layerPainter(&layer);
                item->paint(&layerPainter);
                layer.setOpacity(opacity);
                layer.setEnabled(enabled);
                drawLayer(painter, &layer);
            }
        }
    }
    if (!children.isEmpty()) {
        const std::uint32_t f = item->flags();
        const bool clipsChildren = (f & QvGraphicsItem::ClipsChildren) != 0;
        // Children are skipped when the item sets ClipsChildren or ChildrenInExposedArea and lies
        // outside the exposed area.
        if (!(f & (QvGraphicsItem::ClipsChildren | QvGraphicsItem::ChildrenInExposedArea)) ||
            meets) {
            if (clipsChildren) {
                if (!saved) {
                    surface->save();
                    saved = true;
                }
                surface->setTransform(transform);
                // The clip is applied again under the item's transform, so children stay inside
                // the item's clip region or paint rectangle.
                clipToItem();
            } else {
                if (saved) {
                    // A self-only clip is dropped before the children paint, so it never limits
                    // them.
                    surface->restore();
                    saved = false;
                }
                surface->setTransform(transform);
            }
            // A copy: painting must not change the tree, but it stays safe if it does.
            const QvVector<QvGraphicsItem*> list = children;
            for (QvGraphicsItem* child : list)
                drawItem(child, painter, viewTransform, exposed, opacity, enabled);
        }
    }
    // Balances the one save this item made, whether for itself or for its children.
    if (saved) surface->restore();
}
