#pragma once
// QvLabel: one line of text centred inside margins (2 on each side); the
// label sizes itself to the text. A label takes neither the focus, nor
// hover, nor the mouse button: presses on it reach the items below.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvGraphicsSimpleTextItem;

class QvLabel : public QvWidgetItem {
    QV_RTTI(QvLabel)
public:
    explicit QvLabel(QvGraphicsItem* parent = nullptr);
    ~QvLabel() override;

    // The text, then adjustSize().
    void setText(const QvString& text);
    QvString text() const;
    // The text's extent and the margins; the label's origin stays.
    void adjustSize();
    // Font, colour and size are set on it directly (then adjustSize()).
    QvGraphicsSimpleTextItem* textItem() const { return text_; }

private:
    QvGraphicsSimpleTextItem* text_;
    int left_ = 2;
    int top_ = 2;
    int right_ = 2;
    int bottom_ = 2;
};
