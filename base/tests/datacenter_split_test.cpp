/*
 * Tests CSplitData, which walks a row array in order and cuts it into groups. An if, else-if, else
 * chain of filters picks a group id for each row, and neighbouring rows with the same id form one
 * group. With setSplitBy, a change in that column's value also starts a new group. The fixture
 * fills st.t with eight rows keyed 1 to 8. run flattens the result as "id:k,...;" per group, so
 * each expectation shows both the ids and where the cuts fall.
 */
#include <gtest/gtest.h>

#include "base/datacenter/filter.h"
#include "base/datacenter/split.h"
#include "base/tests/datacenter_test_util.h"

namespace {

using Data::CFilterAND;
using Data::CSplitData;
using Data::QVVariant;
using dctest::N;

const std::string kTables = R"(<tables>
  <table name="st.t" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="n" type="dword"/><col name="s" type="string"/>
  </table>
</tables>)";

// Rows k = 1..8 with n and s as given (s absent when null).
struct RowCase {
    uint32_t n;
    const char16_t* s;
};

class DatacenterSplit : public ::testing::Test {
protected:
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;
        const comptr<Data::ITableEdit> te = db->getTableEdit(N(u"st.t"));
        t = te;
        // The s values include absent, empty and repeated strings, so splitting by s shows that
        // absent and empty read alike.
        const RowCase rows[] = {{1, u"a"},    {1, u"a"}, {5, u"b"}, {5, nullptr},
                                {1, nullptr}, {9, u""},  {9, u"a"}, {1, u"a"}};
        t->beginEditMode();
        for (uint32_t k = 0; k < 8; ++k) {
            // The second part of the pair is the edit handle. Its writes count only between
            // beginEditMode and endEditMode.
            auto e = t->getOrInsertRow(ROW_KEY::integer(k + 1)).second;
            e->setDword(N(u"n"), rows[k].n);
            if (rows[k].s) e->setString(N(u"s"), rows[k].s);
        }
        t->endEditMode();
    }
    // "id:k,k;" per group.
    std::string run(CSplitData& sp, int* result = nullptr) {
        std::vector<CSplitData::GROUP> groups;
        // split returns a status and fills groups. Tests that check the status get it through
        // result.
        const int r = sp.split(t->getTable()->getRowArray().get(), groups);
        if (result) *result = r;
        std::string s;
        for (const auto& g : groups) {
            s += std::to_string(g.id) + ":";
            for (int i = 0; i < g.rows->size(); ++i)
                s += std::to_string(g.rows->getAt(i)->getDword(N(u"k"))) + ",";
            s += ";";
        }
        return s;
    }
    comptr<Data::IDatabase> db;
    comptr<Data::ITableEdit> t;
};

TEST_F(DatacenterSplit, ByBranches) {
    CFilterAND one, five;
    // n is 1 on rows 1, 2, 5 and 8 and 5 on rows 3 and 4. Rows 6 and 7 with n = 9 fall to the
    // empty filter, which matches anything.
    one.equal(N(u"n"), QVVariant(1));
    five.equal(N(u"n"), QVVariant(5));
    CSplitData sp;
    sp.addIf(one, 10);
    sp.addElseIf(five, 20);
    sp.addElseIf(CFilterAND(), 99);  // later branches only see rows the earlier ones left
    sp.addElse(30);
    EXPECT_EQ(run(sp), "10:1,2,;20:3,4,;10:5,;99:6,7,;10:8,;");

    CSplitData ifElse;
    ifElse.addIf(one, 1);
    ifElse.addIf(five, 2);  // a second addIf is ignored
    ifElse.addElse(0);
    // Only the first addIf counts, so n = 5 rows go to the else group with id 0.
    EXPECT_EQ(run(ifElse), "1:1,2,;0:3,4,;1:5,;0:6,7,;1:8,;");
}

TEST_F(DatacenterSplit, ByValue) {
    CSplitData sp;
    sp.addIf(CFilterAND().equal(N(u"n"), QVVariant(100)), 1);
    sp.addElse(0);
    sp.setSplitBy(N(u"n"));
    // Every row lands in the else, yet the n values 1,1,5,5,1,9,9,1 still cut five groups.
    EXPECT_EQ(run(sp), "0:1,2,;0:3,4,;0:5,;0:6,7,;0:8,;");
    sp.setSplitBy(N(u"s"));  // absent reads as the empty string
    // s reads a,a,b,-,-,"",a,a, so rows 4, 5 and 6 form one group because absent and empty read
    // alike.
    EXPECT_EQ(run(sp), "0:1,2,;0:3,;0:4,5,6,;0:7,8,;");
}

TEST_F(DatacenterSplit, BrokenChainsAndReuse) {
    std::vector<CSplitData::GROUP> groups;
    CFilterAND any;
    CSplitData onlyIf;
    onlyIf.addIf(any, 1);
    int r = -1;
    // An if with no else is rejected: split returns 0 and gives no groups.
    EXPECT_EQ(run(onlyIf, &r), "");
    EXPECT_EQ(r, 0);

    CSplitData misordered;
    misordered.addIf(any, 1);
    misordered.addElse(2);
    // An else-if placed after the else breaks the chain in the same way.
    misordered.addElseIf(any, 3);
    EXPECT_EQ(run(misordered, &r), "");
    EXPECT_EQ(r, 0);

    CSplitData missingCol;
    missingCol.addIf(any, 1);
    missingCol.addElse(2);
    // A split-by column that the table lacks also makes split return 0.
    missingCol.setSplitBy(N(u"nosuch"));
    EXPECT_EQ(run(missingCol, &r), "");
    EXPECT_EQ(r, 0);
    comptr<Data::IRowArray> empty =
        t->getTable()->queryRowArray(CFilterAND().equal(N(u"n"), QVVariant(1000)), nullptr);
    EXPECT_EQ(missingCol.split(empty.get(), groups), 1);  // empty input: before the column check
    EXPECT_TRUE(groups.empty());

    dctest::OutputCapture cap;  // a branch that does not fit the table takes no row
    CSplitData badBranch;
    badBranch.addIf(CFilterAND().equal(N(u"nosuch"), QVVariant(1)), 1);
    badBranch.addElse(2);
    // The branch names a missing column, so it matches no row and logs one error. All eight rows
    // fall to the else and form one group.
    EXPECT_EQ(run(badBranch), "2:1,2,3,4,5,6,7,8,;");
    EXPECT_EQ(cap.errors().size(), 1u);

    CSplitData ok;
    ok.addIf(any, 4);
    ok.addElse(5);
    ASSERT_EQ(ok.split(t->getTable()->getRowArray().get(), groups), 1);
    ASSERT_EQ(groups.size(), 1u);
    comptr<Data::IRowArray> kept = groups[0].rows;
    ASSERT_EQ(ok.split(t->getTable()->getRowArray().get(), groups), 1);
    EXPECT_NE(groups[0].rows.get(), kept.get());  // new arrays every call
    // A copy of a CSplitData keeps its branches and splits the same way.
    CSplitData copy = ok;
    EXPECT_EQ(run(copy), "4:1,2,3,4,5,6,7,8,;");
}

}  // namespace
