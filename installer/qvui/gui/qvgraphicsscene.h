#pragma once
// QvGraphicsScene: a tree of items (its top-level items and their
// descendants), the focus item, the stack of mouse grabbers, fifteen
// user-data slots through which the framework's handlers keep per-scene
// state, the views that show it, and its scene index (QvGraphicsSceneIndex).
//
// Repaints are never drawn synchronously: items mark rectangles or
// themselves dirty, which arms one 16 ms repaint timer; when it fires, every
// view gets the tick's rectangles in one hand-over (updateScene). A request
// that covers the whole scene replaces the tick's partial rectangles.
//
// User-data slots: 0 the hovered item, 1 the focus item, 2 the last focus
// item, 4 when set the view handler leaves Tab alone, 5 the head of the
// focus chain, 6 the owning frame window item, 7 the drag item of the
// current press, 8 the item under the mouse at the current press (replaced
// by the item that accepted it), 10 the drag item once the mouse moved.
// Slots hold items without owning them; removing an item clears every slot
// that holds it.
//
// Events enter through sendEvent and sendEventTo (the event router). The
// operations items and events call stay virtual, so a headless test scene
// can record them.
//
// Thread rules: UI thread only; no locks.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvtransform.h"
#include "installer/qvui/core/qvvariant.h"
#include "installer/qvui/core/qvvector.h"

class QvGraphicsItem;
class QvGraphicsScene;
class QvGraphicsSceneIndex;
class QvGraphicsView;
class QvPainter;
class QvSceneEvent;
class QvSceneEventHandler;
class QvTimer;

// Hears items join and leave the scenes it is registered with.
class QvGraphicsSceneListener {
public:
    enum Kind {
        ItemAboutToBeAdded = 0,
        ItemAdded = 1,
        ItemAboutToBeRemoved = 2,
        ItemRemoved = 3,
        TopLevelItemAdded = 4,
        TopLevelItemRemoved = 5,
    };
    using Callback = void (*)(QvGraphicsScene* scene, QvGraphicsItem* item);

    QvGraphicsSceneListener() = default;
    QvGraphicsSceneListener(const QvGraphicsSceneListener&) = delete;
    QvGraphicsSceneListener& operator=(const QvGraphicsSceneListener&) = delete;
    // Leaves every scene it is registered with.
    virtual ~QvGraphicsSceneListener();

    // The plain callback for one kind (null removes it).
    void setCallback(int kind, Callback callback);
    Callback callback(int kind) const;
    const QvVector<QvGraphicsScene*>& scenes() const { return scenes_; }

    virtual void attached(QvGraphicsScene*) {}
    virtual void detached(QvGraphicsScene*) {}
    virtual void notify(int, QvGraphicsScene*, QvGraphicsItem*) {}

private:
    friend class QvGraphicsScene;
    Callback callbacks_[6] = {};
    QvVector<QvGraphicsScene*> scenes_;
};

class QvGraphicsScene : public QvRttiObject, public QvObject, public QvTrackable {
    QV_RTTI(QvGraphicsScene)
public:
    // Focus reasons.
    enum FocusReason { NoReason = 0, TabFocus = 1, BacktabFocus = 2, ClearedByScene = 7 };
    // Scene flags.
    enum Flag : std::uint32_t {
        StackingDirty = 0x2,
        FocusSet = 0x8,
        ItemsAtCacheValid = 0x10,
        ImplicitGrab = 0x20,
        OwnsTopLevelItems = 0x40,
        FullRepaintPending = 0x80,
    };
    enum { UserDataSlots = 15, RepaintInterval = 16 };

    explicit QvGraphicsScene(QvObject* parent = nullptr);
    ~QvGraphicsScene() override;

    // An item and its subtree join or leave the scene.
    virtual void addItem(QvGraphicsItem* item);
    virtual void removeItem(QvGraphicsItem* item);
    // An item of the scene became top-level, or a top-level one gained a parent.
    virtual void addTopLevelItem(QvGraphicsItem* item);
    virtual void removeTopLevelItem(QvGraphicsItem* item);
    // Topmost first (sorted first when marked).
    const QvList<QvGraphicsItem*>& topLevelItems();

    // Deletes the previous handler unless it is the same one.
    void setEventHandler(QvSceneEventHandler* handler);
    QvSceneEventHandler* eventHandler() const { return handler_; }

    // Slots 0 to 14; others are ignored (set) or read null.
    void setUserData(int slot, void* data);
    virtual void* userData(int slot) const;

    virtual QvGraphicsItem* focusItem() const;
    virtual void setFocusItem(QvGraphicsItem* item, int reason);
    virtual void setFocus(int reason);
    virtual void clearFocus();
    // Tab (true) or Shift+Tab: whether the focus moved.
    virtual bool focusNextPrev(bool next);
    // A focus item has been set (and not given up since).
    virtual bool hasFocus() const { return (flags_ & FocusSet) != 0; }

    void grabMouse(QvGraphicsItem* item, bool implicit);
    void ungrabMouse(QvGraphicsItem* item);
    virtual QvGraphicsItem* mouseGrabberItem() const;
    void ungrabImplicit();
    int grabberCount() const { return grabbers_.size(); }
    // The item of the press going on (slot 8 from press to release).
    virtual QvGraphicsItem* currentMouseItem() const;
    void setPressInProgress(bool pressing) { pressing_ = pressing; }

    // Repaint requests in scene coordinates.
    virtual void update(const QvRectF& rect);
    virtual void queueItemUpdate(QvGraphicsItem* item, const QvRectF& rect);
    // The repaint timer's tick: one hand-over to every view.
    void processUpdates();
    virtual void itemChanged(QvGraphicsItem* item, int change, const QvVariant& newValue,
                             const QvVariant& oldValue);
    bool isRepaintPending() const;
    int pendingRectCount() const { return dirty_.size(); }

    // The union of the top-level items' scene areas; zeros when none.
    QvRectF sceneRect();
    // Items under the point, topmost first (cached for the same point).
    virtual QvList<QvGraphicsItem*> itemsAt(const QvPoint& scenePos);
    void invalidateItemsAtCache() { flags_ &= ~static_cast<std::uint32_t>(ItemsAtCacheValid); }

    // Through the event router; the event's accepted flag.
    bool sendEvent(QvSceneEvent* event);
    // Makes item the target first.
    virtual bool sendEventTo(QvGraphicsItem* item, QvSceneEvent* event);

    void addListener(QvGraphicsSceneListener* listener);
    void removeListener(QvGraphicsSceneListener* listener);

    // For the view: joins and leaves the views.
    void addView(QvGraphicsView* view);
    void removeView(QvGraphicsView* view);
    const QvList<QvGraphicsView*>& views() const { return views_; }

    // The items meeting exposed (scene coordinates), bottom first, through
    // painter; viewTransform follows each item's scene transform when given.
    void drawItems(QvPainter* painter, const QvTransform* viewTransform, const QvRectF& exposed);
    QvPainter* currentPainter() const { return painter_; }

    QvGraphicsSceneIndex* index() const { return index_; }
    std::uint32_t flags() const { return flags_; }
    void setFlag(std::uint32_t bits, bool on);
    QvTimer* repaintTimer() const { return timer_; }

private:
    void notifyListeners(int kind, QvGraphicsItem* item);
    void sortTopLevelItems();
    void drawItem(QvGraphicsItem* item, QvPainter* painter, const QvTransform* viewTransform,
                  const QvRectF& exposed, double opacity, bool parentEnabled);
    bool isFocusCandidate(QvGraphicsItem* item, QvGraphicsItem* focus) const;

    QvGraphicsSceneIndex* index_;
    QvList<QvGraphicsItem*> topLevel_;
    int nextSequence_ = 0;
    QvList<QvGraphicsView*> views_;
    QvSceneEventHandler* handler_ = nullptr;
    void* userData_[UserDataSlots] = {};
    std::uint32_t flags_ = StackingDirty;
    QvTimer* timer_;
    QvList<QvGraphicsSceneListener*> listeners_;
    QvPainter* painter_ = nullptr;
    QvPointF cachedPoint_;
    QvList<QvGraphicsItem*> cachedItems_;
    QvVector<QvGraphicsItem*> grabbers_;
    QvList<QvRectF> dirty_;
    QvList<QvGraphicsItem*> pendingItems_;
    bool pressing_ = false;
};
