/*
 * Tests filtering and ordering on data-center tables. CFilterAND and CFilterOR build conditions on
 * columns, CFilterOption adds sort keys and a row limit, and queryRowArray, queryRowEditArray and
 * IRow::match evaluate them. The fixture fills ft.all with three rows (all values, boundary
 * values, key only), and keys() returns the k values of a query's result in order. Many
 * expectations come from a reference built by matching every row in the table's walk order and
 * stable-sorting the result, so ordered and limited queries must return exactly that order or its
 * head. Operand type errors, the per-table compiled filter and QVVariant conversions are covered
 * too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "base/datacenter/filter.h"
#include "base/datacenter/filter_impl.h"
#include "base/tests/datacenter_test_util.h"

namespace {

using Data::CFilterAND;
using Data::CFilterOption;
using Data::CFilterOR;
using Data::IRowArray;
using Data::QVVariant;
using dctest::N;
using dctest::OutputCapture;

// ft.all has one column per type; ft.other lacks them, for the cache test; ft.ties is hash-map
// indexed, for the tie tests.
const std::string kTables = R"(<tables>
  <table name="ft.all" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="s" type="string"/><col name="q" type="dword64"/>
    <col name="d" type="dword"/><col name="w" type="word"/><col name="b" type="byte"/>
    <col name="f" type="bool"/><col name="blob" type="blob"/><col name="sub" type="table"/>
  </table>
  <table name="ft.other" index-col="x" index-type="hash_map"><col name="x" type="dword"/></table>
  <table name="ft.ties" index-col="k" index-type="hash_map">
    <col name="k" type="dword"/><col name="s" type="string"/><col name="q" type="dword64"/>
    <col name="w" type="word"/><col name="f" type="bool"/>
  </table>
</tables>)";

ROW_KEY K(uint32_t v) {
    return ROW_KEY::integer(v);
}

class DatacenterFilter : public ::testing::Test {
protected:
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;
        const comptr<Data::ITableEdit> made2 = db->getTableEdit(N(u"ft.all"));
        t = made2;
        t->beginEditMode();
        // Row 1: every value; row 2: boundary values; row 3: nothing but the key.
        auto r1 = t->getOrInsertRow(K(1)).second;
        r1->setString(N(u"s"), u"ab");
        // 0x100000000 is 2^32, just above what 32 bits hold.
        r1->setDword64(N(u"q"), 0x100000000ull);
        r1->setDword(N(u"d"), 7);
        // w is 300, above the byte range used by the b cases, and b is 200.
        r1->setWord(N(u"w"), 300);
        r1->setByte(N(u"b"), 200);
        r1->setBool(N(u"f"), true);
        auto r2 = t->getOrInsertRow(K(2)).second;
        r2->setString(N(u"s"), u"b");
        // Row 2 holds the largest dword64 and dword values and zero for w and b.
        r2->setDword64(N(u"q"), 0xFFFFFFFFFFFFFFFFull);
        r2->setDword(N(u"d"), 0xFFFFFFFF);
        r2->setWord(N(u"w"), 0);
        r2->setByte(N(u"b"), 0);
        r2->setBool(N(u"f"), false);
        t->getOrInsertRow(K(3));
        t->endEditMode();
    }
    // Runs the query with the optional filter and option and returns each result row's k in result
    // order; filter objects are passed directly through their conversion to const CFilter*.
    std::vector<uint32_t> keys(const Data::CFilter* f, const CFilterOption* o = nullptr) {
        comptr<IRowArray> a = t->getTable()->queryRowArray(f, o);
        std::vector<uint32_t> v;
        for (int i = 0; i < a->size(); ++i) v.push_back(a->getAt(i)->getDword(N(u"k")));
        return v;
    }
    comptr<Data::IDatabase> db;
    comptr<Data::ITableEdit> t;
};

using Keys = std::vector<uint32_t>;

// One condition per case, over every column type and operator.
TEST_F(DatacenterFilter, ConditionsPerColumnTypeAndOperator) {
    enum Op { EQ, NE, LT, GT, NUL, NOTNUL };
    struct Case {
        const char16_t* col;
        Op op;
        QVVariant v;
        Keys want;
    };
    // A row without a value fails equality and every ordered comparison but passes notEqual; for a
    // bool, false counts below true.
    const Case cases[] = {
        {u"s", EQ, QVVariant(u"ab"), {1}},
        {u"s", NE, QVVariant(u"ab"), {2, 3}},  // a row without a value differs
        {u"s", LT, QVVariant(u"b"), {1}},      // "ab" before "b"
        {u"s", GT, QVVariant(u"a"), {1, 2}},   // "a" is a prefix of "ab"
        {u"q", EQ, QVVariant(uint64_t{0x100000000ull}), {1}},
        {u"q", GT, QVVariant(int64_t{0x100000000ll}), {2}},  // unsigned: all ones is largest
        {u"q", LT, QVVariant(uint64_t{0xFFFFFFFFFFFFFFFFull}), {1}},
        {u"d", EQ, QVVariant(7), {1}},
        {u"d", LT, QVVariant(-1), {1}},  // -1 acts as 0xFFFFFFFF
        {u"d", GT, QVVariant(uint32_t{7}), {2}},
        {u"w", GT, QVVariant(299), {1}},
        {u"w", EQ, QVVariant(0), {2}},
        {u"b", EQ, QVVariant(300), {}},  // above 255 never equals a byte
        {u"b", GT, QVVariant(100), {1}},
        {u"f", EQ, QVVariant(true), {1}},
        {u"f", EQ, QVVariant(1), {1}},
        {u"f", NE, QVVariant(false), {1, 3}},
        {u"f", LT, QVVariant(true), {2}},
        {u"f", GT, QVVariant(false), {1}},
        {u"s", NUL, QVVariant(), {3}},
        {u"d", NOTNUL, QVVariant(), {1, 2}},
        {u"blob", NUL, QVVariant(), {1, 2, 3}},
        {u"sub", NOTNUL, QVVariant(), {}},
    };
    for (const Case& c : cases) {
        // A fresh single-condition filter for each case.
        CFilterAND f;
        switch (c.op) {
            case EQ:
                f.equal(N(c.col), c.v);
                break;
            case NE:
                f.notEqual(N(c.col), c.v);
                break;
            case LT:
                f.less(N(c.col), c.v);
                break;
            case GT:
                f.greater(N(c.col), c.v);
                break;
            case NUL:
                f.null(N(c.col));
                break;
            case NOTNUL:
                f.notNull(N(c.col));
                break;
        }
        OutputCapture cap;
        // Adding 0 promotes the char16_t to int, so it prints as a number.
        EXPECT_EQ(keys(f), c.want) << static_cast<int>(c.op) << " on " << (c.col[0] + 0);
        // Valid operands produce no error output.
        EXPECT_TRUE(cap.errors().empty());
    }
}

// Operands that do not fit the column: reported, and nothing passes.
TEST_F(DatacenterFilter, OperandTypeErrors) {
    struct Case {
        const char16_t* col;
        QVVariant v;
    };
    // Each case pairs a column with an operand its type refuses: a bool with 2, a dword with text,
    // an empty variant or an int64, a dword64 with a uint32, a string with an empty variant, and a
    // blob with any value.
    const Case cases[] = {
        {u"f", QVVariant(2)},          {u"d", QVVariant(u"7")}, {u"q", QVVariant(uint32_t{1})},
        {u"blob", QVVariant(1)},       {u"s", QVVariant()},     {u"d", QVVariant()},
        {u"d", QVVariant(int64_t{7})},
    };
    for (const Case& c : cases) {
        OutputCapture cap;
        CFilterAND f;
        f.equal(N(c.col), c.v);
        EXPECT_TRUE(keys(f).empty());
        ASSERT_EQ(cap.errors().size(), 1u);
        EXPECT_NE(cap.errors()[0].find(u"字段类型错误"), std::u16string::npos);
    }
    OutputCapture cap;
    CFilterAND f;
    f.equal(N(u"nosuch"), QVVariant(1));
    EXPECT_TRUE(keys(f).empty());
    EXPECT_TRUE(keys(f).empty());
    EXPECT_EQ(cap.errors().size(), 2u);  // a query reports at every call
    comptr<Data::IRow> row = t->getTable()->getRow(K(1));
    cap.clear();
    EXPECT_FALSE(row->match(f));
    EXPECT_FALSE(row->match(f));
    EXPECT_EQ(cap.errors().size(), 1u);  // matching caches the failure per table
    // A null filter matches nothing.
    EXPECT_FALSE(row->match(nullptr));
}

TEST_F(DatacenterFilter, BuildingAndNesting) {
    CFilterAND empty;
    CFilterOR emptyOr, orOfEmpties;
    orOfEmpties.push(empty).push(CFilterAND());
    // An empty AND, an empty OR and an OR of empty ANDs all pass every row.
    for (const Data::CFilter* f :
         {static_cast<const Data::CFilter*>(empty), static_cast<const Data::CFilter*>(emptyOr),
          static_cast<const Data::CFilter*>(orOfEmpties)})
        EXPECT_EQ(keys(f), (Keys{1, 2, 3}));

    CFilterAND first;  // the first condition of a (column, operator) wins
    first.equal(N(u"d"), QVVariant(7)).equal(N(u"d"), QVVariant(0xFFFFFFFFu));
    EXPECT_EQ(keys(first), (Keys{1}));
    // A different operator on d is added alongside; row 1's 7 is not 8, so the result is
    // unchanged.
    first.notEqual(N(u"d"), QVVariant(8));
    EXPECT_EQ(keys(first), (Keys{1}));

    CFilterAND hasD, isTrue;
    hasD.notNull(N(u"d"));
    isTrue.equal(N(u"f"), QVVariant(true));
    CFilterOR either;
    // either passes rows where f is true (row 1) or d has no value (row 3).
    either.push(isTrue).push(CFilterAND().null(N(u"d")));
    EXPECT_EQ(keys(either), (Keys{1, 3}));
    hasD.AND(either);  // own conditions move into the first child
    // d not null AND (f true OR d null) leaves only row 1.
    EXPECT_EQ(keys(hasD), (Keys{1}));
    hasD.equal(N(u"w"), QVVariant(0));  // joins the first child
    EXPECT_TRUE(keys(hasD).empty());
    // ANDing a filter into itself, or pushing one into itself, leaves the results unchanged.
    hasD.AND(hasD);
    either.push(either);
    EXPECT_EQ(keys(either), (Keys{1, 3}));
    // push stores a copy, so later changes to isTrue do not reach either.
    isTrue.equal(N(u"s"), QVVariant(u"zz"));  // the copy in either is not reached
    EXPECT_EQ(keys(either), (Keys{1, 3}));

    CFilterAND a, b;
    a.equal(N(u"d"), QVVariant(7)).null(N(u"s"));
    b.null(N(u"s")).equal(N(u"d"), QVVariant(7));
    // isSameAs ignores the order in which conditions were added; an extra condition makes the
    // filters differ, and a copy compares equal.
    EXPECT_TRUE(a._private()->isSameAs(b._private()));
    b.less(N(u"d"), QVVariant(7));
    EXPECT_FALSE(a._private()->isSameAs(b._private()));
    CFilterAND copy = a;
    EXPECT_TRUE(copy._private()->isSameAs(a._private()));
}

// Modified reads the changed bits of a row copy made by an edit.
TEST_F(DatacenterFilter, ModifiedAndTheCacheOfATable) {
    CFilterAND mod;
    mod.modified(N(u"d"));
    t->beginEditMode();
    // Row 1 changes d, while row 2 changes only w.
    t->getRowEdit(K(1))->setDword(N(u"d"), 8);
    t->getRowEdit(K(2))->setWord(N(u"w"), 8);
    t->endEditMode();
    EXPECT_TRUE(t->getTable()->getRow(K(1))->match(mod));
    EXPECT_FALSE(t->getTable()->getRow(K(2))->match(mod));
    // The compiled form is kept per table; another table finds its own.
    comptr<Data::ITableEdit> other = db->getTableEdit(N(u"ft.other"));
    other->beginEditMode();
    other->getOrInsertRow(K(5));
    other->endEditMode();
    OutputCapture cap;
    // ft.other has no column d, so this match fails with one error; the later match on ft.all
    // still succeeds.
    EXPECT_FALSE(other->getTable()->getRow(K(5))->match(mod));
    EXPECT_EQ(cap.errors().size(), 1u);
    EXPECT_TRUE(t->getTable()->getRow(K(1))->match(mod));
}

TEST_F(DatacenterFilter, SortKeysAndOrder) {
    auto ordered = [&](const char16_t* col, int dir) {
        CFilterOption o;
        o.orderBy(N(col), dir);
        return keys(nullptr, o);
    };
    // Ascending puts a missing value first, descending puts it last.
    EXPECT_EQ(ordered(u"s", 1), (Keys{3, 1, 2}));  // no value, "ab", "b"
    EXPECT_EQ(ordered(u"s", 0), (Keys{2, 1, 3}));
    // A direction of 5 sorts like 1: no value, false, true.
    EXPECT_EQ(ordered(u"f", 5), (Keys{3, 2, 1}));
    EXPECT_EQ(ordered(u"q", 1), (Keys{3, 1, 2}));  // unsigned 64-bit
    EXPECT_EQ(ordered(u"w", 0), (Keys{1, 2, 3}));
    // b ascending: no value, 0, 200.
    EXPECT_EQ(ordered(u"b", 1), (Keys{3, 2, 1}));
    CFilterOption twice;
    twice.orderBy(N(u"d"), 1).orderBy(N(u"d"), 0);
    // Ascending on d gives no value, 7, 0xFFFFFFFF; the second key on d never decides, because the
    // first already separates every row.
    EXPECT_EQ(keys(nullptr, twice), (Keys{3, 1, 2}));
    // A blob column cannot be sorted and an unknown column does not exist; each gives an empty
    // result and one error.
    for (const char16_t* bad : {u"blob", u"nosuch"}) {
        OutputCapture cap;
        CFilterOption o;
        o.orderBy(N(bad), 1);
        EXPECT_TRUE(keys(nullptr, o).empty());
        EXPECT_EQ(cap.errors().size(), 1u);
    }
    CFilterOption none;
    // A limit of 0 returns no rows rather than meaning no limit.
    none.setLimit(0);
    EXPECT_TRUE(keys(nullptr, none).empty());
    // A limit above the row count returns all 3 rows.
    none.setLimit(50);
    EXPECT_EQ(keys(nullptr, none).size(), 3u);

    comptr<Data::IRow> r1 = t->getTable()->getRow(K(1));
    auto* a = static_cast<Data::CRowImpl*>(r1.get());
    const Data::SortKey asc{1, Data::COL_DWORD, 0, 0}, desc{0, Data::COL_DWORD, 0, 0};
    // compareRows acts as a strict less-than: a row never precedes itself in either direction.
    EXPECT_FALSE(Data::compareRows(a, a, &asc, 1));  // equal rows: false both ways
    EXPECT_FALSE(Data::compareRows(a, a, &desc, 1));
}

// A sorted, limited query gives the head of the fully sorted result.
TEST_F(DatacenterFilter, LimitAgainstFullSort) {
    std::mt19937 rng(7);
    t->beginEditMode();
    for (uint32_t k = 10; k < 400; ++k) {
        auto e = t->getOrInsertRow(K(k)).second;
        // About one row in five has no w; b takes 0 to 2, so the filter below keeps roughly two
        // thirds, plus row 2 (b 0).
        if (rng() % 5) e->setWord(N(u"w"), static_cast<uint16_t>(rng() % 40));
        e->setByte(N(u"b"), static_cast<uint8_t>(rng() % 3));
    }
    t->endEditMode();
    CFilterAND f;
    f.less(N(u"b"), QVVariant(2));
    for (int dir : {1, 0}) {
        CFilterOption full;
        // k as the second key makes the order total, so every limited result has one correct head.
        full.orderBy(N(u"w"), dir).orderBy(N(u"k"), 1);
        const Keys all = keys(f, full);
        ASSERT_GT(all.size(), 50u);
        for (uint32_t limit : {1u, 17u, 50u}) {
            CFilterOption o = full;
            o.setLimit(limit);
            EXPECT_EQ(keys(f, o), Keys(all.begin(), all.begin() + limit)) << limit;
        }
        // Neighbouring rows that both have w appear in the requested direction.
        for (size_t i = 1; i < all.size(); ++i) {
            auto ra = t->getTable()->getRow(K(all[i - 1])), rb = t->getTable()->getRow(K(all[i]));
            if (ra->hasValue(N(u"w")) && rb->hasValue(N(u"w"))) {
                EXPECT_TRUE(dir ? ra->getWord(N(u"w")) <= rb->getWord(N(u"w"))
                                : ra->getWord(N(u"w")) >= rb->getWord(N(u"w")));
            }
        }
    }
}

// Rows that tie keep the table's walk order: a full sort is the stable sort
// of the table's rows, and a limited query is its head, whatever the limit.
TEST_F(DatacenterFilter, LimitWithTies) {
    const comptr<Data::ITableEdit> made = db->getTableEdit(N(u"ft.ties"));
    const comptr<Data::ITableEdit> h = made;
    std::mt19937 rng(3);
    h->beginEditMode();
    for (uint32_t i = 0; i < 300; ++i) {
        // 7919 % 1000 is 919, which is coprime with 1000, so the 300 values of i give distinct
        // keys and the table gets 300 rows.
        auto e = h->getOrInsertRow(K(i * 7919 % 1000)).second;
        // Each column is left unset about a quarter of the time and has only a few distinct
        // values, so ties and missing values are common.
        if (rng() % 4) e->setWord(N(u"w"), static_cast<uint16_t>(rng() % 5));
        if (rng() % 4) e->setString(N(u"s"), rng() % 2 ? u"x" : u"xy");
        if (rng() % 4) e->setDword64(N(u"q"), uint64_t{rng() % 3} << 40);
        e->setBool(N(u"f"), rng() % 2);
    }
    h->endEditMode();
    using Value = std::optional<std::pair<uint64_t, std::u16string>>;
    // Returns a row's sort value for a column: nullopt when there is none, which std::optional
    // orders below any value, matching missing-first in ascending order; numbers sit in the first
    // member and strings in the second.
    auto value = [](Data::IRow* r, const char16_t* col) -> Value {
        if (!r->hasValue(N(col))) return std::nullopt;
        const std::u16string c = col;
        if (c == u"s") return std::make_pair(uint64_t{0}, std::u16string(r->getString(N(col))));
        if (c == u"q") return std::make_pair(r->getDword64(N(col)), std::u16string());
        if (c == u"w") return std::make_pair(uint64_t{r->getWord(N(col))}, std::u16string());
        return std::make_pair(uint64_t{r->getBool(N(col))}, std::u16string());
    };
    auto query = [&](const Data::CFilter* f, const CFilterOption& o) {
        comptr<IRowArray> a = h->getTable()->queryRowArray(f, &o);
        Keys v;
        for (int i = 0; i < a->size(); ++i) v.push_back(a->getAt(i)->getDword(N(u"k")));
        return v;
    };
    // The same as query, but through the editor's queryRowEditArray.
    auto queryEdits = [&](const Data::CFilter* f, const CFilterOption& o) {
        comptr<Data::IRowEditArray> a = h->queryRowEditArray(f, &o);
        Keys v;
        for (int i = 0; i < a->size(); ++i) v.push_back(a->getAt(i)->getDword(N(u"k")));
        return v;
    };
    CFilterAND some, none, everything;
    // f is set on every row, so some keeps the rows where f is false; w is below 5, so none
    // matches nothing; everything keeps all 300 rows.
    some.notEqual(N(u"f"), QVVariant(true));
    none.greater(N(u"w"), QVVariant(99));
    everything.notNull(N(u"k"));
    struct Case {
        std::vector<std::pair<const char16_t*, int>> order;
        const CFilterAND* filter;
        size_t expected;  // rows that pass; 0 for none
    };
    const Case cases[] = {
        {{{u"w", 0}}, &some, 0},     {{{u"w", 1}}, &some, 0},
        {{{u"s", 0}}, &some, 0},     {{{u"s", 1}}, &some, 0},
        {{{u"q", 0}}, &some, 0},     {{{u"q", 1}}, &some, 0},
        {{{u"f", 1}}, &some, 0},     {{{u"w", 0}, {u"s", 1}}, &some, 0},
        {{{u"w", 1}}, &none, 0},     {{{u"w", 0}}, &everything, 300},
        {{{u"s", 1}}, nullptr, 300},
    };
    // The table's own walk order, the starting point of each reference result.
    comptr<IRowArray> walk = h->getTable()->getRowArray();
    for (const Case& c : cases) {
        std::vector<Data::IRow*> want;
        for (int i = 0; i < walk->size(); ++i)
            if (!c.filter || walk->getAt(i)->match(c.filter)) want.push_back(walk->getAt(i));
        if (c.filter == &some) {
            EXPECT_GT(want.size(), 100u);
        } else {
            EXPECT_EQ(want.size(), c.expected);
        }
        // stable_sort keeps walk order among ties, which is the order the queries must reproduce.
        std::stable_sort(want.begin(), want.end(), [&](Data::IRow* a, Data::IRow* b) {
            for (const auto& [col, dir] : c.order) {
                const Value va = value(a, col), vb = value(b, col);
                if (va != vb) return dir ? va < vb : vb < va;
            }
            return false;
        });
        Keys full;
        for (Data::IRow* r : want) full.push_back(r->getDword(N(u"k")));
        CFilterOption o;
        for (const auto& [col, dir] : c.order) o.orderBy(N(col), dir);
        // A label printed with failures: one plus per key, then the first key's direction and the
        // first character's code.
        const std::string what = std::string(c.order.size(), '+') +
                                 std::to_string(c.order[0].second) + " " +
                                 std::to_string(c.order[0].first[0]);
        EXPECT_EQ(query(c.filter, o), full) << what;
        // The limits include 0, about half, exactly the size, one past it, and values around 300.
        for (size_t limit : {size_t{0}, size_t{1}, size_t{7}, full.size() / 2, full.size(),
                             full.size() + 1, size_t{299}, size_t{300}, size_t{301}}) {
            CFilterOption lim = o;
            lim.setLimit(static_cast<unsigned long>(limit));
            // min keeps the head within full when the limit exceeds it.
            const Keys head(full.begin(), full.begin() + std::min(limit, full.size()));
            EXPECT_EQ(query(c.filter, lim), head) << what << " limit " << limit;
            EXPECT_EQ(queryEdits(c.filter, lim), head) << what << " limit " << limit;
        }
    }
}

// Conditions on the key of an ordered map give what a test of every row gives.
TEST_F(DatacenterFilter, KeyRangesOfAnOrderedMap) {
    t->beginEditMode();
    // Keys run 10, 13, ..., 199 with w = k % 4, plus the extreme keys 0 and 0xFFFFFFFF, next to
    // the fixture's rows 1 to 3.
    for (uint32_t k = 10; k < 200; k += 3) t->getOrInsertRow(K(k)).second->setWord(N(u"w"), k % 4);
    t->getOrInsertRow(K(0xFFFFFFFF));
    t->getOrInsertRow(K(0));
    t->endEditMode();
    auto filter = [](std::vector<std::pair<int, uint32_t>> conds) {
        CFilterAND f;
        for (auto [op, v] : conds) {
            if (op == Data::OP_LESS) f.less(N(u"k"), QVVariant(v));
            if (op == Data::OP_GREATER) f.greater(N(u"k"), QVVariant(v));
            if (op == Data::OP_EQUAL) f.equal(N(u"k"), QVVariant(v));
        }
        return f;
    };
    constexpr int L = Data::OP_LESS, G = Data::OP_GREATER, E = Data::OP_EQUAL;
    // Among these, 43 (10 + 3 * 11) is a key and 44 is not; L 0, G 0xFFFFFFFF, G 100 with L 50,
    // and E 43 with L 43 are empty ranges.
    const std::vector<std::vector<std::pair<int, uint32_t>>> cases = {
        {{L, 50}},           {{G, 150}},         {{G, 40}, {L, 100}},
        {{E, 43}},           {{E, 44}},          {{L, 0}},
        {{G, 0xFFFFFFFF}},   {{L, 1}},           {{G, 0xFFFFFFFE}},
        {{G, 100}, {L, 50}}, {{E, 43}, {L, 43}}, {{E, 0xFFFFFFFF}},
        {{G, 42}},           {{L, 44}},
    };
    comptr<IRowArray> walk = t->getTable()->getRowArray();
    for (size_t n = 0; n < cases.size(); ++n) {
        CFilterAND f = filter(cases[n]);
        // A condition on another column, so the result is not decided by the key range alone; rows
        // with w equal to 2 drop out, while rows without w stay.
        f.notEqual(N(u"w"), QVVariant(2));
        Keys want;
        for (int i = 0; i < walk->size(); ++i)
            if (walk->getAt(i)->match(&f)) want.push_back(walk->getAt(i)->getDword(N(u"k")));
        EXPECT_EQ(keys(&f), want) << n;
        CFilterOption byKey;
        byKey.orderBy(N(u"k"), 1).setLimit(3);
        // The reference comes from the map's walk, which this expects to be in key order, so an
        // ascending limit of 3 is its first three entries.
        EXPECT_EQ(keys(&f, &byKey),
                  Keys(want.begin(), want.begin() + std::min<size_t>(3, want.size())))
            << n;
        CFilterOption down;
        down.orderBy(N(u"k"), 0);
        // Descending on k is the reference reversed.
        EXPECT_EQ(keys(&f, &down), Keys(want.rbegin(), want.rend())) << n;
    }
}

TEST(DatacenterVariant, ValuesAndConversions) {
    QVVariant s(u"x"), s2(u"x"), i(-1), u(uint32_t{0xFFFFFFFF}), q(uint64_t{1} << 40), b(true);
    EXPECT_TRUE(s.isEqual(s2));
    EXPECT_FALSE(i.isEqual(u));  // tags differ
    // -1 converts to 0xFFFFFFFF.
    EXPECT_EQ(i.toUInt32(), 0xFFFFFFFFu);
    // The low 32 bits of 2^40 are zero.
    EXPECT_EQ(q.toUInt32(), 0u);
    EXPECT_EQ(q.toUInt64(), uint64_t{1} << 40);
    EXPECT_TRUE(q.toBool());
    // A string converts to false.
    EXPECT_FALSE(s.toBool());
    QVVariant c = q;
    // setBool replaces the uint64 value and sets the tag to VT_BOOL.
    c.setBool(0x100 != 0);
    EXPECT_EQ(c.type, Data::VT_BOOL);
    EXPECT_TRUE(q.isEqual(QVVariant(uint64_t{1} << 40)));
    // clear sets the tag to VT_EMPTY, which compares equal to a default-constructed variant.
    c.clear();
    EXPECT_EQ(c.type, Data::VT_EMPTY);
    EXPECT_TRUE(c.isEqual(QVVariant()));
}

}  // namespace
