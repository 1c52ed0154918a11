// The text fields: the layout engine's caret lines, selections and hit
// tests; keys, characters and the mouse through a headless scene; the
// clipboard; the caret blink on the fake clock; scrolling the caret into
// view; and Enter in a frame window while a field has the focus.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <string>
#include <vector>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"
#include "installer/qvui/widgets/qveditinput.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvsimpleedit.h"

namespace {

using qvtest::setTestModifiers;

// Narrows each UTF-16 unit to a char, so it is only meaningful for ASCII texts; the test with
// Chinese text compares QvStrings directly.
std::string str(const QvString& s) {
    std::string out;
    for (int i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.at(i)));
    return out;
}

std::string clipboardText() {
    QvString s;
    return QvClipboard::instance().text(&s) == 0 ? str(s) : "<none>";
}

// Global because recordEdit is a plain function callback with no user data. The fixture points it
// at its own edits vector and clears it on teardown.
std::vector<std::string>* g_edits = nullptr;

// Records each edit event as + or - followed by the unit's character, so replacing a selection
// shows as one insertion plus its deletions, in the order the document sends them.
void recordEdit(QvGraphicsItem*, QvSceneEvent* e) {
    auto* edit = static_cast<QvTextEditEvent*>(e);
    g_edits->push_back((edit->kind() == QvTextEditEvent::Inserted ? "+" : "-") +
                       std::string(1, static_cast<char>(edit->unit())));
}

struct EditTest : ::testing::Test {
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvRegisterFrameworkClasses();
    }
    // Puts a 200 by 23 field at (10,10) in a headless scene that owns it, gives the field the
    // focus and hooks up the edit recorder. Modifiers are reset first so held keys cannot leak in
    // from an earlier test.
    EditTest() {
        setTestModifiers(0);
        g_edits = &edits;
        edit = new QvLineEdit;
        edit->setPos(10, 10);
        edit->setSize(QvSizeF(200, 23));
        h.scene->addItem(edit);
        h.scene->setFlag(QvGraphicsScene::OwnsTopLevelItems, true);
        h.scene->setFocusItem(edit, 0);
        doc = edit->document();
        edit->eventHandler()->addEventCallback(QvTextEditEvent::staticMetaClass(), &recordEdit);
    }
    // Drops the focus before settling the clock, so no caret timer is left pending, then unhooks
    // the global recorder and the keyboard-state reader.
    ~EditTest() override {
        h.scene->setFocusItem(nullptr, 0);
        clock.settle();
        g_edits = nullptr;
        QvKeyEvent::setKeyboardStateReader(nullptr);
    }
    // The text with the cursor as | and the anchor as ^ (| alone when equal).
    std::string state() const {
        std::string s = str(doc->toPlainText());
        const int c = doc->cursor().position();
        const int a = doc->anchor().position();
        if (c == a) return s.insert(static_cast<std::size_t>(c), "|");
        std::string out;
        // Runs up to size() inclusive so that markers at the end are written. For example,
        // "abcdef" with cursor 3 and anchor 1 gives "a^bc|def".
        for (int i = 0; i <= static_cast<int>(s.size()); ++i) {
            if (i == c) out += "|";
            if (i == a) out += "^";
            if (i < static_cast<int>(s.size())) out += s[static_cast<std::size_t>(i)];
        }
        return out;
    }
    // Sets the text, then the cursor and the anchor.
    void set(const char* text, int cursor, int anchor) {
        // Inserting moves the cursor, so both positions are set afterwards; edits is cleared so
        // that only the events of the input under test are recorded.
        doc->clear();
        doc->insertText(QvString(text));
        doc->cursor().setPosition(cursor);
        doc->anchor().setPosition(anchor);
        edits.clear();
    }
    // Sends a character event through the view, with the modifiers held only for that one event.
    void type(char16_t c, std::uint8_t modifiers = 0) {
        setTestModifiers(modifiers);
        QvCharEvent e;
        e.charCode = c;
        h.view->sendEvent(&e);
        setTestModifiers(0);
    }
    void key(std::uint32_t vk, std::uint8_t modifiers = 0) {
        setTestModifiers(modifiers);
        h.key(vk);
        setTestModifiers(0);
    }
    QvGraphicsEditText* text() const { return edit->textItem(); }
    // Where the caret of a position is drawn, in the text item.
    int caretX(int position) const {
        QvPoint top, bottom;
        EXPECT_TRUE(text()->layoutEngine()->caretLineAt(doc, text()->boundingRect(), position, &top,
                                                        &bottom));
        return top.x;
    }

    // Declared first, so the fake clock is built before the scene and field and destroyed after
    // them.
    QvFakeClock clock;
    qvtest::HeadlessScene h{400, 300};
    QvLineEdit* edit;
    QvTextDocument* doc;
    std::vector<std::string> edits;
};

TEST_F(EditTest, NewFieldAndItsParts) {
    QvLineEdit fresh;
    // A default field is 102 by 23. Its text item sits at (2,2) and measures 98 by 19, leaving 2
    // units of border on each side.
    EXPECT_EQ(fresh.boundingRect(), QvRectF(0, 0, 102, 23));
    EXPECT_EQ(qvtest::nameOf(&fresh), "SimpleEdit");
    EXPECT_EQ(fresh.focusPolicy(), 11);
    EXPECT_TRUE(fresh.inherits(QvString(u"QvSimpleEdit")));
    const QvImage normal{QvUrl("qvgui:edit_normal.png")};
    EXPECT_TRUE(fresh.backgroundItem()->stateItem(0)->image().bitmap() == normal.bitmap());
    EXPECT_EQ(qvtest::nameOf(fresh.textItem()), "text");
    EXPECT_EQ(fresh.textItem()->pos(), QvPointF(2, 2));
    EXPECT_EQ(fresh.textItem()->boundingRect(), QvRectF(0, 0, 98, 19));
    EXPECT_EQ(fresh.textItem()->layoutEngine()->rect(), QvRectF(0, 0, 98, 19));
    EXPECT_NE(qv_cast<QvSimpleEditEventHandler>(fresh.eventHandler()), nullptr);
    const QvMetaClass* meta = QvMetaClassRegistry::instance().find(QvString(u"QvLineEdit"));
    ASSERT_NE(meta, nullptr);
    // Creating the field through the registry shows that the registration done in SetUpTestSuite
    // gives a working factory; the test deletes the result.
    QvRttiObject* made = meta->create();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->inherits(QvSimpleEdit::staticMetaClass()));
    delete made;
}

TEST_F(EditTest, CaretLinesSelectionAndHitTests) {
    QvTextLayoutEngine* engine = text()->layoutEngine();
    const QvRectF area = text()->boundingRect();
    QvPoint top, bottom;
    ASSERT_TRUE(engine->caretLine(doc, area, &top, &bottom));
    EXPECT_EQ(top, QvPoint(1, 0));  // empty: 1 unit in
    EXPECT_EQ(bottom, QvPoint(1, 19));

    set("Folder", 6, 6);
    QvCharFormat* format = doc->charFormat(0);
    const auto width = [&](const char* s) {
        // Rounds the measured width to the nearest whole unit, which is how the caret's x is
        // compared.
        return static_cast<int>(std::floor(format->measure(QvString(s)).width + 0.5));
    };
    ASSERT_TRUE(engine->caretLine(doc, area, &top, &bottom));
    EXPECT_EQ(top.x, width("Folder") - 3);  // after the last one: 3 in
    EXPECT_EQ(caretX(2), width("Fo") - 2);  // inside: 2 in
    EXPECT_EQ(caretX(0), 1);

    // Cursor 5 and anchor 2 select "lde".
    doc->cursor().setPosition(5);
    doc->anchor().setPosition(2);
    QvVector<QvRectF> rects;
    engine->selectionRects(doc, area, &rects);
    ASSERT_EQ(rects.size(), 1);
    EXPECT_EQ(rects.at(0).x, caretX(2));
    // The selection starts at the left end's caret x and reaches one unit past the right end's
    // caret, so both caret columns are covered; its height equals the caret line's.
    EXPECT_EQ(rects.at(0).width, caretX(5) - caretX(2) + 1);
    EXPECT_EQ(rects.at(0).y, 0);
    EXPECT_EQ(rects.at(0).height, bottom.y - top.y + 1);

    // A unit counts from one unit left of its right edge.
    const auto edge = [&](const char* s) { return format->measure(QvString(s)).width; };
    struct Hit {
        double x;
        int position;
    } hits[] = {{0, 0},
                {edge("F") - 1, 0},
                {edge("F") - 0.5, 1},
                {edge("Fol") - 1, 2},
                {edge("Folder") - 1, 5},
                {edge("Folder") + 5, 6},
                {500, 6}};
    // A point at edge("F") - 1 still gives 0, and half a unit further right gives 1. Points past
    // the text, at +5 or 500, are clamped to the end, 6.
    for (const Hit& hit : hits)
        EXPECT_EQ(engine->hitTest(doc, area, QvPointF(hit.x, 5)), hit.position) << hit.x;
}

TEST_F(EditTest, TypingOverASelectionEitherWay) {
    set("abcdef", 3, 1);  // caret after c, anchor before b
    type(u'X');
    EXPECT_EQ(state(), "aX|def");
    // The insertion is reported first, then the removed units from the back, c before b.
    EXPECT_EQ(edits, (std::vector<std::string>{"+X", "-c", "-b"}));
    set("abcdef", 1, 3);  // caret before b
    type(u'X');
    EXPECT_EQ(state(), "aX|def");
    // Ignored: a zero, Tab, Return, with Control or Alt held.
    for (char16_t c : {u'\0', u'\t', u'\r'}) type(c);
    // With Control or Alt held, a character is not inserted.
    type(u'y', QvKeyEvent::ControlDown);
    type(u'y', QvKeyEvent::AltDown);
    EXPECT_EQ(state(), "aX|def");
}

TEST_F(EditTest, KeyTable) {
    constexpr std::uint8_t S = QvKeyEvent::ShiftDown;
    constexpr std::uint8_t C = QvKeyEvent::ControlDown;
    struct Case {
        const char* text;
        int cursor, anchor;
        std::uint32_t key;  // 8: a backspace character, else a key
        std::uint8_t modifiers;
        const char* after;
    } cases[] = {
        {"abc", 0, 0, 8, 0, "|abc"},      {"abc", 2, 2, 8, 0, "a|c"},
        {"abcd", 3, 1, 8, 0, "a|d"},      {"abc", 2, 2, 37, 0, "a|bc"},
        {"abc", 0, 0, 37, 0, "|abc"},     {"abc", 2, 2, 37, S, "a|b^c"},
        {"abcd", 3, 1, 37, 0, "a|bcd"},   {"abcd", 1, 3, 39, 0, "abc|d"},
        {"abcd", 3, 1, 39, S, "a^bcd|"},  {"abc", 1, 1, 39, 0, "ab|c"},
        {"abc", 1, 1, 35, 0, "abc|"},     {"abc", 2, 2, 36, S, "|ab^c"},
        {"abc", 1, 1, 46, 0, "a|c"},      {"abc", 3, 3, 46, 0, "abc|"},
        {"abcd", 1, 3, 46, 0, "a|d"},     {"ab cd", 5, 5, 37, C, "ab |cd"},
        {"ab cd", 0, 0, 39, C, "ab |cd"}, {"ab cd", 5, 5, 37, C | S, "ab |cd^"},
        {"abc", 1, 1, 65, C, "^abc|"},    {"a\nbc", 3, 3, 38, 0, "a|\nbc"},
        {"ab\nc", 1, 1, 40, 0, "ab\n|c"}, {"abc", 1, 1, 70, 0, "a|bc"},  // unbound
    };
    // Each row sets the text, cursor and anchor, sends one input and compares the state. For
    // example, "abcd" with cursor 3 and anchor 1 and a backspace deletes "bc", leaving "a|d".
    for (const Case& c : cases) {
        set(c.text, c.cursor, c.anchor);
        // Code 8 goes as a character event and every other code as a key event.
        if (c.key == 8)
            type(u'\b', c.modifiers);
        else
            key(c.key, c.modifiers);
        // The message prints the whole row, so a failing case can be found.
        EXPECT_EQ(state(), c.after) << c.text << " " << c.cursor << "/" << c.anchor << " key "
                                    << c.key << " mod " << int(c.modifiers);
    }
}

TEST_F(EditTest, ClipboardKeys) {
    constexpr std::uint8_t C = QvKeyEvent::ControlDown;
    set("folder", 6, 6);
    key('C', C);  // no selection: the whole text
    EXPECT_EQ(clipboardText(), "folder");
    set("folder", 4, 1);
    key('c', C);
    EXPECT_EQ(clipboardText(), "old");
    EXPECT_EQ(state(), "f^old|er");  // nothing moves
    // Cut removes "old" and leaves the caret where the selection began.
    key('X', C);
    EXPECT_EQ(state(), "f|er");
    EXPECT_EQ(clipboardText(), "old");
    // Paste inserts at the caret and puts the caret after the pasted text.
    key('V', C);
    EXPECT_EQ(state(), "fold|er");
    key('A', C);
    // After select-all, key 46 deletes the selection, as in the key table.
    key(46);
    EXPECT_EQ(state(), "|");
    set("abc", 1, 1);
    key('X', C);  // no selection: all of it
    EXPECT_EQ(state(), "|");
    EXPECT_EQ(clipboardText(), "abc");

    // A paste that the width validator cuts: what fits, the caret behind it.
    doc->addValidater(new QvNumWidthDocValidater(5));
    QvClipboard::instance().setText(QvString(u"123456789"));
    key('V', C);
    EXPECT_EQ(state(), "12345|");
    // An empty text empties the clipboard.
    EXPECT_EQ(QvClipboard::instance().setText(QvString()), 0);
    EXPECT_EQ(clipboardText(), "<none>");
}

TEST_F(EditTest, ReadOnlyFieldsCopyButNeverChange) {
    constexpr std::uint8_t C = QvKeyEvent::ControlDown;
    edit->setReadOnly(true);
    QvClipboard::instance().setText(QvString(u"zz"));
    set("abc", 1, 1);
    type(u'x');
    type(u'\b');
    key(46);
    key('V', C);
    key('X', C);
    // None of the editing inputs changed the text or the caret.
    EXPECT_EQ(state(), "a|bc");
    key('C', C);
    EXPECT_EQ(clipboardText(), "abc");
    key(39);  // moving still works
    EXPECT_EQ(state(), "ab|c");
}

TEST_F(EditTest, MousePlacesAndDragsTheCursor) {
    set("Folder", 0, 0);
    // Points are the text item's scene origin plus a measured prefix width, plus 1, which lands
    // just past that prefix by the hit-test rule.
    const QvPointF origin = text()->mapToScene(QvPointF());
    QvCharFormat* format = doc->charFormat(0);
    const auto at = [&](const char* prefix) {
        return static_cast<int>(origin.x + format->measure(QvString(prefix)).width);
    };
    const int y = static_cast<int>(origin.y) + 5;
    h.press(at("Fol") + 1, y);
    EXPECT_EQ(state(), "Fol|der");
    // move takes the new point and then the old one. With the button held, the cursor follows and
    // the anchor stays where the press was.
    h.move(at("Folde") + 1, y, at("Fol") + 1, y);
    EXPECT_EQ(state(), "Fol^de|r");
    h.release(at("Folde") + 1, y);
    // After the release, moving no longer extends the selection.
    h.move(at("F") + 1, y, at("Folde") + 1, y);  // released: no more selecting
    EXPECT_EQ(state(), "Fol^de|r");
    h.press(static_cast<int>(origin.x) + 1, y);
    EXPECT_EQ(state(), "|Folder");
    h.release(static_cast<int>(origin.x) + 1, y);
    // 150 units in is beyond the text, so the press is clamped to the end.
    h.press(static_cast<int>(origin.x) + 150, y);
    EXPECT_EQ(state(), "Folder|");
    h.release(static_cast<int>(origin.x) + 150, y);
    h.mouse<QvMouseDbClickEvent>(at("F"), y, QvLeftButton);
    // A double-click on the single word selects all of it, with the anchor at 0 and the cursor at
    // the end.
    EXPECT_EQ(state(), "^Folder|");
}

TEST_F(EditTest, TheCaretBlinksEverySixHundredMilliseconds) {
    set("ab", 2, 2);
    // Paints the text item into a recording surface and counts line operations; the caret is drawn
    // as one line, so 1 means it is shown.
    const auto caretDrawn = [&] {
        qvtest::RecordingSurface surface;
        QvPainter painter(&surface);
        text()->paint(&painter);
        int lines = 0;
        for (const qvtest::PaintOp& op : surface.ops) lines += op.op == "line" ? 1 : 0;
        return lines;
    };
    type(u'c');  // typing restarts the blink
    EXPECT_EQ(caretDrawn(), 1);
    EXPECT_EQ(caretDrawn(), 0);  // repaints between ticks leave it as it is
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        clock.advance(600);
        shown.push_back(caretDrawn());
        caretDrawn();
    }
    // Typing left the caret shown, and each 600 ms tick flips it: hidden, shown, hidden, shown.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 0, 1}));
    // Without the focus nothing blinks or draws.
    h.scene->setFocusItem(nullptr, 0);
    // Taking the focus away stops the blink timer, so advancing time draws no caret.
    EXPECT_FALSE(QvInputFocusPainter::instance().isTimerActive());
    clock.advance(600);
    EXPECT_EQ(caretDrawn(), 0);
}

TEST_F(EditTest, TheCaretStaysInViewOfANarrowField) {
    edit->setWidth(60);  // the text item is 56 wide
    const double w = text()->width();
    // Twenty units of "m" overflow the 56-unit text item, which forces it to scroll.
    for (int i = 0; i < 20; ++i) type(u'm');
    // The caret sits at the right edge, inside.
    const double c = std::floor(text()->mapToParent(QvPointF(caretX(20), 0)).x + 0.5);
    EXPECT_LT(text()->scrollX(), 0);
    // scrollX is negative and puts the caret one unit inside the right edge: x + w - c - 1.
    EXPECT_EQ(text()->scrollX(), text()->x() + w - c - 1);
    const double end = text()->scrollX();
    key(36);  // Home: the origin back at 0
    EXPECT_EQ(text()->scrollX(), 0);
    key(35);
    // The key with code 35 goes back to the end and restores the same scroll.
    EXPECT_EQ(text()->scrollX(), end);
    key(37);  // one back: still in view, no move
    EXPECT_EQ(text()->scrollX(), end);
    // The paint draws the text moved by the origin.
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    text()->paint(&painter);
    ASSERT_FALSE(surface.ops.empty());
    EXPECT_EQ(surface.ops[0].op, "text");
    // The first paint operation is the text, drawn at the rounded scroll offset, so scrolling
    // moves the drawing.
    EXPECT_EQ(surface.ops[0].target.x, std::floor(end + 0.5));
}

TEST(EditInFrameWindow, EnterStaysWithTheFieldUnlessAltIsHeld) {
    qvtest::guiApp();
    qvRegisterFrameworkClasses();
    QvFakeClock clock;
    auto* window = new QvFrameWindow;
    auto* ok = new QvPushButton(window);
    // Static because the callback is a lambda that captures nothing; it is reset because a static
    // keeps its value from any earlier run.
    static int clicks = 0;
    clicks = 0;
    ok->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                         [](QvGraphicsItem*, QvSceneEvent*) { ++clicks; });
    // Binds ok to code 13, the same code that enter sends as a key-up.
    window->setShortcutItem(13, ok);
    auto* field = new QvLineEdit(window);
    field->setPos(100, 0);
    window->windowScene()->setFocusItem(field, 0);
    const auto enter = [&](std::uint8_t modifiers) {
        setTestModifiers(modifiers);
        QvKeyUpEvent e(13, 1);
        window->view()->sendEvent(&e);
        setTestModifiers(0);
    };
    // With the field focused, the key stays with the field; held Alt, or no focus at all, lets it
    // reach the button.
    enter(0);
    EXPECT_EQ(clicks, 0);
    enter(QvKeyEvent::AltDown);
    EXPECT_EQ(clicks, 1);
    window->windowScene()->setFocusItem(nullptr, 0);
    enter(0);
    EXPECT_EQ(clicks, 2);
    delete window;
    clock.settle();
    // Resets the reader as the fixture teardowns do, so this test's keyboard state does not reach
    // the next.
    QvKeyEvent::setKeyboardStateReader(nullptr);
}

// A shown frame window holding one line field, driven through its native
// window as a user's keys, mouse and input method would reach it.
class EditInWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qvtest::guiApp();
        qvRegisterFrameworkClasses();
    }
    EditInWindow() {
        // Clears any keyboard-state reader left over, so the modifiers this test sees are the ones
        // QTest sends through the native window.
        QvKeyEvent::setKeyboardStateReader(nullptr);
        field->setPos(20, 20);
        field->setWidth(200);
    }
    ~EditInWindow() override {
        // Drops the focus before closing and deleting the window, then drains native events,
        // posted calls and the clock.
        window->windowScene()->setFocusItem(nullptr, 0);
        window->close();
        delete window;
        settle();
        clock.settle();
    }
    // Shows the window and gives its native window (null on failure).
    QWindow* show() {
        window->show();
        settle();
        return window->nativeWindow()->qwindow();
    }
    void settle() {
        // Advances the fake clock by 16 ms, processes Qt's events, then runs calls posted to the
        // fake clock; show depends on this for the native window to appear.
        clock.advance(16);
        QCoreApplication::processEvents();
        clock.runPosted();
    }

    QvFakeClock clock;
    QvFrameWindow* window = new QvFrameWindow;
    // Members are initialised in declaration order, so window already exists when the field is
    // built with it as parent.
    QvLineEdit* field = new QvLineEdit(window);
};

TEST_F(EditInWindow, KeysAndMouseThroughTheNativeWindow) {
    QWindow* q = show();
    ASSERT_NE(q, nullptr);
    window->windowScene()->setFocusItem(field, 0);
    QvTextDocument* doc = field->document();
    const auto text = [&] { return str(doc->toPlainText()); };
    const auto typeIn = [&](const char* s) {
        // Each character is sent as its own key click to the native window.
        for (; *s; ++s) QTest::keyClick(q, *s);
    };

    typeIn("abcd");
    EXPECT_EQ(text(), "abcd");
    QTest::keyClick(q, Qt::Key_Backspace);
    // Backspace leaves "abc", and one move left puts the cursor at 2.
    QTest::keyClick(q, Qt::Key_Left);
    EXPECT_EQ(doc->cursor().position(), 2);
    // Shift-Home selects back to 0 with the anchor kept at 2; the copy then puts "ab" on both the
    // framework's and Qt's clipboards.
    QTest::keyClick(q, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(doc->cursor().position(), 0);
    EXPECT_EQ(doc->anchor().position(), 2);
    QTest::keyClick(q, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), "ab");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ab"));
    QTest::keyClick(q, Qt::Key_End);
    // Pasting at the end gives "abc" followed by "ab".
    QTest::keyClick(q, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(text(), "abcab");
    QTest::keyClick(q, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(q, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(clipboardText(), "abcab");

    // A drag across the text selects.
    typeIn("folder");
    const QvPointF at = field->textItem()->mapToScene(QvPointF(2, 5));
    const QPoint from(static_cast<int>(at.x), static_cast<int>(at.y));
    QTest::mousePress(q, Qt::LeftButton, {}, from);
    // The drag runs 150 units right of its start, past the end of "folder", giving anchor 0 and
    // cursor 6.
    QTest::mouseMove(q, from + QPoint(150, 0));
    QTest::mouseRelease(q, Qt::LeftButton, {}, from + QPoint(150, 0));
    EXPECT_EQ(doc->anchor().position(), 0);
    EXPECT_EQ(doc->cursor().position(), 6);
}

TEST_F(EditInWindow, InputMethodTextReachesTheFocusedField) {
    auto* readOnly = new QvLineEdit(window);
    readOnly->setPos(20, 60);
    readOnly->setWidth(200);
    readOnly->setReadOnly(true);
    QWindow* q = show();
    ASSERT_NE(q, nullptr);
    // Sends an input-method query to the native window and returns the answer, as the platform
    // input method would ask.
    const auto query = [q](Qt::InputMethodQuery what) {
        QInputMethodQueryEvent e(what);
        QCoreApplication::sendEvent(q, &e);
        return e.value(what);
    };
    EXPECT_FALSE(query(Qt::ImEnabled).toBool());  // no field has the focus

    QvGraphicsScene* scene = window->windowScene();
    scene->setFocusItem(field, 0);
    EXPECT_TRUE(query(Qt::ImEnabled).toBool());
    // The caret rectangle before the commit, kept for comparison.
    const QRect before = query(Qt::ImCursorRectangle).toRect();
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("中文"));
    // The commit string is inserted into the focused field as plain text.
    QCoreApplication::sendEvent(q, &commit);
    EXPECT_TRUE(field->document()->toPlainText() == QvString(u"中文"));
    // The candidate window goes by the caret, in the window's coordinates.
    const QRect after = query(Qt::ImCursorRectangle).toRect();
    const QvRectF area = field->mapToScene(field->boundingRect());
    EXPECT_TRUE(QRectF(area.x, area.y, area.width, area.height).contains(after.center()))
        << after.x() << "," << after.y();
    // After the commit, the caret rectangle's centre lies inside the field's scene area and to the
    // right of where it was.
    EXPECT_GT(after.x(), before.x());

    // A read-only field and no field take no input-method text.
    scene->setFocusItem(readOnly, 0);
    // A focused read-only field reports input methods as disabled.
    EXPECT_FALSE(query(Qt::ImEnabled).toBool());
    scene->setFocusItem(nullptr, 0);
    EXPECT_FALSE(query(Qt::ImEnabled).toBool());
}

}  // namespace
