/*
 * Builds the gallery page into a frame window: a title bar, then a column of named rows for
 * buttons, check boxes, progress bars, scrolling, edits and plain items, and a message box in the
 * window's popup layer. Builder holds the page being filled and the column that rows go into. Its
 * label, button and checkBox helpers record what they make in page.widgets through add(), in
 * creation order. Positioners are made with new directly, so they are not recorded. Each state is
 * set by calling setters directly, and hover() completes the hover fade at once.
 */
#include "installer/qvui/tests/gallery/gallery.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvmessagebox.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvscrollbar.h"
#include "installer/qvui/widgets/qvsimpleedit.h"
#include "installer/qvui/widgets/qvtitlebar.h"

namespace qvgallery {

namespace {

// One text colour shared by the labels and by the message box's title and message text.
constexpr QvColor kInk(57, 57, 57);

// The hover picture at once, without its fade.
void hover(QvWidgetItem* widget) {
    // Sets the hover state on the widget's background frame. If the frame has a state item 1, that
    // picture's animations are stopped and it is made fully opaque, so the picture is shown at
    // once rather than partway through its fade. When stateItem(1) returns null, only the state
    // flag changes.
    QvGraphicsFrameItem* frame = widget->backgroundItem();
    frame->setHoverState(true);
    if (QvGraphicsMarginsPixmapItem* picture = frame->stateItem(1)) {
        picture->stopAnimations();
        picture->setOpacity(1.0);
    }
}

// Holds the page being built and the column that each new row is parented to.
struct Builder {
    Page page;
    // Must be set before row() is called, because row() parents each new row to it.
    QvColumnPositioner* column = nullptr;

    template <typename T>
    T* add(T* widget) {
        // Records widgets in creation order, and returns the same pointer so a call can be chained
        // straight into a setter.
        page.widgets.push_back(widget);
        return widget;
    }
    QvLabel* label(QvGraphicsItem* parent, const char16_t* text, double width = 0) {
        auto* l = add(new QvLabel(parent));
        l->textItem()->setPointSize(11);
        l->textItem()->setColor(kInk);
        l->setText(QvString(text));
        // A width of 0 or less keeps the label's own width. row() passes 90 so that every row's
        // heading has the same width.
        if (width > 0) l->setWidth(width);
        return l;
    }
    // A row of the page, headed by its name.
    QvRowPositioner* row(const char16_t* name) {
        // The row itself does not go through add(), so it is not listed in page.widgets. Its
        // heading label is listed.
        auto* r = new QvRowPositioner(column);
        r->setSpacing(10);
        label(r, name, 90);
        return r;
    }
    QvPushButton* button(QvGraphicsItem* parent, const char16_t* text) {
        auto* b = add(new QvPushButton(parent));
        b->setText(QvString(text));
        b->setTextCentered();
        return b;
    }
    QvCheckBox* checkBox(QvGraphicsItem* parent, const char16_t* text, bool checked) {
        auto* c = add(new QvCheckBox(parent));
        c->setText(QvString(text));
        c->setChecked(checked);
        return c;
    }
};

}  // namespace

Page build(QvFrameWindow* window) {
    Builder b;
    window->setWindowTitle(QvString(u"Widget gallery"));
    window->resize(640, 480);
    b.add(new QvTitleBar(window));

    b.column = new QvColumnPositioner(window);
    b.column->setSpacing(14);
    b.column->setPos(16, 62);

    QvRowPositioner* buttons = b.row(u"Buttons");
    b.button(buttons, u"Normal");
    hover(b.button(buttons, u"Hover"));
    // Sets the pressed look directly on the background, with no mouse input.
    b.button(buttons, u"Pressed")->backgroundItem()->setPressedState(true);
    b.button(buttons, u"Disabled")->setEnabled(false);

    QvRowPositioner* checks = b.row(u"Check boxes");
    b.checkBox(checks, u"Off", false);
    b.checkBox(checks, u"On", true);
    QvCheckBox* hovered = b.checkBox(checks, u"Hover", true);
    hover(hovered);
    hovered->updateIcon();
    QvCheckBox* focused = b.checkBox(checks, u"Focus", false);
    focused->backgroundItem()->setFocusState(true);
    focused->updateIcon();
    b.checkBox(checks, u"Disabled", true)->setEnabled(false);

    QvRowPositioner* progress = b.row(u"Progress");
    // Three bars, one each at empty, partial and full values.
    for (double value : {0.0, 0.4, 1.0}) {
        auto* bar = b.add(new QvProgressBar(progress));
        bar->setBarImage(QvString(u"qvgui:btn_4word_normal.png"));
        bar->bar()->setHeight(18);  // the trough's inner height
        bar->setValue(value);
        bar->updateBar();
    }

    QvRowPositioner* scrolling = b.row(u"Scrolling");
    auto* area = b.add(new QvScrollArea(scrolling));
    area->setSize(QvSizeF(220, 96));
    auto* lines = new QvColumnPositioner;
    lines->setSpacing(4);
    for (const char16_t* text : {u"A scroll area shows the part", u"of its content that fits,",
                                 u"with a bar for the rest.", u"Wheel and drag move it,",
                                 u"clamped at both ends.", u"The last line."})
        b.label(lines, text);
    lines->anchors()->setLeftMargin(4);
    lines->anchors()->setTopMargin(4);
    area->setContentItem(lines);
    auto* bar = b.add(new QvScrollBar(scrolling));
    bar->setHeight(96);
    bar->stepForward(0.5);
    auto* image = b.add(new QvImageWidget(scrolling));
    image->setImage(QvString(u"qvgui:head.png"));

    QvRowPositioner* edits = b.row(u"Edits");
    b.add(new QvLineEdit(edits))->setWidth(160);
    auto* filled = b.add(new QvLineEdit(edits));
    filled->setWidth(160);
    filled->document()->insertText(QvString(u"C:/Program Files"));
    auto* locked = b.add(new QvLineEdit(edits));
    locked->setWidth(160);
    locked->document()->insertText(QvString(u"Read only"));
    // The third edit is both read-only and disabled, so it shows the combined state.
    locked->setReadOnly(true);
    locked->setEnabled(false);

    QvRowPositioner* items = b.row(u"Items");
    b.label(items, u"A label");
    for (QvColor color : {QvColor(64, 140, 215), QvColor(230, 120, 60), QvColor(120, 120, 120)}) {
        auto* rect = b.add(new QvGraphicsRectItem(items));
        rect->setSize(QvSizeF(40, 24));
        rect->setColor(color);
    }

    // Parented to the popup layer rather than to the column, so it is not placed in any row. It is
    // recorded in widgets and is also returned in page.messageBox.
    auto* box = b.add(new QvMessageBox(window->popupLayer()));
    box->dialogBackground()->setMargins(QvRect(6, 6, 6, 6));
    box->dialogBackground()->setImage(QvString(u"qvgui:edit_normal.png"));
    box->titleText()->setColor(kInk);
    box->titleText()->setText(QvString(u"Message"));
    box->messageIcon()->setImage(QvString(u"qvgui:head.png"));
    box->messageText()->setColor(kInk);
    box->messageText()->setText(QvString(u"Install into this folder?"));
    b.page.messageBox = box;
    return b.page;
}

}  // namespace qvgallery
