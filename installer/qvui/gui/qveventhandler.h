#pragma once
// Event handlers of items, scenes and views.
//
// The scene's routing hands each event that reaches an item to the item's
// handler (dispatch): callbacks registered for the event's exact class run
// first, in registration order, until one accepts the event; only then
// does the handler's own handleEvent run. Scene and view handlers keep one
// callback per class. The default item handler splits events into sixteen
// virtual handlers by kind; the widget handler, which every widget gets,
// turns hover, press and focus into states of the widget's background frame,
// shows the hand cursor over widgets that can be dragged, and moves a widget
// that is dragged.
//
// A callback may delete the item and with it the handler: dispatch then
// stops there.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/gui/qvevent.h"

class QvGraphicsItem;
class QvGraphicsScene;
class QvGraphicsView;

class QvEventHandler : public QvRttiObject {
    QV_RTTI(QvEventHandler)
public:
    QvEventHandler() = default;
    ~QvEventHandler() override = default;
    virtual void handleEvent(QvSceneEvent* event);
};

class QvItemEventHandler : public QvEventHandler {
    QV_RTTI(QvItemEventHandler)
public:
    using Callback = void (*)(QvGraphicsItem* item, QvSceneEvent* event);
    enum Flag : std::uint16_t {
        TakesBubbling = 0x1,    // events bubbling up from a descendant
        TakesDescending = 0x2,  // events passed down from an ancestor
        EnabledFlag = 0x4,      // mirrors the item's enabled state
    };

    explicit QvItemEventHandler(QvGraphicsItem* item = nullptr) : item_(item) {}

    QvGraphicsItem* item() const { return item_; }
    // Appended to the callbacks of that exact event class.
    void addEventCallback(const QvMetaClass* eventClass, Callback callback);
    // The result is the event's accepted flag.
    void dispatch(QvSceneEvent* event);

    std::uint16_t flags() const { return flags_; }
    void setFlags(std::uint16_t flags) { flags_ = flags; }
    bool isEnabled() const { return (flags_ & EnabledFlag) != 0; }
    void setEnabled(bool enabled);

private:
    QvGraphicsItem* item_;
    QvMap<const QvMetaClass*, QvList<Callback>> callbacks_;
    std::uint16_t flags_ = EnabledFlag;
};

class QvSceneEventHandler : public QvEventHandler {
    QV_RTTI(QvSceneEventHandler)
public:
    using Callback = void (*)(QvGraphicsScene* scene, QvSceneEvent* event);

    explicit QvSceneEventHandler(QvGraphicsScene* scene = nullptr) : scene_(scene) {}
    QvGraphicsScene* scene() const { return scene_; }
    void setScene(QvGraphicsScene* scene) { scene_ = scene; }
    // Sets or replaces the one callback of that class.
    void setEventCallback(const QvMetaClass* eventClass, Callback callback);
    void dispatch(QvSceneEvent* event);

private:
    QvGraphicsScene* scene_;
    QvMap<const QvMetaClass*, Callback> callbacks_;
};

class QvViewEventHandler : public QvEventHandler {
    QV_RTTI(QvViewEventHandler)
public:
    using Callback = void (*)(QvGraphicsView* view, QvSceneEvent* event);

    explicit QvViewEventHandler(QvGraphicsView* view = nullptr) : view_(view) {}
    QvGraphicsView* view() const { return view_; }
    void setView(QvGraphicsView* view) { view_ = view; }
    void setEventCallback(const QvMetaClass* eventClass, Callback callback);
    virtual void dispatch(QvSceneEvent* event);

private:
    QvGraphicsView* view_;
    QvMap<const QvMetaClass*, Callback> callbacks_;
};

class QvDefaultItemEventHandler : public QvItemEventHandler {
    QV_RTTI(QvDefaultItemEventHandler)
public:
    using QvItemEventHandler::QvItemEventHandler;

    // Forwards by kind and exact class; other classes of a kind are dropped.
    void handleEvent(QvSceneEvent* event) override;

    virtual void onMouseDown(QvMouseDownEvent* event);
    virtual void onMouseUp(QvMouseUpEvent* event);
    virtual void onMouseWheel(QvMouseWheelEvent* event);
    virtual void onMouseMove(QvMouseMoveEvent* event);
    virtual void onMouseDbClick(QvMouseDbClickEvent* event);
    virtual void onMouseClicked(QvMouseClickedEvent* event);
    virtual void onKeyDown(QvKeyDownEvent* event);
    virtual void onKeyUp(QvKeyUpEvent* event);
    virtual void onChar(QvCharEvent* event);
    // These four repaint the whole item.
    virtual void onHoverEnter(QvHoverEnterEvent* event);
    virtual void onHoverLeave(QvHoverLeaveEvent* event);
    virtual void onFocusIn(QvFocusInEvent* event);
    virtual void onFocusOut(QvFocusOutEvent* event);
    virtual void onDragStart(QvDragStartEvent* event);
    virtual void onDragMove(QvDragMoveEvent* event);
    virtual void onDragEnd(QvDragEndEvent* event);
};

// The states a widget's background frame item shows; the frame item class
// implements them.
class QvFrameItemStates {
public:
    virtual void setHoverState(bool on) = 0;
    virtual void setPressedState(bool on) = 0;
    virtual void setFocusState(bool on) = 0;

protected:
    ~QvFrameItemStates() = default;
};

// What the dispatch signals hand their slots: the item and the event.
struct QvItemEventArgs {
    QvGraphicsItem* item;
    QvSceneEvent* event;
};

// Per-class signals of a widget; slots get a QvItemEventArgs* as pointer.
class QvEventSignalDispatch : public QvRttiObject {
    QV_RTTI(QvEventSignalDispatch)
public:
    explicit QvEventSignalDispatch(QvGraphicsItem* item = nullptr) : item_(item) {}
    ~QvEventSignalDispatch() override;

    QvGraphicsItem* item() const { return item_; }
    // The signal of that exact event class, made on first use.
    QvSignal& signal(const QvMetaClass* eventClass);
    // Emits the signal of the event's class, if there is one; false if not.
    bool emitEvent(QvSceneEvent* event);

private:
    QvGraphicsItem* item_;
    QvMap<const QvMetaClass*, QvSignal*> signals_;
};

class QvWidgetEventHandler : public QvDefaultItemEventHandler {
    QV_RTTI(QvWidgetEventHandler)
public:
    // frameItem: the widget's background frame (a QvFrameItemStates), or null.
    explicit QvWidgetEventHandler(QvGraphicsItem* item = nullptr,
                                  QvGraphicsItem* frameItem = nullptr);
    ~QvWidgetEventHandler() override;

    // Made on first call; owned by the handler.
    QvEventSignalDispatch* signalDispatch();
    QvGraphicsItem* frameItem() const { return frame_.get(); }

    void handleEvent(QvSceneEvent* event) override;
    void onMouseDown(QvMouseDownEvent* event) override;
    void onMouseUp(QvMouseUpEvent* event) override;
    void onHoverEnter(QvHoverEnterEvent* event) override;
    void onHoverLeave(QvHoverLeaveEvent* event) override;
    void onFocusIn(QvFocusInEvent* event) override;
    void onFocusOut(QvFocusOutEvent* event) override;
    void onDragStart(QvDragStartEvent* event) override;
    void onDragMove(QvDragMoveEvent* event) override;
    void onDragEnd(QvDragEndEvent* event) override;

private:
    QvFrameItemStates* states() const;
    // The item can be dragged and is not a frame window.
    bool showsHandCursor() const;

    QvPointer<QvGraphicsItem> frame_;
    QvFrameItemStates* states_;
    QvEventSignalDispatch* dispatch_ = nullptr;
};
