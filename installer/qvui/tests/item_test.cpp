/*
 * Checks QvGraphicsItem alone and through the recording scene, item and listener: its starting
 * state, pixel snapping, and the hooks, listener bits and repaint marks each setter leaves. It
 * also checks child stacking order, coordinate mapping and cached rectangles, tree queries,
 * deletion order, how items follow their parent's scene, focus proxies, the clip region copy and
 * the paint rectangle. Each case clears the records first, so only its own effects are compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvgraphicsitem.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/tests/item_harness.h"
#include "installer/qvui/tests/qv_printers.h"

namespace {

using qvtest::RecordingItem;
using qvtest::RecordingListener;
using qvtest::RecordingScene;
using L = QvItemChangeListener;

TEST(QvGraphicsItem, NewItemState) {
    QvGraphicsItem item;
    // Child items start with the same state word as top-level ones.
    EXPECT_EQ(item.state(), 0xEC0000u);
    EXPECT_EQ(item.flags(), 0u);
    EXPECT_TRUE(item.isVisible());
    EXPECT_TRUE(item.isEnabled());
    EXPECT_EQ(item.zValue(), 0);
    EXPECT_EQ(item.opacity(), 1.0);
    // A parentless item has no sibling index, and the first child gets 0.
    EXPECT_EQ(item.siblingIndex(), -1);
    EXPECT_EQ(QvGraphicsItem::itemBySerial(item.serial()), &item);
    QvGraphicsItem other(&item);
    EXPECT_EQ(other.state(), 0xEC0000u);
    EXPECT_GT(other.serial(), item.serial());
    EXPECT_EQ(other.siblingIndex(), 0);
    EXPECT_EQ(other.depth(), 1);
    const std::uint32_t gone = other.serial();
    {
        QvGraphicsItem temporary;
        EXPECT_NE(QvGraphicsItem::itemBySerial(temporary.serial()), nullptr);
    }
    // Dropping a temporary item leaves other entries in the serial lookup in place.
    EXPECT_EQ(QvGraphicsItem::itemBySerial(gone), &other);
}

// Halves round up: 10.5 becomes 11 and -0.5 becomes 0, while 10.49 becomes 10; the transform's
// translation holds the snapped values.
TEST(QvGraphicsItem, PositionsSnapToWholePixels) {
    QvGraphicsItem item;
    item.setPos(10.5, -0.5);
    EXPECT_EQ(item.pos(), QvPointF(11, 0));
    item.setPos(10.49, 3);
    EXPECT_EQ(item.pos(), QvPointF(10, 3));
    EXPECT_EQ(item.transform().dx(), 10);
    EXPECT_EQ(item.transform().dy(), 3);
}

// What each operation announces: the item's own hooks (itemChange before,
// itemHasChanged after), its listeners, and the repaint marks it leaves at
// the scene (items queued as dirty, rectangles to update).
TEST(QvGraphicsItem, ChangeAnnouncements) {
    RecordingScene scene;
    RecordingItem root(nullptr, &scene);
    RecordingItem other(nullptr, &scene);
    RecordingItem item(&root);
    RecordingListener listener;
    item.addChangeListener(&listener);
    // Gives the item a real size so later geometry calls are changes; what this call records is
    // cleared before the first case.
    item.setRect(QvRectF(5, 5, 10, 10));

    // The cases run in order on one item, each from the state the previous left. So "setPos same"
    // (3.2, 3.9) snaps to the (3, 4) already set and announces nothing, and "setGeometry same"
    // repeats the size that setSize(31, 40) just set.
    const struct {
        const char* name;
        std::function<void()> op;
        std::vector<int> after;
        std::vector<int> before;
        std::vector<std::uint32_t> heard;
        int queued;
        int updates;
    } cases[] = {
        {"setPos", [&] { item.setPos(3, 4); }, {14, 0}, {14}, {L::Geometry, L::Position}, 1, 2},
        {"setPos same", [&] { item.setPos(3.2, 3.9); }, {}, {}, {}, 0, 0},
        {"setRect", [&] { item.setRect(QvRectF(0, 0, 20, 20)); }, {14}, {14}, {L::Geometry}, 1, 2},
        {"setGeometry",
         [&] { item.setGeometry(1, 2, 30, 40); },
         {0, 14},
         {14},
         {L::Position, L::Geometry},
         1,
         3},
        {"setSize", [&] { item.setSize(31, 40); }, {14}, {14}, {L::Geometry}, 1, 2},
        {"setGeometry same", [&] { item.setGeometry(1, 2, 31, 40); }, {}, {}, {}, 0, 0},
        {"setZValue", [&] { item.setZValue(2); }, {12}, {}, {}, 1, 1},
        {"setZValue same", [&] { item.setZValue(2); }, {}, {}, {}, 0, 0},
        {"hide", [&] { item.setVisible(false); }, {}, {}, {L::Visibility}, 1, 1},
        {"show", [&] { item.setVisible(true); }, {}, {}, {L::Visibility}, 1, 1},
        {"disable", [&] { item.setEnabled(false); }, {}, {}, {}, 1, 1},
        {"setFlag", [&] { item.setFlag(QvGraphicsItem::Focusable, true); }, {11}, {}, {}, 0, 0},
        {"setFlag same", [&] { item.setFlag(QvGraphicsItem::Focusable, true); }, {}, {}, {}, 0, 0},
        {"setOpacity", [&] { item.setOpacity(0.5); }, {}, {}, {}, 1, 1},
        {"update", [&] { item.update(); }, {}, {}, {}, 1, 1},
        {"update part", [&] { item.update(QvRectF(1, 1, 2, 2)); }, {}, {}, {}, 0, 1},
        {"setParentItem", [&] { item.setParentItem(&other); }, {4}, {}, {}, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        item.clearRecords();
        listener.calls.clear();
        // Clears the item's pending-repaint bit and empties the scene records, so queued and
        // update counts belong to this case alone.
        scene.repainted();
        c.op();
        EXPECT_EQ(item.afterChanges(), c.after);
        std::vector<int> before;
        for (const auto& b : item.before) before.push_back(b.change);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(listener.changes(), c.heard);
        EXPECT_EQ(scene.queuedCount(&item), c.queued);
        EXPECT_EQ(static_cast<int>(scene.updates.size()), c.updates);
        // Every change number reaches the scene's hook too.
        std::vector<int> atScene;
        for (const auto& s : scene.changes)
            if (s.item == &item) atScene.push_back(s.change);
        // The scene's hook gets the same codes in the same order as itemHasChanged.
        EXPECT_EQ(atScene, c.after);
    }
    // Values carried: the last geometry and parent change.
    EXPECT_EQ(item.geometry(), QvRectF(1, 2, 31, 40));
    // The last itemHasChanged is setParentItem's, carrying the new parent and the old one.
    EXPECT_EQ(item.after.back().newValue.toObject(), &other);
    EXPECT_EQ(item.after.back().oldValue.toObject(), &root);
    // The parents heard of the child leaving and arriving.
    EXPECT_EQ(root.afterChanges().back(), QvGraphicsItem::ChildRemoved);
    EXPECT_EQ(other.afterChanges().back(), QvGraphicsItem::ChildAdded);
    // The new parent's itemChange received the joining child as its value.
    EXPECT_EQ(other.before.back().newValue.toObject(), &item);
}

TEST(QvGraphicsItem, GeometryNotificationValues) {
    QvGraphicsItem item;
    item.setRect(QvRectF(5, 5, 10, 10));
    RecordingListener listener(L::Geometry);
    item.addChangeListener(&listener);
    item.setGeometry(QvRectF(20, 30, 40, 50));
    // The bounding rectangle is local, so only the size of (20, 30, 40, 50) shows in it.
    EXPECT_EQ(item.boundingRect(), QvRectF(0, 0, 40, 50));
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].newValue.toRectF(), QvRectF(20, 30, 40, 50));
    // The listener gets the full old and new geometry, not only the size.
    EXPECT_EQ(listener.calls[0].oldValue.toRectF(), QvRectF(5, 5, 10, 10));
    item.removeChangeListener(&listener);
    item.setX(0);
    // After removal, a geometry change is no longer heard.
    EXPECT_EQ(listener.calls.size(), 1u);
}

std::vector<QvGraphicsItem*> order(const QvGraphicsItem& parent) {
    std::vector<QvGraphicsItem*> out;
    for (QvGraphicsItem* c : parent.childItems()) out.push_back(c);
    return out;
}

// Children are listed by z value, then by order of addition.
TEST(QvGraphicsItem, ChildrenInStackingOrder) {
    QvGraphicsItem parent;
    QvGraphicsItem a(&parent), b(&parent), c(&parent);
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &b, &c}));
    b.setZValue(1);
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &c, &b}));
    c.setZValue(1 + 1e-15);  // equal within the relative tolerance
    // c differs from b by 1e-15, which counts as equal z; c was added after b, so it follows b.
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &b, &c}));
    a.setZValue(-1);
    c.setZValue(0.5);
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &c, &b}));
    // A child that joins later lands after the others of its z.
    QvGraphicsItem d(&parent);
    d.setZValue(1);
    // d has b's z and joined later, so it goes after b.
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &c, &b, &d}));
}

TEST(QvGraphicsItem, EqualZSiblingsKeepTheirOrderOfAddition) {
    // Once a raise has put an older child last, a child that joins later
    // still goes above every earlier one of its z.
    QvGraphicsItem parent;
    QvGraphicsItem a(&parent), b(&parent), c(&parent);
    a.setZValue(1);
    // Raising a to z 1 moves it past the z 0 children.
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&b, &c, &a}));
    QvGraphicsItem d(&parent);
    // d, with z 0, goes after every earlier z 0 child but stays below a.
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&b, &c, &d, &a}));
    QvGraphicsItem e(&parent);
    a.setZValue(0);
    // Lowered back to z 0, a returns to its place by addition order, ahead of b.
    EXPECT_EQ(order(parent), (std::vector<QvGraphicsItem*>{&a, &b, &c, &d, &e}));
    std::vector<int> indices;
    for (QvGraphicsItem* child : parent.childItems()) indices.push_back(child->siblingIndex());
    // Sibling indices follow the list order after the reshuffle.
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(QvGraphicsItem, MappingThroughTheTree) {
    QvGraphicsItem root;
    root.setPos(100, 50);
    QvGraphicsItem child(&root);
    child.setGeometry(10, 20, 30, 40);
    QvGraphicsItem grandchild(&child);
    grandchild.setGeometry(-5, 35, 10, 10);

    EXPECT_EQ(child.mapToParent(QvPointF(1, 2)), QvPointF(11, 22));
    // Scene mapping adds each ancestor's position: (1, 2) + (10, 20) + (100, 50) = (111, 72).
    EXPECT_EQ(child.mapToScene(QvPointF(1, 2)), QvPointF(111, 72));
    EXPECT_EQ(child.mapFromScene(QvPointF(111, 72)), QvPointF(1, 2));
    EXPECT_EQ(child.sceneBoundingRect(), QvRectF(110, 70, 30, 40));
    // (100 + 10 - 5, 50 + 20 + 35) = (105, 105).
    EXPECT_EQ(grandchild.mapToScene(QvPointF(0, 0)), QvPointF(105, 105));
    EXPECT_EQ(child.childrenBoundingRect(), QvRectF(-5, 35, 10, 10));
    // Union of the child's own (110, 70)-(140, 110) and the grandchild's (105, 105)-(115, 115) in
    // scene coordinates.
    EXPECT_EQ(child.sceneBoundingRect(true), QvRectF(105, 70, 35, 45));
    // In root coordinates the child spans (10, 20)-(40, 60) and the grandchild (5, 55)-(15, 65),
    // giving (5, 20, 35, 45).
    EXPECT_EQ(root.childrenBoundingRect(), QvRectF(5, 20, 35, 45));

    // Moving an ancestor makes the cached transforms and rectangles stale.
    root.setPos(0, 0);
    EXPECT_EQ(grandchild.mapToScene(QvPointF(0, 0)), QvPointF(5, 55));
    grandchild.setX(0);
    // The grandchild now spans (10, 55)-(20, 65) in root coordinates, so the union is (10,
    // 20)-(40, 65).
    EXPECT_EQ(root.childrenBoundingRect(), QvRectF(10, 20, 30, 45));
    EXPECT_EQ(grandchild.depth(), 2);
    EXPECT_EQ(grandchild.topLevelItem(), &root);
    EXPECT_TRUE(root.isAncestorOf(&grandchild));
    EXPECT_FALSE(grandchild.isAncestorOf(&root));
}

TEST(QvGraphicsItem, TreeQueries) {
    QvGraphicsItem root;
    root.setObjectName(QvString(u"root"));
    QvGraphicsItem side(&root), page(&root);
    page.setObjectName(QvString(u"page"));
    QvGraphicsItem ok(&page);
    ok.setObjectName(QvString(u"ok"));
    // The full name joins the object names along the ancestor path with dots.
    EXPECT_TRUE(ok.fullName() == QvString(u"root.page.ok"));
    EXPECT_EQ(ok.commonAncestorItem(&side), &root);
    // An ancestor of the item is itself the answer.
    EXPECT_EQ(ok.commonAncestorItem(&page), &page);
    QvGraphicsItem stranger;
    EXPECT_EQ(ok.commonAncestorItem(&stranger), nullptr);

    page.setVisible(false);
    EXPECT_FALSE(ok.isVisibleTo(nullptr));
    // Visibility is checked only below the given item, so the hidden page does not count.
    EXPECT_TRUE(ok.isVisibleTo(&page));
    EXPECT_TRUE(side.isVisibleTo(nullptr));

    // A parent from below would close a cycle: refused.
    root.setParentItem(&ok);
    EXPECT_EQ(root.parentItem(), nullptr);
    page.setParentItem(&side);
    // Moving page under side makes ok's path root, side, page, ok.
    EXPECT_EQ(ok.depth(), 3);
}

// Destructor order, shared by every Named item.
std::vector<std::string> g_deleted;

struct Named : QvGraphicsItem {
    Named(const char* n, QvGraphicsItem* parent) : QvGraphicsItem(parent), label(n) {}
    ~Named() override { g_deleted.push_back(label); }
    std::string label;
};

TEST(QvGraphicsItem, DeletingAParentDeletesItsChildrenLastFirst) {
    for (bool inScene : {false, true}) {
        SCOPED_TRACE(inScene ? "in a scene" : "without a scene");
        RecordingScene scene;
        g_deleted.clear();
        auto* root = new Named("root", nullptr);
        if (inScene) scene.addItem(root);
        auto* a = new Named("a", root);
        auto* b = new Named("b", root);
        new Named("b1", b);
        QvPointer<QvGraphicsItem> pa(a), pb(b);
        RecordingListener listener(L::Destroyed);
        a->addChangeListener(&listener);
        delete root;
        // The parent's destructor runs first, then its children from last added to first, each
        // with its own subtree before the next sibling.
        EXPECT_EQ(g_deleted, (std::vector<std::string>{"root", "b", "b1", "a"}));
        EXPECT_TRUE(pa.isNull());
        EXPECT_TRUE(pb.isNull());
        EXPECT_EQ(listener.count(L::Destroyed), 1);
        EXPECT_TRUE(listener.listenedItems().isEmpty());
        // In both cases the deletion leaves no top-level items behind.
        EXPECT_TRUE(scene.topLevel.empty());
    }
}

TEST(QvGraphicsItem, ItemsFollowTheirParentsScene) {
    RecordingScene first, second;
    QvGraphicsItem host(nullptr, &second);
    QvGraphicsItem loose;
    QvGraphicsItem item(nullptr, &first);
    QvGraphicsItem child(&item);
    EXPECT_EQ(child.scene(), &first);
    item.setParentItem(&host);
    // Reparenting moves the item, and its child with it, to the new parent's scene.
    EXPECT_EQ(item.scene(), &second);
    EXPECT_EQ(child.scene(), &second);
    // It is no longer top-level in the first scene, and the second lists only host.
    EXPECT_TRUE(first.topLevel.empty());
    EXPECT_EQ(second.topLevel, (std::vector<QvGraphicsItem*>{&host}));
    // Back to top-level: it stays in its scene and joins its top-level items.
    item.setParentItem(nullptr);
    EXPECT_EQ(item.scene(), &second);
    EXPECT_EQ(second.topLevel, (std::vector<QvGraphicsItem*>{&host, &item}));
    // Under a parent in no scene, it leaves the scene.
    item.setParentItem(&loose);
    EXPECT_EQ(item.scene(), nullptr);
    EXPECT_EQ(child.scene(), nullptr);
}

TEST(QvGraphicsItem, FocusProxyAndFocus) {
    RecordingScene scene, elsewhere;
    QvGraphicsItem a(nullptr, &scene), b(nullptr, &scene), c(nullptr, &scene);
    QvGraphicsItem far(nullptr, &elsewhere);
    a.setFocusProxy(&b);
    b.setFocusProxy(&c);
    c.setFocusProxy(&a);  // would close a cycle
    // A proxy that would close a cycle is refused, leaving none.
    EXPECT_EQ(c.focusProxy(), nullptr);
    a.setFocusProxy(&far);  // another scene
    // A proxy in another scene, or the item itself, is refused and the previous proxy stays.
    EXPECT_EQ(a.focusProxy(), &b);
    a.setFocusProxy(&a);
    EXPECT_EQ(a.focusProxy(), &b);

    scene.focus = &b;
    // a counts as focused because the scene's focus item is its proxy b.
    EXPECT_TRUE(a.hasFocus());
    EXPECT_TRUE(b.hasFocus());
    EXPECT_FALSE(c.hasFocus());
    scene.keyboardFocus = false;
    // Without keyboard focus on the scene, no item reports focus.
    EXPECT_FALSE(b.hasFocus());
    c.setFocus();
    EXPECT_EQ(scene.focus, &c);
    // Compares the reason setFocus passes to the scene with 7.
    EXPECT_EQ(scene.focusReason, 7);
    {
        QvGraphicsItem proxy(nullptr, &scene);
        c.setFocusProxy(&proxy);
    }
    EXPECT_EQ(c.focusProxy(), nullptr);  // the proxy's death clears it
}

TEST(QvGraphicsItem, ClipRegionIsAnOwnedCopy) {
    QvGraphicsItem item;
    {
        QvRegion region(QvRect(0, 0, 9, 9), 4, 4);
        item.setClipRegion(&region);
    }
    // The item holds its own copy, which outlives the local region.
    ASSERT_NE(item.clipRegion(), nullptr);
    ASSERT_NE(item.clipRegion()->region(), nullptr);
    EXPECT_EQ(item.clipRegion()->region()->boundingRect().width(), 11);
    item.setClipRegion(nullptr);
    EXPECT_EQ(item.clipRegion(), nullptr);
}

TEST(QvGraphicsItem, PaintRect) {
    RecordingScene scene;
    QvGraphicsItem item(nullptr, &scene);
    item.setRect(QvRectF(0, 0, 50, 20));
    EXPECT_EQ(item.paintRect(), QvRectF(0, 0, 50, 20));
    scene.repainted();
    item.setPaintRect(QvRectF(5, 5, 10, 10));
    EXPECT_EQ(item.paintRect(), QvRectF(5, 5, 10, 10));
    // Setting a paint rectangle updates the old area and then the new one.
    ASSERT_EQ(scene.updates.size(), 2u);  // the old area, then the new part
    EXPECT_EQ(scene.updates[1], QvRectF(5, 5, 10, 10));
    item.setPaintRect(QvRectF(0, 0, 0, 10));
    // A paint rectangle with zero width falls back to the item's own rectangle.
    EXPECT_EQ(item.paintRect(), QvRectF(0, 0, 50, 20));
}

}  // namespace
