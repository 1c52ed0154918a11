#pragma once
// ZQPlayerCheckBox: the installer's check box. A push button without its
// background whose icon is the installer's check mark picture for the
// checked state and the visual state (normal, hover, pressed, focus,
// disabled); a click toggles it and every change sends a QvCheckBoxEvent.
//
// Thread rules: UI thread only.
#include "installer/qvui/widgets/qvpushbutton.h"

class ZQPlayerCheckBox : public QvPushButton {
    QV_RTTI(ZQPlayerCheckBox)
public:
    explicit ZQPlayerCheckBox(QvGraphicsItem* parent = nullptr);
    ~ZQPlayerCheckBox() override;

    void setText(const QvString& text);
    void setChecked(bool checked);
    bool isChecked() const { return checked_; }
    void updateIcon();
    // State 0 normal, 1 hover, 2 pressed, 3 focus, 4 disabled.
    static const char16_t* imageFor(bool checked, int state);

private:
    bool checked_ = false;
};

class ZQPlayerCheckBoxEventHandler : public QvWidgetEventHandler {
    QV_RTTI(ZQPlayerCheckBoxEventHandler)
public:
    explicit ZQPlayerCheckBoxEventHandler(QvGraphicsItem* item = nullptr,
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
