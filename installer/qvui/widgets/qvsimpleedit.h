#pragma once
// The framework's text fields. QvSimpleEdit (and QvLineEdit, a class of its
// own with nothing added) is a widget with five edit state pictures around
// a QvGraphicsEditText: the item that owns the field's QvTextDocument and
// QvTextLayoutEngine and paints the text, the caret (through the caret
// painter) and the selection. Keys, characters, the mouse, the caret blink
// and the clipboard belong to the field's QvSimpleEditEventHandler; every
// accepted change of the document reaches the field as a QvTextEditEvent.
//
// The layout engine lays the document's format runs out one after the
// other from the layout rectangle's top-left corner, measured by each run's
// format, and answers caret lines, selection rectangles and hit tests from
// the same walk.
//
// Thread rules: UI thread only.
#include <vector>

#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvector.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/widgets/qvwidgetitem.h"

class QvCharFormat;
class QvTextDocument;

// Sent to a field for each accepted change of its document.
class QvTextEditEvent : public QvWidgetEvent {
    QV_RTTI(QvTextEditEvent)
public:
    enum Kind { Inserted = 1, Removed = 2 };
    explicit QvTextEditEvent(int kind = Inserted, char16_t unit = 0) : kind_(kind), unit_(unit) {}
    int kind() const { return kind_; }
    char16_t unit() const { return unit_; }

private:
    int kind_;
    char16_t unit_;
};

class QvTextLayoutEngine : public QvRttiObject {
    QV_RTTI(QvTextLayoutEngine)
public:
    // One laid-out run: its text, where it goes and its format.
    struct Run {
        QvString text;
        QvRectF rect;
        QvCharFormat* format;
    };

    QvTextLayoutEngine() = default;
    ~QvTextLayoutEngine() override;

    // Kept for the edit handler's masks; nothing reads them.
    void clearFlags(int mask) { flags_ &= ~mask; }
    int flags() const { return flags_; }
    // The rectangle the bounding rectangle starts from.
    void setRect(const QvRectF& rect) { rect_ = rect; }
    const QvRectF& rect() const { return rect_; }

    // One rectangle between the caret lines of the cursor and the anchor;
    // none without a selection.
    virtual void selectionRects(const QvTextDocument* doc, const QvRectF& layout,
                                QvVector<QvRectF>* rects) const;
    // The caret line at the document cursor's position.
    virtual bool caretLine(const QvTextDocument* doc, const QvRectF& layout, QvPoint* top,
                           QvPoint* bottom) const;
    // An empty document lays out nothing and answers true.
    virtual bool layout(const QvTextDocument* doc, const QvRectF& layout,
                        std::vector<Run>* runs) const;
    // The position a point (layout coordinates) falls on.
    virtual int hitTest(const QvTextDocument* doc, const QvRectF& layout,
                        const QvPointF& point) const;
    // The stored rectangle united with every laid-out run.
    virtual QvRectF boundingRect(const QvTextDocument* doc, const QvRectF& layout) const;
    // The caret line at a position: false when it cannot be placed.
    virtual bool caretLineAt(const QvTextDocument* doc, const QvRectF& layout, int position,
                             QvPoint* top, QvPoint* bottom) const;

private:
    int flags_ = 0;
    QvRectF rect_;
};

class QvGraphicsEditText : public QvGraphicsItem {
    QV_RTTI(QvGraphicsEditText)
public:
    explicit QvGraphicsEditText(QvGraphicsItem* parent = nullptr);
    ~QvGraphicsEditText() override;

    QvTextDocument* document() const { return document_; }
    QvTextLayoutEngine* layoutEngine() const { return engine_; }
    // The text's origin inside the item: y is the text margin, x the
    // horizontal scroll the edit handler keeps the caret in view with.
    void setTextMargin(double y);
    void setScrollX(double x);
    QvPoint textOrigin() const;
    double scrollX() const { return originX_; }

    // The text, the caret, then the selection.
    void paint(QvPainter* painter) override;

private:
    QvTextDocument* document_;
    QvTextLayoutEngine* engine_;
    double originX_ = 0;
    double originY_ = 0;
};

class QvSimpleEdit : public QvWidgetItem {
    QV_RTTI(QvSimpleEdit)
public:
    explicit QvSimpleEdit(QvGraphicsItem* parent = nullptr);
    ~QvSimpleEdit() override;

    QvGraphicsEditText* textItem() const { return text_; }
    QvTextDocument* document() const;
    // The edit handler refuses changes while it is set; copying still works.
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }

private:
    QvGraphicsEditText* text_;
    bool readOnly_ = false;
};

class QvLineEdit : public QvSimpleEdit {
    QV_RTTI(QvLineEdit)
public:
    explicit QvLineEdit(QvGraphicsItem* parent = nullptr) : QvSimpleEdit(parent) {}
    ~QvLineEdit() override;
};
