/*
 * Tests a field set: a named group of typed columns, declared in XML, whose values change only
 * between beginEdit and endEdit. Each endEdit that changed something sends an immutable
 * IFieldSetData version on sigChanged, and the fixture collects these in got; a later edit copies
 * instead of altering earlier versions. The tests cover change flags, edits that change nothing,
 * removal, blobs, misuse errors with their exact messages, a reader thread held back by an edit,
 * and a version that outlives its dropped field set.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/tests/datacenter_test_util.h"

namespace {

using Data::IFieldSetData;
using dctest::N;
using dctest::OutputCapture;

// One field set with a column of each type, plus calc marked virtual.
const std::string kTables = R"(<tables>
  <fieldset name="fs.user">
    <col name="uid" type="dword"/><col name="nick" type="string"/><col name="big" type="dword64"/>
    <col name="w" type="word"/><col name="on" type="bool"/><col name="pic" type="blob"/>
    <col name="calc" type="dword" virtual="true"/>
  </fieldset>
</tables>)";

using DataSlot = dctest::Slot<comptr<IFieldSetData>>;

class DatacenterFieldSet : public ::testing::Test {
protected:
    // Builds the database, takes fs.user and attaches slot, so every change version lands in got.
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;
        const comptr<Data::IFieldSet> f = db->getFieldSet(N(u"fs.user"));
        fs = f;
        slot.attach(fs->sigChanged());
    }
    comptr<Data::IDatabase> db;
    comptr<Data::IFieldSet> fs;
    std::vector<comptr<IFieldSetData>> got;
    // Declared last, slot is built after got and destroyed before got, fs and db.
    DataSlot slot{[this](comptr<IFieldSetData> d) { got.push_back(d); }};
};

TEST_F(DatacenterFieldSet, EditVersionsAndTheChangeSignal) {
    EXPECT_EQ(fs->getDword(N(u"uid")), 0u);  // before initialisation: silent defaults
    // The version taken before any edit has no uid value, as checked below.
    comptr<IFieldSetData> before = fs->getData();
    fs->beginEdit();
    EXPECT_TRUE(fs->setDword(N(u"uid"), 42));
    EXPECT_TRUE(fs->setString(N(u"nick"), u"kim"));
    fs->endEdit();
    // One edit with changes produces exactly one signal.
    ASSERT_EQ(got.size(), 1u);
    const comptr<IFieldSetData> v1 = got[0];
    EXPECT_EQ(v1->getDword(N(u"uid")), 42u);
    EXPECT_STREQ(reinterpret_cast<const char*>(v1->getString(N(u"nick"))),
                 reinterpret_cast<const char*>(u"kim"));
    // isChanged is true only for fields set in this edit.
    EXPECT_TRUE(v1->isChanged(N(u"uid")));
    EXPECT_FALSE(v1->isChanged(N(u"big")));
    EXPECT_FALSE(before->hasValue(N(u"uid")));
    EXPECT_EQ(v1->getName(), N(u"fs.user"));

    // The next edit copies: v1 stays as it was.
    fs->beginEdit();
    fs->setDword(N(u"uid"), 43);
    fs->endEdit();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(v1->getDword(N(u"uid")), 42u);
    EXPECT_EQ(got[1]->getDword(N(u"uid")), 43u);
    // nick was not set in the second edit but is carried over from v1.
    EXPECT_FALSE(got[1]->isChanged(N(u"nick")));
    EXPECT_STREQ(reinterpret_cast<const char*>(got[1]->getString(N(u"nick"))),
                 reinterpret_cast<const char*>(u"kim"));

    // Storing the value already held, and an edit without changes: no signal.
    fs->beginEdit();
    fs->setDword(N(u"uid"), 43);
    fs->endEdit();
    fs->beginEdit();
    fs->endEdit();
    EXPECT_EQ(got.size(), 2u);

    fs->beginEdit();
    EXPECT_TRUE(fs->setDword64(N(u"big"), 0));  // first store of 0 is a change
    // w has no value yet, so there is nothing to remove and the call returns false.
    EXPECT_FALSE(fs->remove(N(u"w")));          // nothing to remove
    // Removing uid counts as a change: v3 has no uid, yet isChanged reports it.
    EXPECT_TRUE(fs->remove(N(u"uid")));
    // 0x12345 & 0xFFFF is 0x2345, which fits a word.
    EXPECT_TRUE(fs->setWord(N(u"w"), 0x12345 & 0xFFFF));
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(fs->setBlob(N(u"pic"), bytes, 3));
    EXPECT_TRUE(fs->setBool(N(u"on"), true));
    fs->endEdit();
    ASSERT_EQ(got.size(), 3u);
    const comptr<IFieldSetData> v3 = got[2];
    EXPECT_TRUE(v3->hasValue(N(u"big")));
    EXPECT_FALSE(v3->hasValue(N(u"uid")));
    EXPECT_TRUE(v3->isChanged(N(u"uid")));
    uint32_t size = 0;
    const void* blob = v3->getBlob(N(u"pic"), &size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(blob, bytes, 3), 0);
    EXPECT_TRUE(v3->getBool(N(u"on")));

    std::vector<Data::ColumnStruct> cols;
    // All 7 columns come back in declaration order.
    fs->getColumns(cols);
    ASSERT_EQ(cols.size(), 7u);
    EXPECT_EQ(cols[6].name, N(u"calc"));  // virtual is an ordinary column here
    EXPECT_EQ(cols[6].isVirtual, 0);
}

TEST_F(DatacenterFieldSet, MisuseIsReported) {
    OutputCapture cap;
    // Each misuse below adds one error line, in the order listed in want.
    EXPECT_FALSE(fs->setDword(N(u"uid"), 1));  // not in an edit
    fs->beginEdit();
    EXPECT_FALSE(fs->setString(N(u"uid"), u"x"));
    EXPECT_FALSE(fs->setDword(N(u"nosuch"), 1));
    EXPECT_FALSE(fs->remove(N(u"nosuch")));
    fs->beginEdit();  // re-entry: reported, needs its own endEdit
    fs->endEdit();
    // Still inside the outer edit, so this store succeeds.
    EXPECT_TRUE(fs->setDword(N(u"uid"), 5));
    fs->endEdit();
    fs->endEdit();                         // no edit any more
    EXPECT_EQ(fs->getWord(N(u"uid")), 0);  // wrong type
    const std::vector<std::u16string> want = {
        u"修改fieldset fs.user 未设置编辑模式！！",
        u"修改数据中心时字段 uid 类型错误！！",
        u"修改数据中心时字段 nosuch 不存在！！",
        u"remove数据中心时字段 nosuch 不存在！！",
        u"修改fieldset fs.user beginEdit重入或者上一次beginEdit未调用endEdit！！",
        u"修改fieldset fs.user 未设置编辑模式！！",
        u"访问数据中心时字段 uid 类型错误！！",
    };
    EXPECT_EQ(cap.errors(), want);
    // Only the one successful store produced a version.
    EXPECT_EQ(got.size(), 1u);

    cap.clear();
    // An undeclared name still returns an object; only two errors follow: the lazy structure
    // failure, then one not-in-edit report.
    comptr<Data::IFieldSet> missing = db->getFieldSet(N(u"fs.missing"));
    missing->beginEdit();
    EXPECT_FALSE(missing->setDword(N(u"uid"), 1));
    missing->endEdit();
    EXPECT_EQ(cap.errors(), (std::vector<std::u16string>{
                                u"fieldsetfs.missing延迟的初始化时发现fieldset结构信息不存在",
                                u"修改fieldset fs.missing 未设置编辑模式！！"}));
}

// An edit on one thread holds readers through the field set until it ends.
TEST_F(DatacenterFieldSet, OtherThreadsWaitForTheEdit) {
    fs->beginEdit();
    fs->setDword(N(u"uid"), 1);
    // The start value 99 shows that the read actually ran.
    uint32_t seen = 99;
    // The reader starts while the edit is open and waits until endEdit, so it sees 2, not 1 or the
    // default 0.
    std::thread reader([&] { seen = fs->getDword(N(u"uid")); });
    fs->setDword(N(u"uid"), 2);
    fs->endEdit();
    reader.join();
    EXPECT_EQ(seen, 2u);
}

TEST_F(DatacenterFieldSet, AVersionKeepsItsFieldSetAlive) {
    fs->beginEdit();
    fs->setBool(N(u"on"), true);
    fs->setDword(N(u"uid"), 7);
    fs->endEdit();
    ASSERT_EQ(got.size(), 1u);
    // The field set is dropped from the database and released here; the version still answers, and
    // its getFieldSet still names fs.user.
    db->dropFieldSet(N(u"fs.user"));
    fs.reset();
    comptr<IFieldSetData> v = got[0];
    got.clear();
    EXPECT_EQ(v->getDword(N(u"uid")), 7u);
    EXPECT_EQ(v->getFieldSet()->getName(), N(u"fs.user"));
    OutputCapture cap;
    // dump writes one debug line listing the fields; an unset string prints as NULL and a true
    // bool as 1.
    v->dump();
    const auto dbg = cap.of(Data::OutputKind::Debug);
    ASSERT_EQ(dbg.size(), 1u);
    EXPECT_NE(dbg[0].find(u"uid=7, nick=NULL"), std::u16string::npos);
    EXPECT_NE(dbg[0].find(u"on=1"), std::u16string::npos);
}

}  // namespace
