/*
 * A label is one text child anchored to its centre. Each setText resizes the label to the text's
 * measured extent plus the four margins. It also shifts the centre anchor by half the difference
 * between opposite margins.
 */
#include "installer/qvui/widgets/qvlabel.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(QvLabel, QvWidgetItem, qvFourCC("LAEL"))

QvLabel::QvLabel(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    // Four flags are cleared in one call and the left button is dropped, so presses fall through
    // to the items beneath.
    setFlag(std::uint32_t{Focusable} | AcceptsHover | StopsClickFocusSearch | HidesItemsBelow,
            false);
    setFocusPolicy(0);
    setAcceptedMouseButtons(QvLeftButton, false);
    setObjectName(QvString(u"label"));
    text_ = new QvGraphicsSimpleTextItem(this);
    text_->setObjectName(QvString(u"text"));
    text_->anchors()->setCenterIn(this);
}

QvLabel::~QvLabel() = default;

void QvLabel::setText(const QvString& text) {
    text_->setText(text);
    adjustSize();
}

QvString QvLabel::text() const {
    return text_->text();
}

void QvLabel::adjustSize() {
    const QvRectF extent = text_->boundingRect();
    const QvRectF own = boundingRect();
    setRect(QvRectF(own.x, own.y, extent.width + left_ + right_, extent.height + top_ + bottom_));
    QvAnchors* a = text_->anchors();
    // Suppose the text is 50 x 14 with left 6 and right 2. The label is then 58 wide and the
    // offset is 2, so the text's left edge sits 6 from the label's left edge.
    a->setHorizontalCenterOffset((left_ - right_) / 2.0);
    a->setVerticalCenterOffset((top_ - bottom_) / 2.0);
}
