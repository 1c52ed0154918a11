/*
 * Implements the text field's parts. A layout engine walks the document's format runs, an item
 * owns the document and engine and paints them, and the QvSimpleEdit widget builds the frame and
 * text item and installs the validator and event handler. Every engine query repeats the same
 * walk. Each run is measured with its format and x advances by its width; once x passes the layout
 * rectangle's width, x returns to the left edge and y moves down by that run's height. The item
 * paints runs, caret and selection shifted by its rounded text origin.
 */
#include "installer/qvui/widgets/qvsimpleedit.h"

#include <algorithm>
#include <cmath>

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/widgets/qveditinput.h"
#include "installer/qvui/widgets/qvframeitem.h"

QV_RTTI_IMPL(QvTextEditEvent, QvWidgetEvent, 0)
QV_RTTI_IMPL(QvTextLayoutEngine, QvRttiObject, qvFourCC("TLEE"))
QV_RTTI_IMPL(QvGraphicsEditText, QvGraphicsItem, qvFourCC("GETT"))
QV_RTTI_IMPL(QvSimpleEdit, QvWidgetItem, qvFourCC("SEIT"))
QV_RTTI_IMPL(QvLineEdit, QvSimpleEdit, qvFourCC("LEIT"))

namespace {

// Rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2.
int roundHalfUp(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// The code units of run r of the document, up to `end` at most.
QvString runText(const QvTextDocument* doc, int r, int end) {
    const int start = doc->runStart(r);
    // The last run ends at the document length.
    const int runEnd = r + 1 < doc->runCount() ? doc->runStart(r + 1) : doc->length();
    QvString s;
    // Stopping at min(runEnd, end) lets a caret position cut the run short for measuring.
    for (int i = start; i < std::min(runEnd, end); ++i) s.append(doc->charAt(i));
    return s;
}

int runEnd(const QvTextDocument* doc, int r) {
    return r + 1 < doc->runCount() ? doc->runStart(r + 1) : doc->length();
}

QvCharFormat* formatOf(const QvTextDocument* doc, int r) {
    QvCharFormat* format = doc->charFormat(doc->runFormat(r));
    // Falls back to format 0 when the run's format index has no format.
    return format ? format : doc->charFormat(0);
}

}  // namespace

// ---- QvTextLayoutEngine ----

QvTextLayoutEngine::~QvTextLayoutEngine() = default;

bool QvTextLayoutEngine::layout(const QvTextDocument* doc, const QvRectF& r,
                                std::vector<Run>* runs) const {
    // A null or empty document returns true with no runs.
    if (!doc || doc->length() == 0) return true;
    double x = r.x;
    double y = r.y;
    bool any = false;
    for (int i = 0; i < doc->runCount(); ++i) {
        QvCharFormat* format = formatOf(doc, i);
        const QvString text = runText(doc, i, doc->length());
        const QvSizeF size = format->measure(text);
        if (runs) runs->push_back({text, QvRectF(x, y, size.width, size.height), format});
        any = true;
        x += size.width;
        // A wrapped run keeps the place it was given; only the next run starts at r.x, one run
        // height lower.
        if (x > r.width) {
            x = r.x;
            y += size.height;
        }
    }
    // True when at least one run was laid out.
    return any;
}

bool QvTextLayoutEngine::caretLineAt(const QvTextDocument* doc, const QvRectF& r, int p,
                                     QvPoint* top, QvPoint* bottom) const {
    if (!doc || !top || !bottom) return false;
    *top = QvPoint(roundHalfUp(r.x), roundHalfUp(r.y));
    *bottom = QvPoint(roundHalfUp(r.x), roundHalfUp(r.y + r.height));
    // With an empty document or position 0, the caret sits 1 right of the rectangle's left edge.
    if (doc->length() == 0 || p == 0) {
        top->x += 1;
        bottom->x += 1;
        return true;
    }
    if (p < 0 || p > doc->length()) return false;
    double x = r.x;
    double y = r.y;
    for (int i = 0; i < doc->runCount(); ++i) {
        QvCharFormat* format = formatOf(doc, i);
        // The first run whose end reaches p holds the caret, so a position on a run boundary
        // belongs to the earlier run.
        if (p <= runEnd(doc, i)) {
            const QvSizeF upTo = format->measure(runText(doc, i, p));
            // The caret is pulled left by 2, or by 3 at the end of the document. Example: run x 0
            // with prefix width 40 gives x 38, or 37 at the end.
            const int back = p == doc->length() ? 3 : 2;
            *top = QvPoint(roundHalfUp(x + upTo.width) - back, roundHalfUp(y));
            *bottom = QvPoint(top->x, roundHalfUp(y + upTo.height));
            return true;
        }
        // Runs before the caret advance x and y exactly as in layout.
        const QvSizeF size = format->measure(runText(doc, i, doc->length()));
        x += size.width;
        if (x > r.width) {
            x = r.x;
            y += size.height;
        }
    }
    return false;
}

bool QvTextLayoutEngine::caretLine(const QvTextDocument* doc, const QvRectF& r, QvPoint* top,
                                   QvPoint* bottom) const {
    // Uses the document cursor's current position.
    return doc && caretLineAt(doc, r, doc->cursor().position(), top, bottom);
}

void QvTextLayoutEngine::selectionRects(const QvTextDocument* doc, const QvRectF& r,
                                        QvVector<QvRectF>* rects) const {
    if (!doc || !rects) return;
    const int c = doc->cursor().position();
    const int a = doc->anchor().position();
    // No selection when the cursor and the anchor coincide.
    if (c == a) return;
    QvPoint ct, cb, at, ab;
    if (!caretLineAt(doc, r, c, &ct, &cb) || !caretLineAt(doc, r, a, &at, &ab)) return;
    const int left = std::min(ct.x, at.x);
    const int right = std::max(ct.x, at.x);
    // One rectangle from the cursor line's top to its bottom, between the two caret x's. Example:
    // x 10 and 30 give width 21.
    rects->append(QvRectF(left, ct.y, right - left + 1, cb.y - ct.y + 1));
}

int QvTextLayoutEngine::hitTest(const QvTextDocument* doc, const QvRectF& r,
                                const QvPointF& point) const {
    if (!doc) return 0;
    double x = r.x;
    for (int i = 0; i < doc->runCount(); ++i) {
        QvCharFormat* format = formatOf(doc, i);
        const int start = doc->runStart(i);
        const int end = runEnd(doc, i);
        QvString grown;
        for (int k = start; k < end; ++k) {
            grown.append(doc->charAt(k));
            // Grows the run's prefix one unit at a time and returns the first unit whose prefix,
            // pulled in by 1, reaches the point. Example: units 7 wide from x 0 and point 10:
            // 0+1+7-2=6 misses, then 13 hits, so the result is start+1.
            if (x + 1 + format->measure(grown).width - 2 >= point.x) return k;
        }
        // Only x advances here; the point's y is not read.
        x += format->measure(grown).width;
    }
    // A point past all text gives the end position.
    return doc->length();
}

QvRectF QvTextLayoutEngine::boundingRect(const QvTextDocument* doc, const QvRectF& r) const {
    // Starts from the stored rect, so the result always contains it.
    QvRectF united = rect_;
    std::vector<Run> runs;
    layout(doc, r, &runs);
    for (const Run& run : runs) {
        const double left = std::min(united.x, run.rect.x);
        const double topY = std::min(united.y, run.rect.y);
        const double right = std::max(united.x + united.width, run.rect.x + run.rect.width);
        const double bottomY = std::max(united.y + united.height, run.rect.y + run.rect.height);
        united = QvRectF(left, topY, right - left, bottomY - topY);
    }
    return united;
}

// ---- QvGraphicsEditText ----

QvGraphicsEditText::QvGraphicsEditText(QvGraphicsItem* parent)
    : QvGraphicsItem(parent), document_(new QvTextDocument), engine_(new QvTextLayoutEngine) {
    setObjectName(QvString(u"graphicsEditText"));
    setFlag(ClipsSelf, true);
}

QvGraphicsEditText::~QvGraphicsEditText() {
    delete engine_;
    delete document_;
}

void QvGraphicsEditText::setTextMargin(double y) {
    originY_ = y;
    update();
}

void QvGraphicsEditText::setScrollX(double x) {
    // An unchanged scroll skips the repaint.
    if (x == originX_) return;
    originX_ = x;
    update();
}

QvPoint QvGraphicsEditText::textOrigin() const {
    return QvPoint(roundHalfUp(originX_), roundHalfUp(originY_));
}

void QvGraphicsEditText::paint(QvPainter* painter) {
    // Layout runs in the item's bounding rect; every drawn piece is then shifted by the text
    // origin.
    const QvRectF area = boundingRect();
    const QvPoint o = textOrigin();
    std::vector<QvTextLayoutEngine::Run> runs;
    engine_->layout(document_, area, &runs);
    for (const QvTextLayoutEngine::Run& run : runs)
        run.format->draw(
            painter, QvRectF(run.rect.x + o.x, run.rect.y + o.y, run.rect.width, run.rect.height),
            run.text);
    QvPoint top, bottom;
    // The caret is drawn only when its line can be placed.
    if (engine_->caretLine(document_, area, &top, &bottom))
        QvInputFocusPainter::instance().paintCaret(painter, this, top + o, bottom + o,
                                                   QvColor(0, 0, 0, 255));
    QvVector<QvRectF> selection;
    engine_->selectionRects(document_, area, &selection);
    for (const QvRectF& r : selection)
        painter->fillRect(QvRectF(r.x + o.x, r.y + o.y, r.width, r.height), QvColor(0, 0, 151, 64));
}

// ---- QvSimpleEdit ----

QvSimpleEdit::QvSimpleEdit(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    setObjectName(QvString(u"SimpleEdit"));
    // Default field size is 102 by 23.
    setRect(QvRectF(0, 0, 102, 23));
    setFocusPolicy(11);
    QvGraphicsFrameItem* frame = backgroundItem();
    if (frame) {
        frame->setStateImage(0, QvString(u"qvgui:edit_normal.png"));
        frame->setStateImage(1, QvString(u"qvgui:edit_hover.png"));
        frame->setStateImage(3, QvString(u"qvgui:edit_focus.png"));
        frame->setStateImage(2, QvString(u"qvgui:edit_pressdown.png"));
        frame->setStateImage(4, QvString(u"qvgui:edit_disable.png"));
        frame->setMargins(QvRect(6, 6, 6, 6));
    }
    text_ = new QvGraphicsEditText(this);
    text_->setObjectName(QvString(u"text"));
    text_->anchors()->setMargins(2);
    // The text item fills the field, inset by 2 on every side.
    text_->anchors()->setFill(this);
    // The text item's bounding rect, rounded to whole units, becomes the engine's stored rect that
    // boundingRect starts from.
    const QvRectF r = text_->boundingRect();
    text_->layoutEngine()->setRect(
        QvRectF(roundHalfUp(r.x), roundHalfUp(r.y), roundHalfUp(r.width), roundHalfUp(r.height)));
    // The validator is given both the document and the field.
    text_->document()->addValidater(new QvEditEventListener(text_->document(), this));
    setEventHandler(new QvSimpleEditEventHandler(this, frame));
}

QvSimpleEdit::~QvSimpleEdit() = default;

QvTextDocument* QvSimpleEdit::document() const {
    return text_->document();
}

QvLineEdit::~QvLineEdit() = default;
