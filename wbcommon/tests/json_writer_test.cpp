/*
 * Checks JSON writing. JSonObject is tested in its command form, as a plain object and as an
 * array, alongside the two escape helpers and unquoteNestedJson. Each output is compared byte for
 * byte, fed to Python's json.tool as an independent validator, and in places parsed back with
 * parseJsonText.
 */
#include <gtest/gtest.h>

#include <string>

#include "testing/python_fixture.h"
#include "wbcommon/json_value.h"
#include "wbcommon/json_writer.h"

namespace {

// True when Python's json.tool accepts the text.
bool pythonAccepts(const std::string& json, std::string* report = nullptr) {
    // Writes the text to a scratch file and runs json.tool on it through runpy with argv set to
    // that file. Exit status 0 means accepted, and the tool's output becomes the failure report.
    const std::string file = orvtest::scratchFile("writer") + ".json";
    orvtest::writeFile(file, json);
    const auto r = orvtest::runPython(
        "import json,runpy,sys\n"
        "sys.argv=['json.tool',sys.argv[1]]\n"
        "runpy.run_module('json.tool',run_name='__main__')\n",
        {file});
    if (report) *report = r.output;
    return r.status == 0;
}

TEST(JSonObject, CommandForms) {
    // With true, members go inside a "data" object after "cmd"; with false they sit beside "cmd".
    JSonObject withData(QStringLiteral("app.readied"), true);
    const std::string text = withData.toStdString();
    EXPECT_EQ(text, R"({"cmd":"app.readied","data":{}})");
    EXPECT_EQ(withData.toStdString(), text);  // closed once
    std::string report;
    EXPECT_TRUE(pythonAccepts(text, &report)) << report;

    JSonObject bare(std::u16string(u"app.readied"), false);
    EXPECT_EQ(bare.toQString(), QStringLiteral(R"({"cmd":"app.readied"})"));

    JSonObject members(QStringLiteral("wh2api"), true);
    members.addNumber("code", 0);
    members.addString("msg", QStringLiteral("a\"b"));
    members.addBool("ok", true);
    // addRaw inserts its text unquoted as the value.
    members.addRaw("obj", QStringLiteral("{\"x\":[1]}"));
    EXPECT_EQ(members.toUtf8String(),
              R"({"cmd":"wh2api","data":{"code":0,"msg":"a\"b","ok":true,"obj":{"x":[1]}}})");

    JSonObject bareMembers(QStringLiteral("c"), false);
    bareMembers.addNumber("n", 1);
    EXPECT_EQ(bareMembers.toStdString(), R"({"cmd":"c","n":1})");
}

// 64-bit extremes are written exactly, and addElement on an object adds nothing.
TEST(JSonObject, ObjectsArraysAndNumbers) {
    JSonObject o;
    o.addNumber("i", -5);
    o.addNumber("u", 18446744073709551615ull);
    o.addNumber("l", std::int64_t{-9223372036854775807LL - 1});
    o.addNumber("s", static_cast<unsigned short>(7));
    o.addBool("f", false);
    o.addElement(QStringLiteral("ignored by an object"));
    EXPECT_EQ(o.toStdString(),
              R"({"i":-5,"u":18446744073709551615,"l":-9223372036854775808,"s":7,"f":false})");

    // The bool-only constructor builds an array; non-ASCII elements are written as UTF-8
    // unescaped.
    JSonObject a(true);
    a.addElement(QStringLiteral("重点"));
    a.addElement(QStringLiteral("q\"uote"));
    const std::string text = a.toUtf8String();
    EXPECT_EQ(text, "[\"重点\",\"q\\\"uote\"]");
    EXPECT_TRUE(pythonAccepts(text));
    JsonValue back;
    ASSERT_TRUE(parseJsonText(text, back));
    EXPECT_EQ(back.elements()[1].text(), u"q\"uote");

    JSonObject empty(true);
    EXPECT_EQ(empty.toStdString(), "[]");
}

struct EscapeCase {
    const char16_t* in;
    const char* message;
    const char* embedded;
};

TEST(JsonEscaping, Tables) {
    const EscapeCase cases[] = {
        {u"", "", ""},
        {u"/", "\\/", "/"},
        {u"\"", "\\\"", "\""},
        {u"\\", "\\\\", ""},
        {u"\t", "\\t", "\\u0009"},
        {u"\n\r\b\f", "\\n\\r\\b\\f", "\\u000a\\u000d\\u0008\\u000c"},
        {u"\x01", "\\u0001", "\\u0001"},
        {u"\x1f", "\\u001f", "\\u001f"},
        {u"\x7f", "\x7f", "\x7f"},
        {u"é中", "é中", "é中"},
        {u"a b", "a b", "a b"},
    };
    // Only the message form is assembled into an object, validated, and read back.
    std::string all = "{";
    int k = 0;
    for (const EscapeCase& c : cases) {
        const QString in = QString::fromUtf16(c.in);
        EXPECT_EQ(escapeJsonMessage(in).toStdString(), c.message) << k;
        EXPECT_EQ(escapeJsonEmbedded(in).toStdString(), c.embedded) << k;
        if (k) all += ",";
        all += "\"k" + std::to_string(k++) + "\":\"" + escapeJsonMessage(in).toStdString() + "\"";
    }
    all += "}";
    std::string report;
    EXPECT_TRUE(pythonAccepts(all, &report)) << report;
    // What the writer escaped reads back as the text it was given.
    JsonValue v;
    ASSERT_TRUE(parseJsonText(all, v));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(v.members()[i].value.text(), std::u16string(cases[i].in)) << i;
}

// String values that hold [ or { text lose their quotes, and the escapes inside are left
// untouched.
TEST(JsonEscaping, UnquoteNested) {
    EXPECT_EQ(unquoteNestedJson(QStringLiteral(R"({"a":"[1]","b":"{\"c\":2}"})")),
              QStringLiteral(R"({"a":[1],"b":{\"c\":2}})"));
}

}  // namespace
