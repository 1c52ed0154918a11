#pragma once
// Input of the text fields.
//
// QvSimpleEditEventHandler turns a field's keys, characters and mouse into
// changes of its document and cursors (the cursor is the caret, the anchor
// the other end of the selection), through the document's validators, and
// keeps the caret in view by scrolling the text horizontally. While an
// editable field has the focus its views enable the input method, whose
// candidate window follows the caret; committed text arrives as characters.
// QvEditEventListener, a validator that never refuses, reports each
// accepted change to the field as a QvTextEditEvent.
// QvInputFocusPainter blinks the caret of the field with the focus: each
// 600 ms tick repaints the field, and each such paint shows or hides the
// caret until the next tick.
// QvClipboard reads and writes the system clipboard's text; its dataChanged
// signal tells of every change there.
//
// Thread rules: UI thread only.
#include "installer/qvui/core/qvgeometry.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/core/qvsignal.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/gui/qvcolor.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvtextdocument.h"

class QvGraphicsItem;
class QvPainter;
class QvSimpleEdit;
class QvTimer;

class QvSimpleEditEventHandler : public QvWidgetEventHandler {
    QV_RTTI(QvSimpleEditEventHandler)
public:
    explicit QvSimpleEditEventHandler(QvGraphicsItem* edit = nullptr,
                                      QvGraphicsItem* frameItem = nullptr);
    ~QvSimpleEditEventHandler() override;

    void onMouseDown(QvMouseDownEvent* event) override;
    void onMouseUp(QvMouseUpEvent* event) override;
    void onMouseMove(QvMouseMoveEvent* event) override;
    void onMouseDbClick(QvMouseDbClickEvent* event) override;
    void onMouseClicked(QvMouseClickedEvent* event) override;
    void onKeyDown(QvKeyDownEvent* event) override;
    void onChar(QvCharEvent* event) override;
    void onFocusIn(QvFocusInEvent* event) override;
    void onFocusOut(QvFocusOutEvent* event) override;
    void onDragStart(QvDragStartEvent* event) override;
    void onDragEnd(QvDragEndEvent* event) override;

    // Scrolls the text so that the caret stays inside the text item.
    virtual void ensureCaretVisible();
    bool isSelecting() const { return selecting_; }

private:
    QvSimpleEdit* edit() const;
    // The position under a mouse event, in the document.
    int positionAt(QvMouseEvent* event) const;
    // Repaint, blink and scroll after a move of either cursor.
    void finish(int before, int anchorBefore, int mask);
    void deleteSelection();
    QvString selectedText() const;

    bool selecting_ = false;
};

class QvEditEventListener : public QvDocumentValidater {
    QV_RTTI(QvEditEventListener)
public:
    // Enabled for insertions and removals, after each change.
    explicit QvEditEventListener(QvTextDocument* document = nullptr,
                                 QvGraphicsItem* edit = nullptr);
    ~QvEditEventListener() override;

    QvGraphicsItem* edit() const { return edit_.get(); }
    void reset() override {}
    bool validateInsert(char16_t unit, int position) override;
    bool validateRemove(char16_t unit, int position) override;

private:
    QvPointer<QvGraphicsItem> edit_;
};

class QvInputFocusPainter : public QvRttiObject, public QvTrackable {
    QV_RTTI(QvInputFocusPainter)
public:
    enum { BlinkMs = 600 };

    static QvInputFocusPainter& instance();

    void attach(QvGraphicsItem* edit);
    void detach();
    void setBlinking(bool on);
    // Draws the caret line of `item` (a field's text item) when its field
    // has the caret and this paint is the shown phase; true always.
    bool paintCaret(QvPainter* painter, QvGraphicsItem* item, const QvPoint& top,
                    const QvPoint& bottom, const QvColor& color);

    QvGraphicsItem* edit() const { return edit_.get(); }
    bool isHiddenPhase() const { return hidden_; }
    int blinkState() const { return state_; }
    bool isTimerActive() const;

private:
    QvInputFocusPainter();
    ~QvInputFocusPainter() override;
    void tick();

    QvPointer<QvGraphicsItem> edit_;
    QvTimer* timer_;
    bool hidden_ = false;
    int state_ = 0;
};

class QvClipboard : public QvTrackable {
public:
    static QvClipboard& instance();

    // 0 on success, 1 on failure; an empty text empties the clipboard.
    int setText(const QvString& text);
    // 0 and the clipboard's text; 1 when it holds no text (out unchanged).
    int text(QvString* out) const;
    // Emitted on each change of the system clipboard.
    QvSignal& dataChanged() { return changed_; }

private:
    QvClipboard();
    void connectSystem();

    QvSignal changed_;
    bool connected_ = false;
};
