/*
 * Routes keyboard, mouse and focus events of a single-line edit field onto its text document, and
 * draws the blinking caret for whichever field has the focus. QvSimpleEditEventHandler edits the
 * document's cursor and anchor positions, which bound the selection, then calls finish to clear
 * the layout engine's flags, repaint, restart the blink and scroll the caret into view.
 * QvInputFocusPainter is a process-wide singleton whose timer lets the caret be drawn once per
 * tick, toggling between shown and hidden; focus-in attaches it to the field and focus-out
 * detaches it. QvEditEventListener turns each insertion or removal in the document into a
 * text-edit event sent to the field. QvClipboard wraps the Qt system clipboard, returning 0 on
 * success and 1 when there is no application, clipboard or text.
 */
#include "installer/qvui/widgets/qveditinput.h"

#include <QtCore/QMimeData>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>

#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/widgets/qvsimpleedit.h"

// Each class is registered with its base class and a four-character tag in the framework's type
// system.
QV_RTTI_IMPL(QvSimpleEditEventHandler, QvWidgetEventHandler, qvFourCC("SEER"))
QV_RTTI_IMPL(QvEditEventListener, QvDocumentValidater, qvFourCC("EELR"))
QV_RTTI_IMPL(QvInputFocusPainter, QvRttiObject, qvFourCC("IFPR"))

namespace {

// Layout-engine masks of the edit operations.
constexpr int kMoved = 6;
// All bits set, so a clear with this mask clears every layout flag.
constexpr int kChanged = -1;
constexpr int kTyped = 65535;
constexpr int kCollapsed = 4;

enum Key : std::uint32_t {
    kBackspace = 8,
    kTab = 9,
    kReturn = 13,
    kEnd = 35,
    kHome = 36,
    kLeft = 37,
    kUp = 38,
    kRight = 39,
    kDown = 40,
    kDelete = 46,
};

// Matches the letter in either case; for 'A' that is code 65 or 97.
bool isKey(std::uint32_t code, char upper) {
    return code == static_cast<std::uint32_t>(upper) ||
           code == static_cast<std::uint32_t>(upper + ('a' - 'A'));
}

// Both conversions copy exactly length() UTF-16 units, so neither relies on a terminator.
QString toQString(const QvString& s) {
    return QString::fromUtf16(s.utf16(), s.length());
}

QvString fromQString(const QString& s) {
    return QvString(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<int>(s.size()));
}

// Tells the views of the field's scene whether the input method may give
// the field text (it has the focus and can be edited) and where its caret
// is, for the candidate window.
void tellInputMethod(QvSimpleEdit* edit, bool focused) {
    QvGraphicsScene* scene = edit ? edit->scene() : nullptr;
    if (!scene) return;
    // A read-only field with the focus still turns the input method off.
    const bool enabled = focused && !edit->isReadOnly();
    QvPointF top, bottom;
    bool caret = false;
    if (enabled) {
        QvGraphicsEditText* text = edit->textItem();
        QvPoint t, b;
        caret = text->layoutEngine()->caretLine(text->document(), text->boundingRect(), &t, &b);
        const QvPoint o = text->textOrigin();
        top = text->mapToScene(QvPointF(t.x + o.x, t.y + o.y));
        bottom = text->mapToScene(QvPointF(b.x + o.x, b.y + o.y));
    }
    for (QvGraphicsView* view : scene->views()) {
        QvRect r;
        if (caret) {
            const QvPointF a = view->mapFromScene(top);
            const QvPointF z = view->mapFromScene(bottom);
            const int x = qvRound(a.x);
            // A zero-width rectangle at the caret's x, running from the caret top down to the
            // lower of its two ends; without a caret line the rectangle stays empty.
            r = QvRect(x, qvRound(a.y), x, std::max(qvRound(a.y), qvRound(z.y)));
        }
        view->setInputMethodState(enabled, r);
    }
}

}  // namespace

// ---- QvSimpleEditEventHandler ----

QvSimpleEditEventHandler::QvSimpleEditEventHandler(QvGraphicsItem* edit, QvGraphicsItem* frameItem)
    : QvWidgetEventHandler(edit, frameItem) {}

QvSimpleEditEventHandler::~QvSimpleEditEventHandler() = default;

// Null when the handled item is not a QvSimpleEdit, which is why the handlers check edit() first.
QvSimpleEdit* QvSimpleEditEventHandler::edit() const {
    return qv_cast<QvSimpleEdit>(item());
}

// Converts the event's scene point into the text item's coordinates, subtracts the text origin and
// lets the layout engine hit-test it into a document position.
int QvSimpleEditEventHandler::positionAt(QvMouseEvent* event) const {
    QvSimpleEdit* e = edit();
    QvGraphicsEditText* text = e->textItem();
    const QvPointF local = text->mapFromScene(QvPointF(event->scenePos.x, event->scenePos.y));
    const QvPoint o = text->textOrigin();
    return text->layoutEngine()->hitTest(text->document(), text->boundingRect(),
                                         QvPointF(local.x - o.x, local.y - o.y));
}

// Shared tail of every edit: `before` and `anchorBefore` are the positions before the event, and
// `mask` names the layout flags to clear.
void QvSimpleEditEventHandler::finish(int before, int anchorBefore, int mask) {
    QvSimpleEdit* e = edit();
    QvTextDocument* doc = e->document();
    QvTextLayoutEngine* engine = e->textItem()->layoutEngine();
    // Nothing moved: only a collapsing operation still clears its flags, and there is no repaint
    // or scroll.
    if (doc->cursor().position() == before && doc->anchor().position() == anchorBefore) {
        if (mask & kCollapsed) engine->clearFlags(mask);
        return;
    }
    engine->clearFlags(mask);
    e->update();
    e->textItem()->update();
    QvInputFocusPainter::instance().setBlinking(true);
    ensureCaretVisible();
}

// Removes the text between cursor and anchor and collapses both to its start; does nothing when
// read-only or with no selection.
void QvSimpleEditEventHandler::deleteSelection() {
    QvSimpleEdit* e = edit();
    QvTextDocument* doc = e->document();
    const int c = doc->cursor().position();
    const int a = doc->anchor().position();
    if (e->isReadOnly() || c == a) return;
    // Removes from the highest index down so lower indices stay valid; with cursor 5 and anchor 2
    // it removes 4, 3, then 2.
    for (int i = std::max(c, a) - 1; i >= std::min(c, a); --i) doc->removeChar(i);
    doc->cursor().setPosition(std::min(c, a));
    doc->anchor().setPosition(doc->cursor().position());
}

// With no selection this answers the whole text, so a copy without a selection copies everything.
QvString QvSimpleEditEventHandler::selectedText() const {
    QvTextDocument* doc = edit()->document();
    const int c = doc->cursor().position();
    const int a = doc->anchor().position();
    if (c == a) return doc->toPlainText();
    QvString s;
    for (int i = std::min(c, a); i < std::max(c, a); ++i) s.append(doc->charAt(i));
    return s;
}

// Handles typed characters and backspace; navigation, deletion and shortcuts come through
// onKeyDown.
void QvSimpleEditEventHandler::onChar(QvCharEvent* event) {
    QvSimpleEdit* e = edit();
    if (!e) return;
    const QvKeyEvent keyboard;  // the modifier state now
    const std::uint32_t code = event->charCode;
    // Control and Alt combinations are left to onKeyDown, and tab and return are never inserted.
    if (code == 0 || code == kTab || code == kReturn || e->isReadOnly() ||
        (keyboard.modifierBits() & (QvKeyEvent::ControlDown | QvKeyEvent::AltDown)))
        return;
    QvTextDocument* doc = e->document();
    QvTextCursor& cursor = doc->cursor();
    QvTextCursor& anchor = doc->anchor();
    const int before = cursor.position();
    const int anchorBefore = anchor.position();
    // Backspace deletes the character before the cursor, or the selection when there is one.
    if (code == kBackspace) {
        if (before == anchorBefore) {
            if (before > 0 && doc->removeChar(before - 1)) {
                cursor.movePrevious(1);
                anchor.setPosition(cursor.position());
            }
        } else {
            deleteSelection();
        }
    } else {
        // A code unit: characters beyond it arrive as their own events.
        if (doc->insertChar(static_cast<char16_t>(code), before)) {
            // The character goes in at the cursor first and the selection is removed afterwards.
            // With text "abcd", cursor 1 and anchor 3, typing x gives "axbcd", both positions move
            // up to 2 and 4, and removing 2..3 leaves "axd" with the cursor at 2. With anchor 1
            // and cursor 3, the x lands at 3, 1..2 are removed and the cursor steps past it to 2.
            if (before < anchorBefore) {
                anchor.moveNext(1);
                cursor.moveNext(1);
                deleteSelection();
            } else {
                deleteSelection();
                cursor.moveNext(1);
            }
            anchor.setPosition(cursor.position());
        }
    }
    // Nothing moved (a refused character, a backspace at the start): not
    // even the layout flags change.
    if (cursor.position() == before && anchor.position() == anchorBefore) return;
    finish(before, anchorBefore, kTyped);
}

// Without Shift every move collapses the anchor onto the cursor; with Shift the anchor stays and
// the selection grows.
void QvSimpleEditEventHandler::onKeyDown(QvKeyDownEvent* event) {
    QvSimpleEdit* e = edit();
    if (!e) return;
    QvTextDocument* doc = e->document();
    QvTextCursor& cursor = doc->cursor();
    QvTextCursor& anchor = doc->anchor();
    const int before = cursor.position();
    const int anchorBefore = anchor.position();
    const bool shift = event->modifierBits() & QvKeyEvent::ShiftDown;
    const std::uint32_t key = event->keyCode();
    const bool selection = before != anchorBefore;
    int mask = 0;
    bool moved = false;
    // Control shortcuts: word moves, select all, copy, paste and cut; any other Control key is
    // ignored.
    if (event->modifierBits() & QvKeyEvent::ControlDown) {
        if (key == kLeft || key == kRight) {
            if (key == kLeft)
                cursor.moveWordLeft(1);
            else
                cursor.moveWordRight(1);
            mask = kMoved;
            moved = true;
        } else if (isKey(key, 'A')) {
            cursor.moveToEnd();
            anchor.moveToStart();
            mask = kMoved;
        } else if (isKey(key, 'C')) {
            const QvString text = selectedText();
            if (!text.isEmpty()) QvClipboard::instance().setText(text);
            return;
        } else if (isKey(key, 'V')) {
            if (e->isReadOnly()) return;
            QvString text;
            if (QvClipboard::instance().text(&text) == 0 && !text.isEmpty()) {
                deleteSelection();
                const int at = cursor.position();
                // insertText answers how many units it took, which may be fewer than
                // text.length().
                const int taken = doc->insertText(text, at);
                cursor.setPosition(at + taken);
            }
            mask = kChanged;
            moved = true;
        } else if (isKey(key, 'X')) {
            if (e->isReadOnly()) return;
            if (!selection) {
                const QvString text = doc->toPlainText();
                if (!text.isEmpty()) QvClipboard::instance().setText(text);
                doc->clear();
                cursor.moveToStart();
            } else {
                if (doc->length() > 0) QvClipboard::instance().setText(selectedText());
                deleteSelection();
                cursor.setPosition(std::min(before, anchorBefore));
            }
            mask = kChanged;
            moved = true;
        } else {
            return;
        }
        // Copy has already returned and select all keeps moved false, so only word moves, paste
        // and cut collapse the selection here.
        if (!shift && moved) {
            anchor.setPosition(cursor.position());
            mask |= kCollapsed;
        }
    } else {
        switch (key) {
            case kEnd:
                cursor.moveToEnd();
                mask = kMoved;
                break;
            case kHome:
                cursor.moveToStart();
                mask = kMoved;
                break;
            // Without Shift, an existing selection collapses to its left end instead of moving one
            // step; kRight uses the right end.
            case kLeft:
                if (shift || !selection)
                    cursor.movePrevious(1);
                else
                    cursor.setPosition(std::min(before, anchorBefore));
                mask = kMoved;
                break;
            case kRight:
                if (shift || !selection)
                    cursor.moveNext(1);
                else
                    cursor.setPosition(std::max(before, anchorBefore));
                mask = kMoved;
                break;
            case kUp:
                cursor.moveUp();
                mask = kMoved;
                break;
            case kDown:
                cursor.moveDown();
                mask = kMoved;
                break;
            // Delete removes the character after the cursor, or the selection; at the end of the
            // text nothing is removed.
            case kDelete:
                if (e->isReadOnly()) return;
                if (!selection) {
                    if (before < doc->length()) doc->removeChar(before);
                } else {
                    deleteSelection();
                }
                mask = kChanged;
                break;
            default:
                return;
        }
        // Delete also collapses, which keeps the anchor at the cursor after a character is
        // removed.
        if (!shift) {
            anchor.setPosition(cursor.position());
            mask |= kCollapsed;
        }
    }
    finish(before, anchorBefore, mask);
}

// A press puts the cursor at the hit position and starts a drag selection that lasts until the
// release.
void QvSimpleEditEventHandler::onMouseDown(QvMouseDownEvent* event) {
    QvWidgetEventHandler::onMouseDown(event);
    QvSimpleEdit* e = edit();
    if (!e) return;
    selecting_ = true;
    QvTextDocument* doc = e->document();
    const int before = doc->cursor().position();
    const int anchorBefore = doc->anchor().position();
    const int at = positionAt(event);
    // A press on the cursor's current position returns before the anchor is touched.
    if (at == before) return;
    doc->cursor().setPosition(at);
    const QvKeyEvent keyboard;
    // Shift held at the press keeps the anchor, which extends the selection to the press point.
    if (!(keyboard.modifierBits() & QvKeyEvent::ShiftDown)) doc->anchor().setPosition(at);
    finish(before, anchorBefore, kMoved);
}

// While the button is held, only the cursor follows the pointer; the anchor set by the press
// stays.
void QvSimpleEditEventHandler::onMouseMove(QvMouseMoveEvent* event) {
    QvSimpleEdit* e = edit();
    if (!e || !selecting_) return;
    QvTextDocument* doc = e->document();
    const int before = doc->cursor().position();
    const int at = positionAt(event);
    if (at == before) return;
    doc->cursor().setPosition(at);
    finish(before, doc->anchor().position(), kMoved);
}

void QvSimpleEditEventHandler::onMouseUp(QvMouseUpEvent* event) {
    QvWidgetEventHandler::onMouseUp(event);
    selecting_ = false;
}

// A double click selects the whole text and refreshes the view even when the selection is
// unchanged.
void QvSimpleEditEventHandler::onMouseDbClick(QvMouseDbClickEvent*) {
    QvSimpleEdit* e = edit();
    if (!e) return;
    QvTextDocument* doc = e->document();
    doc->cursor().moveToEnd();
    doc->anchor().moveToStart();
    e->textItem()->layoutEngine()->clearFlags(kMoved);
    e->update();
    e->textItem()->update();
    QvInputFocusPainter::instance().setBlinking(true);
    ensureCaretVisible();
}

void QvSimpleEditEventHandler::onMouseClicked(QvMouseClickedEvent*) {
    if (!edit()) return;
    QvInputFocusPainter::instance().setBlinking(true);
    ensureCaretVisible();
}

// The field with the focus owns the caret painter and the input method's state.
void QvSimpleEditEventHandler::onFocusIn(QvFocusInEvent* event) {
    QvWidgetEventHandler::onFocusIn(event);
    if (QvSimpleEdit* e = edit()) {
        QvInputFocusPainter::instance().attach(e);
        tellInputMethod(e, true);
    }
}

// edit() may be null here; tellInputMethod then returns without touching any view.
void QvSimpleEditEventHandler::onFocusOut(QvFocusOutEvent* event) {
    QvWidgetEventHandler::onFocusOut(event);
    QvInputFocusPainter::instance().detach();
    tellInputMethod(edit(), false);
}

// Both drag events are accepted so the field keeps a drag that starts on it.
void QvSimpleEditEventHandler::onDragStart(QvDragStartEvent* event) {
    event->setAccepted(true);
}

void QvSimpleEditEventHandler::onDragEnd(QvDragEndEvent* event) {
    event->setAccepted(true);
}

// Scrolls the text horizontally to keep the caret inside the field. l and w are the text item's x
// and width, c is the caret's x in the parent and o the current scroll.
void QvSimpleEditEventHandler::ensureCaretVisible() {
    QvSimpleEdit* e = edit();
    if (!e) return;
    QvGraphicsEditText* text = e->textItem();
    QvTextDocument* doc = text->document();
    QvPoint top, bottom;
    if (!text->layoutEngine()->caretLine(doc, text->boundingRect(), &top, &bottom)) return;
    const double l = text->x();
    const double w = text->width();
    // Rounds half up to a whole pixel.
    const double c = std::floor(text->mapToParent(QvPointF(top.x, top.y)).x + 0.5);
    const double o = text->scrollX();
    double origin = o;
    // Caret past the right edge: with l 0, w 100, o 0 and c 120, origin becomes 100 - 120 - 1 =
    // -21.
    if (l < o + c) {
        if (l + w <= o + c) origin = l + w - c - 1;
    } else {
        // Caret left of the visible start: with l 0, w 100, o -50 and c 40, l + w is above c, so
        // the scroll resets to 0.
        origin = l + w <= c ? std::min({c, w, w / 2}) + l - c + 1 : 0;
    }
    // With the caret at the start of the text the scroll always resets to 0.
    if (doc->cursor().position() == 0) origin = 0;
    text->setScrollX(origin);
    // The candidate window follows the caret.
    if (e->hasFocus()) tellInputMethod(e, true);
}

// ---- QvEditEventListener ----

QvEditEventListener::QvEditEventListener(QvTextDocument* document, QvGraphicsItem* edit)
    : QvDocumentValidater(document), edit_(edit) {
    // Listens to insertions and removals, after the change only.
    setEnabled(true);
    setKinds(Insertions | Removals, true);
    setPhases(Before, false);
    setPhases(After, true);
}

QvEditEventListener::~QvEditEventListener() = default;

// Accepts every insertion and reports it to the field as an Inserted event, but only while edit_
// still gives an item; validateRemove does the same with Removed.
bool QvEditEventListener::validateInsert(char16_t unit, int) {
    if (QvGraphicsItem* e = edit_.get()) {
        QvTextEditEvent event(QvTextEditEvent::Inserted, unit);
        e->sendEvent(&event);
    }
    return true;
}

bool QvEditEventListener::validateRemove(char16_t unit, int) {
    if (QvGraphicsItem* e = edit_.get()) {
        QvTextEditEvent event(QvTextEditEvent::Removed, unit);
        e->sendEvent(&event);
    }
    return true;
}

// ---- QvInputFocusPainter ----

QvInputFocusPainter& QvInputFocusPainter::instance() {
    // Built on the first call; every later call returns the same painter.
    static QvInputFocusPainter* const painter = new QvInputFocusPainter;
    return *painter;
}

// Each timer tick runs tick().
QvInputFocusPainter::QvInputFocusPainter() : timer_(new QvTimer) {
    timer_->timeout().connect(this, &QvInputFocusPainter::tick);
}

QvInputFocusPainter::~QvInputFocusPainter() {
    delete timer_;
}

bool QvInputFocusPainter::isTimerActive() const {
    return timer_->isActive();
}

// hidden_ is cleared so the caret shows at the next draw; a running timer is left as it is and
// keeps its phase.
void QvInputFocusPainter::attach(QvGraphicsItem* edit) {
    hidden_ = false;
    edit_ = edit;
    if (!timer_->isActive()) {
        state_ = BlinkMs;
        timer_->start(BlinkMs);
    }
}

// The field and its children are repainted so the caret drawn last is erased.
void QvInputFocusPainter::detach() {
    timer_->stop();
    if (QvGraphicsItem* e = edit_.get()) {
        e->update();
        for (QvGraphicsItem* child : e->childItems()) child->update();
    }
    edit_ = nullptr;
}

// Each tick repaints the field and its children and sets state_ back to BlinkMs, which lets
// paintCaret run once more.
void QvInputFocusPainter::tick() {
    QvGraphicsItem* e = edit_.get();
    // The field is gone: nothing to blink until the next attach.
    if (!e) {
        timer_->stop();
        return;
    }
    // Without the focus the timer keeps running but nothing is repainted.
    if (!e->hasFocus()) return;
    e->update();
    for (QvGraphicsItem* child : e->childItems()) child->update();
    state_ = BlinkMs;
}

// Off hides the caret and stops the timer. On restarts the timer with the caret shown, unless
// state_ is still BlinkMs, meaning no draw has happened since the last tick.
void QvInputFocusPainter::setBlinking(bool on) {
    if (!on) {
        state_ = 0;
        hidden_ = true;
        timer_->stop();
        return;
    }
    if (state_ == BlinkMs) return;
    state_ = BlinkMs;
    hidden_ = false;
    timer_->stop();
    timer_->start(BlinkMs);
}

// Draws only for a child item of the attached field and only once per tick; returns true in every
// case.
bool QvInputFocusPainter::paintCaret(QvPainter* painter, QvGraphicsItem* item, const QvPoint& top,
                                     const QvPoint& bottom, const QvColor& color) {
    QvGraphicsItem* e = edit_.get();
    if (!item || !e || item->parentItem() != e || state_ != BlinkMs) return true;
    if (!hidden_ && e->hasFocus() && painter) painter->drawLine(top, bottom, color);
    // Consuming the state means further paints before the next tick leave the caret alone, and
    // flipping hidden_ makes the caret appear and vanish on alternate ticks.
    state_ = 0;
    hidden_ = !hidden_;
    return true;
}

// ---- QvClipboard ----

QvClipboard& QvClipboard::instance() {
    // connectSystem runs on every call, so the change signal gets connected on the first call made
    // after the Qt application exists.
    static QvClipboard* const clipboard = new QvClipboard;
    clipboard->connectSystem();
    return *clipboard;
}

QvClipboard::QvClipboard() = default;

void QvClipboard::connectSystem() {
    // Connects at most once; changed_ is emitted whenever the system clipboard's data changes.
    if (connected_ || !QGuiApplication::instance()) return;
    QClipboard* system = QGuiApplication::clipboard();
    if (!system) return;
    QObject::connect(system, &QClipboard::dataChanged, [this] { changed_.emit(); });
    connected_ = true;
}

// Empty text clears the system clipboard instead of storing an empty string.
int QvClipboard::setText(const QvString& text) {
    if (!QGuiApplication::instance()) return 1;
    QClipboard* system = QGuiApplication::clipboard();
    if (!system) return 1;
    if (text.isEmpty())
        system->clear();
    else
        system->setText(toQString(text));
    return 0;
}

// Reads only text data; *out is left unchanged when 1 is returned.
int QvClipboard::text(QvString* out) const {
    if (!out || !QGuiApplication::instance()) return 1;
    QClipboard* system = QGuiApplication::clipboard();
    const QMimeData* data = system ? system->mimeData() : nullptr;
    if (!data || !data->hasText()) return 1;
    *out = fromQString(data->text());
    return 0;
}
