/*
 * Sets up every widget's shared parts: its flags, focus on click, left-button input, a
 * "background" frame item anchored to fill the widget, and the event handler that drives that
 * frame's states. visualState then reads those state bits back as a picture index, and
 * signalDispatch reaches the handler's signals when the handler is a widget handler.
 */
#include "installer/qvui/widgets/qvwidgetitem.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/widgets/qvframeitem.h"

QV_RTTI_IMPL(QvWidgetItem, QvGraphicsItem, qvFourCC("WTIM"))

QvWidgetItem::QvWidgetItem(QvGraphicsItem* parent) : QvGraphicsItem(parent) {
    setFlag(std::uint32_t{Focusable} | AcceptsHover | StopsClickFocusSearch | HidesItemsBelow |
                ChildrenInExposedArea | HasNoContents,
            true);
    setFocusPolicy(2);
    setAcceptedMouseButtons(QvLeftButton, true);
    auto* frame = new QvGraphicsFrameItem(this);
    frame->setObjectName(QvString(u"background"));
    frame->anchors()->setFill(this);
    background_ = frame;
    setEventHandler(new QvWidgetEventHandler(this, frame));
    setFlag(WidgetMarker, true);
}

QvWidgetItem::~QvWidgetItem() = default;

// The order of the tests sets the priority. A widget that is disabled and hovered gives 4, and one
// that is pressed and focused gives 2; no frame gives 0.
int QvWidgetItem::visualState() const {
    const QvGraphicsFrameItem* frame = background_.get();
    if (!frame) return 0;
    const std::uint8_t s = frame->stateBits();
    if (s & QvGraphicsFrameItem::Disabled) return 4;
    if (s & QvGraphicsFrameItem::Pressed) return 2;
    if (s & QvGraphicsFrameItem::Focus) return 3;
    if (s & QvGraphicsFrameItem::Hover) return 1;
    return 0;
}

QvEventSignalDispatch* QvWidgetItem::signalDispatch() {
    auto* handler = qv_cast<QvWidgetEventHandler>(eventHandler());
    return handler ? handler->signalDispatch() : nullptr;
}
