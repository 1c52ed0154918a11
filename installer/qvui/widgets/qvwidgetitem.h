#pragma once
// QvWidgetItem: the base of every interactive element. A widget is an item
// without contents of its own whose "background" child, a frame item
// filling it, shows its state pictures; its QvWidgetEventHandler turns
// hover, press, focus and the enabled state into the frame's states. A
// widget takes the focus on click (policy 2), the left button and hover,
// and hides the items below it from the mouse.
//
// Widget attribute 1 marks a window's own background area (the top-level
// item of a frame window, a title bar): a press there drags the window.
// Attribute 2 and above defer to the nearest widget among the ancestors.
//
// Thread rules: UI thread only.
#include <cstdint>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvgraphicsitem.h"

class QvEventSignalDispatch;
class QvGraphicsFrameItem;

class QvWidgetItem : public QvGraphicsItem {
    QV_RTTI(QvWidgetItem)
public:
    // Item flags a widget sets besides the documented ones.
    static constexpr std::uint32_t StopsClickFocusSearch = 0x20000;
    static constexpr std::uint32_t WidgetMarker = 0x400000;

    explicit QvWidgetItem(QvGraphicsItem* parent = nullptr);
    ~QvWidgetItem() override;

    void setWidgetAttribute(int attribute) { attribute_ = attribute; }
    int widgetAttribute() const { return attribute_; }

    // The state picture index the frame's states select: 4 disabled,
    // 2 pressed, 3 focus, 1 hover, else 0.
    int visualState() const;
    // The per-class signals of the widget's handler; null when its handler
    // is not a widget handler.
    virtual QvEventSignalDispatch* signalDispatch();

    // Null once something else deleted it.
    QvGraphicsFrameItem* backgroundItem() const { return background_.get(); }

private:
    int attribute_ = 0;
    QvPointer<QvGraphicsFrameItem> background_;
};
