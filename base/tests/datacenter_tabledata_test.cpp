/*
 * Tests that table data the database saves to an XML file loads back intact into a fresh table
 * edit, and how the loader reads malformed or out-of-range attribute text. The fixture builds a
 * database from the kTables template for each test. freshTable gives an empty edit of td.t, and
 * load reaches loadTableData through the implementation's context, passing a UTF-16 path. Files
 * are written under TMPDIR, or /tmp when it is unset, and read back as plain text for substring
 * checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/datacenter/database_impl.h"
#include "base/tests/datacenter_test_util.h"

namespace {

using dctest::N;

// One map-indexed table with a column of every type, a nested td.sub table column, and a virtual
// calc column that saving must leave out; td.sub is indexed by x as a hash_map.
const std::string kTables = R"(<tables>
  <table name="td.t" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="s" type="string"/><col name="q" type="dword64"/>
    <col name="d" type="dword"/><col name="w" type="word"/><col name="b" type="byte"/>
    <col name="f" type="bool"/><col name="blob" type="blob"/><col name="td.sub" type="table"/>
    <col name="calc" type="dword" virtual="true"/>
  </table>
  <table name="td.sub" index-col="x" index-type="hash_map">
    <col name="x" type="dword"/><col name="y" type="string"/>
  </table>
</tables>)";

ROW_KEY K(uint32_t v) {
    return ROW_KEY::integer(v);
}

std::string tmpPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}
// Copies each byte into one char16_t, which matches UTF-16 only for ASCII text.
std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}
std::string readAll(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
void writeAll(const std::string& p, const std::string& text) {
    std::ofstream(p) << text;
}

class DatacenterTableData : public ::testing::Test {
protected:
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;
    }
    comptr<Data::ITableEdit> freshTable() { return db->createTableEdit(N(u"td.t")); }
    bool load(const comptr<Data::ITableEdit>& t, const std::string& path) {
        // The static_cast relies on makeDatabase returning a CDatabaseImpl, since loadTableData is
        // reached through its context and not through IDatabase.
        auto* impl = static_cast<Data::CDatabaseImpl*>(db.get());
        return impl->context()->loadTableData(t, wide(path).c_str());
    }
    comptr<Data::IDatabase> db;
};

// Every type, nested tables and 64-bit values from 2^63 up survive a save
// and a load; the file is well-formed for an outside reader.
TEST_F(DatacenterTableData, RoundTrip) {
    // The nested table is built as its own edit and then attached to row 1 by setTable, so its row
    // with key 4 must be finished before that.
    comptr<Data::ITableEdit> t = db->getTableEdit(N(u"td.t"));
    comptr<Data::ITableEdit> sub = db->createTableEdit(N(u"td.sub"));
    sub->beginEditMode();
    sub->getOrInsertRow(K(4)).second->setString(N(u"y"), u"<&\"'>");
    sub->endEditMode();
    const uint8_t bytes[] = {0x0A, 0xFF};
    t->beginEditMode();
    auto e = t->getOrInsertRow(K(1)).second;
    e->setString(N(u"s"), u"héllo ✓");
    // This value is above the signed 64-bit maximum, so it is written as -9223372036854775807 and
    // the load must restore the same bit pattern.
    e->setDword64(N(u"q"), 0x8000000000000001ull);
    e->setDword(N(u"d"), 3000000000u);
    e->setWord(N(u"w"), 65535);
    e->setByte(N(u"b"), 255);
    e->setBool(N(u"f"), true);
    e->setBlob(N(u"blob"), bytes, 2);
    e->setTable(N(u"td.sub"), sub.get());
    auto e2 = t->getOrInsertRow(K(2)).second;  // no table: left out of the file
    e2->setDword(N(u"d"), 5);
    t->endEditMode();

    const std::string path = tmpPath("td_roundtrip.xml");
    ASSERT_TRUE(db->saveTableData(N(u"td.t"), wide(path).c_str()));
    const std::string text = readAll(path);
    // Numbers are written as decimal text, blobs as lowercase hex and bools as 1, and the virtual
    // calc column is never written.
    EXPECT_NE(text.find("d=\"3000000000\""), std::string::npos);
    EXPECT_NE(text.find("blob=\"0aff\""), std::string::npos);
    EXPECT_NE(text.find("f=\"1\""), std::string::npos);
    EXPECT_NE(text.find("q=\"-9223372036854775807\""), std::string::npos);
    EXPECT_EQ(text.find("calc"), std::string::npos);
    // A zero exit from xmllint shows that the quotes, angle brackets and ampersand in the nested
    // row were escaped; xmllint must be on PATH.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);

    comptr<Data::ITableEdit> back = freshTable();
    ASSERT_TRUE(load(back, path));
    // Row 2 had no table value, so only row 1 comes back.
    EXPECT_EQ(back->getRowCount(), 1u);
    comptr<Data::IRow> r = back->getTable()->getRow(K(1));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::u16string(r->getString(N(u"s"))), u"héllo ✓");
    EXPECT_EQ(r->getDword64(N(u"q")), 0x8000000000000001ull);
    EXPECT_EQ(r->getDword(N(u"d")), 3000000000u);
    EXPECT_EQ(r->getWord(N(u"w")), 65535);
    EXPECT_EQ(r->getByte(N(u"b")), 255);
    EXPECT_TRUE(r->getBool(N(u"f")));
    uint32_t size = 0;
    const auto* blob = static_cast<const uint8_t*>(r->getBlob(N(u"blob"), &size));
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(blob[0], 0x0A);
    EXPECT_EQ(blob[1], 0xFF);
    comptr<Data::ITable> nested = r->getTable(N(u"td.sub"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(std::u16string(nested->getRow(K(4))->getString(N(u"y"))), u"<&\"'>");
}

// Reading rules: hex and number texts, empty values, bad rows and a wrong root.
TEST_F(DatacenterTableData, ReadingRules) {
    const std::string path = tmpPath("td_read.xml");
    // Row 1: uppercase hex is accepted, " -1x" reads as -1 and is stored as 0xFFFFFFFF, 70000 is
    // cut to a word (4464), f="2" reads as true, and s="" still counts as a value. Row 2:
    // odd-length "0af" keeps only 0x0A, and the unknown and virtual columns are ignored. Row 3:
    // 99999999999 reads back as 0xFFFFFFFF.
    writeAll(path, R"(<table name="td.t">
  <row><col k="1"/><col blob="0AFF"/><col d=" -1x"/><col w="70000"/><col f="2"/><col s=""/></row>
  <row><col k="2"/><col blob="0af"/><col nosuch="7"/><col calc="3"/></row>
  <row><col k="3"/><col blob=" 1"/><col d="99999999999"/></row>
  <row><col k="4" d="1"/></row>
  <row><col k="1"/><col d="8"/></row>
</table>)");
    comptr<Data::ITableEdit> t = freshTable();
    ASSERT_TRUE(load(t, path));
    EXPECT_EQ(t->getRowCount(), 3u);  // two attributes fail row 4; key 1 twice is refused
    auto blobOf = [&](uint32_t k) {
        uint32_t size = 0;
        const auto* b =
            static_cast<const uint8_t*>(t->getTable()->getRow(K(k))->getBlob(N(u"blob"), &size));
        return std::vector<uint8_t>(b, b + size);
    };
    EXPECT_EQ(blobOf(1), (std::vector<uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(blobOf(2), (std::vector<uint8_t>{0x0A}));
    EXPECT_EQ(blobOf(3), (std::vector<uint8_t>{0x01}));  // a blank counts as 0
    comptr<Data::IRow> r1 = t->getTable()->getRow(K(1));
    EXPECT_EQ(r1->getDword(N(u"d")), 0xFFFFFFFFu);
    EXPECT_EQ(r1->getWord(N(u"w")), static_cast<uint16_t>(70000));
    EXPECT_TRUE(r1->getBool(N(u"f")));
    EXPECT_TRUE(r1->hasValue(N(u"s")));
    EXPECT_EQ(t->getTable()->getRow(K(3))->getDword(N(u"d")), 0xFFFFFFFFu);

    // A root naming td.sub does not match the td.t edit, so the load fails and adds no rows.
    writeAll(path, R"(<table name="td.sub"><row><col k="9"/></row></table>)");
    comptr<Data::ITableEdit> other = freshTable();
    EXPECT_FALSE(load(other, path));
    EXPECT_EQ(other->getRowCount(), 0u);
    // A missing file also makes the load return false.
    EXPECT_FALSE(load(other, tmpPath("td_none.xml")));
}

}  // namespace
