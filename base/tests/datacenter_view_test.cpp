/*
 * Tests how a view over the map-indexed table vt.t turns table edits into its own signals. SetUp
 * writes rows 1 to 4, each with a equal to its key and b zero, in one edit session before any view
 * exists. setA wraps a single-column write in its own begin/end pair, so the events of each call
 * can be taken right after it. A Recorder hooked to all five list signals of a view turns each
 * delivery into a "kind:keys," string, and take() empties it, so each expectation sees only what
 * the step before it emitted.
 */
#include <gtest/gtest.h>

#include "base/datacenter/filter.h"
#include "base/tests/datacenter_test_util.h"

namespace {

using Data::CFilterAND;
using Data::IRowArray;
using Data::QVVariant;
using dctest::N;
using dctest::OutputCapture;
using dctest::PairSlot;
using dctest::RowsSlot;

// Two views, vt.v and vt.w, are declared on the same owner table. SharedAndLateLayout uses vt.w on
// a second table instance and asks for an undeclared name to reach the error path.
const std::string kTables = R"(<tables>
  <table name="vt.t" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="a" type="dword"/><col name="b" type="dword"/>
    <col name="c" type="dword"/>
  </table>
  <view name="vt.v" owner-table="vt.t"/>
  <view name="vt.w" owner-table="vt.t"/>
</tables>)";

ROW_KEY K(uint32_t v) {
    return ROW_KEY::integer(v);
}

// Reads column k of each row in order. A null array yields an empty vector, since the loop checks
// a before each size call.
std::vector<uint32_t> keysOf(const comptr<IRowArray>& a) {
    std::vector<uint32_t> v;
    for (int i = 0; a && i < a->size(); ++i) v.push_back(a->getAt(i)->getDword(N(u"k")));
    return v;
}
using Keys = std::vector<uint32_t>;

// Records what every signal of a view delivers, as "kind:keys" entries.
struct Recorder {
    std::vector<std::string> seen;
    // The lambdas capture this, so the slots write into this object's seen; the Recorder has to
    // stay where it is while attached.
    RowsSlot ins{[this](comptr<IRowArray> a) { add("ins", a); }};
    RowsSlot rem{[this](comptr<IRowArray> a) { add("rem", a); }};
    RowsSlot chg{[this](comptr<IRowArray> a) { add("chg", a); }};
    RowsSlot clr{[this](comptr<IRowArray> a) { add("clr", a); }};
    // The extended signal carries the new and the old rows, recorded as an ex entry followed by an
    // old entry.
    PairSlot ex{[this](comptr<IRowArray> a, comptr<IRowArray> old) {
        add("ex", a);
        add("old", old);
    }};
    void add(const char* kind, const comptr<IRowArray>& a) {
        std::string s = kind;
        s += ":";
        for (uint32_t k : keysOf(a)) s += std::to_string(k) + ",";
        seen.push_back(s);
    }
    void attach(Data::IView* v) {
        ins.attach(v->sigInsertedList());
        rem.attach(v->sigRemovedList());
        chg.attach(v->sigChangedList());
        clr.attach(v->sigClearedList());
        ex.attach(v->sigChangedListEx());
    }
    // std::exchange returns the collected entries and leaves seen empty in one step, so
    // consecutive takes never report the same event twice.
    std::vector<std::string> take() { return std::exchange(seen, {}); }
};
using Seen = std::vector<std::string>;

class DatacenterView : public ::testing::Test {
protected:
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;
        const comptr<Data::ITableEdit> te = db->getTableEdit(N(u"vt.t"));
        t = te;
        t->beginEditMode();
        for (uint32_t k = 1; k <= 4; ++k) {
            // The second member of the returned pair is used as the row's editor; keys 1 to 4 get
            // a = key and b = 0.
            auto e = t->getOrInsertRow(K(k)).second;
            e->setDword(N(u"a"), k);
            e->setDword(N(u"b"), 0);
        }
        t->endEditMode();
    }
    // Each call is its own edit session, so the events caused by this one change are delivered by
    // the time it returns.
    void setA(uint32_t k, uint32_t a) {
        t->beginEditMode();
        t->getOrInsertRow(K(k)).second->setDword(N(u"a"), a);
        t->endEditMode();
    }
    comptr<Data::IDatabase> db;
    comptr<Data::ITableEdit> t;
};

TEST_F(DatacenterView, WithoutFilterSelectsNothing) {
    comptr<Data::IView> v = t->getTable()->getView(N(u"vt.v"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->getName(), N(u"vt.v"));
    EXPECT_TRUE(v->getRows()->empty());
    // Both lookups fail for row 1 although the table holds it, because an unfiltered view holds no
    // row.
    EXPECT_FALSE(v->getRow(K(1)));
    EXPECT_FALSE(v->hasRow(K(1)));
    Recorder r;
    r.attach(v.get());
    setA(1, 9);
    EXPECT_TRUE(r.take().empty());
}

// Rows enter and leave the filter; the view reports them as inserted and
// removed, and changes inside it as changed with the old versions.
TEST_F(DatacenterView, TranslatesTableEvents) {
    comptr<Data::IView> v = t->getTable()->getView(N(u"vt.v"));
    Recorder r;
    r.attach(v.get());
    CFilterAND f;
    f.greater(N(u"a"), QVVariant(2));
    v->setFilter(f);
    EXPECT_EQ(r.take(), (Seen{"ins:3,4,"}));  // no old filter: nothing cleared
    v->setFilter(f);
    EXPECT_TRUE(r.take().empty());  // the same filter again
    EXPECT_EQ(keysOf(v->getRows()), (Keys{3, 4}));
    EXPECT_TRUE(v->hasRow(K(3)));
    EXPECT_FALSE(v->hasRow(K(1)));

    // Under a > 2 the view holds 3 and 4; row 1 goes from 1 to 5 and so passes.
    setA(1, 5);  // enters
    EXPECT_EQ(r.take(), (Seen{"ins:1,"}));
    setA(3, 0);  // leaves: removed with the new version
    EXPECT_EQ(r.take(), (Seen{"rem:3,"}));
    setA(4, 6);  // changes inside
    EXPECT_EQ(r.take(), (Seen{"chg:4,", "ex:4,", "old:4,"}));
    setA(2, 1);  // stays outside
    EXPECT_TRUE(r.take().empty());

    // In one session row 4 (a=6, inside) is removed, row 7 with a=1 stays outside and row 8 with
    // a=8 passes, so two batches come out, the removal first.
    t->beginEditMode();
    t->removeRow(K(4));
    t->getOrInsertRow(K(7)).second->setDword(N(u"a"), 1);
    t->getOrInsertRow(K(8)).second->setDword(N(u"a"), 8);
    t->endEditMode();
    EXPECT_EQ(r.take(), (Seen{"rem:4,", "ins:8,"}));

    t->beginEditMode();
    // Clearing the table reports the rows the view held, 1 and 8, as one cleared batch instead of
    // removals.
    t->clear();
    t->endEditMode();
    EXPECT_EQ(r.take(), (Seen{"clr:1,8,"}));

    // A different filter reports the old rows as cleared and the new ones as inserted.
    setA(2, 2);
    // Only rows written after the clear exist, and setA inserts them through getOrInsertRow. Row 2
    // with a=2 fails a > 2 and emits nothing, while row 5 with a=5 passes.
    setA(5, 5);
    EXPECT_EQ(r.take(), (Seen{"ins:5,"}));
    CFilterAND g;
    g.less(N(u"a"), QVVariant(10));
    // Switching to a < 10 clears 5, the one row the old filter held, then inserts the whole new
    // selection, 2 and 5.
    v->setFilter(g);
    EXPECT_EQ(r.take(), (Seen{"clr:5,", "ins:2,5,"}));  // 5 passes both
}

TEST_F(DatacenterView, WatchAndIgnoreColumns) {
    comptr<Data::IView> v = t->getTable()->getView(N(u"vt.v"));
    Recorder r;
    r.attach(v.get());
    const NAME_ID twice[] = {N(u"a"), N(u"a")};
    v->setWatchColumns(twice, 2);  // a column given twice: nothing at all
    setA(1, 7);
    EXPECT_TRUE(r.take().empty());

    const NAME_ID ab[] = {N(u"a"), N(u"b")};
    v->setWatchColumns(ab, 2);  // a mask without a filter: every row counts
    setA(1, 8);
    EXPECT_EQ(r.take(), (Seen{"chg:1,", "ex:1,", "old:1,"}));
    t->beginEditMode();
    // A new row is still reported whatever the mask says; only row 1's change in c is dropped.
    t->getRowEdit(K(1))->setDword(N(u"c"), 1);
    t->getOrInsertRow(K(9));
    t->endEditMode();
    EXPECT_EQ(r.take(), (Seen{"ins:9,"}));  // c is not watched

    CFilterAND f;
    // notNull(a) passes every row that has a, so setting it emits an insertion batch, which the
    // following take discards.
    f.notNull(N(u"a"));
    v->setFilter(f);
    r.take();
    t->beginEditMode();
    t->getRowEdit(K(2))->setDword(N(u"c"), 3);
    t->endEditMode();
    // With a filter set the mask still applies, so a change to c on row 2 stays silent.
    EXPECT_TRUE(r.take().empty());

    v->setIgnoreColumns({});  // every column watched
    t->beginEditMode();
    t->getRowEdit(K(2))->setDword(N(u"c"), 4);
    t->endEditMode();
    EXPECT_EQ(r.take(), (Seen{"chg:2,", "ex:2,", "old:2,"}));
}

// Two wrappers share one view; a view made before the table's structure gets
// its filter compiled when the structure is ready.
TEST_F(DatacenterView, SharedAndLateLayout) {
    // Each getView call returns a new wrapper over the same named view, so a filter set through v1
    // is seen through v2.
    comptr<Data::IView> v1 = t->getTable()->getView(N(u"vt.v"));
    comptr<Data::IView> v2 = t->getTable()->getView(N(u"vt.v"));
    EXPECT_NE(v1.get(), v2.get());
    CFilterAND f;
    f.equal(N(u"a"), QVVariant(2));
    v1->setFilter(f);
    EXPECT_EQ(keysOf(v2->getRows()), (Keys{2}));
    EXPECT_EQ(v2->getTable().get(), t->getTable().get());

    // A second table instance; its view is obtained and filtered before any row is written to it.
    comptr<Data::ITableEdit> fresh = db->createTableEdit(N(u"vt.t"));
    comptr<Data::IView> early = fresh->getTable()->getView(N(u"vt.w"));
    Recorder r;
    r.attach(early.get());
    early->setFilter(f);
    EXPECT_TRUE(r.take().empty());  // structure not ready: nothing emitted
    fresh->beginEditMode();
    fresh->getOrInsertRow(K(1)).second->setDword(N(u"a"), 2);
    fresh->getOrInsertRow(K(2)).second->setDword(N(u"a"), 3);
    fresh->endEditMode();
    // Key 1 has a=2 and passes a == 2, key 2 has a=3 and does not, so only 1 is inserted once the
    // filter is compiled.
    EXPECT_EQ(keysOf(early->getRows()), (Keys{1}));
    EXPECT_EQ(r.take(), (Seen{"ins:1,"}));

    // The capture starts here so that only the errors of the following steps are counted.
    OutputCapture cap;
    CFilterAND misfit;  // reported; the view then selects nothing
    misfit.equal(N(u"nosuch"), QVVariant(1));
    // Set through v1 but checked through v2, since both wrap one view.
    v1->setFilter(misfit);
    EXPECT_TRUE(v2->getRows()->empty());
    EXPECT_FALSE(v2->hasRow(K(2)));
    EXPECT_EQ(cap.errors().size(), 1u);
    cap.clear();
    // An undeclared view name is reported once as an error but still gives a usable view; with a
    // == 2 it selects row 2 of the main table.
    comptr<Data::IView> undeclared = t->getTable()->getView(N(u"vt.nodecl"));
    EXPECT_EQ(cap.errors().size(), 1u);
    undeclared->setFilter(f);
    EXPECT_EQ(keysOf(undeclared->getRows()), (Keys{2}));
}

}  // namespace
