// The text tool's editor: where the box opens, how it grows and wraps, what
// the insert filter drops or cuts on each road (keys, input-method commits,
// pastes) and the wrapped text that reaches the canvas.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_canvas_editer.h"
#include "plugins/dovadavov/paint/font_record.h"
#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"

namespace dovadavov_test {
namespace {

// 20 view pixels on the 960-wide view of a 20000-wide frame: 15 points.
constexpr int kFontHeight = 417;

// Fixture that sets a 960 x 720 view of a 20000 x 15000 frame on the scale helper, then builds a
// canvas and its editor. Every pixel and point size in these tests follows from that ratio. The
// editor's font height is given in frame units.
class TextEditor : public ClassroomTest {
protected:
    void SetUp() override {
        // The scale helper is reached through instance(), so the sizes are set again in every
        // SetUp and are not inherited from an earlier test.
        WHScaleHelper::instance()->setViewSize(960, 720);
        WHScaleHelper::instance()->setFrameSize(20000, 15000);
        host.resize(960, 720);
        factory.setHostWidget(&host);
        const uint uid = 7001;
        canvas = factory.createCanvas(QStringLiteral("p1"), &uid);
        editor = factory.editor(canvas);
        // An assert inside SetUp ends the test before the editor pointer is used when the factory
        // has no editor for this canvas.
        ASSERT_NE(editor, nullptr);
        editor->setFontHeight(kFontHeight);
    }

    // Opens a box at pos in an area of that rectangle.
    WHEdit* open(const QRect& area, const QPoint& pos = QPoint(10, 10)) {
        // The area is set before opening because the opening position and the box size are
        // measured against it.
        canvas->setRect(area);
        EXPECT_TRUE(factory.openTextEditor(canvas, pos, pos, QString(), QString()));
        return editor->edit();
    }
    // Returns the text of the canvas's text paint, or an empty string when there is no paint or
    // the paint is not a text paint.
    QString sentText() const {
        auto* t = dynamic_cast<VectogramText*>(canvas->textPaint().data());
        return t ? t->text() : QString();
    }

    QWidget host;
    WHCanvasFactory factory;
    ZQCanvas* canvas = nullptr;
    ZQCanvasEditer* editor = nullptr;
};

TEST_F(TextEditor, TheBoxOpensInsideTheAreaAndGrowsWithItsHeight) {
    // Each row gives the area, the click and the expected box. At x 900 the box ends at x 956, 3
    // pixels inside the 960 width, so it is 57 wide. At x 940 only 957 - 940 = 17 pixels would
    // remain, so the box moves left to 916 with width 41 and keeps x 956 as its right edge. At y
    // 710 the box is lifted to 660, so its bottom row, 711, is 8 above the last row, 719. At y -10
    // it is pushed down to -3.
    const struct {
        QRect area;
        QPoint pos;
        QRect box;
    } cases[] = {
        {{0, 0, 960, 400}, {100, 100}, {100, 100, 87, 30}},
        {{0, 0, 960, 420}, {100, 100}, {100, 100, 87, 31}},
        {{0, 0, 960, 720}, {100, 100}, {100, 100, 87, 46}},
        // Near the right edge: 3 pixels inside, at least 40 wide.
        {{0, 0, 960, 720}, {940, 100}, {916, 100, 41, 46}},
        {{0, 0, 960, 720}, {900, 100}, {900, 100, 57, 46}},
        // Below the bottom: 8 pixels above the area's bottom.
        {{0, 0, 960, 720}, {100, 710}, {100, 660, 87, 52}},
        // Above the top.
        {{0, 0, 960, 720}, {100, -10}, {100, -3, 87, 31}},
    };
    // Each row opens a fresh box, checks it and closes it without sending, so rows do not affect
    // one another.
    for (const auto& c : cases) {
        WHEdit* box = open(c.area, c.pos);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->geometry(), c.box) << c.pos.x() << "," << c.pos.y();
        // The editor's rectangle is the box grown by one pixel on every side; paintFrame draws the
        // dashed frame on this rectangle further down.
        EXPECT_EQ(editor->editorRect(), c.box.adjusted(-1, -1, 1, 1));
        EXPECT_EQ(box->font().family(), QStringLiteral("Lucida Sans Unicode"));
        EXPECT_EQ(box->wordWrapMode(), QTextOption::WrapAnywhere);
        EXPECT_EQ(editor->font().pointSize(), 15);
        // Every open starts the delayed font-height check at 100 ms; the last test calls that slot
        // directly.
        EXPECT_TRUE(editor->delayTimer()->isActive());
        EXPECT_EQ(editor->delayTimer()->interval(), 100);
        // Closing with false ends editing and empties the editor rectangle.
        factory.closeTextEditor(canvas, false);
        EXPECT_FALSE(editor->isEditing());
        EXPECT_TRUE(editor->editorRect().isEmpty());
    }
}

TEST_F(TextEditor, TypingWrapsAtTheBoxesOwnPointsAndStopsAtTheAreaHeight) {
    WHEdit* box = open(QRect(0, 0, 300, 120));
    ASSERT_NE(box, nullptr);
    // The spy is created after opening, so it counts only what typing and closing emit.
    QSignalSpy created(editor, SIGNAL(createText(QString, QRect, bool)));
    QTest::keyClicks(box, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    // Without live text nothing goes out while typing.
    EXPECT_EQ(created.count(), 0);
    // text() is the wrapped form: the box's plain text with a line break wherever the box wrapped.
    // Removing the breaks must give back the plain text exactly.
    const QString wrapped = editor->text();
    EXPECT_GT(wrapped.count(QLatin1Char('\n')), 0);
    EXPECT_EQ(QString(wrapped).remove(QLatin1Char('\n')), box->toPlainText());
    // The box grows wider but keeps its right edge 3 pixels inside the 300-wide area.
    EXPECT_LE(box->geometry().right(), 300 - 3);

    // Past the area's height only what fits goes in; then nothing does and
    // the box keeps its size.
    QTest::keyClicks(box, QString(200, QLatin1Char('m')));
    // After the 200 extra characters overflow the area, the insert filter keeps only what still
    // fits, so the box holds fewer than the 226 characters typed.
    const QString full = box->toPlainText();
    EXPECT_LT(full.size(), 26 + 200);
    // The box stops growing at a height of 105 or less, 15 short of the 120-pixel area.
    EXPECT_LE(box->geometry().height(), 120 - 15);
    const QRect grown = box->geometry();
    // With the area full, the two extra keys are dropped completely and the box keeps the same
    // geometry.
    QTest::keyClicks(box, QStringLiteral("zz"));
    EXPECT_EQ(box->toPlainText(), full);
    EXPECT_EQ(box->geometry(), grown);
    // Deleting a character lays the text out again.
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(QString(editor->text()).remove(QLatin1Char('\n')), full.left(full.size() - 1));

    // Closing with true emits exactly one createText. With live text off this is the only
    // emission, and its third argument is false.
    factory.closeTextEditor(canvas, true);
    ASSERT_EQ(created.count(), 1);
    EXPECT_FALSE(created.at(0).at(2).toBool());
    EXPECT_EQ(sentText(), created.at(0).at(0).toString());
    // The wrap points reach the canvas as line breaks in the text that is sent.
    EXPECT_TRUE(sentText().contains(QLatin1Char('\n')));
    // Peers get the family the editor names, not the face it was drawn with.
    auto* t = dynamic_cast<VectogramText*>(canvas->textPaint().data());
    ASSERT_NE(t, nullptr);
    // The font block is decoded from its bytes. Its pixel height must equal kFontHeight, the
    // frame-unit value set in SetUp, not the 20 view pixels.
    const FontRecord font = FontRecord::fromBytes(t->fontBlock);
    EXPECT_EQ(std::u16string(font.faceName), u"Lucida Sans Unicode");
    EXPECT_EQ(fontBlockPixelHeight(t->fontBlock), kFontHeight);
}

TEST_F(TextEditor, InsertingATextOutsideTheCursorCentresItAndCommits) {
    canvas->setRect(QRect(0, 0, 960, 720));
    // The host is shown at the origin so that mapToGlobal gives a real screen position for the
    // cursor.
    host.move(0, 0);
    host.show();
    // The cursor far outside the page host.
    QCursor::setPos(host.mapToGlobal(QPoint(5000, 5000)));
    QSignalSpy created(editor, SIGNAL(createText(QString, QRect, bool)));
    // insertText does not open a box: it emits createText at once and leaves no editor open.
    factory.insertText(canvas, QStringLiteral("centre"));
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), QStringLiteral("centre"));
    // With the cursor outside the area, the text rectangle is centred on the area's centre, which
    // is (479, 359) for 960 x 720.
    EXPECT_EQ(created.at(0).at(1).toRect().center(), QRect(0, 0, 960, 720).center());
    EXPECT_FALSE(editor->isEditing());
    EXPECT_EQ(sentText(), QStringLiteral("centre"));

    // At the cursor when it lies inside.
    QCursor::setPos(host.mapToGlobal(QPoint(100, 120)));
    factory.insertText(canvas, QStringLiteral("here"));
    ASSERT_EQ(created.count(), 2);
    // With the cursor inside the area, the rectangle's top-left corner is the cursor position in
    // host coordinates.
    EXPECT_EQ(created.at(1).at(1).toRect().topLeft(), QPoint(100, 120));
}

TEST_F(TextEditor, AColourOrSizeChangeWhileEditingKeepsTheWrapPoints) {
    WHEdit* box = open(QRect(0, 0, 300, 400));
    ASSERT_NE(box, nullptr);
    // Forty characters on a 300-wide area wrap at least once.
    QTest::keyClicks(box, QString(40, QLatin1Char('k')));
    const QString wrapped = editor->text();
    ASSERT_TRUE(wrapped.contains(QLatin1Char('\n')));
    // A colour change and a larger font height arrive while the box is still open.
    factory.colorChanged(canvas, QColor(0, 0, 255));
    factory.fontHeightChanged(canvas, kFontHeight + 100);
    // After both changes the wrapped text still contains breaks, and removing them still gives the
    // box text.
    EXPECT_EQ(QString(editor->text()).remove(QLatin1Char('\n')), box->toPlainText());
    EXPECT_TRUE(editor->text().contains(QLatin1Char('\n')));
    factory.closeTextEditor(canvas, true);
    EXPECT_TRUE(sentText().contains(QLatin1Char('\n')));
}

TEST_F(TextEditor, EnterIsDroppedAtTheStartAfterABreakAndAtTheBottom) {
    WHEdit* box = open(QRect(0, 0, 600, 400));
    ASSERT_NE(box, nullptr);
    // An Enter in an empty box is dropped.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->toPlainText(), QString());
    QTest::keyClicks(box, QStringLiteral("ab"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\n"));
    // A second Enter right after a break is dropped, so no empty line can form.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\n"));
    QTest::keyClicks(box, QStringLiteral("cdef"));
    EXPECT_EQ(editor->text(), QStringLiteral("ab\ncdef"));
    // Typing over a selection made forwards replaces the selected text.
    QTextCursor cursor = box->textCursor();
    // The break counts as one position. In a, b, break, c, d, e, f, positions 4 to 6 select d and
    // e, and typing X replaces them.
    cursor.setPosition(4);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    QTest::keyClicks(box, QStringLiteral("X"));
    EXPECT_EQ(box->toPlainText(), QStringLiteral("ab\ncXf"));
    // The wrapped text follows the replacement and keeps the break entered earlier.
    EXPECT_EQ(editor->text(), QStringLiteral("ab\ncXf"));
    factory.closeTextEditor(canvas, true);

    // A box whose bottom is within 6 pixels of the area's bottom.
    box = open(QRect(0, 0, 600, 400));
    ASSERT_NE(box, nullptr);
    QTest::keyClicks(box, QStringLiteral("x"));
    // The box is moved by hand so its bottom row is 364 + 30 - 1 = 393. Adding 6 gives 399, the
    // area's last row, where Enter is no longer accepted.
    editor->setGeometry(QRect(10, 364, 87, 30));
    ASSERT_EQ(box->geometry().bottom() + 6, 399);
    QTest::keyClick(box, Qt::Key_Return);
    // The Enter is dropped here, so the text stays x alone.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("x"));
}

TEST_F(TextEditor, KeysCommitsAndPastesAreCutAlikeAndSendTheSameWrappedText) {
    // Three hundred characters are far more than a 300 x 120 area can hold, so every road has to
    // cut the text.
    const QString longText = QString(300, QLatin1Char('w'));
    const QRect area(0, 0, 300, 120);
    QStringList sent;
    QStringList kept;
    // Road 0 types keys, road 1 sends an input-method commit after a preedit, and road 2 pastes
    // from the clipboard. Each road opens a fresh box and commits it.
    for (int road = 0; road < 3; ++road) {
        WHEdit* box = open(area);
        ASSERT_NE(box, nullptr);
        if (road == 0) {
            QTest::keyClicks(box, longText);
        } else if (road == 1) {
            // The preedit is shown as it is, the commit is cut.
            QInputMethodEvent preedit(QStringLiteral("ww"), {});
            // An empty attribute list sends the preedit string alone, with no cursor or format
            // attributes.
            QCoreApplication::sendEvent(box, &preedit);
            // A second event carrying only a commit string replaces the preedit with the committed
            // text.
            QInputMethodEvent commit;
            commit.setCommitString(longText);
            QCoreApplication::sendEvent(box, &commit);
        } else {
            QGuiApplication::clipboard()->setText(longText);
            // paste() is called on the editor, and the checks below require it to cut exactly like
            // the other two roads.
            editor->paste();
        }
        kept << box->toPlainText();
        factory.closeTextEditor(canvas, true);
        sent << sentText();
    }
    ASSERT_FALSE(kept[0].isEmpty());
    EXPECT_LT(kept[0].size(), longText.size());
    // All three roads keep the same characters and send the same wrapped text.
    EXPECT_EQ(kept[1], kept[0]);
    EXPECT_EQ(kept[2], kept[0]);
    EXPECT_TRUE(sent[0].contains(QLatin1Char('\n')));
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], sent[0]);

    // A paste that fits goes in unchanged.
    WHEdit* box = open(area);
    QGuiApplication::clipboard()->setText(QStringLiteral("short"));
    editor->paste();
    // Short clipboard text needs no cut and appears exactly as copied.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("short"));
}

TEST_F(TextEditor, LiveTextSendsEveryChangeAndTheEndAsFinished) {
    const struct {
        bool live;
        int whileTyping;
        bool finished;
    } cases[] = {{false, 0, false}, {true, 3, true}};
    // With live text off, nothing is sent while typing and one unfinished send comes at the end.
    // With it on, each of the three keys sends once, unfinished, and closing adds a send marked
    // finished.
    for (const auto& c : cases) {
        // The setting is made on the factory before each box opens.
        factory.setLiveTextEnabled(c.live);
        WHEdit* box = open(QRect(0, 0, 600, 400));
        ASSERT_NE(box, nullptr);
        QSignalSpy created(editor, SIGNAL(createText(QString, QRect, bool)));
        QTest::keyClicks(box, QStringLiteral("abc"));
        EXPECT_EQ(created.count(), c.whileTyping) << c.live;
        // Every send made while typing carries false as its third argument, whether live text is
        // on or off.
        for (const auto& args : created) EXPECT_FALSE(args.at(2).toBool());
        factory.closeTextEditor(canvas, true);
        ASSERT_EQ(created.count(), c.whileTyping + 1) << c.live;
        EXPECT_EQ(created.last().at(0).toString(), QStringLiteral("abc"));
        EXPECT_EQ(created.last().at(2).toBool(), c.finished);
    }
    // An empty edit sends nothing.
    factory.setLiveTextEnabled(false);
    // An empty box committed with true still sends nothing.
    open(QRect(0, 0, 600, 400));
    QSignalSpy created(editor, SIGNAL(createText(QString, QRect, bool)));
    factory.closeTextEditor(canvas, true);
    EXPECT_EQ(created.count(), 0);
}

TEST_F(TextEditor, TheDelayedFontCheckRunsOnceAndTheFrameIsDashed) {
    WHEdit* box = open(QRect(0, 0, 600, 400));
    ASSERT_NE(box, nullptr);
    // The delayed slot is called directly. It stops the timer started on open and leaves the size
    // at 15 points.
    editor->on_delayRecoverFontHeight();
    EXPECT_FALSE(editor->delayTimer()->isActive());
    EXPECT_EQ(editor->font().pointSize(), 15);

    // The white background lets dash pixels and gap pixels be told apart.
    QImage image(600, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        editor->paintFrame(&painter);
    }
    const QRect frame = editor->editorRect();
    // Dashes of 7 and 14 with gaps of 6 along the top edge.
    EXPECT_EQ(image.pixelColor(frame.left() + 1, frame.top()), QColor(Qt::black));
    // A 7-pixel dash covers left to left + 6 and a 6-pixel gap covers left + 7 to left + 12, so
    // left + 1 is inked and left + 9 is not.
    EXPECT_EQ(image.pixelColor(frame.left() + 9, frame.top()), QColor(Qt::white));
    factory.closeTextEditor(canvas, false);
}

}  // namespace
}  // namespace dovadavov_test
