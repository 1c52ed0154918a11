#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/qvui/core/qvobject.h"
#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/kernel/qvtimer.h"

namespace {

std::vector<std::string> g_deleted;

struct Node : QvObject {
    Node(const char* n, QvObject* parent) : QvObject(parent), label(n) {}
    ~Node() override { g_deleted.push_back(label); }
    std::string label;
};

std::vector<std::string> childLabels(const QvObject& o) {
    std::vector<std::string> out;
    for (auto it = o.children().constBegin(); it != o.children().constEnd(); ++it)
        out.push_back(static_cast<Node*>(*it)->label);
    return out;
}

TEST(QvObject, ChildrenGoWithTheParentInAttachmentOrder) {
    g_deleted.clear();
    auto* root = new Node("root", nullptr);
    auto* a = new Node("a", root);
    auto* b = new Node("b", root);
    new Node("a1", a);
    auto* c = new Node("c", root);
    EXPECT_EQ(childLabels(*root), (std::vector<std::string>{"a", "b", "c"}));

    // Deleted first, a child leaves its parent's list.
    delete b;
    EXPECT_EQ(childLabels(*root), (std::vector<std::string>{"a", "c"}));
    // Re-parented, it moves to the end of the new list; itself as parent changes nothing.
    c->setParent(a);
    c->setParent(c);
    EXPECT_EQ(c->parent(), a);
    EXPECT_EQ(childLabels(*a), (std::vector<std::string>{"a1", "c"}));

    QvObject* ga = a;
    QvObject* gc1 = c;
    QvObject* gc2 = c;
    QvObject* gone = c;
    qvAddGuard(&ga);
    qvAddGuard(&gc1);
    qvAddGuard(&gc2);
    qvAddGuard(&gone);
    EXPECT_EQ(qvGuardCount(c), 3);
    qvRemoveGuard(&gone);  // removed before the deletion: left as it is
    qvRemoveGuard(&gone);  // removing again changes nothing
    g_deleted.clear();
    delete root;
    EXPECT_EQ(g_deleted, (std::vector<std::string>{"root", "a", "a1", "c"}));
    EXPECT_EQ(ga, nullptr);
    EXPECT_EQ(gc1, nullptr);
    EXPECT_EQ(gc2, nullptr);
    EXPECT_EQ(gone, c);  // dangling, untouched
    EXPECT_EQ(qvGuardCount(c), 0);
}

struct SelfDeleting : QvObject {
    using QvObject::QvObject;
    QvObject* sibling = nullptr;
    ~SelfDeleting() override { delete sibling; }
};

TEST(QvObject, ChildDeletingASiblingDuringTeardown) {
    auto* root = new QvObject;
    auto* first = new SelfDeleting(root);
    first->sibling = new QvObject(root);
    new QvObject(root);
    EXPECT_EQ(root->children().size(), 3);
    delete root;  // no double deletion (ASan would say)
}

TEST(QvObject, GuardScopeReadsNullAfterDeletion) {
    auto* o = new QvObject;
    QvObjectGuard<QvObject> keep(o);
    {
        QvObjectGuard<QvObject> inner(o);
        EXPECT_EQ(qvGuardCount(o), 2);
    }
    EXPECT_EQ(qvGuardCount(o), 1);
    EXPECT_EQ(keep.get(), o);
    delete o;
    EXPECT_TRUE(keep.isNull());
    EXPECT_EQ(keep.get(), nullptr);
}

// Framework objects (here timers, which are also object-tree members) turn
// their guarded pointers null; the records of many dead objects are
// compacted instead of piling up.
TEST(QvObject, GuardedPointersAfterManyDeletions) {
    auto& registry = QvPointerRegistry::instance();
    const int trackedBefore = registry.trackedCount();
    std::vector<QvPointer<QvTimer>> guards;
    auto* parent = new QvObject;
    for (int i = 0; i < 2500; ++i) guards.emplace_back(new QvTimer(parent));
    EXPECT_EQ(registry.trackedCount(), trackedBefore + 2500);
    delete parent;
    for (const auto& g : guards) ASSERT_TRUE(g.isNull());
    EXPECT_EQ(registry.trackedCount(), trackedBefore);
    // Every record is still in use by a guard: compaction found nothing to
    // delete and raised its threshold instead.
    EXPECT_GT(registry.threshold(), 1000);
    EXPECT_GE(registry.retiredCount(), 2500);
    const int retired = registry.retiredCount();
    guards.clear();
    // Unused now, the records serve the next guards instead of new ones.
    std::vector<QvTimer*> live;
    for (int i = 0; i < 10; ++i) {
        live.push_back(new QvTimer);
        guards.emplace_back(live.back());
    }
    EXPECT_EQ(registry.retiredCount(), retired - 10);
    for (QvTimer* t : live) delete t;
    EXPECT_EQ(registry.retiredCount(), retired);
}

}  // namespace
