/*
 * Tests how CTableParser loads table templates: the log message for each rule of the template
 * grammar, the ids it hands out, and how main tables, tableext extensions, views and fieldsets are
 * merged, queried and unloaded. The local load helper passes an in-memory buffer with its length,
 * and OutputCapture gathers log lines for hasLog checks. One parser keeps its state across loads,
 * so ids, duplicate checks and unloading all depend on the order of calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/datacenter/table_parser.h"
#include "base/tests/datacenter_test_util.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

using dctest::N;
using dctest::OutputCapture;

// Returns the template id, which is 0 when loading fails.
int load(Data::CTableParser& p, const std::string& xml) {
    return p.LoadDataTemplate(xml.data(), static_cast<int>(xml.size()));
}

// Wraps a body in the tables root element that the parser requires.
std::string T(const std::string& body) {
    return "<tables>" + body + "</tables>";
}

const std::string kGood =
    R"(<table name="tp.users" index-col="uid" index-type="map"><col name="uid" type="dword"/><col name="nick" type="string"/></table>)";

// One case per message of the template grammar.
TEST(DatacenterTemplate, EveryMessage) {
    // loads tells whether a nonzero id is expected: broken XML and a wrong root fail the whole
    // template, while a bad element inside is only logged and skipped.
    struct Case {
        std::string xml;
        std::u16string message;
        bool loads;
    } cases[] = {
        {"<tables><table", u"Failed to load template file: content=(<tables><table)", false},
        {T(""), u"Begin to load template file", true},
        {"<table/>", u"Failed to find xml root element(tables)", false},
        {T(R"(<view owner-table="t"/>)"), u"Name of view is empty, skip it.", true},
        {T(R"(<view name="tp.v"/>)"), u"owner-table of view is empty, skip it.", true},
        {T(R"(<view name="tp.v" owner-table="tp.o"/><view name="tp.v" owner-table="tp.o"/>)"),
         u"视图名字重复, skip it.", true},
        {T(R"(<fieldset/>)"), u"Name of fieldset is empty, skip it.", true},
        {T(R"(<fieldset name="tp.fs"/><fieldset name="tp.fs"/>)"), u"fieldset, skip it.", true},
        {T(R"(<fieldset name="tp.fs"><col name="a" type="dword"/><col name="a" type="word"/></fieldset>)"),
         u"Column(a) already exists in fieldset.", true},
        {T(R"(<fieldset name="tp.fs"><col name="a" type="dword"/></fieldset>)"),
         u"Succeed in parsing fieldset(tp.fs)", true},
        {T(R"(<index name="x"/>)"), u"Tag name(index) is invalid, and continue next element.",
         true},
        {T(R"(<table name="tp.t" index-type="map"/>)"),
         u"Index name of main-table(tp.t) is empty, skip it.", true},
        {T(R"(<table name="tp.t" index-col="k" index-type="set"/>)"),
         u"Index type of main-table(tp.t) is invalid, and skip it.", true},
        {T(kGood), u"Begin to parse main-table(tp.users), Index:uid, Type:map", true},
        {T(R"(<tableext name="tp.users"/>)"), u"Begin to parse ext-table(tp.users)", true},
        {T(R"(<tableext/>)"), u"Name of table is empty, skip it.", true},
        {T(kGood + kGood), u"重复装载主表!!(tp.users).", true},
        {T(R"(<table name="tp.t" index-col="k" index-type="map"><col name="a" type="dword"/></table>)"),
         u"Index col is inexistent in columns. so table is invalid", true},
        {T(R"(<table name="tp.t" index-col="k" index-type="map"><col name="k" type="dword"/><col name="k" type="byte"/></table>)"),
         u"Column(k) already exists in table.", true},
        {T(kGood), u"Succeed in parsing main-table(tp.users)", true},
        {T(R"(<tableext name="tp.t"><col type="dword"/></tableext>)"),
         u"There is empty element in columns.", true},
        {T(R"(<tableext name="tp.t"><col name="a" type="Dword"/></tableext>)"),
         u"Type(Dword) of Column is invalid.", true},
        {T(R"(<tableext name="tp.t"><col name="a" type="bool" virtual="TRUE"/></tableext>)"),
         u"Virtual(TRUE) of Column is invalid.", true},
    };
    // Each case gets a new parser and capture, so duplicate cases see only the elements repeated
    // inside their own XML.
    for (const Case& c : cases) {
        OutputCapture cap;
        Data::CTableParser p;
        const int id = load(p, c.xml);
        EXPECT_EQ(id != 0, c.loads) << c.xml;
        EXPECT_TRUE(cap.hasLog(c.message)) << c.xml;
    }
}

TEST(DatacenterTemplate, FileMessagesAndIds) {
    OutputCapture cap;
    Data::CTableParser p;
    const std::u16string missing = u"/nonexistent/tpl.xml";
    // The path overload takes UTF-16; a missing file returns 0 and logs the path it tried.
    EXPECT_EQ(p.LoadDataTemplate(missing.c_str()), 0);
    EXPECT_TRUE(cap.hasLog(u"Failed to load template file(/nonexistent/tpl.xml)"));

    const std::string path = orvtest::sourceDir() + "/base/tests/data/datacenter/users.xml";
    const std::u16string wpath = win::utf8ToUtf16(path);
    // A real template file from the source tree, so the file-reading path is also run.
    const int a = p.LoadDataTemplate(wpath.c_str());
    EXPECT_NE(a, 0);
    EXPECT_TRUE(cap.hasLog(u"Begin to load template file(" + wpath + u")"));
    // A wrong root takes no id: the next valid template gets the following one.
    EXPECT_EQ(load(p, "<table/>"), 0);
    EXPECT_EQ(load(p, T("")), a + 1);
}

TEST(DatacenterTemplate, QueryTableStructFailsWithoutMainTable) {
    OutputCapture cap;
    Data::CTableParser p;
    // The table gets only an extension and no main table, so no index column is ever set for it.
    load(p, T(R"(<tableext name="tp.only"><col name="x" type="dword"/></tableext>)"));
    Data::TableStruct s;
    // Fails and logs because no index column exists; an unknown name returns false as well.
    EXPECT_FALSE(p.QueryTableStruct(N(u"tp.only"), s));
    EXPECT_TRUE(cap.hasLog(u"模版可能没有装载完全，表没有索引列，可能主表没有装载!!"));
    EXPECT_FALSE(p.QueryTableStruct(N(u"tp.unknown-table"), s));
}

TEST(DatacenterTemplate, ExtensionBeforeMainMergesColumns) {
    Data::CTableParser p;
    // The extension comes before its main table, yet the query lists the main table's columns
    // first (k, v) and the extension's e1 after them, with the index taken from the main table.
    const int id =
        load(p, T(R"(<tableext name="tp.m"><col name="e1" type="bool" virtual="true"/></tableext>
        <table name="tp.m" index-col="k" index-type="tiny_map"><col name="k" type="word"/><col name="v" type="blob"/></table>)"));
    ASSERT_NE(id, 0);
    Data::TableStruct s;
    ASSERT_TRUE(p.QueryTableStruct(N(u"tp.m"), s));
    EXPECT_EQ(s.indexCol, N(u"k"));
    EXPECT_EQ(s.indexType, Data::INDEX_TINY_MAP);
    ASSERT_EQ(s.columns.size(), 3u);
    EXPECT_EQ(s.columns[0].name, N(u"k"));
    EXPECT_EQ(s.columns[1].name, N(u"v"));
    EXPECT_EQ(s.columns[1].type, Data::COL_BLOB);
    EXPECT_EQ(s.columns[2].name, N(u"e1"));
    EXPECT_EQ(s.columns[2].isVirtual, 1);
}

TEST(DatacenterTemplate, IndexOnlyInExtensionIsRejected) {
    OutputCapture cap;
    Data::CTableParser p;
    // The index column k exists only in the extension, and the check against the main table's own
    // columns rejects it, so no table struct is kept.
    load(p, T(R"(<tableext name="tp.x"><col name="k" type="dword"/></tableext>
        <table name="tp.x" index-col="k" index-type="map"><col name="a" type="dword"/></table>)"));
    EXPECT_TRUE(cap.hasLog(u"Index col is inexistent in columns. so table is invalid"));
    Data::TableStruct s;
    EXPECT_FALSE(p.QueryTableStruct(N(u"tp.x"), s));
}

TEST(DatacenterTemplate, ViewsFieldSetsAndUnload) {
    Data::CTableParser p;
    const int first = load(p, T(kGood + R"(<view name="tp.v1" owner-table="tp.users"/>
        <view name="tp.v1" owner-table="tp.other"/><view name="tp.v2" owner-table="tp.users"/>
        <fieldset name="tp.me"><col name="uid" type="dword"/></fieldset>)"));
    // The junk entry must be gone afterwards, since QueryViews replaces what the vector holds.
    std::vector<NAME_ID> views{N(u"junk")};
    p.QueryViews(N(u"tp.users"), views);
    EXPECT_EQ(views, (std::vector<NAME_ID>{N(u"tp.v1"), N(u"tp.v2")}));
    p.QueryViews(N(u"tp.other"), views);
    EXPECT_EQ(views.size(), 1u);
    Data::FieldSetStruct fs;
    ASSERT_TRUE(p.QueryFieldSetStruct(N(u"tp.me"), fs));
    EXPECT_EQ(fs.columns.size(), 1u);

    // A later template that only extends keeps the table with the first template.
    const int second =
        load(p, T(R"(<tableext name="tp.users"><col name="age" type="byte"/></tableext>)"));
    // Unloading the extension-only template removes no table; unloading the first template removes
    // tp.users, which the next query then confirms.
    std::vector<NAME_ID> removed{N(u"junk")};
    p.UnloadDataTemplate(second, removed);
    EXPECT_TRUE(removed.empty());
    p.UnloadDataTemplate(first, removed);
    EXPECT_EQ(removed, std::vector<NAME_ID>{N(u"tp.users")});
    Data::TableStruct s;
    EXPECT_FALSE(p.QueryTableStruct(N(u"tp.users"), s));
    EXPECT_TRUE(p.QueryFieldSetStruct(N(u"tp.me"), fs));  // field sets stay
}

TEST(DatacenterTemplate, SkippedElementKeepsItsInternedNames) {
    Data::CTableParser p;
    // findName returns id 0xFFFF before the load and a different id after it, so names read from a
    // skipped col stay interned.
    EXPECT_EQ(Data::findName(u"tp.skipped-col").id, 0xFFFF);
    load(p, T(R"(<tableext name="tp.sk"><col name="tp.skipped-col" type="nope"/></tableext>)"));
    EXPECT_NE(Data::findName(u"tp.skipped-col").id, 0xFFFF);
}

}  // namespace
