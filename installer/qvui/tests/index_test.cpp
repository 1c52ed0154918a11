// The scene index's queries and stacking comparisons, and the scene's
// layered drawing as a recording surface sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/gui/qvgraphicssceneindex.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/scene_harness.h"

namespace {

using qvtest::EventLog;
using qvtest::LoggedItem;

std::string names(const QvList<QvGraphicsItem*>& items) {
    std::string s;
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        if (!s.empty()) s += ",";
        s += qvtest::nameOf(*it);
    }
    return s;
}

struct IndexTest : ::testing::Test {
    IndexTest() {
        qvRegisterFrameworkClasses();
        // back (0,0,200,200) holds low (10,10,50,50) and high (30,30,50,50, z 1);
        // clip (100,100,50,50) clips its children and holds out (40,40,40,40),
        // which pokes out of it; hidden (150,0,40,40) holds ghost.
        back = add("back", QvRectF(0, 0, 200, 200), nullptr);
        low = add("low", QvRectF(10, 10, 50, 50), back);
        high = add("high", QvRectF(30, 30, 50, 50), back);
        high->setZValue(1);
        clip = add("clip", QvRectF(100, 100, 50, 50), back);
        clip->setFlag(QvGraphicsItem::ClipsChildren, true);
        out = add("out", QvRectF(40, 40, 40, 40), clip);
        hidden = add("hidden", QvRectF(150, 0, 40, 40), back);
        add("ghost", QvRectF(0, 0, 10, 10), hidden);
        hidden->hide();
        scene.addItem(back);
    }
    ~IndexTest() override { delete back; }
    LoggedItem* add(const char* name, const QvRectF& g, QvGraphicsItem* parent) {
        return new LoggedItem(name, g, &log, parent);
    }

    QvFakeClock clock;
    EventLog log;
    QvGraphicsScene scene;
    LoggedItem *back, *low, *high, *clip, *out, *hidden;
};

TEST_F(IndexTest, ItemsAtAPoint) {
    struct Case {
        QvPoint at;
        const char* expected;
    } cases[] = {
        {{40, 40}, "high,low,back"},  // larger z first, a child before its parent
        {{15, 15}, "low,back"},
        {{145, 145}, "out,clip,back"},
        {{175, 175}, "back"},  // inside out, outside its clipping parent
        {{155, 5}, "back"},    // the hidden item and its child are skipped
        {{300, 300}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(names(scene.itemsAt(c.at)), c.expected) << c.at.x;

    // Without clipping the child answers outside its parent too; equal z: the later one.
    clip->setFlag(QvGraphicsItem::ClipsChildren, false);
    high->setZValue(0);
    scene.invalidateItemsAtCache();
    EXPECT_EQ(names(scene.itemsAt(QvPoint(175, 175))), "out,back");
    EXPECT_EQ(names(scene.itemsAt(QvPoint(40, 40))), "high,low,back");
    EXPECT_EQ(names(scene.index()->itemsInRect(QvRectF(0, 0, 70, 70),
                                               QvGraphicsSceneIndex::IntersectsItemShape,
                                               QvAscendingOrder, QvTransform())),
              "back,low,high");
}

TEST_F(IndexTest, EqualZSiblingsStayInTheirOrderOfAddition) {
    // Enough siblings that a sort may move equal ones; the first is raised
    // between two rounds of additions.
    std::vector<LoggedItem*> made;
    const auto addSiblings = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            made.push_back(add(("s" + std::to_string(i)).c_str(), QvRectF(182, 182, 10, 10), back));
    };
    addSiblings(0, 20);
    made[0]->setZValue(2);
    EXPECT_EQ(back->childItems().last(), made[0]);
    addSiblings(20, 40);

    std::string expected = "s0";
    for (int i = 39; i >= 1; --i) expected += ",s" + std::to_string(i);
    scene.invalidateItemsAtCache();
    EXPECT_EQ(names(scene.itemsAt(QvPoint(185, 185))), expected + ",back");
    QvList<QvGraphicsItem*> siblings;
    const QvList<QvGraphicsItem*> all = scene.index()->allItems(QvDescendingOrder);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        if (qvtest::nameOf(*it)[0] == 's') siblings.append(*it);
    EXPECT_EQ(names(siblings), expected);
}

TEST_F(IndexTest, ItemsInARectangle) {
    using I = QvGraphicsSceneIndex;
    struct Case {
        QvRectF rect;
        int mode;
        const char* expected;
    } cases[] = {
        // Contained: an item at the scene's origin is found like the others.
        {{0, 0, 300, 300}, I::ContainsItemShape, "back,low,clip,out,high"},
        {{0, 0, 300, 300}, I::ContainsItemBoundingRect, "back,low,clip,out,high"},
        {{5, 5, 60, 60}, I::ContainsItemShape, "low"},
        // A rectangle equal to an item's own one does not count for it.
        {{0, 0, 200, 200}, I::ContainsItemShape, "low,clip,out,high"},
        {{5, 5, 60, 60}, I::IntersectsItemShape, "back,low,high"},
        {{5, 5, 60, 60}, I::IntersectsItemBoundingRect, "back,low,high"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            names(scene.index()->itemsInRect(c.rect, c.mode, QvAscendingOrder, QvTransform())),
            c.expected)
            << c.rect.x << " " << c.rect.width << " mode " << c.mode;
}

TEST_F(IndexTest, StackingComparisons) {
    struct Case {
        QvGraphicsItem* a;
        QvGraphicsItem* b;
        bool below;
    } cases[] = {
        {back, low, true}, {low, back, false}, {low, high, true}, {high, low, false},
        {out, high, true}, {low, out, true},   {clip, out, true}, {out, out, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvStackedBelow(c.a, c.b), c.below)
            << qvtest::nameOf(c.a) << " " << qvtest::nameOf(c.b);
    QvList<QvGraphicsItem*> list{out, back, high, low};
    qvSortByStacking(list, true);
    EXPECT_EQ(names(list), "high,out,low,back");
    EXPECT_EQ(qvFirstWithFlags(QvList<QvGraphicsItem*>{out}, QvGraphicsItem::ClipsChildren), clip);
    EXPECT_EQ(qvFirstWithFlags(QvList<QvGraphicsItem*>(), QvGraphicsItem::ClipsChildren), nullptr);
}

TEST_F(IndexTest, DrawingOrderOpacityAndTheEnabledLook) {
    const struct {
        LoggedItem* item;
        QvColor color;
    } fills[] = {{back, {1, 0, 0}},
                 {low, {2, 0, 0}},
                 {high, {3, 0, 0}},
                 {clip, {4, 0, 0}},
                 {out, {5, 0, 0}}};
    for (const auto& f : fills) f.item->fill = f.color;
    qvtest::RecordingSurface surface;
    QvPainter painter(&surface);
    const auto draw = [&] {
        surface.ops.clear();
        scene.drawItems(&painter, nullptr, QvRectF(0, 0, 200, 200));
        std::string s;
        for (const qvtest::PaintOp& op : surface.ops) {
            if (op.op == "fill") s += std::to_string(op.color.red());
            if (op.op == "layer")
                s += "L" + std::to_string(static_cast<int>(op.opacity * 100)) +
                     (op.enabled ? "" : "g");
        }
        return s;
    };
    EXPECT_EQ(draw(), "12453");  // bottom first, children after their parent

    // Opacity multiplies down the tree; anything below 1 goes through a layer.
    clip->setOpacity(0.5);
    out->setOpacity(0.5);
    EXPECT_EQ(draw(), "12L50L253");
    clip->setOpacity(1);
    out->setOpacity(1);

    // A disabled child is drawn grey through a layer; no-contents items only
    // draw their children; a disabled top-level item is not drawn at all.
    clip->setEnabled(false);
    EXPECT_EQ(draw(), "12L100gL100g3");
    clip->setEnabled(true);
    clip->setFlag(QvGraphicsItem::HasNoContents, true);
    EXPECT_EQ(draw(), "1253");
    back->setEnabled(false);
    EXPECT_EQ(draw(), "");
    back->setEnabled(true);

    // Only what meets the exposed area; a clipping item clips its children.
    surface.ops.clear();
    scene.drawItems(&painter, nullptr, QvRectF(0, 0, 20, 20));
    std::string clips;
    for (const qvtest::PaintOp& op : surface.ops)
        if (op.op == "fill") clips += std::to_string(op.color.red());
    EXPECT_EQ(clips, "12");
    clip->setFlag(QvGraphicsItem::HasNoContents, false);
    surface.ops.clear();
    scene.drawItems(&painter, nullptr, QvRectF(0, 0, 200, 200));
    int clipped = 0;
    for (const qvtest::PaintOp& op : surface.ops)
        if (op.op == "clip" && op.target == QvRectF(0, 0, 50, 50)) ++clipped;
    EXPECT_EQ(clipped, 1);
}

}  // namespace
