/*
 * Drives the data-center database API through its free functions: creating, querying, dropping and
 * rebinding databases by numeric id. Each outcome is checked through the log lines captured by
 * OutputCapture and through the ids sent on sigDatabaseCreated. The tests then cover a database's
 * table objects (shared editors versus fresh ones, dropping, listing names, field sets), loading
 * and unloading XML templates from a file or from a missing resource, and the formatting and
 * length cut of Data::Error output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/datacenter_test_util.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

using dctest::N;
using dctest::OutputCapture;

// Ids in the 7000s keep these tests apart from other users of the manager.
TEST(DatacenterDatabase, CreateQueryDropAndSignal) {
    // cap is queried below for the log, error and debug lines written while it exists.
    OutputCapture cap;
    std::vector<unsigned long> created;
    {
        // slot records each id sent on sigDatabaseCreated; the inner block ends the lifetimes of
        // slot and db before cap's.
        dctest::IdSlot slot([&](unsigned long id) { created.push_back(id); });
        slot.attach(Data::sigDatabaseCreated());
        EXPECT_FALSE(Data::createDatabase(0));
        EXPECT_TRUE(cap.hasLog(u"createDatabase失败, id不能为0"));
        const comptr<Data::IDatabase> db = Data::createDatabase(7001);
        ASSERT_TRUE(db);
        EXPECT_TRUE(cap.hasLog(u"createDatabase成功, id=7001"));
        EXPECT_FALSE(Data::createDatabase(7001));
        EXPECT_TRUE(cap.hasLog(u"createDatabase失败, database已经存在, id=7001"));
        // The signal fires for failed creations too: once for the rejected id 0, once for the
        // success and once for the duplicate 7001.
        EXPECT_EQ(created, (std::vector<unsigned long>{0, 7001, 7001}));
        EXPECT_EQ(Data::queryDatabase(7001).get(), db.get());
        // Id 0 stays unmapped; it is checked again after getGlobalDatabase to show that call does
        // not register the global database under 0.
        EXPECT_FALSE(Data::queryDatabase(0));
        EXPECT_TRUE(Data::getGlobalDatabase());
        // getGlobalDatabase returns the same object on every call.
        EXPECT_EQ(Data::getGlobalDatabase().get(), Data::getGlobalDatabase().get());
        EXPECT_FALSE(Data::queryDatabase(0));

        Data::dropDatabase(7001);
        EXPECT_TRUE(cap.hasLog(u"dropDatabase成功, id=7001"));
        EXPECT_FALSE(Data::queryDatabase(7001));
        // A second drop of the same id only logs a failure.
        Data::dropDatabase(7001);
        EXPECT_TRUE(cap.hasLog(u"dropDatabase失败, 指定database不存在, id=7001"));
        EXPECT_TRUE(db->getTableEdit(N(u"anything")));  // holders keep using it
    }
}

TEST(DatacenterDatabase, BindAnotherId) {
    OutputCapture cap;
    const comptr<Data::IDatabase> db = Data::createDatabase(7007);
    // Binding an id to itself or to 0 adds no mapping; per the count below, each writes only its
    // start line.
    Data::bindAnotherDatabaseId(7007, 7007);
    Data::bindAnotherDatabaseId(7007, 0);
    EXPECT_EQ(cap.logs().size(), 3u);  // the creation and two start lines
    // After binding 7007 to 7009, the database answers to 7009, and createDatabase(7009) fails
    // because that id is taken.
    Data::bindAnotherDatabaseId(7007, 7009);
    EXPECT_EQ(Data::queryDatabase(7009).get(), db.get());
    EXPECT_FALSE(Data::createDatabase(7009));
    // Rebinding from the alias logs a warning; afterwards 7009 and 7011 both map to db, while the
    // original 7007 no longer does.
    Data::bindAnotherDatabaseId(7009, 7011);
    EXPECT_TRUE(cap.hasLog(u"database被多次反复切换bind, id=7009, dwAnotherId=7011"));
    EXPECT_EQ(Data::queryDatabase(7011).get(), db.get());
    EXPECT_EQ(Data::queryDatabase(7009).get(), db.get());
    EXPECT_FALSE(Data::queryDatabase(7007));
    Data::bindAnotherDatabaseId(7011, 7013);
    EXPECT_TRUE(cap.hasLog(u"database被多次bind了, id=7011, dwAnotherId=7013"));
    // An unknown source id logs a failure and binds nothing.
    Data::bindAnotherDatabaseId(7999, 7998);
    EXPECT_TRUE(cap.hasLog(u"bind失败，没有找到database对象, id=7999, dwAnotherId=7998"));
    // Dropping through the newest alias also unmaps 7011.
    Data::dropDatabase(7013);
    EXPECT_FALSE(Data::queryDatabase(7011));
}

TEST(DatacenterDatabase, TableObjectsAndNames) {
    // The database is built from an inline XML description of two map-indexed tables.
    const comptr<Data::IDatabase> db = dctest::makeDatabase(
        R"(<tables><table name="db.a" index-col="k" index-type="map"><col name="k" type="dword"/></table>
           <table name="db.b" index-col="k" index-type="map"><col name="k" type="dword"/></table></tables>)");
    const comptr<Data::ITableEdit> a = db->getTableEdit(N(u"db.a"));
    // getTableEdit returns one shared editor per name, and getTable returns that editor's table.
    EXPECT_EQ(db->getTableEdit(N(u"db.a")).get(), a.get());
    EXPECT_EQ(db->getTable(N(u"db.a")).get(), a->getTable().get());
    // A default NAME_ID yields nothing from either call.
    EXPECT_FALSE(db->getTableEdit(NAME_ID()));
    EXPECT_FALSE(db->createTableEdit(NAME_ID()));
    // createTableEdit makes a new editor on each call, separate from the shared one.
    const comptr<Data::ITableEdit> c1 = db->createTableEdit(N(u"db.a"));
    const comptr<Data::ITableEdit> c2 = db->createTableEdit(N(u"db.a"));
    EXPECT_NE(c1.get(), c2.get());
    EXPECT_NE(c1.get(), a.get());

    a->beginEditMode();
    a->getOrInsertRow(ROW_KEY::integer(1));
    a->endEditMode();
    // dropTable forgets the table: the next getTableEdit builds a fresh, empty one, while the
    // editor still held keeps its inserted row.
    db->dropTable(N(u"db.a"));
    const comptr<Data::ITableEdit> fresh = db->getTableEdit(N(u"db.a"));
    EXPECT_NE(fresh.get(), a.get());
    EXPECT_EQ(fresh->getRowCount(), 0u);
    EXPECT_EQ(a->getRowCount(), 1u);

    // Touching db.b makes it exist, so both names are listed.
    db->getTableEdit(N(u"db.b"));
    std::vector<NAME_ID> names{N(u"db.b")};
    // A vector holding only some of the names is refilled in id order; one already holding every
    // name is left in its own order.
    db->getTableNames(names);
    std::vector<NAME_ID> want{N(u"db.a"), N(u"db.b")};
    std::sort(want.begin(), want.end(), [](NAME_ID x, NAME_ID y) { return x.id < y.id; });
    EXPECT_EQ(names, want);
    std::vector<NAME_ID> keep{N(u"db.b"), N(u"db.a")};
    db->getTableNames(keep);
    EXPECT_EQ(keep, (std::vector<NAME_ID>{N(u"db.b"), N(u"db.a")}));

    // getFieldSet returns an object even for a name with no declared structure.
    comptr<Data::IFieldSet> fs = db->getFieldSet(N(u"db.fs"));
    ASSERT_TRUE(fs);
    EXPECT_EQ(db->getFieldSet(N(u"db.fs")).get(), fs.get());  // made once per name
    EXPECT_FALSE(db->getTable(N(u"db.a"))->getView(NAME_ID()));
}

TEST(DatacenterDatabase, TemplatesAndTheTemplateSignal) {
    OutputCapture cap;
    const comptr<Data::IDatabase> db = Data::createDatabase(7020);
    std::vector<unsigned long> loaded;
    dctest::IdSlot slot([&](unsigned long id) { loaded.push_back(id); });
    // slot records each id sent on sigTemplateLoaded.
    slot.attach(db->sigTemplateLoaded());
    const std::string path = orvtest::sourceDir() + "/base/tests/data/datacenter/users.xml";
    const std::u16string wpath = win::utf8ToUtf16(path);
    // A file load returns a non-zero id and does not fire the signal; the failed resource load
    // below fires it once with 0.
    const int id = db->loadDataTemplate(wpath.c_str());
    EXPECT_NE(id, 0);
    EXPECT_TRUE(cap.hasLog(u"开始装载模板, path=" + wpath));
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(db->getTableEdit(N(u"file.users"))->getIndexType(), Data::INDEX_HASH_MAP);

    EXPECT_EQ(db->loadDataTemplateFromRes(u"NOSUCH"), 0);
    EXPECT_EQ(loaded, std::vector<unsigned long>{0});
    EXPECT_TRUE(cap.hasLog(u"开始装载模板, resouce=NOSUCH"));
    // The not-found line is matched by its fixed prefix and by a substring, because the module
    // path in the middle varies.
    bool findLine = false;
    for (const std::u16string& l : cap.logs())
        findLine = findLine ||
                   (l.find(u"FindResource没有找到，是否模板没有作为资源编译进模块, module=") == 0 &&
                    l.find(u"kornel_tests, error=1813") != std::u16string::npos);
    EXPECT_TRUE(findLine);

    const comptr<Data::ITableEdit> before = db->getTableEdit(N(u"file.users"));
    // Unloading removes the table's structure. cap is cleared after the unload, so the single
    // error is the one raised when getTableEdit builds a new editor that has no key column.
    db->unloadDataTemplate(id);
    cap.clear();
    const comptr<Data::ITableEdit> after = db->getTableEdit(N(u"file.users"));
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->getKeyColumn(), NAME_ID());
    EXPECT_EQ(cap.errors(),
              std::vector<std::u16string>{u"表file.users延迟的初始化时发现表结构信息不存在"});
    Data::dropDatabase(7020);
}

TEST(DatacenterError, FormatsAndCuts) {
    OutputCapture cap;
    // %s takes a char16_t string, %08X pads to eight hex digits, %I64u prints a 64-bit value (1 <<
    // 40 is 1099511627776) and %% is a literal percent.
    Data::Error::OutputError(u"a %s b %u c %d d %08X e %I64u %%", u"名", 7u, -2, 0xABCu,
                             1ull << 40);
    EXPECT_EQ(cap.errors(),
              std::vector<std::u16string>{u"a 名 b 7 c -2 d 00000ABC e 1099511627776 %"});
    const std::u16string big(5000, u'x');
    // 5000 characters yield a single debug line cut to 4095.
    Data::Error::debugPrint(u"%s", big.c_str());
    const auto dbg = cap.of(Data::OutputKind::Debug);
    ASSERT_EQ(dbg.size(), 1u);
    EXPECT_EQ(dbg[0].size(), 4095u);  // cut, no room left for CR LF
}

}  // namespace
