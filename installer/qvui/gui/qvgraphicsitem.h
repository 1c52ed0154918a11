#pragma once
// QvGraphicsItem: the node of the framework's retained scene graph.
//
// An item keeps its geometry in doubles relative to its parent (a position
// snapped to whole pixels, and its own rectangle), a stacking value, its
// visibility and enabled state, an object name, an owned event handler,
// optional anchors, a clip region, an opacity and named properties; it owns
// its children and deletes them, last first, when it is deleted.
//
// Every geometry, parent, flag or stacking change is announced to the
// item's own hooks (itemChange, itemHasChanged, with the change numbers
// below), to its scene (through itemHasChanged) and to its change listeners
// (anchors, positioners). Nested setters leave the geometry notification to
// the outermost one. Repaints are requests to the scene, coalesced by the
// state bits 14 to 16 until the scene has repainted; nothing is drawn from
// an item call.
//
// Thread rules: UI thread only; nothing is locked.
#include <cstdint>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvtransform.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"

class QvAbstractAnimation;
class QvAnchors;
class QvGraphicsItem;
class QvGraphicsScene;
class QvItemEventHandler;
class QvPainter;
class QvRegion;
class QvSceneEvent;

// Hears the changes of the items it is added to, for the bits of its mask.
class QvItemChangeListener {
public:
    enum Change : std::uint32_t {
        Geometry = 1,    // new and old geometry, QvRectF
        Visibility = 4,  // new visibility as unsigned int, old as bool
        Destroyed = 16,  // null variants; the item is being destroyed
        Position = 32,   // new and old position, QvPointF
    };

    explicit QvItemChangeListener(std::uint32_t mask) : mask_(mask) {}
    QvItemChangeListener(const QvItemChangeListener&) = delete;
    QvItemChangeListener& operator=(const QvItemChangeListener&) = delete;
    // Leaves every item it still listens to.
    virtual ~QvItemChangeListener();

    std::uint32_t mask() const { return mask_; }
    // The items it is added to, in that order.
    const QvVector<QvGraphicsItem*>& listenedItems() const { return items_; }

    virtual void itemChanged(std::uint32_t change, QvGraphicsItem* item, const QvVariant& newValue,
                             const QvVariant& oldValue) = 0;
    // The base keeps listenedItems() up to date.
    virtual void attached(QvGraphicsItem* item);
    virtual void detached(QvGraphicsItem* item);

private:
    std::uint32_t mask_;
    QvVector<QvGraphicsItem*> items_;
};

class QvGraphicsItem : public QvRttiObject {
    QV_RTTI(QvGraphicsItem)
public:
    // Item flags.
    enum Flag : std::uint32_t {
        AcceptsDrag = 0x1,
        Focusable = 0x4,  // also takes wheel events
        ClipsSelf = 0x8,
        ClipsChildren = 0x10,   // to the clip region
        HasNoContents = 0x400,  // never painted itself
        AcceptsHover = 0x10000,
        HidesItemsBelow = 0x100000,  // from the mouse hit test
        ChildrenInExposedArea = 0x200000,
    };
    // State bits.
    enum State : std::uint32_t {
        DirtyPending = 1u << 14,
        OldAreaRepainted = 1u << 15,
        FullUpdatePending = 1u << 16,
        RepaintBits = DirtyPending | OldAreaRepainted | FullUpdatePending,
        BeingDestroyed = 1u << 17,
        Visible = 1u << 18,
        Enabled = 1u << 19,
        ChildrenRectStale = 1u << 21,
        SceneTransformStale = 1u << 22,
        StackingChanged = 1u << 23,
        ChildrenNeedSort = 1u << 24,
        GeometryChanging = 1u << 25,
        MouseButtonShift = 26,  // bits 26 to 30: accepted buttons, 1 = left
        InitialState = 0xEC0000,
    };
    // Change numbers of itemChange and itemHasChanged.
    enum Change : int {
        PositionChange = 0,
        ParentChange = 4,
        ChildAdded = 5,
        ChildRemoved = 6,
        FlagsChange = 11,
        ZValueChange = 12,
        GeometryChange = 14,
    };

    // Joins parent's children; with a scene and no parent, the scene adds it.
    explicit QvGraphicsItem(QvGraphicsItem* parent = nullptr, QvGraphicsScene* scene = nullptr);
    ~QvGraphicsItem() override;

    // Virtual operations.
    virtual QvRectF boundingRect() const { return rect_; }
    // The paint rectangle, or the bounding rectangle when it has no area.
    virtual QvRectF paintRect() const;
    virtual void setPaintRect(const QvRectF& rect);
    virtual void paint(QvPainter* painter);
    // The parent's full name, ".", the object name.
    virtual QvString fullName() const;
    // Before ChildAdded, ChildRemoved and GeometryChange: the value unchanged.
    virtual QvVariant itemChange(int change, const QvVariant& value);
    // After a change: forwarded to the scene.
    virtual void itemHasChanged(int change, const QvVariant& newValue, const QvVariant& oldValue);
    // The focus chain's next and previous steps: the item itself.
    virtual QvGraphicsItem* nextInFocusChain() { return this; }
    virtual QvGraphicsItem* prevInFocusChain() { return this; }
    virtual QvString descriptionFallback() const { return description_; }
    virtual QvString accessibleName() const { return accessibleName_; }
    virtual QvString accessibleDescription() const { return accessibleDescription_; }
    virtual QvString accessibleHelp() const { return accessibleHelp_; }
    // Named properties: the class's table first, else the item's own map.
    virtual void setProperty(const QvString& name, const QvVariant& value);
    virtual QvVariant property(const QvString& name) const;
    virtual bool hasProperty(const QvString& name) const;
    // Fills the class's property table once ("opacity" here). A class with
    // properties of its own answers a table of its own from propertyTable()
    // and fills it once with registerItemProperties() and then its own.
    virtual void registerProperties() const;
    virtual const QvPropertyTable& propertyTable() const;

    QvGraphicsItem* parentItem() const { return parent_; }
    QvGraphicsScene* scene() const { return scene_; }
    QvItemEventHandler* eventHandler() const { return handler_; }
    // Created on first use.
    QvAnchors* anchors();
    bool hasAnchors() const { return anchors_ != nullptr; }
    // Drops every anchor line and margin of the item (the next anchors() is
    // fresh); the item stays where it is.
    void resetAnchors();

    std::uint32_t flags() const { return flags_; }
    void setFlag(std::uint32_t bits, bool on);
    std::uint32_t state() const { return state_; }
    std::uint32_t serial() const { return serial_; }

    QvPointF pos() const { return pos_; }
    double x() const { return pos_.x; }
    double y() const { return pos_.y; }
    // Each coordinate snapped to a whole pixel (floor(v + 0.5)).
    void setPos(const QvPointF& pos);
    void setPos(double x, double y) { setPos(QvPointF(x, y)); }
    void setX(double x) { setPos(QvPointF(x, pos_.y)); }
    void setY(double y) { setPos(QvPointF(pos_.x, y)); }
    void setRect(const QvRectF& rect);
    // The item's area in parent coordinates.
    QvRectF geometry() const;
    // Position (x, y) and rectangle (0, 0, w, h), one geometry notification.
    void setGeometry(const QvRectF& geometry);
    void setGeometry(double x, double y, double w, double h) { setGeometry(QvRectF(x, y, w, h)); }
    QvSizeF size() const { return {rect_.width, rect_.height}; }
    void setSize(double w, double h);
    void setSize(const QvSizeF& s) { setSize(s.width, s.height); }
    void setWidth(double w) { setSize(w, rect_.height); }
    void setHeight(double h) { setSize(rect_.width, h); }
    double width() const { return rect_.width; }
    double height() const { return rect_.height; }

    double zValue() const { return z_; }
    void setZValue(double z);
    bool isVisible() const { return (state_ & Visible) != 0; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    // This item and every item up to ancestor (the root when null) visible.
    bool isVisibleTo(const QvGraphicsItem* ancestor) const;
    bool isEnabled() const { return (state_ & Enabled) != 0; }
    void setEnabled(bool enabled);
    std::uint32_t acceptedMouseButtons() const { return (state_ >> MouseButtonShift) & 0x1F; }
    void setAcceptedMouseButtons(std::uint32_t buttons, bool on);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    double baselineOffset() const { return baselineOffset_; }
    void setBaselineOffset(double offset) { baselineOffset_ = offset; }
    int focusPolicy() const { return focusPolicy_; }
    void setFocusPolicy(int policy) { focusPolicy_ = policy; }

    const QvString& objectName() const { return name_; }
    void setObjectName(const QvString& name) { name_ = name; }
    void setAccessibleName(const QvString& name) { accessibleName_ = name; }

    // Deletes the old handler; the new one learns the enabled state.
    void setEventHandler(QvItemEventHandler* handler);
    // The item keeps its own copy; null removes it.
    void setClipRegion(const QvRegion* region);
    const QvRegion* clipRegion() const { return clip_; }

    void setParentItem(QvGraphicsItem* parent);
    // Children in stacking order (sorted first when marked).
    const QvVector<QvGraphicsItem*>& childItems() const;
    int siblingIndex() const { return siblingIndex_; }
    QvGraphicsItem* topLevelItem() const;
    int depth() const;
    bool isAncestorOf(const QvGraphicsItem* item) const;
    QvGraphicsItem* commonAncestorItem(const QvGraphicsItem* other) const;

    // Translation = position.
    const QvTransform& transform() const { return transform_; }
    const QvTransform& sceneTransform() const;
    QvPointF mapToParent(const QvPointF& p) const { return transform_.map(p); }
    QvRectF mapToParent(const QvRectF& r) const { return transform_.mapRect(r); }
    QvPointF mapToScene(const QvPointF& p) const { return sceneTransform().map(p); }
    QvRectF mapToScene(const QvRectF& r) const { return sceneTransform().mapRect(r); }
    QvPointF mapFromScene(const QvPointF& p) const;
    QvRectF sceneBoundingRect() const;
    // The scene area of the whole subtree.
    QvRectF sceneBoundingRect(bool withChildren) const;
    QvRectF childrenBoundingRect() const;

    // An empty rectangle repaints the whole item.
    void update(const QvRectF& rect = QvRectF());
    // Through the scene's delivery to this item; false outside a scene.
    bool sendEvent(QvSceneEvent* event);

    // Ignores the current proxy, the item itself, an item of another scene
    // and one whose own proxies lead back here; null clears.
    void setFocusProxy(QvGraphicsItem* item);
    QvGraphicsItem* focusProxy() const { return focusProxy_; }
    bool hasFocus() const;
    void setFocus();

    void addChangeListener(QvItemChangeListener* listener);
    void removeChangeListener(QvItemChangeListener* listener);
    int changeListenerCount() const { return listeners_.size(); }

    void attachAnimation(QvAbstractAnimation* animation);
    void detachAnimation(QvAbstractAnimation* animation);
    int animationCount() const { return animations_.size(); }
    // Stops and detaches every attached animation.
    void stopAnimations();

    // The live item with that serial number, or null.
    static QvGraphicsItem* itemBySerial(std::uint32_t serial);
    // Deleted after the current dispatch.
    void deleteLater();

    // For the scene: its own bookkeeping of this item.
    void setScene(QvGraphicsScene* scene) { scene_ = scene; }
    // For the scene once it has repainted: state bits 14 to 16 cleared.
    void clearRepaintPending() { state_ &= ~static_cast<std::uint32_t>(RepaintBits); }
    // For the scene: a top-level item's insertion number among the scene's
    // top-level items (the stacking order of equal z values).
    int sequenceNumber() const { return sequence_; }
    void setSequenceNumber(int number) { sequence_ = number; }

protected:
    void setDescriptionFallback(const QvString& text) { description_ = text; }
    // The item class's properties, into a subclass's table.
    static void registerItemProperties(QvPropertyTable& table);

private:
    void notifyListeners(std::uint32_t change, const QvVariant& newValue,
                         const QvVariant& oldValue);
    void beginGeometryChange(bool* outermost, QvRectF* oldGeometry);
    void endGeometryChange(bool outermost, const QvRectF& oldGeometry);
    void markDirty();
    void prepareChange();
    void markAncestorsChildrenStale();
    void markSubtree(std::uint32_t bits);
    void resetDepth();
    void addChild(QvGraphicsItem* child);
    void removeChild(QvGraphicsItem* child);
    void sortChildren() const;

    std::uint32_t flags_ = 0;
    mutable std::uint32_t state_ = InitialState;
    std::uint32_t serial_;
    QvRectF rect_;
    mutable QvRectF childrenRect_;
    QvRectF paintRect_;
    QvRegion* clip_ = nullptr;
    QvPointF pos_;
    QvTransform transform_;
    mutable QvTransform sceneTransform_;
    mutable int depth_ = -1;
    int siblingIndex_ = -1;
    // The insertion index the next child gets: above every child's, whatever
    // the stacking order has made of the children vector.
    mutable int nextChildIndex_ = 0;
    int sequence_ = -1;
    double z_ = 0;
    QvString name_;
    QvItemEventHandler* handler_ = nullptr;
    QvVector<QvItemChangeListener*> listeners_;
    QvAnchors* anchors_ = nullptr;
    double baselineOffset_ = 0;
    int focusPolicy_ = 0;
    QvGraphicsItem* focusProxy_ = nullptr;
    QvVector<QvGraphicsItem*> proxyUsers_;
    double opacity_ = 1.0;
    QvString description_, accessibleName_, accessibleDescription_, accessibleHelp_;
    QvVector<QvAbstractAnimation*> animations_;
    QvGraphicsScene* scene_ = nullptr;
    QvGraphicsItem* parent_ = nullptr;
    mutable QvVector<QvGraphicsItem*> children_;
    QvMap<QvString, QvVariant> properties_;
};
