/*
 * Implements a scene-graph node with a parent, children, a position snapped to whole pixels and a
 * local rect. Lazy getters cache depth, scene transform, children bounding rect and child order
 * behind state_ bits: changes set those bits and the getters clear them. Changes schedule repaints
 * through prepareChange, markDirty and update. They are reported to QvItemChangeListener objects
 * through notifyListeners, and to subclasses and the scene through itemChange and itemHasChanged.
 * Each constructed item gets a serial in a process-wide registry read by itemBySerial. The
 * destructor unwinds focus proxies, children, scene and parent links, owned objects and listeners
 * before the item leaves the registry.
 */
#include "installer/qvui/gui/qvgraphicsitem.h"

#include <algorithm>
#include <cmath>

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qvtimer.h"

QV_RTTI_IMPL(QvGraphicsItem, QvRttiObject, qvFourCC("ITEM"))

namespace {

// Serials start at 1 and grow by one per constructed item; a deleted item's serial is not handed
// out again.
std::uint32_t g_nextSerial = 1;

QvMap<std::uint32_t, QvGraphicsItem*>& itemRegistry() {
    // Allocated once and never freed here, so items deleted late can still remove their entries.
    static auto* const items = new QvMap<std::uint32_t, QvGraphicsItem*>;
    return *items;
}

// One table shared by all items, filled on first property access by registerProperties.
QvPropertyTable& itemProperties() {
    static auto* const table = new QvPropertyTable;
    return *table;
}

// Rounds half up: 2.4 gives 2, 2.5 gives 3, -2.5 gives -2.
double snap(double v) {
    return std::floor(v + 0.5);
}

// Setter half of the opacity accessor; it goes through setOpacity, so a change made by name still
// repaints.
void setOpacityProperty(QvRttiObject* object, const QvVariant& value) {
    static_cast<QvGraphicsItem*>(object)->setOpacity(value.toReal());
}

QvVariant opacityProperty(const QvRttiObject* object) {
    return QvVariant(static_cast<const QvGraphicsItem*>(object)->opacity());
}

}  // namespace

// Each removeChangeListener call ends in detached(this). Because the entry is removed first, that
// second removal finds nothing, and the loop shrinks by one each pass.
QvItemChangeListener::~QvItemChangeListener() {
    while (!items_.isEmpty()) {
        QvGraphicsItem* item = items_.last();
        items_.removeLast();
        item->removeChangeListener(this);
    }
}

// Ignores a repeat, so an item appears at most once however often it is attached.
void QvItemChangeListener::attached(QvGraphicsItem* item) {
    if (!items_.contains(item)) items_.append(item);
}

void QvItemChangeListener::detached(QvGraphicsItem* item) {
    const int i = items_.indexOf(item);
    if (i >= 0) items_.remove(i);
}

// The item is in the registry before it is parented, so setParentItem's change hooks already find
// it. The scene argument is used only for a top-level item; a child joins its parent's scene
// through setParentItem.
QvGraphicsItem::QvGraphicsItem(QvGraphicsItem* parent, QvGraphicsScene* scene)
    : serial_(g_nextSerial++) {
    itemRegistry().insert(serial_, this);
    setParentItem(parent);
    if (scene && !parent) scene->addItem(this);
}

QvGraphicsItem::~QvGraphicsItem() {
    // While this bit is set, setPos does nothing. setParentItem leaves the scene's top-level list
    // alone, and markAncestorsChildrenStale and addChild stop their upward marking at this item.
    state_ |= BeingDestroyed;
    // Items that use this one as focus proxy are cleared from a copy, since the list is emptied
    // right after. Then this item leaves its own proxy's user list.
    const QvVector<QvGraphicsItem*> users = proxyUsers_;
    for (QvGraphicsItem* user : users) user->focusProxy_ = nullptr;
    proxyUsers_.clear();
    if (focusProxy_) {
        const int i = focusProxy_->proxyUsers_.indexOf(this);
        if (i >= 0) focusProxy_->proxyUsers_.remove(i);
        focusProxy_ = nullptr;
    }
    // Listeners hear Destroyed while the item still has its children, scene and parent.
    notifyListeners(QvItemChangeListener::Destroyed, QvVariant(), QvVariant());
    // A child leaves this list in its own destructor.
    while (!children_.isEmpty()) delete children_.last();
    // Scene and parent drop this item only after all children are deleted, each child having
    // removed itself from children_ in its own destructor.
    if (scene_) scene_->removeItem(this);
    if (parent_) parent_->removeChild(this);
    delete clip_;
    clip_ = nullptr;
    delete handler_;
    handler_ = nullptr;
    while (!listeners_.isEmpty()) removeChangeListener(listeners_.last());
    delete anchors_;
    anchors_ = nullptr;
    // stop() may delete an animation; the guarded pointer detects that before detachTarget is
    // called.
    stopAnimations();
    // The serial leaves the registry last, so itemBySerial still finds the item throughout its
    // teardown.
    itemRegistry().remove(serial_);
}

QvRectF QvGraphicsItem::paintRect() const {
    // An explicit paint rect counts only with positive width and height. A 0 x 20 rect falls back
    // to boundingRect.
    if (paintRect_.width > 0 && paintRect_.height > 0) return paintRect_;
    return boundingRect();
}

void QvGraphicsItem::setPaintRect(const QvRectF& rect) {
    if (rect == paintRect_) return;
    // Runs before the rect is stored, so the area painted so far is queued for repaint, then the
    // new rect is updated.
    prepareChange();
    paintRect_ = rect;
    update(rect);
}

void QvGraphicsItem::paint(QvPainter*) {}

QvString QvGraphicsItem::fullName() const {
    // Names are joined with dots from the top-level ancestor down. An item b under a under root
    // gives root.a.b.
    if (!parent_) return name_;
    QvString full = parent_->fullName();
    full.append(u'.');
    full.append(name_);
    return full;
}

// The default hook returns the value unchanged. The callers in this file ignore the result.
QvVariant QvGraphicsItem::itemChange(int, const QvVariant& value) {
    return value;
}

void QvGraphicsItem::itemHasChanged(int change, const QvVariant& newValue,
                                    const QvVariant& oldValue) {
    // The scene hears every change reported here. An item without a scene reports only to its
    // listeners.
    if (scene_) scene_->itemChanged(this, change, newValue, oldValue);
}

void QvGraphicsItem::registerItemProperties(QvPropertyTable& table) {
    table.registerProperty(QvString(u"opacity"),
                           new QvPropertyAccessor(&setOpacityProperty, &opacityProperty));
}

// The flag is a function static, so registration happens once per process on the first property
// access from any item.
void QvGraphicsItem::registerProperties() const {
    static bool done = false;
    if (done) return;
    done = true;
    registerItemProperties(itemProperties());
}

const QvPropertyTable& QvGraphicsItem::propertyTable() const {
    return itemProperties();
}

void QvGraphicsItem::setProperty(const QvString& name, const QvVariant& value) {
    registerProperties();
    // Registered names such as opacity go through their accessors, which for opacity also triggers
    // a repaint. Other names are kept in properties_.
    if (propertyTable().setValue(this, name, value)) return;
    properties_.insert(name, value);
}

QvVariant QvGraphicsItem::property(const QvString& name) const {
    registerProperties();
    // A registered name is always read through its accessor, so a same-named entry in properties_
    // is never returned.
    if (propertyTable().contains(name)) return propertyTable().value(this, name);
    return properties_.value(name);
}

bool QvGraphicsItem::hasProperty(const QvString& name) const {
    registerProperties();
    return propertyTable().contains(name) || properties_.contains(name);
}

QvAnchors* QvGraphicsItem::anchors() {
    // Created on first use and owned by the item until resetAnchors or the destructor deletes it.
    if (!anchors_) anchors_ = new QvAnchors(this);
    return anchors_;
}

void QvGraphicsItem::resetAnchors() {
    // anchors_ is cleared before the delete, so code reached from the QvAnchors destructor finds
    // it null.
    QvAnchors* old = anchors_;
    anchors_ = nullptr;
    delete old;
}

void QvGraphicsItem::setFlag(std::uint32_t bits, bool on) {
    const std::uint32_t old = flags_;
    // With flags 0101, clearing 0100 gives 0001. Setting 0100 leaves 0101, equal to old, so
    // nothing is reported.
    const std::uint32_t flags = on ? flags_ | bits : flags_ & ~bits;
    if (flags == old) return;
    flags_ = flags;
    itemHasChanged(FlagsChange, QvVariant(static_cast<unsigned int>(flags)),
                   QvVariant(static_cast<int>(old)));
}

// Geometry changes nest: setGeometry wraps setPos and setRect, and each begins its own change.
// Only the outermost call records the old geometry and reports in endGeometryChange, so
// setGeometry yields one Geometry report rather than two.
void QvGraphicsItem::beginGeometryChange(bool* outermost, QvRectF* oldGeometry) {
    *outermost = (state_ & GeometryChanging) == 0;
    if (*outermost) {
        state_ |= GeometryChanging;
        *oldGeometry = geometry();
    }
}

void QvGraphicsItem::endGeometryChange(bool outermost, const QvRectF& oldGeometry) {
    if (!outermost) return;
    const QvRectF now = geometry();
    // If the net geometry is unchanged, for example moved and moved back within one outer change,
    // nothing is reported.
    if (now == oldGeometry) {
        state_ &= ~static_cast<std::uint32_t>(GeometryChanging);
        return;
    }
    // Listeners are told while GeometryChanging is still set, so geometry changes they make nest
    // and are not reported on their own.
    notifyListeners(QvItemChangeListener::Geometry, QvVariant(now), QvVariant(oldGeometry));
    state_ &= ~static_cast<std::uint32_t>(GeometryChanging);
    itemChange(GeometryChange, QvVariant(now));
    itemHasChanged(GeometryChange, QvVariant(now), QvVariant(oldGeometry));
}

void QvGraphicsItem::setPos(const QvPointF& p) {
    if (state_ & BeingDestroyed) return;
    // Position (10.4, 20.6) is stored as (10, 21); moving to 10.2 when already at 10 is a no-op.
    const QvPointF snapped(snap(p.x), snap(p.y));
    if (snapped == pos_) return;
    prepareChange();
    bool outermost = false;
    QvRectF oldGeometry;
    beginGeometryChange(&outermost, &oldGeometry);
    const QvPointF old = pos_;
    pos_ = snapped;
    // The local transform's translation tracks pos_, and every scene transform in the subtree must
    // be recomputed.
    transform_.setTranslation(pos_.x, pos_.y);
    markAncestorsChildrenStale();
    markSubtree(SceneTransformStale);
    // For a lone setPos the listeners hear Geometry first, then Position. Inside setGeometry the
    // Geometry report waits for the outer end.
    endGeometryChange(outermost, oldGeometry);
    notifyListeners(QvItemChangeListener::Position, QvVariant(pos_), QvVariant(old));
    itemHasChanged(PositionChange, QvVariant(pos_), QvVariant(old));
    update();
}

void QvGraphicsItem::setRect(const QvRectF& rect) {
    if (rect == rect_) return;
    prepareChange();
    bool outermost = false;
    QvRectF oldGeometry;
    beginGeometryChange(&outermost, &oldGeometry);
    rect_ = rect;
    markAncestorsChildrenStale();
    endGeometryChange(outermost, oldGeometry);
    update();
}

// Position (10, 20) with rect (-5, 0, 30, 40) gives geometry (5, 20, 30, 40).
QvRectF QvGraphicsItem::geometry() const {
    return {pos_.x + rect_.x, pos_.y + rect_.y, rect_.width, rect_.height};
}

void QvGraphicsItem::setGeometry(const QvRectF& g) {
    bool outermost = false;
    QvRectF oldGeometry;
    beginGeometryChange(&outermost, &oldGeometry);
    // The position goes first, then a rect at origin 0,0. The result equals g apart from pixel
    // snapping of x and y.
    setPos(QvPointF(g.x, g.y));
    setRect(QvRectF(0, 0, g.width, g.height));
    endGeometryChange(outermost, oldGeometry);
}

void QvGraphicsItem::setSize(double w, double h) {
    setGeometry(QvRectF(pos_.x, pos_.y, w, h));
}

void QvGraphicsItem::setZValue(double z) {
    if (z == z_) return;
    // The parent re-sorts its children on the next childItems call rather than here.
    markSubtree(StackingChanged);
    if (parent_) parent_->state_ |= ChildrenNeedSort;
    const double old = z_;
    z_ = z;
    itemHasChanged(ZValueChange, QvVariant(z), QvVariant(old));
    update();
}

void QvGraphicsItem::setVisible(bool visible) {
    if (visible == isVisible()) return;
    if (visible)
        state_ |= Visible;
    else
        state_ &= ~static_cast<std::uint32_t>(Visible);
    notifyListeners(QvItemChangeListener::Visibility, QvVariant(static_cast<unsigned int>(visible)),
                    QvVariant(!visible));
    update();
}

// Checks this item and its ancestors up to, but not including, ancestor. With a null ancestor, or
// one that is not above the item, the whole chain to the top is checked.
bool QvGraphicsItem::isVisibleTo(const QvGraphicsItem* ancestor) const {
    for (const QvGraphicsItem* p = this; p && p != ancestor; p = p->parent_)
        if (!p->isVisible()) return false;
    return true;
}

void QvGraphicsItem::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    if (enabled)
        state_ |= Enabled;
    else
        state_ &= ~static_cast<std::uint32_t>(Enabled);
    update();
    // The handler's enabled state follows the item's.
    if (handler_) handler_->setEnabled(enabled);
}

void QvGraphicsItem::setAcceptedMouseButtons(std::uint32_t buttons, bool on) {
    // Only the low five button bits are kept: buttons 0x21 stores just 0x01, shifted to
    // MouseButtonShift.
    const std::uint32_t bits = (buttons & 0x1F) << MouseButtonShift;
    if (on)
        state_ |= bits;
    else
        state_ &= ~bits;
}

void QvGraphicsItem::setOpacity(double opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

void QvGraphicsItem::setEventHandler(QvItemEventHandler* handler) {
    // The item owns its handler: a replaced one is deleted, and a new one takes the item's enabled
    // state.
    if (handler == handler_) return;
    delete handler_;
    handler_ = handler;
    if (handler_) handler_->setEnabled(isEnabled());
}

void QvGraphicsItem::setClipRegion(const QvRegion* region) {
    // The clone is made before the delete, so passing the region the item currently holds still
    // works. The caller keeps its own region.
    QvRegion* copy = region ? region->clone() : nullptr;
    delete clip_;
    clip_ = copy;
}

void QvGraphicsItem::setParentItem(QvGraphicsItem* parent) {
    // Rejects the same parent, the item itself and any descendant.
    if (parent == parent_ || parent == this) return;
    // An item under this one would close a cycle in the tree.
    if (parent && isAncestorOf(parent)) return;
    prepareChange();
    QvGraphicsItem* const old = parent_;
    // A top-level item that gains a parent leaves the scene's top-level list, and one that loses
    // its parent joins it.
    if (scene_ && !(state_ & BeingDestroyed)) {
        if (!old && parent)
            scene_->removeTopLevelItem(this);
        else if (old && !parent)
            scene_->addTopLevelItem(this);
    }
    if (old) old->removeChild(this);
    parent_ = parent;
    if (parent) {
        // The item follows its new parent's scene: it is added to a different scene, or removed
        // from its scene when the parent has none.
        if (parent->scene_ && parent->scene_ != scene_)
            parent->scene_->addItem(this);
        else if (!parent->scene_ && scene_)
            scene_->removeItem(this);
        parent->addChild(this);
    }
    // Cached depths in the whole subtree are now wrong and are recomputed lazily by depth().
    resetDepth();
    itemHasChanged(ParentChange, QvVariant(static_cast<QvRttiObject*>(parent)),
                   QvVariant(static_cast<QvRttiObject*>(old)));
    update();
}

void QvGraphicsItem::addChild(QvGraphicsItem* child) {
    // Children get increasing sibling indexes in insertion order, which sortChildren uses to break
    // ties between equal z values.
    child->siblingIndex_ = nextChildIndex_++;
    children_.append(child);
    itemChange(ChildAdded, QvVariant(static_cast<QvRttiObject*>(child)));
    itemHasChanged(ChildAdded, QvVariant(static_cast<QvRttiObject*>(child)), QvVariant(0));
    // Marking stops at the first ancestor already stale, since its own ancestors were marked with
    // it. It also stops at an item being destroyed.
    for (QvGraphicsItem* p = this; p && !(p->state_ & (ChildrenRectStale | BeingDestroyed));
         p = p->parent_)
        p->state_ |= ChildrenRectStale;
    child->markSubtree(SceneTransformStale | StackingChanged);
    state_ |= ChildrenNeedSort;
}

void QvGraphicsItem::removeChild(QvGraphicsItem* child) {
    // -1 marks the child as no longer in any sibling order.
    child->siblingIndex_ = -1;
    const int i = children_.indexOf(child);
    if (i >= 0) children_.remove(i);
    itemChange(ChildRemoved, QvVariant(static_cast<QvRttiObject*>(child)));
    itemHasChanged(ChildRemoved, QvVariant(static_cast<QvRttiObject*>(child)), QvVariant(0));
    for (QvGraphicsItem* p = this; p && !(p->state_ & ChildrenRectStale); p = p->parent_)
        p->state_ |= ChildrenRectStale;
    child->markSubtree(SceneTransformStale | StackingChanged);
}

void QvGraphicsItem::markAncestorsChildrenStale() {
    for (QvGraphicsItem* p = parent_; p && !(p->state_ & (ChildrenRectStale | BeingDestroyed));
         p = p->parent_)
        p->state_ |= ChildrenRectStale;
}

void QvGraphicsItem::markSubtree(std::uint32_t bits) {
    state_ |= bits;
    for (QvGraphicsItem* child : children_) child->markSubtree(bits);
}

void QvGraphicsItem::resetDepth() {
    depth_ = -1;
    for (QvGraphicsItem* child : children_) child->resetDepth();
}

// Two stable passes. The first sorts by sibling index and renumbers 0..n-1 so the indexes stay
// compact. The second sorts by z, treating fuzzy-equal values as equal. Children A (z 1), B (z 0)
// and C (z 1), inserted in that order, come out as B, A, C.
void QvGraphicsItem::sortChildren() const {
    QvGraphicsItem** first = children_.begin();
    QvGraphicsItem** last = children_.end();
    std::stable_sort(first, last, [](const QvGraphicsItem* a, const QvGraphicsItem* b) {
        return a->siblingIndex_ < b->siblingIndex_;
    });
    int index = 0;
    for (QvGraphicsItem** it = first; it != last; ++it) (*it)->siblingIndex_ = index++;
    nextChildIndex_ = index;
    std::stable_sort(first, last, [](const QvGraphicsItem* a, const QvGraphicsItem* b) {
        return !qvFuzzyEqualRelative(a->z_, b->z_) && a->z_ < b->z_;
    });
    state_ &= ~static_cast<std::uint32_t>(ChildrenNeedSort);
}

const QvVector<QvGraphicsItem*>& QvGraphicsItem::childItems() const {
    if (state_ & ChildrenNeedSort) sortChildren();
    return children_;
}

QvGraphicsItem* QvGraphicsItem::topLevelItem() const {
    const QvGraphicsItem* p = this;
    while (p->parent_) p = p->parent_;
    return const_cast<QvGraphicsItem*>(p);
}

int QvGraphicsItem::depth() const {
    // Top-level items have depth 0. The value is cached until resetDepth sets it back to -1.
    if (depth_ == -1) depth_ = parent_ ? parent_->depth() + 1 : 0;
    return depth_;
}

bool QvGraphicsItem::isAncestorOf(const QvGraphicsItem* item) const {
    if (!item) return false;
    // Strict: an item is not its own ancestor.
    for (const QvGraphicsItem* p = item->parent_; p; p = p->parent_)
        if (p == this) return true;
    return false;
}

// Lifts the deeper item to the other's depth, then climbs both together until they meet. Items at
// depths 3 and 1 first lift the former two levels. If one item is above the other, that ancestor
// is returned; items in different trees give null.
QvGraphicsItem* QvGraphicsItem::commonAncestorItem(const QvGraphicsItem* other) const {
    if (!other) return nullptr;
    const QvGraphicsItem* a = this;
    const QvGraphicsItem* b = other;
    int da = a->depth();
    int db = b->depth();
    while (da > db) {
        a = a->parent_;
        --da;
    }
    while (db > da) {
        b = b->parent_;
        --db;
    }
    while (a && a != b) {
        a = a->parent_;
        b = b->parent_;
    }
    return const_cast<QvGraphicsItem*>(a);
}

const QvTransform& QvGraphicsItem::sceneTransform() const {
    if (state_ & SceneTransformStale) {
        // Recurses into the parent only as far as stale ancestors go; fresh ones return their
        // cached transform.
        sceneTransform_ = parent_ ? transform_ * parent_->sceneTransform() : transform_;
        state_ &= ~static_cast<std::uint32_t>(SceneTransformStale);
    }
    return sceneTransform_;
}

QvPointF QvGraphicsItem::mapFromScene(const QvPointF& p) const {
    // The inverse is computed anew on each call.
    return sceneTransform().inverted().map(p);
}

QvRectF QvGraphicsItem::sceneBoundingRect() const {
    return sceneTransform().mapRect(boundingRect());
}

QvRectF QvGraphicsItem::sceneBoundingRect(bool withChildren) const {
    if (!withChildren) return sceneBoundingRect();
    return sceneTransform().mapRect(childrenBoundingRect().united(boundingRect()));
}

QvRectF QvGraphicsItem::childrenBoundingRect() const {
    // Unites each child's own rect and children rect, mapped through the child's local transform
    // into this item's coordinates. Stale children are refreshed along the way.
    if (state_ & ChildrenRectStale) {
        QvRectF united;
        for (const QvGraphicsItem* child : children_) {
            const QvRectF own = child->childrenBoundingRect().united(child->boundingRect());
            united = united.united(child->transform_.mapRect(own));
        }
        childrenRect_ = united;
        state_ &= ~static_cast<std::uint32_t>(ChildrenRectStale);
    }
    return childrenRect_;
}

void QvGraphicsItem::markDirty() {
    // DirtyPending keeps the item from being queued twice while set. An item without a scene
    // queues nothing.
    if ((state_ & DirtyPending) || !scene_) return;
    state_ |= DirtyPending;
    scene_->queueItemUpdate(this, sceneBoundingRect());
}

void QvGraphicsItem::prepareChange() {
    // Later calls do nothing while OldAreaRepainted stays set, so the old area is repainted once,
    // before the first of several changes.
    if ((state_ & OldAreaRepainted) || !scene_) return;
    state_ |= OldAreaRepainted;
    markDirty();
    scene_->update(sceneBoundingRect());
}

void QvGraphicsItem::update(const QvRectF& rect) {
    if (!scene_) return;
    // An empty rect means the whole item: full update, queued, and its whole scene bounding rect
    // repainted. Otherwise only the given rect, mapped to the scene, is repainted.
    if (rect.hasEmptySize()) {
        state_ |= FullUpdatePending;
        markDirty();
        scene_->update(sceneBoundingRect());
    } else {
        scene_->update(mapToScene(rect));
    }
}

bool QvGraphicsItem::sendEvent(QvSceneEvent* event) {
    // Without a scene the event is not sent, and the result is false.
    return scene_ ? scene_->sendEventTo(this, event) : false;
}

void QvGraphicsItem::setFocusProxy(QvGraphicsItem* item) {
    // Rejects a proxy in another scene and any chain leading back here, such as A proxying to B
    // while B already proxies to A. The proxy records its users so either side's destructor can
    // clear the link.
    if (item == focusProxy_ || item == this) return;
    if (item) {
        if (item->scene_ != scene_) return;
        for (const QvGraphicsItem* p = item->focusProxy_; p; p = p->focusProxy_)
            if (p == this) return;
    }
    if (focusProxy_) {
        const int i = focusProxy_->proxyUsers_.indexOf(this);
        if (i >= 0) focusProxy_->proxyUsers_.remove(i);
    }
    focusProxy_ = item;
    if (item) item->proxyUsers_.append(this);
}

bool QvGraphicsItem::hasFocus() const {
    if (!scene_ || !scene_->hasFocus()) return false;
    const QvGraphicsItem* focus = scene_->focusItem();
    return focus && (focus == this || focus == focusProxy_);
}

void QvGraphicsItem::setFocus() {
    if (scene_) scene_->setFocusItem(this, QvGraphicsScene::ClearedByScene);
}

void QvGraphicsItem::addChangeListener(QvItemChangeListener* listener) {
    // Null and repeats are ignored. attached runs before the listener joins listeners_.
    if (!listener || listeners_.contains(listener)) return;
    listener->attached(this);
    listeners_.append(listener);
}

void QvGraphicsItem::removeChangeListener(QvItemChangeListener* listener) {
    const int i = listeners_.indexOf(listener);
    if (i < 0) return;
    listeners_.remove(i);
    listener->detached(this);
}

void QvGraphicsItem::notifyListeners(std::uint32_t change, const QvVariant& newValue,
                                     const QvVariant& oldValue) {
    if (listeners_.isEmpty()) return;
    // A listener may remove itself, or others, while it is told.
    const QvVector<QvItemChangeListener*> listeners = listeners_;
    for (QvItemChangeListener* l : listeners) {
        // Only listeners whose mask includes the change, and that are still attached when their
        // turn comes, are told.
        if ((l->mask() & change) && listeners_.contains(l))
            l->itemChanged(change, this, newValue, oldValue);
    }
}

void QvGraphicsItem::attachAnimation(QvAbstractAnimation* animation) {
    if (animation && !animations_.contains(animation)) animations_.append(animation);
}

void QvGraphicsItem::detachAnimation(QvAbstractAnimation* animation) {
    const int i = animations_.indexOf(animation);
    if (i >= 0) animations_.remove(i);
}

void QvGraphicsItem::stopAnimations() {
    // Works on a copy, because stopping an animation may change animations_.
    const QvVector<QvAbstractAnimation*> animations = animations_;
    for (QvAbstractAnimation* a : animations) {
        QvPointer<QvAbstractAnimation> alive(a);
        a->stop();
        if (alive) alive->detachTarget();
    }
}

QvGraphicsItem* QvGraphicsItem::itemBySerial(std::uint32_t serial) {
    // Null for a serial never issued or belonging to a deleted item.
    return itemRegistry().value(serial, nullptr);
}

void QvGraphicsItem::deleteLater() {
    qvDeleteLater(this);
}
