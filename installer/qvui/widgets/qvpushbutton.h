#pragma once
// QvPushButton: the framework's button. Its background frame shows three
// nine-patch state pictures (normal, hover, pushed); a content item filling
// the button holds an optional icon and an optional one-line text, side by
// side or stacked. While the left button is held the content shifts by the
// pressed offset (one unit right and down). A click arrives as the
// QvMouseClickedEvent that the scene sends when a press is released over
// the button; item callbacks and the signal dispatch see it.
//
// QvCheckBox: a push button whose background is hidden and whose icon is the
// check mark picture for its checked state and its hover, pressed, focus or
// disabled state. A click toggles it; every change, clicked or set, sends a
// QvCheckBoxEvent to the box.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvGraphicsPixmapItem;
class QvGraphicsSimpleTextItem;

class QvPushButton : public QvWidgetItem {
    QV_RTTI(QvPushButton)
public:
    explicit QvPushButton(QvGraphicsItem* parent = nullptr);
    ~QvPushButton() override;

    // The button takes the picture's size; it becomes state picture 0.
    void setBackgroundImage(const QvString& url);
    // 0 normal, 1 hover, 2 pushed, 3 focus, 4 disabled.
    void setStateImage(int index, const QvString& url);
    // The icon takes the picture's size.
    void setIcon(const QvString& url);
    // The text item takes the text's measured size.
    void setText(const QvString& text);
    // No icon; the text centred, 2 units below the middle.
    void setTextCentered();
    void setHorizontal(bool horizontal);
    bool isHorizontal() const { return horizontal_; }
    // With both an icon and a text: the icon's and the text's left
    // (horizontal) or top (stacked) margins, and the text's right margin.
    void setContentOffsets(double iconOffset, double textOffset, double textRightMargin);
    // With both: the width (horizontal) or height (stacked) that holds them.
    void layoutContent();

    QvGraphicsItem* contentItem() const { return content_; }
    // Null until first used.
    QvGraphicsPixmapItem* iconItem() const { return icon_; }
    QvGraphicsSimpleTextItem* textItem() const { return text_; }

protected:
    // The press shift, on the button's current handler.
    void addPressCallbacks();

private:
    static void onPressed(QvGraphicsItem* item, QvSceneEvent* event);
    static void onReleased(QvGraphicsItem* item, QvSceneEvent* event);
    void anchorContent();

    QvGraphicsItem* content_;
    QvGraphicsPixmapItem* icon_ = nullptr;
    QvGraphicsSimpleTextItem* text_ = nullptr;
    bool horizontal_ = true;
    double pressedX_ = 1.0;
    double pressedY_ = 1.0;
};

// Sent to a check box on every change of its state.
class QvCheckBoxEvent : public QvWidgetEvent {
    QV_RTTI(QvCheckBoxEvent)
public:
    explicit QvCheckBoxEvent(bool checked = false) : checked_(checked) {}
    bool isChecked() const { return checked_; }
    int state() const { return checked_ ? 1 : 0; }

private:
    bool checked_;
};

class QvCheckBox : public QvPushButton {
    QV_RTTI(QvCheckBox)
public:
    explicit QvCheckBox(QvGraphicsItem* parent = nullptr);
    ~QvCheckBox() override;

    // The push button's text, 2 units after the icon; the box resizes.
    void setText(const QvString& text);
    // A change updates the icon and sends a QvCheckBoxEvent.
    void setChecked(bool checked);
    bool isChecked() const { return checked_ == 1; }
    // The icon for the checked state and visualState().
    void updateIcon();
    // The picture of the check mark for a state (0 to 4).
    static const char16_t* imageFor(bool checked, int state);

private:
    int checked_ = 0;
};

// A check box's handler: the widget behaviour, then the icon chosen again;
// a click toggles the box.
class QvCheckBoxEventHandler : public QvWidgetEventHandler {
    QV_RTTI(QvCheckBoxEventHandler)
public:
    explicit QvCheckBoxEventHandler(QvGraphicsItem* item = nullptr,
                                    QvGraphicsItem* frameItem = nullptr)
        : QvWidgetEventHandler(item, frameItem) {}

    void setEnabled(bool enabled) override;
    void onMouseDown(QvMouseDownEvent* event) override;
    void onMouseUp(QvMouseUpEvent* event) override;
    void onMouseClicked(QvMouseClickedEvent* event) override;
    void onHoverEnter(QvHoverEnterEvent* event) override;
    void onHoverLeave(QvHoverLeaveEvent* event) override;
    void onFocusIn(QvFocusInEvent* event) override;
    void onFocusOut(QvFocusOutEvent* event) override;

private:
    void refresh();
};
