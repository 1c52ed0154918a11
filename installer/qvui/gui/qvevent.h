#pragma once
// Scene events: everything that happens to the installer's windows reaches
// items as one of these. The view turns native input into events, the
// scene's routing finds the item that should receive each one and hands it
// to the item's handler, and widgets send their own the same way. Each
// event takes part in routing through its virtual operations: mapping its
// position from the view and into an item, choosing its target in a scene,
// and saying which items may receive it.
//
// Events are usually built on the stack by their sender; meta-class
// factories build them in pool memory. Copies take every field.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/core/qvpointer.h"

class QvGraphicsItem;
class QvGraphicsScene;
class QvGraphicsView;
class QvPaintSurface;
class QvPainter;
class QvWindow;
class QvWindowPayload;

class QvEvent : public QvRttiObject {
    QV_RTTI(QvEvent)
public:
    enum FlagBits : std::uint32_t {
        Accepted = 0x1,
        DeliverDown = 0x2,  // passed down from the target; clear: bubbled up
    };

    QvEvent() = default;
    ~QvEvent() override = default;

    bool isAccepted() const { return (flags_ & Accepted) != 0; }
    void setAccepted(bool accepted) {
        flags_ = accepted ? flags_ | Accepted : flags_ & ~static_cast<std::uint32_t>(Accepted);
    }
    bool deliversDown() const { return (flags_ & DeliverDown) != 0; }
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }

private:
    std::uint32_t flags_ = 0;
};

class QvSceneEvent : public QvEvent {
    QV_RTTI(QvSceneEvent)
public:
    QvSceneEvent() = default;

    // The class handlers register their callbacks by: the event's own.
    virtual const QvMetaClass* eventClass() const { return metaClass(); }
    virtual void mapFromView(QvGraphicsView* view);
    virtual void mapToItem(QvGraphicsItem* item);
    // The item the event goes to in scene, or null.
    virtual QvGraphicsItem* resolveTarget(QvGraphicsScene* scene);
    // mapFromView, then resolveTarget in the view's scene.
    virtual QvGraphicsItem* deliver(QvGraphicsView* view);
    // Whether item may receive the event.
    virtual bool accepts(QvGraphicsItem* item);

    // Null once the item has died.
    QvGraphicsItem* target() const { return target_.get(); }
    void setTarget(QvGraphicsItem* item) { target_ = item; }
    // The item whose handler accepted the event.
    QvGraphicsItem* relatedItem() const { return related_.get(); }
    void setRelatedItem(QvGraphicsItem* item) { related_ = item; }
    QvGraphicsView* view() const { return view_.get(); }
    void setView(QvGraphicsView* view) { view_ = view; }
    int upDepth() const { return upDepth_; }
    int downDepth() const { return downDepth_; }
    void setUpDepth(int depth) { upDepth_ = depth; }
    void setDownDepth(int depth) { downDepth_ = depth; }

private:
    QvPointer<QvGraphicsItem> target_;
    QvPointer<QvGraphicsItem> related_;
    QvPointer<QvGraphicsView> view_;
    int upDepth_ = 0;
    int downDepth_ = 0;
};

// Mouse buttons of an event and of an item's accepted buttons.
enum QvMouseButton : std::uint32_t { QvLeftButton = 1, QvRightButton = 2, QvMiddleButton = 4 };

class QvMouseEvent : public QvSceneEvent {
    QV_RTTI(QvMouseEvent)
public:
    QvMouseEvent() = default;

    // The view position mapped to the scene.
    void mapFromView(QvGraphicsView* view) override;
    // The scene position mapped into the item.
    void mapToItem(QvGraphicsItem* item) override;
    // The scene's mouse grabber, else the topmost item under the scene
    // position that accepts the event (an item hiding the items below ends
    // the search).
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    // An event with buttons needs an item that accepts one of them.
    bool accepts(QvGraphicsItem* item) override;

    // Positions, buttons and view of another mouse event.
    void copyMouseFields(const QvMouseEvent& other);

    QvPoint screenPos;
    QvPoint clientPos;  // in the view's client area
    QvPoint scenePos;
    QvPoint mappedPos;
    QvPoint itemPos;
    std::uint32_t buttons = 0;
    std::uint16_t word16 = 0;
    std::uint32_t word32 = 0;

protected:
    QvGraphicsItem* hitTest(QvGraphicsScene* scene);

private:
    bool hitTestDone_ = false;
};

#define QV_DECLARE_EVENT(Name, Base) \
    class Name : public Base {       \
        QV_RTTI(Name)                \
    public:                          \
        using Base::Base;            \
    };

QV_DECLARE_EVENT(QvMouseDownEvent, QvMouseEvent)
QV_DECLARE_EVENT(QvMouseUpEvent, QvMouseEvent)
QV_DECLARE_EVENT(QvMouseDbClickEvent, QvMouseEvent)
QV_DECLARE_EVENT(QvMouseHoverEvent, QvMouseEvent)
QV_DECLARE_EVENT(QvMouseLeaveEvent, QvMouseEvent)
QV_DECLARE_EVENT(QvSceneMouseEvent, QvMouseEvent)

class QvMouseClickedEvent : public QvMouseEvent {
    QV_RTTI(QvMouseClickedEvent)
public:
    explicit QvMouseClickedEvent(QvGraphicsItem* clicked = nullptr) : clicked_(clicked) {}
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    QvGraphicsItem* deliver(QvGraphicsView* view) override;
    QvGraphicsItem* clickedItem() const { return clicked_; }

private:
    QvGraphicsItem* clicked_;
};

class QvMouseMoveEvent : public QvMouseEvent {
    QV_RTTI(QvMouseMoveEvent)
public:
    QvMouseMoveEvent() = default;
    // The grabber, else the scene's current mouse item, else the hit test.
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;

    // The movement since the previous mouse event.
    std::int32_t moveX = 0;
    std::int32_t moveY = 0;
};

class QvMouseWheelEvent : public QvMouseEvent {
    QV_RTTI(QvMouseWheelEvent)
public:
    QvMouseWheelEvent() = default;
    // The grabber, else the hit test, else the scene's focus item.
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    // Focusable items only.
    bool accepts(QvGraphicsItem* item) override;
    // A delta of at least 1e-8 turns the wheel away from the user.
    bool turnsAway() const { return delta >= 1e-8; }

    std::uint32_t keyState = 0;
    double delta = 0;
};

class QvDragDropEvent : public QvMouseEvent {
    QV_RTTI(QvDragDropEvent)
public:
    explicit QvDragDropEvent(QvGraphicsItem* dropped = nullptr);
    // Not the dropped item itself; others need state bits 13, 18 and 19.
    bool accepts(QvGraphicsItem* item) override;
    QvGraphicsItem* droppedItem() const { return dropped_.get(); }

private:
    QvPointer<QvGraphicsItem> dropped_;
};

class QvKeyEvent : public QvSceneEvent {
    QV_RTTI(QvKeyEvent)
public:
    enum Modifier : std::uint32_t {
        ShiftModifier = 0x2000000,
        ControlModifier = 0x4000000,
        AltModifier = 0x8000000,
    };
    enum ModifierBit : std::uint8_t { ShiftDown = 1, ControlDown = 2, AltDown = 4 };

    // Reads the keyboard's modifier state now.
    explicit QvKeyEvent(std::uint32_t keyCode = 0, std::uint32_t keyData = 0);
    // An item the scene names first (its grabber), else the stored target,
    // else the scene's focus item.
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    // The item has the focus or is the scene's grabber.
    bool accepts(QvGraphicsItem* item) override;

    std::uint32_t keyCode() const { return keyCode_; }
    std::uint32_t keyData() const { return keyData_; }
    std::uint8_t modifierBits() const { return modifierBits_; }
    std::uint32_t modifiers() const { return modifiers_; }

    // The source of the modifier state (bits as ModifierBit); null: the
    // platform's keyboard.
    using KeyboardStateReader = std::uint8_t (*)();
    static void setKeyboardStateReader(KeyboardStateReader reader);

private:
    std::uint32_t keyCode_;
    std::uint32_t keyData_;
    std::uint8_t modifierBits_;
    std::uint32_t modifiers_;
};

QV_DECLARE_EVENT(QvKeyDownEvent, QvKeyEvent)
QV_DECLARE_EVENT(QvKeyUpEvent, QvKeyEvent)

class QvCharEvent : public QvSceneEvent {
    QV_RTTI(QvCharEvent)
public:
    QvCharEvent() = default;
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    bool accepts(QvGraphicsItem* item) override;

    std::uint32_t charCode = 0;
    std::uint32_t charData = 0;
};

class QvFocusEvent : public QvSceneEvent {
    QV_RTTI(QvFocusEvent)
public:
    explicit QvFocusEvent(int reason = 8) : reason_(reason) {}
    // Focusable items only.
    bool accepts(QvGraphicsItem* item) override;
    int reason() const { return reason_; }
    void setReason(int reason) { reason_ = reason; }

private:
    int reason_;
};

QV_DECLARE_EVENT(QvFocusGainEvent, QvFocusEvent)
QV_DECLARE_EVENT(QvFocusInEvent, QvFocusEvent)
QV_DECLARE_EVENT(QvFocusOutEvent, QvFocusEvent)

class QvHoverEvent : public QvSceneEvent {
    QV_RTTI(QvHoverEvent)
public:
    QvHoverEvent() = default;
    // Visible items that take hover events.
    bool accepts(QvGraphicsItem* item) override;
};

QV_DECLARE_EVENT(QvHoverEnterEvent, QvHoverEvent)
QV_DECLARE_EVENT(QvHoverLeaveEvent, QvHoverEvent)

class QvHoverGainEvent : public QvHoverEvent {
    QV_RTTI(QvHoverGainEvent)
public:
    explicit QvHoverGainEvent(QvGraphicsItem* item = nullptr) { setTarget(item); }
};

class QvSceneDragEvent : public QvSceneEvent {
    QV_RTTI(QvSceneDragEvent)
public:
    // The dragged item becomes the target.
    explicit QvSceneDragEvent(QvGraphicsItem* item = nullptr) { setTarget(item); }
    // Items that accept drag events.
    bool accepts(QvGraphicsItem* item) override;

    unsigned char dragData[32] = {};
};

QV_DECLARE_EVENT(QvDragStartEvent, QvSceneDragEvent)
QV_DECLARE_EVENT(QvDragEndEvent, QvSceneDragEvent)

class QvDragMoveEvent : public QvSceneDragEvent {
    QV_RTTI(QvDragMoveEvent)
public:
    // The item-local position and the movement since the previous event.
    explicit QvDragMoveEvent(QvGraphicsItem* item = nullptr, const QvPoint& pos = QvPoint(),
                             const QvPoint& offset = QvPoint())
        : QvSceneDragEvent(item), pos_(pos), offset_(offset) {}
    const QvPoint& pos() const { return pos_; }
    const QvPoint& offset() const { return offset_; }

private:
    QvPoint pos_;
    QvPoint offset_;
};

class QvEraseBkgndEvent : public QvSceneEvent {
    QV_RTTI(QvEraseBkgndEvent)
public:
    QvEraseBkgndEvent() = default;
    QvPointer<QvPaintSurface> surface;
    QvRectF rect;
};

class QvPaintEvent : public QvSceneEvent {
    QV_RTTI(QvPaintEvent)
public:
    // Passed down the tree.
    QvPaintEvent() { setFlags(flags() | DeliverDown); }
    QvPointer<QvPainter> painter;
    QvRectF rect;
    std::uint32_t word = 0;
};

class QvEventAcceptedEvent : public QvSceneEvent {
    QV_RTTI(QvEventAcceptedEvent)
public:
    explicit QvEventAcceptedEvent(QvSceneEvent* accepted = nullptr) : accepted_(accepted) {}
    // Never delivered to items.
    bool accepts(QvGraphicsItem*) override { return false; }
    QvSceneEvent* acceptedEvent() const { return accepted_; }

private:
    QvSceneEvent* accepted_;
};

// Asks the views to bring their hover chain up to the mouse event it carries.
class QvUpdateHoverEvent : public QvSceneEvent {
    QV_RTTI(QvUpdateHoverEvent)
public:
    explicit QvUpdateHoverEvent(QvMouseEvent* mouse = nullptr) : mouse_(mouse) {}
    QvMouseEvent* mouseEvent() const { return mouse_; }

private:
    QvMouseEvent* mouse_;
};

QV_DECLARE_EVENT(QvMouseNcToClientEvent, QvSceneEvent)
QV_DECLARE_EVENT(QvWidgetEvent, QvSceneEvent)

// Window events: their target is the frame window item that the scene keeps
// in its user-data slot 6 (as a QvGraphicsItem*), unless one is set.
class QvWinEventBase : public QvSceneEvent {
    QV_RTTI(QvWinEventBase)
public:
    QvWinEventBase() = default;
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
};

class QvResizeEvent : public QvWinEventBase {
    QV_RTTI(QvResizeEvent)
public:
    enum Kind { Restored = 0, Minimized = 1, Maximized = 2, MaxShow = 3, MaxHide = 4 };
    QvResizeEvent() = default;
    // Visible items only.
    bool accepts(QvGraphicsItem* item) override;

    int kind = 0;
    QvSize clientSize;
    QvRect windowRect;  // inclusive
};

class QvMoveEvent : public QvWinEventBase {
    QV_RTTI(QvMoveEvent)
public:
    QvMoveEvent() = default;
    QvRect windowRect;
};

class QvWinOnShowEvent : public QvWinEventBase {
    QV_RTTI(QvWinOnShowEvent)
public:
    QvWinOnShowEvent() = default;
    QvPointer<QvWindow> window;
    int showCommand = 1;  // 0: the window is being hidden
};

class QvWinEvent : public QvWinEventBase {
    QV_RTTI(QvWinEvent)
public:
    QvWinEvent() = default;
    void* windowHandle = nullptr;
};

class QvNcHitTestEvent : public QvWinEvent {
    QV_RTTI(QvNcHitTestEvent)
public:
    QvNcHitTestEvent() = default;
    void mapFromView(QvGraphicsView* view) override;
    // The topmost widget item under the cursor.
    QvGraphicsItem* resolveTarget(QvGraphicsScene* scene) override;
    bool accepts(QvGraphicsItem* item) override;

    QvRect windowRect;  // inclusive
    QvPoint screenPos;
    QvPoint clientPos;
    QvPoint scenePos;
    int hitTest = 1;  // the client area

private:
    bool hitTestDone_ = false;
};

class QvWindowEvent : public QvWinEventBase {
    QV_RTTI(QvWindowEvent)
public:
    QvWindowEvent() = default;
    void* windowHandle = nullptr;
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::intptr_t result = 0;
    // A posted message's payload: owned by the message, valid while the
    // event is handled (null for plain messages).
    QvWindowPayload* payload = nullptr;
};

class QvWinCommandEventBase : public QvWinEventBase {
    QV_RTTI(QvWinCommandEventBase)
public:
    QvWinCommandEventBase() = default;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::intptr_t result = 1;
    std::uint32_t word = 0;
};

QV_DECLARE_EVENT(QvWinCommandEvent, QvWinCommandEventBase)
QV_DECLARE_EVENT(QvWinSysCommandEvent, QvWinCommandEventBase)
