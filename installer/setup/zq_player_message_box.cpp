/*
 * Builds the installer's styled prompt on top of the generic message box. The constructor loads
 * the setup resources and dresses the frame, the title, the message and the three buttons with
 * their pictures. The setters then swap the frame or logo picture, relabel one button by its
 * Button index, or replace the message and centre its row again. showBox only makes the box
 * visible, so the message and labels are set before it.
 */
#include "installer/setup/zq_player_message_box.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvfont.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/setup/setup_ui.h"

QV_RTTI_IMPL(ZQPlayerMessageBox, QvMessageBox, 0)

using namespace setupui;

ZQPlayerMessageBox::ZQPlayerMessageBox(QvFrameWindow* owner)
    : QvMessageBox(owner ? owner->popupLayer() : nullptr, QvSizeF(340, 200), 3), owner_(owner) {
    // Resources are registered first, so each "setup:" picture named below can be found.
    registerResources();
    setObjectName(QvString(u"ZQPlayerMessageBox"));
    dialogBackground()->setImage(QvString(u"setup:new_tip_bg.png"));
    titleIcon()->anchors()->setLeftMargin(7);
    titleText()->setFont(QvFont(QvString(u"Microsoft YaHei"), 13));
    titleText()->setColor(kWhite);
    titleText()->setText(QvString(u"Orvanto学生端"));
    messageText()->setFont(QvFont(QvString(u"Microsoft YaHei"), 12));
    messageText()->setColor(kInk);
    QvPushButton* close = closeButton();
    close->setText(QvString(u"closed"));
    // The close button's normal and pressed states share one picture, and its two last picture
    // slots are left empty.
    setImages(close, u"setup:new_tip_normal_close.png", u"setup:new_tip_normal_close02.png",
              u"setup:new_tip_normal_close.png", nullptr, nullptr);
    QvPushButton* ok = okButton();
    ok->setObjectName(QvString(u"OK"));
    ok->setText(QvString(u"ok"));
    setImages(ok, u"setup:new_confirmbtn_normal.png", u"setup:new_confirmbtn_hover.png",
              u"setup:new_confirmbtn_down.png", u"setup:new_confirmbtn_normal.png",
              u"setup:new_confirmbtn_normal.png");
    QvPushButton* cancel = cancelButton();
    cancel->setObjectName(QvString(u"Cancle"));
    cancel->setText(QvString(u"cancle"));
    setImages(cancel, u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_hover.png",
              u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_normal.png",
              u"setup:new_cancelbtn_normal.png");
}

ZQPlayerMessageBox::~ZQPlayerMessageBox() = default;

void ZQPlayerMessageBox::setFrameImage(const QvString& url) {
    dialogBackground()->setImage(url);
}

void ZQPlayerMessageBox::setLogoImage(const QvString& url) {
    titleIcon()->setImage(url);
}

QvPushButton* ZQPlayerMessageBox::buttonAt(int index) const {
    // Maps the Button values onto the base box's buttons; any other index, negative ones included,
    // gives null, so setButtonText then does nothing.
    switch (index) {
        case OkButton:
            return okButton();
        case CancelButton:
            return cancelButton();
        case CloseButton:
            return closeButton();
        default:
            return nullptr;
    }
}

void ZQPlayerMessageBox::setButtonText(int index, const QvString& text) {
    if (QvPushButton* b = buttonAt(index)) {
        b->setText(text);
        // Centred again after each relabel, since the new text has a different width.
        b->setTextCentered();
    }
}

void ZQPlayerMessageBox::setMessage(const QvString& text) {
    messageText()->setText(text);
    // No icon picture: the text alone, centred again for its new size.
    messageIcon()->setVisible(!messageIcon()->image().isNull());
    // The row's anchors centred it at its old width: centred again.
    QvRowPositioner* row = contentRow();
    // The row is laid out first, so its width fits the new text before its anchors are reset.
    row->layout();
    if (QvGraphicsItem* content = row->parentItem()) {
        // Clearing the centre anchor and setting it again makes the anchors work from the new
        // width; a row with no parent item keeps its old place.
        row->anchors()->setCenterIn(nullptr);
        row->anchors()->setCenterIn(content);
    }
}

void ZQPlayerMessageBox::showBox() {
    // Only visibility changes here, so the message and button labels must be set before this call
    // to show up.
    setVisible(true);
}
