/*
 * Turns typed, composed and pasted text into a box that wraps and grows inside the canvas area,
 * and drives that box for the text tool. Each insertion passes through on_edit_aboutToInsertText,
 * which drops unwanted paragraph breaks and calls layoutText. layoutText rebuilds wrappedText_
 * character by character and resizes the box. ZQCanvasEditer creates the box in beginEdit and
 * listens to its textChanged, which copies the wrapped text into text_ and emits createText.
 * endEdit deletes the box. Font height is scaled from frame units to view pixels, then to points
 * through the screen DPI.
 */
#include "plugins/dovadavov/canvas/zq_canvas_editer.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QTextCursor>

#include <algorithm>
#include <memory>

#include "plugins/dovadavov/canvas/screen_dpi.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/paint/mul_div.h"

namespace {

// U+2029, the paragraph separator, which stands for Enter in the insert filter.
constexpr QChar kParagraph(0x2029);

// The horizontal DPI, truncated to an int.
int screenDpi() {
    return static_cast<int>(classroomScreenDpiX());
}

}  // namespace

// --- edit box ------------------------------------------------------------------

WHEdit::WHEdit(QWidget* parent) : QTextEdit(parent) {
    // Default size and weight; applyFontHeight sets the point size later.
    setFont(QFont(QString::fromLatin1(kFontFamily), -1, -1, false));
    // Breaks anywhere, like layoutText, which wraps per character rather than per word.
    setWordWrapMode(QTextOption::WrapAnywhere);
    // The document announces no insertion on this Qt: the insertion roads
    // below call the filter themselves.
}

bool WHEdit::layoutText(const QString& current, QString& addText) {
    inserting_ = true;
    QString t = current;
    bool atEnd = true;
    int cursorPos = 0;
    bool truncated = false;
    if (!addText.isEmpty()) {
        // A trailing Enter becomes '\n', so the layout loop and the wrapped text treat it as a
        // line break.
        if (addText.endsWith(kParagraph)) addText[addText.size() - 1] = QLatin1Char('\n');
        const QTextCursor cursor = textCursor();
        atEnd = cursor.atEnd();
        cursorPos = cursor.position();
        const int selected = cursor.selectionEnd() - cursor.selectionStart();
        if (selected > 0) {
            // The selection is replaced from its start, whichever end the
            // cursor sits at.
            cursorPos = cursor.selectionStart();
            t.remove(cursorPos, selected);
        }
        t.insert(cursorPos, addText);
    }

    const QRect g = geometry();
    // For example, an area right edge of 800 and a box left of 600 leave 183 px per line.
    const int maxLineWidth = std::max(0, area_.right() - 17 - g.left());
    const int roomBelow = std::max(0, area_.bottom() - 15 - g.top());
    const int maxHeight = area_.height() - 15;
    const QFontMetricsF metrics(currentCharFormat().font());
    const qreal spacing = metrics.lineSpacing();
    int height = static_cast<int>(spacing);
    int lineWidth = 0;
    qreal widest = 0.0;

    wrappedText_.clear();
    int i = 0;
    while (i < t.size()) {
        QChar ch = t[i];
        if (ch == QLatin1Char('\n')) {
            widest = std::max(widest, static_cast<qreal>(lineWidth));
            lineWidth = 0;
            height = static_cast<int>(height + spacing);
            ++i;
        } else {
            // Widths are summed per character and truncated to int at each step.
            lineWidth = static_cast<int>(lineWidth + metrics.size(0, QString(ch)).width());
            if (lineWidth <= maxLineWidth) {
                ++i;
            } else {
                // The line is full: the same character starts the next one.
                ch = QLatin1Char('\n');
                lineWidth = 0;
                // A wrapped line counts as filling the whole width, so the box takes the full
                // width.
                widest = maxLineWidth;
                height = static_cast<int>(height + spacing);
            }
        }
        // Checked after every character: the text stops where the box would reach the area's
        // height.
        if (height >= maxHeight) {
            height = maxHeight;
            truncated = true;
            break;
        }
        wrappedText_.append(ch);
    }

    if (!truncated) {
        addText.clear();
    } else if (atEnd) {
        // Characters of t laid out past the cursor. For example, a cursor at 10 and a stop at i =
        // 13 keep the first 3 characters of addText.
        const int k = i - cursorPos;
        if (k <= 0) {
            addText.clear();
            return true;
        }
        addText = addText.left(k);
    }

    const qreal w = std::max(static_cast<qreal>(lineWidth), widest);
    // Padding of 14 px around the text; an empty text gets the default width of 87.
    const int width = w > 0 ? static_cast<int>(w + 14) : 87;
    const int boxHeight = height > 0 ? height + 12 : 30;
    QRect r(g.left(), g.top(), width, boxHeight);
    // A full-height box is pinned to the area top. Otherwise a box taller than the room below is
    // moved up so its bottom stays put: top 500, room 85 and height 100 give top 485.
    if (boxHeight >= maxHeight) {
        r.setTop(area_.top());
        r.setHeight(maxHeight);
    } else if (boxHeight >= roomBelow) {
        r.setTop(g.top() + roomBelow - boxHeight);
        r.setHeight(boxHeight);
    }
    if (r.right() > area_.right()) r.setRight(area_.right() - 3);
    if (r.bottom() > area_.bottom()) r.setBottom(area_.bottom() - 3);
    setGeometry(r);
    return truncated;
}

bool WHEdit::on_edit_aboutToInsertText(QString& addText, const QTextCharFormat& format) {
    Q_UNUSED(format);
    const QString cur = toPlainText();
    const QString para(kParagraph);
    // No empty first line, no empty line after a line break, no new line at
    // the bottom of the area.
    if (cur.isEmpty() && addText == para) {
        addText.clear();
        return true;
    }
    if (!cur.isEmpty() && cur.endsWith(QLatin1Char('\n')) && addText == para) {
        addText.clear();
        return true;
    }
    if (addText == para && geometry().bottom() + 6 >= area_.bottom()) {
        addText.clear();
        return true;
    }
    return layoutText(cur, addText);
}

void WHEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods =
        event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    // Navigation, deletion and shortcuts (Ctrl, Meta, Alt) go to QTextEdit unfiltered.
    if (!enter && !printable) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    QString addText = enter ? QString(kParagraph) : typed;
    // False means everything fits, and layoutText has already cleared addText, so the default
    // handler inserts the key itself.
    if (!on_edit_aboutToInsertText(addText, currentCharFormat())) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    if (addText.isEmpty()) {
        // Nothing goes in: the next change lays the text out again.
        inserting_ = false;
        return;
    }
    QTextCursor cursor = textCursor();
    // Triggers on_textChanged, which sees inserting_ and keeps the wrapped text from this layout.
    cursor.insertText(addText);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void WHEdit::inputMethodEvent(QInputMethodEvent* event) {
    // The preedit is shown as it is; the commit is checked like typing.
    if (event->commitString().isEmpty()) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    QString addText = event->commitString();
    if (!on_edit_aboutToInsertText(addText, currentCharFormat())) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    if (addText.isEmpty()) inserting_ = false;
    // Same preedit and replacement range, with only the commit string replaced by the filtered
    // text.
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(addText, event->replacementStart(), event->replacementLength());
    QTextEdit::inputMethodEvent(&filtered);
    event->accept();
}

void WHEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return;
    QString text = source->text();
    // A paste no longer than the selection cannot grow the text, so it is not filtered.
    if (textCursor().selectedText().size() >= text.size()) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    if (!on_edit_aboutToInsertText(text, currentCharFormat())) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    if (text.isEmpty()) {
        inserting_ = false;
        return;
    }
    // Temporary carrier for the filtered text, freed after the insertion.
    const std::unique_ptr<QMimeData> cut(new QMimeData);
    cut->setText(text);
    QTextEdit::insertFromMimeData(cut.get());
}

// --- editor --------------------------------------------------------------------

ZQCanvasEditer::ZQCanvasEditer(ZQCanvas* canvas) : QObject(canvas), canvas_(canvas) {
    // A single-shot check: the slot stops the timer, which beginEdit starts 100 ms after creating
    // a box.
    connect(&delayTimer_, SIGNAL(timeout()), this, SLOT(on_delayRecoverFontHeight()));
}

ZQCanvasEditer::~ZQCanvasEditer() {
    if (delayTimer_.isActive()) delayTimer_.stop();
}

bool ZQCanvasEditer::liveText() const {
    return canvas_ && canvas_->isLiveTextEnabled();
}

void ZQCanvasEditer::beginEdit(QWidget* parentWidget, const QPointF& pos, const QString& refId) {
    // One box per edit; later calls only reposition and restyle it.
    if (!edit_) {
        edit_ = new WHEdit(parentWidget);
        if (canvas_) canvas_->startTextPaint(refId);
        connect(edit_.data(), SIGNAL(textChanged()), this, SLOT(on_textChanged()));
        connect(edit_.data(), SIGNAL(currentCharFormatChanged(const QTextCharFormat&)), this,
                SLOT(on_currentCharFormatChanged(const QTextCharFormat&)));
        if (!delayTimer_.isActive()) delayTimer_.start(100);
    }
    edit_->setArea(area_);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setTextColor(colour_);
    edit_->setFocus();
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->setAcceptRichText(false);
    edit_->show();
    applyFontHeight(fontHeight_);

    const QRect& a = area_;
    const int maxRight = a.right() - 3;
    const int maxBottom = a.bottom() - 3;
    const int minTop = a.top() - 3;
    // Areas taller than 400 px make the first box 1 px taller per 20 px over: a height of 600
    // gives 87x40.
    const int extra = a.height() > 400 ? (a.height() - 400) / 20 : 0;
    QRect r(static_cast<int>(pos.x()), static_cast<int>(pos.y()), 87, 30 + extra);
    // Clamped to the area's right edge, keeping at least 40 px of width.
    if (r.right() > maxRight) {
        r.setRight(maxRight);
        if (maxRight - r.left() < 40) r.setLeft(maxRight - 40);
    }
    if (r.bottom() > maxBottom) {
        r.setBottom(maxBottom - 5);
        r.setTop(r.bottom() - 35 - extra);
    } else if (r.top() < minTop) {
        r.setTop(minTop);
        r.setBottom(minTop + 30);
    }
    edit_->setGeometry(r);
    setEditorRect(r);
}

void ZQCanvasEditer::endEdit(bool emitText) {
    editorRect_ = QRect();
    if (edit_) {
        const QRect g = edit_->geometry();
        WHEdit* box = edit_.data();
        // Clearing the pointer and cutting the signals before deleting the box keeps the slots
        // here from running during its destruction.
        edit_ = nullptr;
        box->disconnect(this);
        delete box;
        if (!text_.isEmpty() && emitText) emit createText(text_, g, liveText());
    }
    text_.clear();
    // Repaints the area so the dashed frame disappears.
    if (canvas_) canvas_->requestUpdateRect(area_);
}

void ZQCanvasEditer::setEditorRect(const QRect& rect) {
    // Grown by 1 px on each side so the dashed frame sits just outside the box.
    editorRect_ = rect.adjusted(-1, -1, 1, 1);
    if (canvas_) canvas_->requestUpdate();
}

void ZQCanvasEditer::on_textChanged() {
    if (!edit_) return;
    const QString t = edit_->toPlainText();
    // Skips the relayout only after a filtered insertion that has already laid the text out.
    // Deletions, unfiltered inserts and an empty text are laid out again with nothing added.
    if (!(edit_->isInserting() && !t.isEmpty())) {
        QString none;
        edit_->layoutText(t, none);
    }
    edit_->setInserting(false);
    text_ = edit_->wrappedText();
    setEditorRect(edit_->geometry());
    // Live text sends every state with bEnd false; endEdit sends the last one.
    if (liveText()) emit createText(text_, edit_->geometry(), false);
}

void ZQCanvasEditer::on_currentCharFormatChanged(const QTextCharFormat& format) {
    Q_UNUSED(format);
    if (!edit_ || formatting_) return;
    // setCurrentCharFormat emits this signal again, so the flag stops the recursion.
    formatting_ = true;
    QTextCharFormat current = edit_->currentCharFormat();
    // Forces the tool's font back onto any format the box switched to.
    current.setFont(font_);
    edit_->setCurrentCharFormat(current);
    QString none;
    edit_->layoutText(edit_->toPlainText(), none);
    edit_->setInserting(false);
    text_ = edit_->toPlainText();
    setEditorRect(edit_->geometry());
    formatting_ = false;
}

void ZQCanvasEditer::on_delayRecoverFontHeight() {
    if (edit_) {
        const int px = mulDiv(edit_->currentCharFormat().font().pointSize(), screenDpi(), 72);
        // Reapplies the font when the box's point size, converted back to pixels, differs from
        // fontHeight_.
        if (px != fontHeight_) applyFontHeight(fontHeight_);
    }
    delayTimer_.stop();
}

void ZQCanvasEditer::applyFontHeight(int height) {
    const WHScaleHelper* scale = WHScaleHelper::instance();
    // Frame units to view pixels to points: height 14 with view width 960 and frame width 1920
    // gives 7 px, and 7*72/96 is about 5 points at 96 DPI.
    const int px = mulDiv(scale->viewWidth(), height, scale->frameWidth());
    QFont font(QString::fromLatin1(WHEdit::kFontFamily), -1, -1, false);
    const int points = mulDiv(px, 72, screenDpi());
    // Before the scale is known there is no size to take.
    if (points > 0) font.setPointSize(points);
    font_ = font;
    if (edit_) {
        QTextCharFormat format = edit_->currentCharFormat();
        format.setFont(font_);
        applyCharFormat(format);
    }
}

void ZQCanvasEditer::applyCharFormat(const QTextCharFormat& format) {
    if (!edit_) return;
    QTextCursor cursor(edit_->document());
    cursor.select(QTextCursor::Document);
    // An empty document has nothing to merge into, so the format becomes the current one for the
    // next typed text.
    if (cursor.hasSelection())
        cursor.mergeCharFormat(format);
    else
        edit_->setCurrentCharFormat(format);
}

void ZQCanvasEditer::setArea(const QRect& rect) {
    area_ = rect;
    if (edit_) {
        edit_->setArea(rect);
        // The scale behind the font size may change with the area, so the font is applied again.
        applyFontHeight(fontHeight_);
    }
}

void ZQCanvasEditer::setColor(const QColor& color) {
    colour_ = color;
    if (!edit_) return;
    QPalette palette = edit_->palette();
    // The palette and the character format both carry the colour, so existing and new text match.
    palette.setColor(QPalette::Text, color);
    QTextCharFormat format = edit_->currentCharFormat();
    format.setForeground(QBrush(color, Qt::SolidPattern));
    edit_->setPalette(palette);
    applyCharFormat(format);
}

void ZQCanvasEditer::setFontHeight(int height) {
    // An unchanged height does not rebuild the font or reformat the text.
    if (height == fontHeight_) return;
    fontHeight_ = height;
    applyFontHeight(height);
}

void ZQCanvasEditer::setText(const QString& text) {
    if (edit_) edit_->setPlainText(text);
}

void ZQCanvasEditer::placeCursor(const QPointF& pos) {
    if (!edit_) return;
    edit_->setTextCursor(edit_->cursorForPosition(pos.toPoint()));
    edit_->ensureCursorVisible();
}

void ZQCanvasEditer::setGeometry(const QRect& rect) {
    if (edit_) edit_->setGeometry(rect);
}

QRect ZQCanvasEditer::editGeometry() const {
    return edit_ ? edit_->geometry() : QRect();
}

void ZQCanvasEditer::paste() {
    if (edit_) edit_->paste();
}

void ZQCanvasEditer::paintFrame(QPainter* painter) {
    if (!painter || !edit_ || editorRect_.isEmpty()) return;
    const QPen saved = painter->pen();
    QPen pen(QColor(0, 0, 0, 255));
    pen.setStyle(Qt::CustomDashLine);
    // 7 on, 6 off, 14 on, 6 off, in units of the pen width; the caller's pen is restored
    // afterwards.
    pen.setDashPattern({7, 6, 14, 6});
    painter->setPen(pen);
    painter->drawRect(editorRect_);
    painter->setPen(saved);
}
