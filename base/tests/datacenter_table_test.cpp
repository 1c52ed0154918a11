/*
 * Exercises the datacenter table engine through a database built from kTables. It covers column
 * layout and bitmaps, the tiny map, map and hash map indexes, edit-mode locking, copy-on-write row
 * versions, attributes, virtual columns, change signals and queries. Tables set up their structure
 * lazily. Until a call such as getKeyColumn triggers that setup, reads answer empty and errors
 * stay silent, so several tests call getKeyColumn first. Writes count only between beginEditMode
 * and endEditMode, which other threads must wait on. An edit copies the row, so readers holding
 * the old row keep its values, and endEditMode delivers the collected signals. OutputCapture
 * collects error, warning and debug output so tests can assert on the messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/datacenter/filter.h"
#include "base/tests/datacenter_test_util.h"
#include "platform/win/strings.h"

namespace {

using Data::IRowArray;
using dctest::N;
using dctest::OutputCapture;

// Builds an integer row key for the dword-keyed tables.
ROW_KEY K(uint32_t v) {
    return ROW_KEY::integer(v);
}

// tt.layout checks storage order, and tt.tiny, tt.hash, tt.smap and tt.stiny cover each index
// type. tt.badkey has a bool key and never becomes ready. tt.ab mixes string, word, blob and a
// virtual column. tt.extonly exists only as a tableext with no table structure.
const std::string kTables = R"(<tables>
  <table name="tt.layout" index-col="id" index-type="map">
    <col name="name" type="string"/><col name="id" type="dword"/><col name="flag" type="bool"/>
    <col name="count" type="word"/><col name="big" type="dword64"/>
  </table>
  <table name="tt.tiny" index-col="k" index-type="tiny_map"><col name="k" type="dword"/><col name="v" type="dword"/></table>
  <table name="tt.hash" index-col="s" index-type="hash_map"><col name="s" type="string"/><col name="v" type="dword"/></table>
  <table name="tt.smap" index-col="s" index-type="map"><col name="s" type="string"/></table>
  <table name="tt.stiny" index-col="s" index-type="tiny_map"><col name="s" type="string"/></table>
  <table name="tt.badkey" index-col="b" index-type="map"><col name="b" type="bool"/></table>
  <table name="tt.ab" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="a" type="string"/><col name="b" type="word"/><col name="blob" type="blob"/>
    <col name="calc" type="dword" virtual="true"/>
  </table>
  <tableext name="tt.extonly"><col name="x" type="dword"/></tableext>
</tables>)";

class DatacenterTable : public ::testing::Test {
protected:
    void SetUp() override {
        const comptr<Data::IDatabase> made = dctest::makeDatabase(kTables);
        db = made;  // copy: comptr move-assignment does not compile (unk.h)
    }
    comptr<Data::ITableEdit> table(const char16_t* name) { return db->getTableEdit(N(name)); }
    // Downcasts to the concrete class to reach internals that the interface lacks, such as data(),
    // generation() and cloneForEdit.
    Data::CTableEditImpl* impl(const comptr<Data::ITableEdit>& t) {
        return static_cast<Data::CTableEditImpl*>(t.get());
    }
    comptr<Data::IDatabase> db;
};

// On 64-bit the string column holds a 64-bit block pointer, so it is
// aligned to 64 bits: name moves to bit 128..191 and the area grows from
// 20 to 24 bytes; the other offsets are unchanged.
TEST_F(DatacenterTable, LayoutExampleWidened) {
    auto t = table(u"tt.layout");
    ASSERT_EQ(t->getKeyColumn(), N(u"id"));
    Data::CTableDataImpl* d = impl(t)->data();
    struct Col {
        const char16_t* name;
        int index;
        uint32_t offset;
    } cols[] = {
        {u"big", 0, 0}, {u"id", 1, 64}, {u"count", 2, 96}, {u"flag", 3, 112}, {u"name", 4, 128}};
    for (const Col& c : cols) {
        int idx;
        uint32_t off;
        int32_t type;
        ASSERT_TRUE(d->findColumn(N(c.name), idx, off, type));
        EXPECT_EQ(idx, c.index);
        EXPECT_EQ(off, c.offset);
    }
    EXPECT_EQ(d->areaSize(), 24u);
    // Five columns fit in one 32-bit bitmap word, so the bitmap takes 4 bytes.
    EXPECT_EQ(d->bitmapSize(), 4u);
    // keyIndex is id's storage index, which became 1 because big is stored ahead of it.
    EXPECT_EQ(d->keyIndex(), 1);

    // Only flag set: value bitmap word 0x8; a change on a Live copy sets changed bit 3.
    t->beginEditMode();
    // Inserting the key sets that column's value bit, so even a row with nothing else set has bit
    // 1 on.
    auto [ins, e] = t->getOrInsertRow(K(1));
    ASSERT_TRUE(ins);
    t->endEditMode();
    auto row = static_cast<Data::CRowImpl*>(t->getTable()->getRow(K(1)).get());
    EXPECT_EQ(row->valueBits()[0], 0x2u);  // the key column
    t->beginEditMode();
    e->setBool(N(u"flag"), true);
    // setBool on a stored row works on a copy. row() exposes that copy's bitmaps before
    // endEditMode publishes it.
    auto copy = static_cast<Data::CRowEditImpl*>(e.get())->row();
    // The copy keeps the key bit 0x2 and adds flag's bit 3: 0x2 | 0x8 = 0xA.
    EXPECT_EQ(copy->valueBits()[0], 0xAu);
    EXPECT_EQ(copy->changedBits()[0], 0x8u);
    t->endEditMode();
}

TEST(DatacenterLayout, ThirtyThreeColumnsTakeTwoBitmapWords) {
    Data::TableStruct s;
    s.name = N(u"tt.wide");
    s.indexCol = N(u"w0");
    s.indexType = Data::INDEX_MAP;
    for (int i = 0; i < 33; ++i) {
        const std::u16string n = u"w" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                                 std::u16string(static_cast<size_t>(i / 10), u'x');
        // The names run w0..w9, then w0x..w9x, w0xx and so on, so all 33 differ. Every column
        // starts as a bool.
        s.columns.push_back({N(n.c_str()), Data::COL_BOOL, 0});
    }
    // The key column needs a type that keys allow, and bool is not one, so w0 becomes a dword.
    s.columns[0].type = Data::COL_DWORD;
    comptr<Data::CTableDataImpl> d;
    d.attach(new Data::CTableDataImpl(s.name, nullptr));
    ASSERT_TRUE(d->initStructure(s));
    // 33 value bits need two 32-bit words, 2 × 4 = 8 bytes.
    EXPECT_EQ(d->bitmapSize(), 8u);
}

TEST(DatacenterLayout, UnknownTypeGoesLastPointerWide) {
    Data::TableStruct s;
    s.name = N(u"tt.unknown");
    s.indexCol = N(u"uk");
    // Type 8 is none of the named types. initStructure still accepts it and stores it last at
    // pointer width.
    s.columns = {{N(u"odd"), 8, 0}, {N(u"tab"), Data::COL_TABLE, 0}, {N(u"uk"), Data::COL_BYTE, 0}};
    comptr<Data::CTableDataImpl> d;
    d.attach(new Data::CTableDataImpl(s.name, nullptr));
    ASSERT_TRUE(d->initStructure(s));
    int idx;
    uint32_t off;
    int32_t type;
    ASSERT_TRUE(d->findColumn(N(u"odd"), idx, off, type));
    EXPECT_EQ(idx, 2);
    EXPECT_EQ(off, 128u);  // after uk (0..7) and tab (64..127)
    // Bits 8..63 are padding, because tab is 64-bit aligned, and odd ends at bit 191, so 192 bits
    // make 24 bytes.
    EXPECT_EQ(d->areaSize(), 24u);
}

TEST(DatacenterLayout, StructuresThatNeverBecomeReady) {
    auto base = [] {
        Data::TableStruct s;
        s.name = N(u"tt.bad");
        s.indexCol = N(u"key");
        s.columns = {{N(u"key"), Data::COL_DWORD, 0}, {N(u"other"), Data::COL_STRING, 0}};
        return s;
    };
    // Each case breaks one part of a valid two-column structure. initStructure must fail and leave
    // the table not ready.
    struct Case {
        const char* what;
        void (*mutate)(Data::TableStruct&);
    } cases[] = {
        {"bool key", [](Data::TableStruct& s) { s.columns[0].type = Data::COL_BOOL; }},
        {"dword64 key", [](Data::TableStruct& s) { s.columns[0].type = Data::COL_DWORD64; }},
        {"blob key", [](Data::TableStruct& s) { s.columns[0].type = Data::COL_BLOB; }},
        {"table key", [](Data::TableStruct& s) { s.columns[0].type = Data::COL_TABLE; }},
        {"virtual key", [](Data::TableStruct& s) { s.columns[0].isVirtual = 1; }},
        {"no key column", [](Data::TableStruct& s) { s.indexCol = N(u"missing"); }},
        {"type 0", [](Data::TableStruct& s) { s.columns[1].type = 0; }},
        {"no name", [](Data::TableStruct& s) { s.columns[1].name = NAME_ID(); }},
        {"repeat", [](Data::TableStruct& s) { s.columns[1].name = s.columns[0].name; }},
    };
    OutputCapture cap;
    for (const Case& c : cases) {
        // A fresh structure per case keeps one mutation from carrying into the next.
        Data::TableStruct s = base();
        c.mutate(s);
        comptr<Data::CTableDataImpl> d;
        d.attach(new Data::CTableDataImpl(s.name, nullptr));
        EXPECT_FALSE(d->initStructure(s)) << c.what;
        EXPECT_FALSE(d->structureReady()) << c.what;
    }
    // Rejecting a structure writes no error output.
    EXPECT_TRUE(cap.errors().empty());
}

TEST_F(DatacenterTable, RowDefaultsAndTypeMessages) {
    OutputCapture cap;
    auto t = table(u"tt.ab");
    auto e = t->newRow();
    ASSERT_TRUE(e);
    // size starts non-zero, so the check below shows that getBlob resets it to 0 for an absent
    // blob.
    uint32_t size = 7;
    // Absent values read as the default of their type and log nothing.
    EXPECT_EQ(std::u16string(e->getString(N(u"a"))), u"");
    EXPECT_EQ(e->getWord(N(u"b")), 0);
    EXPECT_EQ(e->getBlob(N(u"blob"), &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(e->hasValue(N(u"a")));
    EXPECT_TRUE(cap.errors().empty());

    // Reading the word column b as a dword, and reading the virtual calc as a plain column, each
    // log one error yet still return a default.
    EXPECT_EQ(e->getDword(N(u"b")), 0u);
    EXPECT_EQ(std::u16string(e->getString(N(u"calc"))), u"");
    EXPECT_EQ(cap.errors(),
              (std::vector<std::u16string>{u"访问数据中心时字段 b 类型错误！！",
                                           u"访问数据中心时实体字段 calc 不存在！！"}));
}

TEST_F(DatacenterTable, DumpListsColumnsInStorageOrder) {
    OutputCapture cap;
    auto t = table(u"tt.ab");
    auto e = t->newRow();
    t->beginEditMode();
    e->setString(N(u"a"), u"x");
    t->endEditMode();
    // dump writes one debug line listing every column, with NULL for absent values.
    e->dump();
    auto dbg = cap.of(Data::OutputKind::Debug);
    ASSERT_EQ(dbg.size(), 1u);
    // k (dword) and b (word) rank before a (string) and blob.
    EXPECT_NE(dbg[0].find(u", k=NULL, b=NULL, a=x, blob=NULL\r\n"), std::u16string::npos)
        << win::utf16ToUtf8(dbg[0]);
}

// Virtual column callback that counts how often it is asked. When answer is true it fills in 42
// and reports that it handled the column.
struct Callback : Data::RefCounted<Data::IVirtualColumnCallback> {
    bool answer;
    int asked = 0;
    explicit Callback(bool a) : answer(a) {}
    bool getVirtualValue(unsigned long, const NAME_ID&, Data::IRow*, const NAME_ID&,
                         Data::QVVariant& v) override {
        ++asked;
        if (answer) v.setUInt(42);
        return answer;
    }
};

TEST_F(DatacenterTable, VirtualColumns) {
    OutputCapture cap;
    auto t = table(u"tt.ab");
    auto r = t->newRow();
    // Sets up the table structure so the lookups below log errors instead of staying silent.
    t->getKeyColumn();
    // Takes the row behind the edit handle, because getVirtual is called on IRow.
    comptr<Data::IRow> row(static_cast<Data::CRowEditImpl*>(r.get())->row());
    // With no callback registered, a declared virtual column comes back empty and an error is
    // logged.
    EXPECT_EQ(row->getVirtual(N(u"calc")).type, Data::VT_EMPTY);
    EXPECT_EQ(cap.errors().back(), u"访问数据中心时虚拟字段 calc 未被回调函数处理！！");
    // a is a stored column, not a virtual one, so getVirtual rejects it with a different message.
    EXPECT_EQ(row->getVirtual(N(u"a")).type, Data::VT_EMPTY);
    EXPECT_EQ(cap.errors().back(), u"访问数据中心时虚拟字段 a 不存在！！");

    comptr<Callback> yes, no;
    yes.attach(new Callback(true));
    // Both callbacks answer true, so the count below shows that only the first one asked was
    // consulted.
    no.attach(new Callback(true));
    t->addVirtualColumnCallback(yes.get());
    t->addVirtualColumnCallback(no.get());
    EXPECT_EQ(row->getVirtual(N(u"calc")).toUInt32(), 42u);
    EXPECT_EQ(yes->asked + no->asked, 1);  // the first that answers ends the search
    // Both callbacks are unregistered before the comptrs holding them go out of scope.
    t->removeVirtualColumnCallback(yes.get());
    t->removeVirtualColumnCallback(no.get());
}

TEST_F(DatacenterTable, AttributesAreSharedWithCopies) {
    OutputCapture cap;
    auto t = table(u"tt.ab");
    t->beginEditMode();
    auto [ins, e] = t->getOrInsertRow(K(5));
    t->endEditMode();
    comptr<Data::IRow> old = t->getTable()->getRow(K(5));
    // Reading an attribute that was never set gives 0 and logs no error.
    EXPECT_EQ(old->getAttrDword(N(u"at1")), 0u);
    EXPECT_TRUE(cap.errors().empty());
    // Attributes can be set on a stored row outside edit mode.
    ASSERT_TRUE(old->setAttrDword(N(u"at1"), 1));
    ASSERT_TRUE(old->setAttrString(N(u"at2"), u"two"));
    ASSERT_TRUE(old->setAttrDword64(N(u"at3"), 1ull << 40));
    t->beginEditMode();
    e->setString(N(u"a"), u"new");  // copy
    t->endEditMode();
    comptr<Data::IRow> now = t->getTable()->getRow(K(5));
    // The edit replaced the stored row with a new version.
    ASSERT_NE(now.get(), old.get());
    EXPECT_EQ(now->getAttrDword(N(u"at1")), 1u);
    // Attributes are shared by all versions of a row, so a value set through now is visible
    // through old.
    EXPECT_TRUE(now->setAttrBool(N(u"at4"), true));
    EXPECT_TRUE(old->getAttrBool(N(u"at4")));
    // An attribute keeps the type it was first set with, so writing at1 as a word fails and logs
    // an error.
    EXPECT_FALSE(now->setAttrWord(N(u"at1"), 3));
    EXPECT_EQ(cap.errors().back(), u"写入数据中心时属性 at1 类型错误！！");
    // Reading at2 with the wrong type also logs an error and returns 0.
    EXPECT_EQ(now->getAttrWord(N(u"at2")), 0);
    EXPECT_EQ(cap.errors().back(), u"访问数据中心时属性 at2 类型错误！！");
    // A second removal of the same attribute reports false.
    EXPECT_TRUE(now->removeAttr(N(u"at2")));
    EXPECT_FALSE(now->removeAttr(N(u"at2")));
    EXPECT_EQ(old->getAttrDword(N(u"at1")), 1u);
    EXPECT_EQ(old->getAttrDword64(N(u"at3")), 1ull << 40);
}

TEST_F(DatacenterTable, TinyMapGrowthAndShrink) {
    Data::CTableIndex idx(1, Data::INDEX_TINY_MAP);
    std::vector<uint32_t> caps;
    for (uint32_t i = 0; i < 7; ++i) {
        // Keys 1 + 4096·i all fall in bucket 1, so the capacities track one bucket as it grows: 2,
        // then 4, then 7.
        ASSERT_TRUE(idx.insert(K(1 + 4096 * i), nullptr).second);
        // tinyBucket gives the bucket's capacity first and its pair count second.
        caps.push_back(idx.tinyBucket(1).first);
    }
    EXPECT_EQ(caps, (std::vector<uint32_t>{2, 2, 4, 4, 7, 7, 7}));
    // A duplicate key is refused.
    EXPECT_FALSE(idx.insert(K(1), nullptr).second);
    // Removing one by one: 7 at 6 and 5 pairs, 4 at 4 and 3, 2 at 2 and 1, freed at 0.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (uint32_t i = 0; i < 7; ++i) {
        Data::CRowImpl* r;
        ASSERT_TRUE(idx.remove(K(1 + 4096 * i), r));
        seen.push_back(idx.tinyBucket(1));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {7, 6}, {7, 5}, {4, 4}, {4, 3}, {2, 2}, {2, 1}, {0, 0}}));
    Data::CRowImpl* r;
    // Removing from a bucket that has been freed returns false.
    EXPECT_FALSE(idx.remove(K(1), r));
}

TEST_F(DatacenterTable, TinyMapOrderAndLargeBuckets) {
    Data::CTableIndex idx(1, Data::INDEX_TINY_MAP);
    idx.insert(K(1), nullptr);
    idx.insert(K(4096), nullptr);
    idx.insert(K(4097), nullptr);
    std::vector<Data::CTableIndex::Slot> slots;
    idx.slots(slots);
    ASSERT_EQ(slots.size(), 3u);
    // slots walks buckets in order and keys within each bucket: 4096 is in bucket 0, while 1 and
    // 4097 share bucket 1.
    EXPECT_EQ(slots[0], idx.find(K(4096)));
    EXPECT_EQ(slots[1], idx.find(K(1)));
    EXPECT_EQ(slots[2], idx.find(K(4097)));
    // 100 keys in bucket 7: binary search above 64 pairs gives the same answers.
    for (uint32_t i = 100; i-- > 0;) idx.insert(K(7 + 4096 * i * 2), nullptr);
    for (uint32_t i = 0; i < 200; ++i)
        EXPECT_EQ(idx.find(K(7 + 4096 * i)) != nullptr, i % 2 == 0) << i;
    // 3 earlier keys plus 100 makes 103.
    EXPECT_EQ(idx.count(), 103u);
}

TEST_F(DatacenterTable, StringKeysByContent) {
    struct Case {
        const char16_t* table;
        int type;
    } cases[] = {{u"tt.hash", 2}, {u"tt.smap", 1}, {u"tt.stiny", 3}};
    for (const Case& c : cases) {
        auto t = table(c.table);
        // getIndexType reports 2 for hash_map, 1 for map and 3 for tiny_map.
        EXPECT_EQ(t->getIndexType(), c.type);
        std::u16string k1 = u"alpha";
        t->beginEditMode();
        EXPECT_TRUE(t->getOrInsertRow(ROW_KEY::string(k1.c_str())).first);
        t->endEditMode();
        std::u16string other = u"alpha";  // another buffer
        // The lookup uses a different buffer with the same text, so keys are compared by content,
        // not by pointer.
        EXPECT_TRUE(t->hasRow(ROW_KEY::string(other.c_str()))) << win::utf16ToUtf8(c.table);
    }
    Data::CTableIndex m(2, Data::INDEX_MAP);
    for (const char16_t* s : {u"b", u"abc", u"ab"}) m.insert(ROW_KEY::string(s), nullptr);
    std::vector<Data::CTableIndex::Slot> slots;
    m.slots(slots);
    // String keys in a map are ordered unit by unit, so "ab" comes before "abc", which comes
    // before "b".
    EXPECT_EQ(slots[0], m.find(ROW_KEY::string(u"ab")));
    EXPECT_EQ(slots[1], m.find(ROW_KEY::string(u"abc")));
    EXPECT_EQ(slots[2], m.find(ROW_KEY::string(u"b")));
}

TEST_F(DatacenterTable, NotReadyAndKeyKindMessages) {
    OutputCapture cap;
    auto t = table(u"tt.layout");
    // Before setup, reads answer empty, zero or an empty array and log nothing.
    EXPECT_FALSE(t->getTable()->getRow(K(1)));
    EXPECT_FALSE(t->hasRow(K(1)));
    EXPECT_EQ(t->getRowCount(), 0u);
    EXPECT_TRUE(t->getRowEditArray());
    EXPECT_EQ(t->getTable()->getRowArray()->size(), 0);
    EXPECT_TRUE(cap.errors().empty());
    t->getKeyColumn();
    // After setup, a string key on a dword-keyed table is rejected with one error.
    EXPECT_FALSE(t->getTable()->getRow(ROW_KEY::string(u"1")));
    EXPECT_EQ(cap.errors(), std::vector<std::u16string>{u"操作表 tt.layout key类型错误！！"});

    cap.clear();
    auto ext = table(u"tt.extonly");
    // tt.extonly has only a tableext entry, so setup fails: there is no key column, the index type
    // is 0, and two errors are logged.
    EXPECT_EQ(ext->getKeyColumn(), NAME_ID());
    EXPECT_EQ(ext->getIndexType(), 0);
    EXPECT_EQ(cap.errors().size(), 2u);
    EXPECT_EQ(cap.errors()[0], u"表tt.extonly延迟的初始化时发现表结构信息不存在");
    // A bool key column keeps tt.badkey from becoming ready, so its key column is invalid.
    EXPECT_FALSE(table(u"tt.badkey")->getKeyColumn().valid());
}

TEST_F(DatacenterTable, EditModeMessages) {
    OutputCapture cap;
    auto t = table(u"tt.tiny");
    EXPECT_FALSE(t->getOrInsertRow(K(1)).second);  // not prepared yet: silent
    EXPECT_TRUE(cap.errors().empty());
    t->getKeyColumn();
    // After setup, writing outside edit mode logs an error.
    EXPECT_FALSE(t->getOrInsertRow(K(1)).second);
    EXPECT_EQ(cap.errors().back(), u"修改表 tt.tiny 未设置编辑模式！！");
    // endEditMode without a matching begin logs the same error.
    t->endEditMode();
    EXPECT_EQ(cap.errors().size(), 2u);
    EXPECT_EQ(cap.errors().back(), u"修改表 tt.tiny 未设置编辑模式！！");

    t->beginEditMode();
    // A second begin on the same thread is reported. The error does not undo the first begin, so
    // edit mode is still held after the single endEditMode below.
    t->beginEditMode();
    EXPECT_EQ(cap.errors().back(),
              u"修改表 tt.tiny beginEditMode重入或者上一次beginEditMode未调用endEditMode！！");
    t->getOrInsertRow(K(1));
    t->endEditMode();
    std::atomic<bool> entered{false};
    // This thread's beginEditMode has to wait while the test thread still holds edit mode.
    std::thread other([&] {
        t->beginEditMode();
        entered = true;
        t->endEditMode();
    });
    EXPECT_TRUE(t->getRowEdit(K(1))->setDword(N(u"v"), 1));  // one level still held here
    EXPECT_FALSE(entered);
    // Releasing the last level lets the other thread in.
    t->endEditMode();
    other.join();
    EXPECT_TRUE(entered);

    cap.clear();
    auto e = t->getRowEdit(K(1));
    // A handle kept after edit mode has ended cannot write, so the stored value stays 1.
    EXPECT_FALSE(e->setDword(N(u"v"), 2));
    EXPECT_EQ(cap.errors(), std::vector<std::u16string>{u"修改表 tt.tiny 未设置编辑模式！！"});
    EXPECT_EQ(t->getTable()->getRow(K(1))->getDword(N(u"v")), 1u);
}

TEST_F(DatacenterTable, InsertRowAndKeyColumnGuard) {
    OutputCapture cap;
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    auto r = t->newRow();
    // A new row whose key column is unset cannot be inserted.
    EXPECT_FALSE(t->insertRow(r.get()));
    EXPECT_EQ(cap.errors().back(), u"向表 tt.tiny 插入row时key不能为空！！");
    EXPECT_TRUE(r->setDword(N(u"k"), 9));
    EXPECT_TRUE(t->insertRow(r.get()));
    auto dup = t->newRow();
    dup->setDword(N(u"k"), 9);
    // A second row with key 9 is refused as a duplicate.
    EXPECT_FALSE(t->insertRow(dup.get()));
    EXPECT_FALSE(t->insertRow(r.get()));  // no longer New
    t->endEditMode();
    t->beginEditMode();
    // Once a row is inserted, its key column is read-only.
    EXPECT_FALSE(r->setDword(N(u"k"), 10));
    EXPECT_EQ(cap.errors().back(), u"禁止修改已插入表 tt.tiny 的row索引字段！！");
    EXPECT_TRUE(r->setDword(N(u"v"), 1));
    // Removing an unknown column fails with its own error.
    EXPECT_FALSE(r->remove(N(u"nope")));
    EXPECT_EQ(cap.errors().back(), u"remove数据中心时字段 nope 不存在！！");
    t->endEditMode();
    EXPECT_EQ(t->getTable()->getRow(K(9))->getDword(N(u"v")), 1u);
}

TEST_F(DatacenterTable, CopyOnWriteKeepsReadersOnOldValues) {
    auto t = table(u"tt.ab");
    t->beginEditMode();
    auto [ins, e] = t->getOrInsertRow(K(1));
    e->setString(N(u"a"), u"old");
    e->setWord(N(u"b"), 7);
    t->endEditMode();
    comptr<Data::IRow> reader = t->getTable()->getRow(K(1));
    comptr<IRowArray> before = t->getTable()->getRowArray();
    // A freshly inserted row reports no changed columns. When getChangedColumns returns false it
    // leaves the list as it was.
    EXPECT_FALSE(reader->isChanged(N(u"a")));
    std::vector<NAME_ID> names{N(u"zzz")};
    EXPECT_FALSE(reader->getChangedColumns(names));
    EXPECT_EQ(names.size(), 1u);

    t->beginEditMode();
    auto w = t->getRowEdit(K(1));
    const char16_t* block = w->getString(N(u"a"));
    EXPECT_TRUE(w->setString(N(u"a"), u"old"));  // equal: copied, nothing changed
    EXPECT_EQ(w->getString(N(u"a")), block);     // same block
    EXPECT_TRUE(w->setString(N(u"a"), u"new"));
    EXPECT_TRUE(w->setWord(N(u"b"), 8));
    EXPECT_TRUE(w->setWord(N(u"b"), 9));
    // blob was never set, so removing it reports false.
    EXPECT_TRUE(w->remove(N(u"blob")) == false);
    t->endEditMode();

    // The reader and the earlier array still hold the old version.
    EXPECT_EQ(std::u16string(reader->getString(N(u"a"))), u"old");
    EXPECT_EQ(before->getAt(0)->getWord(N(u"b")), 7);
    comptr<Data::IRow> now = t->getTable()->getRow(K(1));
    EXPECT_EQ(std::u16string(now->getString(N(u"a"))), u"new");
    EXPECT_TRUE(now->isChanged(N(u"a")));
    names = {N(u"zzz")};
    // getChangedColumns merges the changed names into what the vector held, ordered by id, so the
    // expected list is zzz, a and b sorted the same way.
    EXPECT_TRUE(now->getChangedColumns(names));
    std::vector<NAME_ID> want{N(u"a"), N(u"b"), N(u"zzz")};
    std::sort(want.begin(), want.end(), [](NAME_ID x, NAME_ID y) { return x.id < y.id; });
    EXPECT_EQ(names, want);

    // remove: changed but not listed.
    t->beginEditMode();
    EXPECT_TRUE(w->remove(N(u"b")));
    EXPECT_FALSE(w->remove(N(u"b")));
    t->endEditMode();
    comptr<Data::IRow> after = t->getTable()->getRow(K(1));
    EXPECT_FALSE(after->hasValue(N(u"b")));
    EXPECT_TRUE(after->isChanged(N(u"b")));
    names.clear();
    // With b removed and nothing else changed, the list stays empty and the call returns false.
    EXPECT_FALSE(after->getChangedColumns(names));
}

TEST_F(DatacenterTable, GenerationRevalidationAfterTinyMapMoves) {
    OutputCapture cap;
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    t->getOrInsertRow(K(1));
    t->endEditMode();
    auto e = t->getRowEdit(K(1));
    // generation counts changes to the index, and each insert below adds 1.
    const uint32_t gen = impl(t)->generation();
    t->beginEditMode();
    for (uint32_t i = 1; i <= 5; ++i)
        t->getOrInsertRow(K(1 + 4096 * i));  // bucket 1 grows and moves
    EXPECT_EQ(impl(t)->generation(), gen + 5);
    // The handle made before the bucket moved still reaches its row, with no error.
    EXPECT_TRUE(e->setDword(N(u"v"), 77));
    t->endEditMode();
    EXPECT_EQ(t->getTable()->getRow(K(1))->getDword(N(u"v")), 77u);
    // The new rows got nothing from the old handle.
    EXPECT_EQ(t->getTable()->getRow(K(4097))->getDword(N(u"v")), 0u);
    EXPECT_TRUE(cap.errors().empty());

    // A removed row: the edit writes into the Detached row, nothing stored.
    t->beginEditMode();
    // Removing a key that is not there returns false.
    EXPECT_FALSE(t->removeRow(K(555)));
    const uint32_t g2 = impl(t)->generation();
    EXPECT_TRUE(t->removeRow(K(1)));
    // A successful removeRow adds 1 to generation.
    EXPECT_EQ(impl(t)->generation(), g2 + 1);
    EXPECT_TRUE(e->setDword(N(u"v"), 78));
    t->endEditMode();
    EXPECT_FALSE(t->hasRow(K(1)));
    EXPECT_TRUE(cap.errors().empty());
    t->beginEditMode();
    t->clear();
    // Each clear adds 1, even on a table that is already empty.
    EXPECT_EQ(impl(t)->generation(), g2 + 2);
    t->clear();
    EXPECT_EQ(impl(t)->generation(), g2 + 3);
    t->endEditMode();
}

TEST_F(DatacenterTable, CloneForEditReportsReplacedAndRemovedRows) {
    OutputCapture cap;
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    t->getOrInsertRow(K(3));
    t->endEditMode();
    // A stale place whose key is gone: the copy stays outside the index.
    comptr<Data::IRow> r = t->getTable()->getRow(K(3));
    auto* row = static_cast<Data::CRowImpl*>(r.get());
    t->beginEditMode();
    t->removeRow(K(3));
    Data::RowSlotRef stale{1, nullptr};
    Data::CRowImpl* copy = impl(t)->cloneForEdit(stale, row);
    EXPECT_EQ(cap.errors().back(), u"表tt.tiny正在编辑中的行已经被删除掉了");
    // cloneForEdit returns a reference that the caller must Release.
    copy->Release();
    // Another version in the slot.
    t->getOrInsertRow(K(3));
    // Key 3 exists again under a different row, so the clone reports that the row was replaced.
    copy = impl(t)->cloneForEdit(stale, row);
    EXPECT_EQ(cap.errors().back(), u"表tt.tiny正在编辑中的行已经被悄悄替换了");
    copy->Release();
    t->endEditMode();
}

// Records each signal as a tag plus the k values of its rows, in delivery order. The slots are
// owned here and kept for the Recorder's lifetime.
struct Recorder {
    std::vector<std::pair<std::string, std::vector<uint32_t>>> events;
    std::vector<std::unique_ptr<dctest::RowsSlot>> slots;
    std::unique_ptr<dctest::PairSlot> exSlot;
    void attach(Data::ITable* t, bool ex = false) {
        auto keys = [](const comptr<IRowArray>& a) {
            std::vector<uint32_t> k;
            for (int i = 0; i < a->size(); ++i) k.push_back(a->getAt(i)->getDword(N(u"k")));
            return k;
        };
        auto add = [&](const char* tag, Data::RowArraySignal& sig) {
            std::string name = tag;
            slots.push_back(
                std::make_unique<dctest::RowsSlot>([this, keys, name](comptr<IRowArray> a) {
                    events.push_back({name, keys(a)});
                }));
            slots.back()->attach(sig);
        };
        add("ins", t->sigInsertedList());
        add("chg", t->sigChangedList());
        add("rem", t->sigRemovedList());
        add("clr", t->sigClearedList());
        if (ex) {
            exSlot = std::make_unique<dctest::PairSlot>(
                [this, keys](comptr<IRowArray> a, comptr<IRowArray> o) {
                    // The Ex signal passes new and old versions side by side, so both arrays have
                    // the same size. The old versions' keys are recorded.
                    EXPECT_EQ(a->size(), o->size());
                    events.push_back({"chgEx", keys(o)});
                });
            exSlot->attach(t->sigChangedListEx());
        }
    }
};

using Events = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

TEST_F(DatacenterTable, ChangeEventsAreBatchedInOrder) {
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    t->getOrInsertRow(K(3));
    // Row 4 gets an explicit v of 0, so setting 0 again later is an equal write.
    t->getOrInsertRow(K(4)).second->setDword(N(u"v"), 0);
    t->endEditMode();
    Recorder rec;
    rec.attach(t->getTable().get());
    t->beginEditMode();
    t->getOrInsertRow(K(1));
    t->getOrInsertRow(K(2));
    EXPECT_FALSE(t->getOrInsertRow(K(2)).first);  // present: announced once
    t->getRowEdit(K(3))->setDword(N(u"v"), 1);
    t->getRowEdit(K(4))->setDword(N(u"v"), 0);  // equal value on a copy: not announced
    t->getOrInsertRow(K(5));
    EXPECT_TRUE(rec.events.empty());  // nothing before the lock is left
    t->endEditMode();
    // Neighbouring events of one kind share a batch, and a different kind in between starts a new
    // one. So inserting 5 after the change to 3 gives a second ins batch.
    EXPECT_EQ(rec.events, (Events{{"ins", {1, 2}}, {"chg", {3}}, {"ins", {5}}}));

    rec.events.clear();
    t->beginEditMode();
    for (uint32_t k : {1u, 2u, 3u}) t->getRowEdit(K(k))->setDword(N(u"v"), 9);
    t->removeRow(K(5));
    t->endEditMode();
    // Changes to 1, 2 and 3 share one batch, and the removal of 5 follows as its own.
    EXPECT_EQ(rec.events, (Events{{"chg", {1, 2, 3}}, {"rem", {5}}}));

    rec.events.clear();
    t->beginEditMode();
    t->clear();
    t->clear();  // an empty table gives an empty batch
    t->endEditMode();
    ASSERT_EQ(rec.events.size(), 2u);
    // The first clear reports the four rows left (1 to 4), and the second clear is a batch of its
    // own.
    EXPECT_EQ(rec.events[0].second.size(), 4u);
    EXPECT_TRUE(rec.events[1].second.empty());
}

TEST_F(DatacenterTable, ChangedListExRequestedMidBatchWarns) {
    OutputCapture cap;
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    t->getOrInsertRow(K(1));
    t->getOrInsertRow(K(2));
    t->endEditMode();
    Recorder rec;
    rec.attach(t->getTable().get());
    t->beginEditMode();
    t->getRowEdit(K(1))->setDword(N(u"v"), 5);
    t->getRowEdit(K(2))->setDword(N(u"v"), 5);  // flushes row 1 without an old version
    int exCalls = 0;
    dctest::PairSlot exSlot([&](comptr<IRowArray>, comptr<IRowArray>) { ++exCalls; });
    // Attaching the Ex signal after this batch's changes were made logs one warning, and the batch
    // does not reach the new slot.
    exSlot.attach(t->getTable()->sigChangedListEx());
    t->endEditMode();
    EXPECT_EQ(cap.of(Data::OutputKind::Warning),
              std::vector<std::u16string>{
                  u"在挂接ChangedListEx事件前表中已经有数据了，可能出现数据事件丢失"});
    EXPECT_EQ(exCalls, 0);
    EXPECT_EQ(rec.events, (Events{{"chg", {1, 2}}}));

    rec.events.clear();
    t->beginEditMode();
    t->getRowEdit(K(1))->setDword(N(u"v"), 6);
    t->endEditMode();
    // The next batch, begun after attaching, reaches the slot and logs no new warning.
    EXPECT_EQ(exCalls, 1);
    EXPECT_EQ(cap.of(Data::OutputKind::Warning).size(), 1u);
}

TEST_F(DatacenterTable, PostedSignalsNeverFire) {
    auto t = table(u"tt.tiny");
    int calls = 0;
    dctest::RowsSlot one([&](comptr<IRowArray>) { ++calls; });
    dctest::PairSlot two([&](comptr<IRowArray>, comptr<IRowArray>) { ++calls; });
    comptr<Data::ITable> face = t->getTable();
    // All the posted signals are attached, yet none of them fires for an insert, change, remove or
    // clear.
    one.attach(face->sigInsertedListPosted());
    one.attach(face->sigChangedListPosted());
    one.attach(face->sigRemovedListPosted());
    one.attach(face->sigClearedListPosted());
    two.attach(face->sigChangedListExPosted());
    t->beginEditMode();
    t->getOrInsertRow(K(1));
    t->endEditMode();
    t->beginEditMode();
    t->getRowEdit(K(1))->setDword(N(u"v"), 3);
    t->removeRow(K(1));
    t->clear();
    t->endEditMode();
    EXPECT_EQ(calls, 0);
}

TEST_F(DatacenterTable, OldVersionsReachChangedListEx) {
    auto t = table(u"tt.tiny");
    Recorder rec;
    rec.attach(t->getTable().get(), true);
    t->beginEditMode();
    t->getOrInsertRow(K(1)).second->setDword(N(u"v"), 1);
    t->endEditMode();
    std::vector<uint32_t> olds;
    dctest::PairSlot oldSlot([&](comptr<IRowArray>, comptr<IRowArray> o) {
        olds.push_back(o->getAt(0)->getDword(N(u"v")));
    });
    oldSlot.attach(t->getTable()->sigChangedListEx());
    t->beginEditMode();
    t->getRowEdit(K(1))->setDword(N(u"v"), 2);
    t->endEditMode();
    // The Ex slot gets the version from before the edit, so v reads 1, not 2.
    EXPECT_EQ(olds, std::vector<uint32_t>{1});
}

TEST_F(DatacenterTable, RowArrays) {
    auto t = table(u"tt.tiny");
    t->beginEditMode();
    for (uint32_t k = 1; k <= 3; ++k) t->getOrInsertRow(K(k));
    t->endEditMode();
    comptr<IRowArray> a = t->getTable()->getRowArray();
    ASSERT_EQ(a->size(), 3);
    EXPECT_EQ(a->getTableName(), N(u"tt.tiny"));
    // clone(false) makes an empty array that keeps the table name.
    comptr<IRowArray> empty = a->clone(false);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(empty->getTableName(), N(u"tt.tiny"));
    a->swap(a.get());
    EXPECT_EQ(a->size(), 3);
    comptr<IRowArray> other = table(u"tt.ab")->getTable()->getRowArray();
    // Swapping with another table's array exchanges the rows, but each array keeps its own table
    // name.
    a->swap(other.get());
    EXPECT_EQ(a->size(), 0);
    EXPECT_EQ(other->size(), 3);
    EXPECT_EQ(a->getTableName(), N(u"tt.tiny"));
    comptr<IRowArray> none;
    // An array built with no table has the empty NAME_ID as its name.
    none.attach(new Data::CRowArrayImpl(nullptr));
    EXPECT_EQ(none->getTableName(), NAME_ID());
    comptr<Data::IRowEditArray> edits = t->getRowEditArray();
    EXPECT_EQ(edits->size(), 3);
    edits->swap(edits.get());
    edits->clear();
    EXPECT_TRUE(edits->empty());
}

// Query entry points: the limit and sort rules, and the shortcut for the key
// order of a map index.
TEST_F(DatacenterTable, QueriesWithFilterAndOptions) {
    auto t = table(u"tt.layout");
    t->beginEditMode();
    for (uint32_t k : {5u, 3u, 9u, 1u})
        t->getOrInsertRow(K(k)).second->setWord(N(u"count"), static_cast<uint16_t>(10 - k));
    t->endEditMode();
    // A null filter and null options return every row.
    EXPECT_EQ(t->getTable()->queryRowArray(nullptr, nullptr)->size(), 4);
    Data::CFilterAND f;
    // The filter drops id 9, leaving ids 1, 3 and 5.
    f.notEqual(N(u"id"), Data::QVVariant(9));
    auto ids = [](const comptr<IRowArray>& a) {
        std::vector<uint32_t> v;
        for (int i = 0; i < a->size(); ++i) v.push_back(a->getAt(i)->getDword(N(u"id")));
        return v;
    };
    // count is 10 − k, so the counts are 5, 7 and 9 for ids 5, 3 and 1. Ascending count gives 5,
    // 3, and direction 0 sorts descending to give 1, 3, 5. A limit of 0xFFFFFFFF caps nothing, and
    // 0 returns no rows.
    struct Case {
        const char16_t* order;
        int direction;
        uint32_t limit;
        std::vector<uint32_t> want;
    } cases[] = {
        {nullptr, 1, 0xFFFFFFFF, {1, 3, 5}},
        {nullptr, 1, 0, {}},
        {nullptr, 1, 2, {1, 3}},
        {u"id", 1, 0xFFFFFFFF, {1, 3, 5}},  // key order of a map: no sort
        {u"count", 1, 2, {5, 3}},           // count ascending = id descending
        {u"count", 0, 100, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        Data::CFilterOption opt;
        if (c.order) opt.orderBy(N(c.order), c.direction);
        opt.setLimit(c.limit);
        EXPECT_EQ(ids(t->getTable()->queryRowArray(f, opt)), c.want) << c.limit;
        // queryRowEditArray applies the same filter and options and returns as many rows.
        EXPECT_EQ(t->queryRowEditArray(f, opt)->size(), static_cast<int32_t>(c.want.size()));
    }
}

TEST_F(DatacenterTable, SeveralThreadsEditAndRead) {
    auto t = table(u"tt.tiny");
    // Sets up the table first so every thread finds it ready.
    t->getKeyColumn();
    constexpr int kWriters = 3, kRounds = 200;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> ts;
    for (int w = 0; w < kWriters; ++w)
        ts.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                t->beginEditMode();
                // Each writer stays within its own 50 keys, w·1000 to w·1000 + 49, so writers
                // compete only for edit mode.
                auto [ins, e] = t->getOrInsertRow(K(static_cast<uint32_t>(w * 1000 + i % 50)));
                e->setDword(N(u"v"), static_cast<uint32_t>(i));
                // Every seventh round also removes another of this writer's keys.
                if (i % 7 == 0) t->removeRow(K(static_cast<uint32_t>(w * 1000 + (i + 3) % 50)));
                t->endEditMode();
            }
        });
    ts.emplace_back([&] {
        do {  // at least one read, however the threads are scheduled
            comptr<IRowArray> a = t->getTable()->getRowArray();
            for (int i = 0; i < a->size(); ++i) {
                const uint32_t v = a->getAt(i)->getDword(N(u"v"));
                // Every value written is a round number below kRounds, so any row read must hold
                // one.
                EXPECT_LT(v, static_cast<uint32_t>(kRounds));
            }
            ++reads;
        } while (!stop);
    });
    for (int w = 0; w < kWriters; ++w) ts[w].join();
    stop = true;
    ts.back().join();
    EXPECT_GT(reads.load(), 0);
    // At most 50 keys per writer can remain at the end.
    EXPECT_LE(t->getRowCount(), static_cast<uint32_t>(kWriters * 50));
}

}  // namespace
