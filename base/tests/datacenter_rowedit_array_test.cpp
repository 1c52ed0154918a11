/*
 * Checks the edge cases of row edit arrays and row arrays. Indexes outside the list give null.
 * swap moves contents between arrays, including an empty array from a table that never became
 * ready. Clearing twice leaves the array empty.
 */
#include <gtest/gtest.h>

#include "base/tests/datacenter_test_util.h"

namespace {

using dctest::N;

const std::string kTables = R"(<tables>
  <table name="ra.t" index-col="k" index-type="map"><col name="k" type="dword"/></table>
</tables>)";

// Outside the list the arrays answer null instead of reading past the end.
TEST(DatacenterRowEditArray, BoundsSwapAndClear) {
    const comptr<Data::IDatabase> db = dctest::makeDatabase(kTables);
    comptr<Data::ITableEdit> t = db->getTableEdit(N(u"ra.t"));
    // kTables declares no ra.nosuch, so this is the empty array given by a table that is not
    // ready.
    comptr<Data::IRowEditArray> none = db->createTableEdit(N(u"ra.nosuch"))->getRowEditArray();
    ASSERT_TRUE(none);  // a table that is not ready: empty, never null
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(none->front(), nullptr);
    EXPECT_EQ(none->back(), nullptr);
    t->beginEditMode();
    for (uint32_t k = 1; k <= 3; ++k) t->getOrInsertRow(ROW_KEY::integer(k));
    t->endEditMode();

    comptr<Data::IRowEditArray> a = t->getRowEditArray();
    ASSERT_EQ(a->size(), 3);
    // Negative, one-past-end and far-out indexes all give null.
    for (int32_t i : {-1, 3, 1000}) EXPECT_EQ(a->getAt(i), nullptr) << i;
    EXPECT_EQ(a->getAt(2)->getDword(N(u"k")), 3u);
    // Swapping an array with itself leaves its contents in place.
    a->swap(a.get());
    EXPECT_EQ(a->size(), 3);
    a->swap(none.get());
    EXPECT_TRUE(a->empty());
    EXPECT_EQ(none->size(), 3);
    EXPECT_EQ(none->front()->getDword(N(u"k")), 1u);
    none->clear();
    none->clear();
    EXPECT_TRUE(none->empty());

    comptr<Data::IRowArray> rows = t->getTable()->getRowArray();
    EXPECT_EQ(rows->getAt(3), nullptr);
    EXPECT_EQ(rows->getAt(-1), nullptr);
    // A cleared row array answers null from front() instead of reading a freed entry.
    rows->clear();
    EXPECT_EQ(rows->front(), nullptr);
}

}  // namespace
