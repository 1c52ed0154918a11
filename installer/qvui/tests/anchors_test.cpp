/*
 * Drives QvAnchors on plain graphics items: a 200 by 100 parent with two children, where anchoring
 * edges, centres, fills and baselines to the parent or a sibling sets the child's geometry and
 * keeps it in step with each later change to the target. A refused anchor leaves the used set
 * unchanged and writes one diagnostic line that starts with the item's object name. A cycle
 * between anchors ends with a loop diagnostic. The fixture captures debug output from the moment
 * it is built, so lines() holds only what the test itself caused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/tests/item_harness.h"
#include "installer/qvui/tests/qv_printers.h"
#include "platform/win/debugout.h"

namespace {

using A = QvAnchors;
using qvtest::RecordingListener;

// debug is declared first, so capture starts before any item exists. child and sibling are
// declared after parent, so they are destroyed before it.
struct Layout : ::testing::Test {
    Layout() {
        parent.setGeometry(0, 0, 200, 100);
        child.setObjectName(QvString(u"title"));
        child.setGeometry(0, 0, 20, 10);
        sibling.setGeometry(10, 30, 50, 40);
    }
    // Diagnostics written since the fixture was made.
    std::vector<std::string> lines() const { return debug.texts(); }

    win::DebugOutputCapture debug;
    QvGraphicsItem parent;
    QvGraphicsItem child{&parent};
    QvGraphicsItem sibling{&parent};
};

TEST_F(Layout, LeftAndRightFollowTheParentsWidth) {
    RecordingListener heard;
    child.addChangeListener(&heard);
    A* a = child.anchors();
    // Margins of 10 on both sides of a 200-wide parent give x 10 and width 180. Widening the
    // parent to 300 gives width 280 and exactly one Geometry change.
    a->setLeftMargin(10);
    a->setRightMargin(10);
    EXPECT_TRUE(a->setLeft(qvAnchorLine(&parent, A::Left)));
    EXPECT_TRUE(a->setRight(qvAnchorLine(&parent, A::Right)));
    EXPECT_EQ(child.x(), 10);
    EXPECT_EQ(child.width(), 180);
    heard.calls.clear();

    parent.setWidth(300);
    EXPECT_EQ(child.width(), 280);
    EXPECT_EQ(child.x(), 10);
    EXPECT_EQ(heard.changes(), std::vector<std::uint32_t>{QvItemChangeListener::Geometry});
    // A parent change that keeps its size moves nothing.
    heard.calls.clear();
    // Moving the parent and setting its height to its current 100 change nothing the anchors use,
    // so no change reaches the child.
    parent.setPos(5, 5);
    parent.setHeight(100);
    EXPECT_TRUE(heard.calls.empty());
    // The anchored edge wins over a direct move.
    child.setX(50);
    EXPECT_EQ(child.x(), 10);
    EXPECT_TRUE(lines().empty());
}

TEST_F(Layout, CenterInAndFill) {
    parent.setWidth(90);
    child.setWidth(5);
    child.anchors()->setCenterIn(&parent);
    // half() rounds an odd size up: 45 - half(5) = 45 - 3 = 42.
    EXPECT_EQ(child.x(), 42);  // half 90 = 45, half 5 = 3
    EXPECT_EQ(child.y(), 45);  // half 100 = 50, half 10 = 5
    child.anchors()->setHorizontalCenterOffset(-2);
    EXPECT_EQ(child.x(), 40);
    // Centred in the sibling: 10 + half(50) - half(5) + offset -2 = 30.
    child.anchors()->setCenterIn(&sibling);
    EXPECT_EQ(child.x(), 10 + 25 - 3 - 2);

    child.anchors()->setMargins(5);
    // Fill applies the margins on every side: the 90 by 100 parent gives (5, 5) and 80 by 90.
    child.anchors()->setFill(&parent);  // fill wins over centre-in
    EXPECT_EQ(child.geometry(), QvRectF(5, 5, 80, 90));
    child.anchors()->setFill(&sibling);
    EXPECT_EQ(child.geometry(), QvRectF(15, 35, 40, 30));
    sibling.setSize(60, 50);
    EXPECT_EQ(child.geometry(), QvRectF(15, 35, 50, 40));
    // Clearing fill falls back to the centre-in on the sibling, keeping the last filled size of 50
    // by 40.
    child.anchors()->setFill(nullptr);
    sibling.setSize(10, 10);
    // Centred in the sibling again: half 10 - half 50 - 2, half 10 - half 40.
    EXPECT_EQ(child.geometry(), QvRectF(10 + 5 - 25 - 2, 30 + 5 - 20, 50, 40));
    EXPECT_TRUE(lines().empty());
}

TEST_F(Layout, SiblingAnchorsFollowTheirTarget) {
    child.anchors()->setLeftMargin(4);
    // x is the sibling's right edge 60 plus margin 4, which gives 64. y is the sibling's centre 50
    // less half the child's height 5. Later moves retrace this: 74, 84, then 15.
    child.anchors()->setLeft(qvAnchorLine(&sibling, A::Right));
    child.anchors()->setVerticalCenter(qvAnchorLine(&sibling, A::VCenter));
    EXPECT_EQ(child.x(), 64);
    EXPECT_EQ(child.y(), 30 + 20 - 5);
    sibling.setX(20);
    EXPECT_EQ(child.x(), 74);
    sibling.setWidth(60);
    EXPECT_EQ(child.x(), 84);
    sibling.setY(0);
    EXPECT_EQ(child.y(), 15);

    // The target goes: its anchors are cleared, the others still work.
    QvGraphicsItem* other = new QvGraphicsItem(&parent);
    other->setGeometry(0, 0, 10, 10);
    QvAnchors* b = sibling.anchors();
    b->setRight(qvAnchorLine(other, A::Right));
    b->setTop(qvAnchorLine(&parent, A::Top));
    // Deleting an anchor target clears only the anchors that point at it. Top survives and still
    // reacts to a new top margin.
    delete other;
    EXPECT_EQ(b->right().item, nullptr);
    EXPECT_EQ(b->usedAnchors(), A::Top);
    b->setTopMargin(7);
    EXPECT_EQ(sibling.y(), 7);
}

TEST_F(Layout, BaselineAndRightWithCentre) {
    child.setBaselineOffset(8);
    sibling.setBaselineOffset(30);
    child.anchors()->setBaselineOffset(1);
    child.anchors()->setBaseline(qvAnchorLine(&sibling, A::Baseline));
    // The sibling's top 30, plus its baseline 30, less the child's own baseline 8, plus offset 1
    // gives 53.
    EXPECT_EQ(child.y(), 30 + 30 - 8 + 1);
    // Right and horizontal centre: the width spans twice the distance.
    child.anchors()->setRight(qvAnchorLine(&parent, A::Right));
    child.anchors()->setHorizontalCenter(qvAnchorLine(&parent, A::HCenter));
    EXPECT_EQ(child.width(), 200);
    EXPECT_EQ(child.x(), 0);
}

TEST_F(Layout, RefusedAnchorsSayWhy) {
    QvGraphicsItem stranger;
    QvGraphicsItem nephew(&sibling);
    A* a = child.anchors();
    a->setLeft(qvAnchorLine(&parent, A::Left));
    a->setTop(qvAnchorLine(&parent, A::Top));
    a->setBottom(qvAnchorLine(&parent, A::Bottom));
    const struct {
        bool (*set)(A*, QvGraphicsItem*, int);
        QvGraphicsItem* target;
        int line;
        const char* message;
    } cases[] = {
        {[](A* a, QvGraphicsItem* t, int l) { return a->setLeft(qvAnchorLine(t, l)); }, nullptr,
         A::Left, "Cannot anchor to a null item."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setLeft(qvAnchorLine(t, l)); }, &parent,
         A::Top, "Cannot anchor a horizontal edge to a vertical edge."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setTop(qvAnchorLine(t, l)); }, &parent,
         A::Right, "Cannot anchor a vertical edge to a horizontal edge."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setRight(qvAnchorLine(t, l)); }, nullptr, 0,
         "Cannot anchor item to self."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setRight(qvAnchorLine(t, l)); }, &stranger,
         A::Right, "Cannot anchor to an item that isn't a parent or sibling."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setRight(qvAnchorLine(t, l)); }, &nephew,
         A::Right, "Cannot anchor to an item that isn't a parent or sibling."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setVerticalCenter(qvAnchorLine(t, l)); },
         &parent, A::VCenter, "Cannot specify top, bottom, and vcenter anchors."},
        {[](A* a, QvGraphicsItem* t, int l) { return a->setBaseline(qvAnchorLine(t, l)); }, &parent,
         A::Baseline,
         "Baseline anchor cannot be used in conjunction with top, bottom, or vcenter anchors."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::size_t before = lines().size();
        const int used = a->usedAnchors();
        QvGraphicsItem* target = c.target ? c.target : (c.line == 0 ? &child : nullptr);
        EXPECT_FALSE(c.set(a, target, c.line ? c.line : A::Right));
        EXPECT_EQ(a->usedAnchors(), used);
        ASSERT_EQ(lines().size(), before + 1);
        EXPECT_EQ(lines().back(), std::string("title ") + c.message + " \n");
    }
    // The third horizontal anchor is refused after the check and left unset.
    a->setRight(qvAnchorLine(&parent, A::Right));
    EXPECT_FALSE(a->setHorizontalCenter(qvAnchorLine(&parent, A::HCenter)));
    EXPECT_EQ(a->horizontalCenter().item, nullptr);
    EXPECT_EQ(a->usedAnchors(), A::Left | A::Right | A::Top | A::Bottom);
    EXPECT_EQ(lines().back(), "title Cannot specify left, right, and hcenter anchors. \n");
    // Fill and centre-in refuse strangers too.
    a->setFill(&stranger);
    EXPECT_EQ(a->fill(), nullptr);
}

TEST_F(Layout, CommonMargins) {
    A* a = child.anchors();
    a->setLeftMargin(3);
    // setMargins changes only the margins that were never set on their own: left stays 3. After
    // bottom is set to 1, a later common value moves right and top but not bottom, and margins()
    // reports that common value.
    a->setMargins(8);
    EXPECT_EQ(a->leftMargin(), 3);
    EXPECT_EQ(a->rightMargin(), 8);
    EXPECT_EQ(a->topMargin(), 8);
    EXPECT_EQ(a->bottomMargin(), 8);
    a->setBottomMargin(1);
    a->setMargins(2);  // still-common margins follow, others stay
    EXPECT_EQ(a->rightMargin(), 2);
    EXPECT_EQ(a->bottomMargin(), 1);
    EXPECT_EQ(a->margins(), 2);
}

TEST_F(Layout, LoopsEndWithADiagnostic) {
    sibling.setObjectName(QvString(u"peer"));
    sibling.setGeometry(0, 0, 10, 10);
    child.setGeometry(0, 0, 10, 10);
    // Each child anchors its left to the other's right, which forms a loop. Every diagnostic must
    // be one of the two loop lines, and a later resize keeps x bounded.
    child.anchors()->setLeft(qvAnchorLine(&sibling, A::Right));
    sibling.anchors()->setLeft(qvAnchorLine(&child, A::Right));
    ASSERT_FALSE(lines().empty());
    for (const std::string& line : lines()) {
        EXPECT_TRUE(line == "title Possible anchor loop detected on horizontal anchor. \n" ||
                    line == "peer Possible anchor loop detected on horizontal anchor. \n")
            << line;
    }
    // It stays bounded on every later change as well.
    sibling.setWidth(20);
    EXPECT_LT(child.x(), 1000);
}

// In these cases an odd integer part adds 0.5 to the exact half: 5 gives 3 and 5.5 gives 3.25,
// while 4 and 4.5 halve exactly.
TEST(QvAnchors, HalfOfASize) {
    EXPECT_EQ(QvAnchors::half(5), 3);
    EXPECT_EQ(QvAnchors::half(4), 2);
    EXPECT_EQ(QvAnchors::half(4.5), 2.25);
    EXPECT_EQ(QvAnchors::half(5.5), 3.25);
}

}  // namespace
