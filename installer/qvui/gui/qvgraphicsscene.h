#pragma once
// QvGraphicsScene: what items and scene events ask of the scene that holds
// them. The scene itself (its index, views, repaint coalescing, focus and
// grabbers) implements these; a headless test scene can record them.
//
//   addItem, removeItem      an item and its subtree join or leave the scene
//   addTopLevelItem,         an item of the scene became top-level, or a
//   removeTopLevelItem       top-level one gained a parent
//   update, queueItemUpdate  repaint requests (scene coordinates)
//   itemChanged              the item-changed hook (change numbers of items)
//   setFocusItem, ...        keyboard focus
//   mouseGrabberItem, ...    what mouse and key events resolve their target by
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvvariant.h"

class QvGraphicsItem;
class QvSceneEvent;

class QvGraphicsScene : public QvRttiObject, public QvObject, public QvTrackable {
    QV_RTTI(QvGraphicsScene)
public:
    // Focus reasons.
    enum FocusReason { NoReason = 0, TabFocus = 1, BacktabFocus = 2, ClearedByScene = 7 };

    explicit QvGraphicsScene(QvObject* parent = nullptr) : QvObject(parent) {}
    ~QvGraphicsScene() override = default;

    virtual void addItem(QvGraphicsItem* item) = 0;
    virtual void removeItem(QvGraphicsItem* item) = 0;
    virtual void addTopLevelItem(QvGraphicsItem* item) = 0;
    virtual void removeTopLevelItem(QvGraphicsItem* item) = 0;

    virtual void update(const QvRectF& sceneRect) = 0;
    virtual void queueItemUpdate(QvGraphicsItem* item, const QvRectF& sceneRect) = 0;
    virtual void itemChanged(QvGraphicsItem* item, int change, const QvVariant& newValue,
                             const QvVariant& oldValue) = 0;

    virtual QvGraphicsItem* focusItem() const = 0;
    virtual void setFocusItem(QvGraphicsItem* item, int reason) = 0;
    // The scene has the keyboard focus.
    virtual bool hasFocus() const = 0;

    // Makes item the event's target and delivers it; the accepted flag.
    virtual bool sendEventTo(QvGraphicsItem* item, QvSceneEvent* event) = 0;
    virtual QvGraphicsItem* mouseGrabberItem() const = 0;
    // The item a press is going on with, when the scene keeps one.
    virtual QvGraphicsItem* currentMouseItem() const = 0;
    // Items under a scene point, topmost first.
    virtual QvList<QvGraphicsItem*> itemsAt(const QvPoint& scenePos) = 0;
    // Slots 0 to 14; slot 6 holds the owning frame window item.
    virtual void* userData(int slot) const = 0;
};
