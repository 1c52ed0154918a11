#pragma once
// QvMessageBox: a modal-looking message box drawn in its parent's scene. The
// box is a transparent widget layer (z 10) covering its parent, so the items
// below get no mouse hits; in its middle a rounded dialog (320 x 180) holds a
// title row (icon, title, close button "closed"), a content row (message
// icon and text) and the OK ("ok") and cancel ("cancle") buttons. It starts
// hidden.
//
// A click on any of the three buttons hides the box, sends it a
// QvMessageBoxEvent naming the button and deletes it later. A click on the
// layer outside the dialog flashes the dialog's shadow: the box's integer
// property "flash" runs from 1 to 30 over one second, the shadow shown on
// even values and hidden on odd ones; a click during a flash starts none.
//
// Subclasses with a dialog of their own size pass it to the protected
// constructor; the close and flash behaviour stays the same.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvAbstractAnimation;
class QvGraphicsMarginsPixmapItem;
class QvGraphicsPixmapItem;
class QvGraphicsSimpleTextItem;
class QvPropertyTable;
class QvPushButton;
class QvRowPositioner;

// Sent to a message box when one of its buttons is clicked.
class QvMessageBoxEvent : public QvWidgetEvent {
    QV_RTTI(QvMessageBoxEvent)
public:
    explicit QvMessageBoxEvent(QvGraphicsItem* button = nullptr) : button_(button) {}
    QvGraphicsItem* clickedButton() const { return button_; }

private:
    QvGraphicsItem* button_;
};

class QvMessageBox : public QvWidgetItem {
    QV_RTTI(QvMessageBox)
public:
    explicit QvMessageBox(QvGraphicsItem* parent = nullptr);
    ~QvMessageBox() override;

    // The "flash" property: the shadow shows on even values.
    void setFlash(int value);
    int flash() const { return flash_; }
    // A flash running now.
    bool isFlashing() const;

    QvWidgetItem* dialog() const { return dialog_; }
    QvGraphicsMarginsPixmapItem* dialogBackground() const { return background_; }
    QvGraphicsMarginsPixmapItem* border() const { return border_; }
    QvGraphicsPixmapItem* titleIcon() const { return titleIcon_; }
    QvGraphicsSimpleTextItem* titleText() const { return titleText_; }
    QvRowPositioner* contentRow() const { return row_; }
    QvGraphicsPixmapItem* messageIcon() const { return messageIcon_; }
    QvGraphicsSimpleTextItem* messageText() const { return messageText_; }
    QvPushButton* okButton() const { return ok_; }
    QvPushButton* cancelButton() const { return cancel_; }
    QvPushButton* closeButton() const { return close_; }

    void registerProperties() const override;
    const QvPropertyTable& propertyTable() const override;

protected:
    QvMessageBox(QvGraphicsItem* parent, const QvSizeF& dialogSize, int cornerRadius);
    // The button callback: hide, report the button, delete later. For
    // buttons a subclass adds.
    static void onButtonClicked(QvGraphicsItem* button, QvSceneEvent* event);

private:
    static void onLayerClicked(QvGraphicsItem* item, QvSceneEvent* event);
    void build(const QvSizeF& dialogSize, int cornerRadius);

    QvWidgetItem* dialog_ = nullptr;
    QvGraphicsMarginsPixmapItem* background_ = nullptr;
    QvGraphicsMarginsPixmapItem* border_ = nullptr;
    QvGraphicsPixmapItem* titleIcon_ = nullptr;
    QvGraphicsSimpleTextItem* titleText_ = nullptr;
    QvRowPositioner* row_ = nullptr;
    QvGraphicsPixmapItem* messageIcon_ = nullptr;
    QvGraphicsSimpleTextItem* messageText_ = nullptr;
    QvPushButton* ok_ = nullptr;
    QvPushButton* close_ = nullptr;
    QvPushButton* cancel_ = nullptr;
    int flash_ = 0;
    QvPointer<QvAbstractAnimation> flashAnimation_;
};
