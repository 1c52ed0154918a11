// The text document: insertions and removals with their validators, the
// length limit, format runs, the width validator and the cursor moves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/platform/qvpainter.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/tests/qv_printers.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

// Narrows each UTF-16 unit to one char, so it reads correctly only for ASCII contents.
std::string text(const QvTextDocument& doc) {
    std::string s;
    for (int i = 0; i < doc.length(); ++i) s.push_back(static_cast<char>(doc.charAt(i)));
    return s;
}

QvString q(const char* s) {
    return QvString::fromUtf8(s);
}

// Refuses one code unit; logs every question it is asked.
class Veto : public QvDocumentValidater {
public:
    Veto(char16_t refused, int phase, std::vector<std::string>* log)
        : refused_(refused), log_(log) {
        setEnabled(true);
        setKinds(Insertions | Removals, true);
        // Clearing both phases before setting the requested one makes the validator answer in
        // exactly one phase.
        setPhases(Before | After, false);
        setPhases(phase, true);
    }
    bool validateInsert(char16_t unit, int position) override {
        // Entries read as sign, unit, position: "+a0" is inserting 'a' at 0, "-a0" removing it
        // from 0.
        log_->push_back("+" + std::string(1, static_cast<char>(unit)) + std::to_string(position));
        return unit != refused_;
    }
    bool validateRemove(char16_t unit, int position) override {
        log_->push_back("-" + std::string(1, static_cast<char>(unit)) + std::to_string(position));
        return unit != refused_;
    }

private:
    char16_t refused_;
    std::vector<std::string>* log_;
};

// Counts what the format of its run is told.
class CountingFormat : public QvCharFormat {
public:
    void charInserted(char16_t, int position) override { inserted.push_back(position); }
    void charRemoved(char16_t, int position) override { removed.push_back(position); }
    std::vector<int> inserted, removed;
};

TEST(QvTextDocument, InsertionsAndRemovalsOneUnitAtATime) {
    QvTextDocument doc;
    struct Step {
        char op;  // i: insert at pos (-1 end), r: remove at pos
        char unit;
        int pos;
        bool ok;
        const char* after;
    } steps[] = {
        {'i', 'b', -1, true, "b"},   {'i', 'a', 0, true, "ab"},    {'i', 'd', -1, true, "abd"},
        {'i', 'c', 2, true, "abcd"}, {'i', 'x', 5, false, "abcd"}, {'i', 'x', -2, false, "abcd"},
        {'r', 0, 1, true, "acd"},    {'r', 0, 3, false, "acd"},    {'r', 0, -1, false, "acd"},
        {'r', 0, 2, true, "ac"},
    };
    for (const Step& s : steps) {
        // A pos of -1 means the end for insertion; any other position outside 0..length for
        // insert, or 0..length-1 for remove, is refused with the text unchanged, as the rows with
        // 5, -2, 3 and -1 show.
        const bool ok = s.op == 'i' ? doc.insertChar(static_cast<char16_t>(s.unit), s.pos)
                                    : doc.removeChar(s.pos);
        EXPECT_EQ(ok, s.ok) << s.op << s.unit << s.pos;
        EXPECT_EQ(text(doc), s.after) << s.op << s.unit << s.pos;
    }
    EXPECT_TRUE(doc.toPlainText() == QvString(u"ac"));
    // Reading past the end returns 0 rather than failing.
    EXPECT_EQ(doc.charAt(5), 0);
    // insertText returns how many units went in and places each after the previous one, so "xyz"
    // at 1 lands as one block.
    EXPECT_EQ(doc.insertText(q("xyz"), 1), 3);  // moving on after each one
    EXPECT_EQ(text(doc), "axyzc");
}

TEST(QvTextDocument, AVetoKeepsTheRestOfAPaste) {
    std::vector<std::string> log;
    QvTextDocument doc;
    doc.addValidater(new Veto('/', QvDocumentValidater::Before, &log));
    EXPECT_EQ(doc.insertText(q("a/b/c")), 3);
    EXPECT_EQ(text(doc), "abc");
    // The position advances only on accepted units: after '/' is refused at 1, 'b' is asked at 1
    // again, so refused units leave no gaps.
    EXPECT_EQ(log, (std::vector<std::string>{"+a0", "+/1", "+b1", "+/2", "+c2"}));
    EXPECT_EQ(doc.insertText(q("de"), 1), 2);
    EXPECT_EQ(text(doc), "adebc");

    // Asked after the change: the unit stays, the call answers false.
    QvTextDocument after;
    after.addValidater(new Veto('!', QvDocumentValidater::After, &log));
    // In the After phase the unit is already inserted when the validator refuses, so the refusal
    // only becomes the false return; the removal likewise still empties the document.
    EXPECT_FALSE(after.insertChar(u'!'));
    EXPECT_EQ(text(after), "!");
    EXPECT_FALSE(after.removeChar(0));
    EXPECT_EQ(after.length(), 0);

    // A disabled validator or one of the other kind is not asked.
    log.clear();
    QvTextDocument quiet;
    auto* off = new Veto('a', QvDocumentValidater::Before, &log);
    off->setEnabled(false);
    quiet.addValidater(off);
    auto* removalsOnly = new Veto('a', QvDocumentValidater::Before, &log);
    removalsOnly->setKinds(QvDocumentValidater::Insertions, false);
    quiet.addValidater(removalsOnly);
    // The disabled validator is never asked, and the one with Insertions cleared is asked only
    // about the removal, which it refuses because the unit is 'a'; hence the single "-a0" entry.
    EXPECT_TRUE(quiet.insertChar(u'a'));
    EXPECT_FALSE(quiet.removeChar(0));
    EXPECT_EQ(log, (std::vector<std::string>{"-a0"}));
}

TEST(QvTextDocument, LengthLimit) {
    QvTextDocument doc;
    // The limit counts units and includes its bound: with 3, the third unit is accepted and a
    // fourth refused, and a paste that cannot fit adds nothing.
    EXPECT_EQ(doc.maximumLength(), 65536);
    doc.setMaximumLength(3);
    EXPECT_EQ(doc.insertText(q("ab")), 2);  // max - 1
    EXPECT_TRUE(doc.insertChar(u'c'));      // reaches max
    EXPECT_FALSE(doc.insertChar(u'd'));     // max + 1
    EXPECT_EQ(doc.insertText(q("ef")), 0);
    EXPECT_EQ(text(doc), "abc");
    // Freeing one unit makes room for exactly one more, at any position.
    EXPECT_TRUE(doc.removeChar(0));
    EXPECT_TRUE(doc.insertChar(u'z', 0));
    EXPECT_EQ(text(doc), "zbc");

    QvTextDocument big;
    const std::u16string many(65535, u'x');
    EXPECT_EQ(big.insertText(QvString(many.c_str(), 65535)), 65535);
    // 65535 units plus one reach the default limit of 65536 exactly; the unit after that is
    // refused.
    EXPECT_TRUE(big.insertChar(u'y'));
    EXPECT_FALSE(big.insertChar(u'y'));
    EXPECT_EQ(big.length(), 65536);
}

TEST(QvTextDocument, FormatRunsFollowTheText) {
    QvTextDocument doc;
    auto* bold = new CountingFormat;
    const int b = doc.addCharFormat(bold);
    // Index 0 is the document's default format, so the first added format gets index 1.
    EXPECT_EQ(b, 1);
    doc.insertText(q("abcdef"));
    // setFormatRun starts a run with the given format at a position, and the run lasts until the
    // next run's start.
    ASSERT_TRUE(doc.setFormatRun(2, b));  // "ab" default, "cd" bold,
    ASSERT_TRUE(doc.setFormatRun(4, 0));  // "ef" default
    // A start past the length (9 in a six-unit text) or an unknown format index (7) is refused.
    EXPECT_FALSE(doc.setFormatRun(9, 0));
    EXPECT_FALSE(doc.setFormatRun(1, 7));
    const auto runs = [&] {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < doc.runCount(); ++i)
            out.emplace_back(doc.runStart(i), doc.runFormat(i));
        return out;
    };
    using Runs = std::vector<std::pair<int, int>>;
    EXPECT_EQ(runs(), (Runs{{0, 0}, {2, 1}, {4, 0}}));
    EXPECT_EQ(doc.runIndexOf(0), 0);
    // runIndexOf returns the run holding a position: 3 lies in the run starting at 2, and 4 opens
    // the third run.
    EXPECT_EQ(doc.runIndexOf(3), 1);
    EXPECT_EQ(doc.runIndexOf(4), 2);

    // Inserting at a run's start: the run keeps it, later runs move on.
    doc.insertChar(u'X', 2);
    // X at 2 joins the bold run, whose format alone is told through charInserted at position 2,
    // while the run at 4 moves to 5.
    EXPECT_EQ(runs(), (Runs{{0, 0}, {2, 1}, {5, 0}}));
    EXPECT_EQ(bold->inserted, (std::vector<int>{2}));
    doc.insertChar(u'Y', 1);
    // Y at 1 lies in the default run, so bold is not told, yet both later runs move on by one.
    EXPECT_EQ(runs(), (Runs{{0, 0}, {3, 1}, {6, 0}}));
    EXPECT_EQ(bold->inserted.size(), 1u);

    // Emptying the bold run drops it.
    for (int i = 0; i < 3; ++i) doc.removeChar(3);
    EXPECT_EQ(text(doc), "aYbef");
    EXPECT_EQ(bold->removed, (std::vector<int>{3, 3, 3}));
    // The emptied run is dropped and the next default run slides back to 3; neighbouring runs with
    // the same format are not merged.
    EXPECT_EQ(runs(), (Runs{{0, 0}, {3, 0}}));
    // A run falling off the end goes too.
    doc.removeChar(4);
    // Down to "aYb", the run at 3 starts at the length, so it is dropped.
    doc.removeChar(3);
    EXPECT_EQ(runs(), (Runs{{0, 0}}));
    doc.clear();
    EXPECT_EQ(runs(), (Runs{{0, 0}}));
    // Clearing keeps the first run and every added format, so the count still holds the default
    // and bold.
    EXPECT_EQ(doc.charFormatCount(), 2);
}

TEST(QvNumWidthDocValidater, WidthsAgainstTheLimit) {
    struct Case {
        const char* utf8;
        int accepted;  // of as many copies as fit 121 narrow units
        int width;
    } cases[] = {
        {"a", 120, 120},            // ASCII: one unit each
        {"\xc3\xa9", 120, 120},     // é: below 256
        {"\xe5\xae\x89", 60, 120},  // CJK: two units each
        {"\xc4\x80", 60, 120},      // the first code unit of 256
    };
    for (const Case& c : cases) {
        QvTextDocument doc;
        auto* width = new QvNumWidthDocValidater(120);
        EXPECT_TRUE(width->isEnabled());
        EXPECT_EQ(width->kinds(), 3);
        EXPECT_EQ(width->phases(), QvDocumentValidater::Before);
        doc.addValidater(width);
        // Adding a validator binds it to the document it was added to.
        EXPECT_EQ(width->document(), &doc);
        const QvString one = q(c.utf8);
        int accepted = 0;
        // Each unit is offered 121 times and accepted while the width stays within 120: narrow
        // units stop at 120, wide ones, two each, at 60.
        for (int i = 0; i < 121; ++i) accepted += doc.insertChar(one.at(0)) ? 1 : 0;
        EXPECT_EQ(accepted, c.accepted) << c.utf8;
        EXPECT_EQ(width->currentWidth(), c.width) << c.utf8;
    }
}

TEST(QvNumWidthDocValidater, RemovalsFreeWidthAndResetRecounts) {
    QvTextDocument doc;
    auto* width = new QvNumWidthDocValidater(5);
    doc.addValidater(width);
    EXPECT_EQ(doc.insertText(q("\xe5\xae\x89\xe5\xae\x89x")), 3);  // 2 + 2 + 1
    EXPECT_FALSE(doc.insertChar(u'y'));
    // Removing the first wide unit takes the width from 5 to 3, leaving room for two narrow units.
    EXPECT_TRUE(doc.removeChar(0));  // a wide one frees two
    EXPECT_EQ(width->currentWidth(), 3);
    EXPECT_TRUE(doc.insertChar(u'y'));
    EXPECT_TRUE(doc.insertChar(u'z'));
    EXPECT_FALSE(doc.insertChar(u'w'));
    // Set behind the validator's back, then recounted.
    width->setEnabled(false);
    // While disabled the validator is not consulted, so its running width stays at 5 though "ab"
    // raised the real width.
    doc.insertText(q("ab"));
    width->setEnabled(true);
    EXPECT_EQ(width->currentWidth(), 5);
    width->reset();
    // reset counts the document again: one wide unit at 2 plus x, y, z, a and b at 1 each gives 7,
    // above the limit, since reset refuses nothing.
    EXPECT_EQ(width->currentWidth(), 7);
    // Clearing removes through the validators: nothing left to count.
    doc.clear();
    EXPECT_EQ(width->currentWidth(), 0);
    EXPECT_EQ(doc.length(), 0);
}

TEST(QvTextCursor, MovesTable) {
    QvTextDocument doc;
    // Line one spans 0..5 with its newline at 5, line two starts with the tab at 6 and ends with
    // the newline at 13, line three holds i and j at 14 and 15, and the length is 16.
    doc.insertText(q("ab cd\n\tef  gh\nij"));
    // Down keeps the distance from the line's end.
    struct Case {
        int from;
        const char* move;
        int to;
    } cases[] = {
        {4, "wordLeft", 3},    {3, "wordLeft", 0},  {0, "wordLeft", 0},  {8, "wordLeft", 7},
        {14, "wordLeft", 11},  {0, "wordRight", 3}, {3, "wordRight", 7}, {7, "wordRight", 11},
        {15, "wordRight", 16}, {4, "lineStart", 0}, {9, "lineStart", 6}, {6, "lineStart", 6},
        {2, "lineEnd", 5},     {5, "lineEnd", 5},   {15, "lineEnd", 16}, {8, "up", 2},
        {15, "up", 7},         {2, "up", 2},        {2, "down", 10},     {8, "down", 11},
        {15, "down", 15},      {3, "next", 4},      {16, "next", 16},    {0, "previous", 0},
        {9, "start", 0},       {3, "end", 16},
    };
    // Up keeps the distance from the line start: 8, two past 6, goes to 2, and 15, one past 14, to
    // 7; down from 2, three before the end at 5, goes to 10, three before 13. Word moves pass
    // spaces, tabs and newlines, so wordLeft from 14 lands on "gh" at 11.
    for (const Case& c : cases) {
        QvTextCursor cursor(&doc, c.from);
        const std::string m = c.move;
        if (m == "wordLeft") cursor.moveWordLeft();
        if (m == "wordRight") cursor.moveWordRight();
        if (m == "lineStart") cursor.moveToLineStart();
        if (m == "lineEnd") cursor.moveToLineEnd();
        if (m == "up") cursor.moveUp();
        if (m == "down") cursor.moveDown();
        if (m == "next") cursor.moveNext();
        if (m == "previous") cursor.movePrevious();
        if (m == "start") cursor.moveToStart();
        if (m == "end") cursor.moveToEnd();
        EXPECT_EQ(cursor.position(), c.to) << c.move << " from " << c.from;
    }
    QvTextCursor cursor(&doc);
    // setPosition clamps into 0..length: 99 gives 16, -4 gives 0.
    cursor.setPosition(99);
    EXPECT_EQ(cursor.position(), 16);
    cursor.setPosition(-4);
    EXPECT_EQ(cursor.position(), 0);
    // Counted moves stop at the ends: the largest int gets no further than 16, and two word-left
    // moves from 16 go to 14, then to 11.
    cursor.moveNext(0x7fffffff);
    EXPECT_EQ(cursor.position(), 16);
    cursor.moveWordLeft(2);
    EXPECT_EQ(cursor.position(), 11);
}

TEST(QvTextCursor, AnEmptyDocumentKeepsEveryCursorAtZero) {
    QvTextDocument doc;
    // The document owns a cursor and an anchor, both starting at 0.
    QvTextCursor& c = doc.cursor();
    for (auto move :
         {&QvTextCursor::moveToLineStart, &QvTextCursor::moveToLineEnd, &QvTextCursor::moveUp,
          &QvTextCursor::moveDown, &QvTextCursor::moveToEnd, &QvTextCursor::moveToStart}) {
        (c.*move)();
        EXPECT_EQ(c.position(), 0);
    }
    c.moveNext(3);
    c.movePrevious(3);
    c.moveWordLeft(2);
    c.moveWordRight(2);
    EXPECT_EQ(c.position(), 0);
    EXPECT_EQ(doc.anchor().position(), 0);
}

TEST(QvCharFormat, DrawsRunsInTheirRoundedMeasure) {
    // The GUI application must exist before fonts can be measured.
    qvtest::guiApp();
    QvCharFormat format(QvFont(QvString(u"DejaVu Sans"), 12));
    const QvSizeF size = format.measure(QvString(u"Folder"));
    ASSERT_GT(size.width, 0);
    // A pointer-and-length measure matches the QvString one, and a single unit measures narrower
    // than the whole word.
    EXPECT_EQ(format.measure(u"Folder", 6).width, size.width);
    EXPECT_LT(format.measure(u'F').width, size.width);
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    format.draw(&painter, 10.5, 3.4, u"Folder", 6);
    // A zero-width target draws nothing, so only the first call records an operation.
    format.draw(&painter, QvRectF(0, 0, 0, 10), QvString(u"none"));
    ASSERT_EQ(surface.ops.size(), 1u);
    EXPECT_EQ(surface.ops[0].text, "Folder");
    // Origin and size are each rounded by floor(v + 0.5): 10.5 becomes 11 and 3.4 becomes 3.
    EXPECT_EQ(surface.ops[0].target,
              QvRectF(11, 3, std::floor(size.width + 0.5), std::floor(size.height + 0.5)));
}

}  // namespace
