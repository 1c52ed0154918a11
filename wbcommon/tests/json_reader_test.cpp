/*
 * Checks the JSON reading side. JsonDocument is tested for result codes, the parse-once rule,
 * depth limits and debug messages. JsonObject is tested for getters and navigation, which read
 * values from the parsed token text. parseJsonText is tested for building JsonValue trees that own
 * their strings and survive copies and moves. JsonParser is tested for member lookup and its
 * opened data object, and findJsonValue for its top-level lookup. The expected codes are 1 for
 * accepted text, 2 for text that ends too early, and 4 or 7 for other rejections.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/debugout.h"
#include "wbcommon/json_document.h"
#include "wbcommon/json_value.h"

namespace {

// Returns lastResult whatever parse returned, so failed parses can be compared by code.
int parseCode(const std::string& text) {
    JsonDocument d;
    d.parse(text);
    return d.lastResult();
}

struct CodeCase {
    const char* text;
    int code;
};

TEST(JsonDocument, ResultCodes) {
    // Trailing whitespace is accepted, a trailing comma is accepted in arrays only, and the top
    // level must be an object or an array.
    const CodeCase cases[] = {
        {"{}", 1},
        {"[1,2]", 1},
        {"{\"a\":1}   \r\n", 1},
        {"{\"a\":1} x", 4},  // further characters after the object
        {"{\"a\":1}}", 4},
        {"{\"a\":1", 2},  // closing brace missing
        {"{\"a\":", 2},
        {"{\"a\":tru", 2},  // the text ends inside a literal
        {"[12", 2},         // ... and inside a number
        {"[0]", 1},
        {"[01]", 7},  // a digit after a leading 0
        {"[-0.5e+3]", 1},
        {"[-]", 7},
        {"[1.]", 7},
        {"[1e]", 7},
        {"[1:2]", 7},
        {"[1 ,2]", 1},
        {"[1,]", 1},        // a comma directly before "]" is accepted
        {"{\"a\":1,}", 4},  // ... but not before "}"
        {"{\"a\" 1}", 4},
        {"{x}", 4},
        {"{\"a\":1,x}", 7},
        {"{\"a\":x}", 7},
        {"[\"a\x01\"]", 7},
        {"[\"\\q\"]", 7},
        {"[\"\\u12G4\"]", 7},
        {"[\"\\u00e9\\/\\n\"]", 1},
        {"[true,false,null]", 1},
        {"[nul]", 7},
        {"{]", 4},
        {"[}", 4},
        {"", 4},
        {"42", 4},  // a bare number is not a document
        {"\"s\"", 4},
    };
    // Streams the input text so a failed expectation names the case.
    for (const CodeCase& c : cases) EXPECT_EQ(parseCode(c.text), c.code) << c.text;
}

// After a failed parse the document stays empty with an invalid root of type 6. The first
// successful parse locks it: a later parse returns false, and the root keeps the first content.
TEST(JsonDocument, FailedParseLeavesTheDocumentEmptyAndItParsesOnce) {
    JsonDocument d;
    EXPECT_FALSE(d.parse("{\"a\":"));
    EXPECT_TRUE(d.isEmpty());
    EXPECT_FALSE(d.root().isValid());
    EXPECT_EQ(d.root().type(), 6);
    EXPECT_TRUE(d.parse("{\"a\":1}"));
    EXPECT_FALSE(d.parse("{\"b\":1}"));
    EXPECT_EQ(d.root().getInt("a"), 1);
}

TEST(JsonDocument, UnexpectedTokensAreReportedWithTheirLine) {
    win::DebugOutputCapture cap;
    EXPECT_EQ(parseCode("{\n\"a\":1\n}\n}"), 4);
    ASSERT_EQ(cap.texts().size(), 1u);
    EXPECT_EQ(cap.texts()[0], "JSON: state 99: defaulted at line 4\n");
}

// 512 levels of nesting are accepted and 513 rejected, by JsonDocument and parseJsonText alike.
// Nested objects count toward the same limit.
TEST(JsonDocument, DepthLimit) {
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_EQ(parseCode(nested(512)), 1);
    EXPECT_EQ(parseCode(nested(513)), 4);
    JsonValue v;
    EXPECT_TRUE(parseJsonText(nested(512), v));
    EXPECT_FALSE(parseJsonText(nested(513), v));
    std::string objects;
    // Builds 513 nested {"a": openers around a 1, closed by 513 braces.
    for (int i = 0; i < 513; ++i) objects += "{\"a\":";
    objects += "1" + std::string(513, '}');
    EXPECT_EQ(parseCode(objects), 4);
}

// A 65536-byte string must come back whole, and parsing must continue past it to the member "n".
TEST(JsonDocument, LongStringKeepsItsBytes) {
    const std::string s(65536, 'x');
    JsonDocument d;
    ASSERT_TRUE(d.parse("{\"k\":\"" + s + "\",\"n\":3}"));
    EXPECT_EQ(d.root().getString("k"), s);
    EXPECT_EQ(d.root().getInt("n"), 3);
}

TEST(JsonObject, GettersReadThroughTheText) {
    JsonDocument d;
    ASSERT_TRUE(d.parse(R"({"n":"12","t":true,"s":"true","f":1.9,"neg":-7,"o":{"x":1},)"
                        R"("a":[1,2],"e":"\u00e9","big":1099511627776,"null":null,"sp":" 42z"})"));
    const JsonObject r = d.root();
    // found starts true so the missing key shows the getter clearing it.
    bool found = true;
    EXPECT_EQ(r.getInt("n", &found), 12);
    EXPECT_TRUE(found);
    EXPECT_EQ(r.getInt("missing", &found), 0);
    EXPECT_FALSE(found);
    EXPECT_TRUE(r.getBool("t"));
    EXPECT_EQ(r.getInt("t", &found), 0);
    EXPECT_TRUE(found);
    EXPECT_FALSE(r.getBool("s"));
    EXPECT_FALSE(r.getBool("missing"));
    EXPECT_EQ(r.getInt("f"), 1);
    EXPECT_EQ(r.getInt("neg"), -7);
    EXPECT_EQ(r.getInt("o"), 0);
    EXPECT_EQ(r.getString("o"), "");
    EXPECT_EQ(r.getInt("a"), 0);
    EXPECT_EQ(r.getInt("null"), 0);
    EXPECT_EQ(r.getInt("sp"), 42);
    EXPECT_EQ(r.getString("e"), "\xC3\xA9");
    EXPECT_EQ(r.getWString("e"), u"\u00e9");
    EXPECT_EQ(r.getInt64("big"), 1099511627776LL);
    EXPECT_EQ(r.getInt("big"), 2147483647);  // saturates like the C runtime
    EXPECT_EQ(r.member("n").toInt64(), 12);
    // tokenText returns the raw token with its escape still written out.
    EXPECT_EQ(r.member("e").tokenText(), std::string("\\u00e9"));
}

// The pinned types are 2 for an object, 3 for an array, 0 for a string and 1 for a number. at() on
// an object yields key tokens. Indexes may move backwards, and out-of-range indexes, negative ones
// included, give invalid objects. A default JsonObject is invalid with size 0.
TEST(JsonObject, TreeAccess) {
    JsonDocument d;
    ASSERT_TRUE(d.parse(R"({"list":[{"id":1},"x",3,[],{"id":5}],"k":"list"})"));
    const JsonObject root = d.root();
    EXPECT_EQ(root.type(), 2);
    EXPECT_EQ(root.size(), 2);
    EXPECT_EQ(root.at(0).tokenText(), std::string("list"));
    const JsonObject list = root.member("list");
    ASSERT_EQ(list.type(), 3);
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list.at(0).getInt("id"), 1);
    EXPECT_EQ(list.at(1).type(), 0);
    EXPECT_EQ(list.at(2).type(), 1);
    EXPECT_EQ(list.at(3).size(), 0);
    EXPECT_EQ(list.at(4).getInt("id"), 5);
    EXPECT_EQ(list.at(1).toString(), "x");  // back to an earlier index
    EXPECT_FALSE(list.at(5).isValid());
    EXPECT_FALSE(list.at(-1).isValid());
    // An element equal to the key is no member.
    EXPECT_FALSE(list.member("x").isValid());
    EXPECT_FALSE(JsonObject().member("list").isValid());
    EXPECT_EQ(JsonObject().size(), 0);
}

// A duplicate key is answered from its first occurrence, while size counts both.
TEST(JsonObject, DuplicateKeysAnswerTheFirst) {
    JsonDocument d;
    ASSERT_TRUE(d.parse(R"({"a":1,"a":2})"));
    EXPECT_EQ(d.root().getInt("a"), 1);
    EXPECT_EQ(d.root().size(), 2);
}

// The capture starts after parsing. Each string read of "displayName" emits "displayName", while
// other keys and getInt emit nothing.
TEST(JsonObject, DisplayNameIsAnnouncedToTheDebugger) {
    JsonDocument d;
    ASSERT_TRUE(d.parse(R"({"displayName":"A","name":"B"})"));
    win::DebugOutputCapture cap;
    EXPECT_EQ(d.root().getString("displayName"), "A");
    EXPECT_EQ(d.root().getWString("displayName"), u"A");
    EXPECT_EQ(d.root().getString("name"), "B");
    EXPECT_EQ(d.root().getInt("displayName"), 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"displayName", "displayName"}));
}

// A number reads through toInt64 up to its first non-digit (1.9 gives 1, -2e3 gives -2). A
// surrogate pair joins into U+1F600. A lone low surrogate becomes U+FFFD. Members keep duplicates
// in written order: ten members, the second "a" at index 6.
TEST(ParseJsonText, Values) {
    JsonValue v;
    EXPECT_FALSE(parseJsonText("no braces", v));
    EXPECT_FALSE(parseJsonText("{\"a\":", v));

    ASSERT_TRUE(parseJsonText("[1,2]", v));
    ASSERT_EQ(v.kind(), JsonValue::Array);
    ASSERT_EQ(v.elements().size(), 2u);
    EXPECT_EQ(v.elements()[0].kind(), JsonValue::Integer);
    EXPECT_EQ(v.elements()[1].toInt64(), 2);

    ASSERT_TRUE(parseJsonText(R"({"a":1.9,"b":-2e3,"c":"\u00e9\ud83d\ude00","d":true,"e":null,)"
                              R"("\u0041":1,"a":"dup","f":"\ud83dx","g":"\ude00","h":"a\\b\/c"})",
                              v));
    ASSERT_EQ(v.kind(), JsonValue::Object);
    EXPECT_EQ(v.member(u"a").toInt64(), 1);  // the first "a"
    EXPECT_EQ(v.member(u"b").toInt64(), -2);
    EXPECT_EQ(v.member(u"c").text(), u"\u00e9\U0001F600");
    EXPECT_EQ(v.member(u"d").kind(), JsonValue::Bool);
    EXPECT_TRUE(v.member(u"d").toBool());
    EXPECT_EQ(v.member(u"e").kind(), JsonValue::Null);
    EXPECT_EQ(v.member(u"\\u0041").toInt64(), 1);  // key escapes are kept as written
    EXPECT_TRUE(v.member(u"A").isNull());
    EXPECT_EQ(v.member(u"f").text(), u"x");  // a high surrogate without its pair is dropped
    EXPECT_EQ(v.member(u"g").text(), u"\uFFFD");
    EXPECT_EQ(v.member(u"h").text(), u"a\\b/c");
    ASSERT_EQ(v.members().size(), 10u);
    EXPECT_EQ(v.members()[6].key, u"a");
    EXPECT_EQ(v.members()[6].value.text(), u"dup");
}

// Records sharing their keys: copies and moves stay whole after the parsed
// value that shared them is gone.
TEST(ParseJsonText, NestedCopiesOutliveTheSource) {
    JsonValue copy, moved;
    {
        JsonValue v;
        ASSERT_TRUE(parseJsonText(R"([{"id":"a","tags":[{"id":"t1"},[]],"n":{}},)"
                                  R"({"id":"b","tags":[{"id":"t2"}],"n":{"x":""}}])",
                                  v));
        ASSERT_EQ(v.elements().size(), 2u);
        // Copy, move, then assignment from a child of the same value, which must not lose the
        // child while replacing its parent.
        copy = v;
        moved = std::move(v);
        JsonValue again = moved;
        again = again.elements()[1];
        EXPECT_EQ(again.member(u"id").text(), u"b");
    }
    // Both the copy and the moved-to value must hold the full tree after v is destroyed.
    for (const JsonValue* r : {&copy, &moved}) {
        ASSERT_EQ(r->elements().size(), 2u);
        const JsonValue& second = r->elements()[1];
        EXPECT_EQ(second.members()[0].key, u"id");
        EXPECT_EQ(second.member(u"id").text(), u"b");
        EXPECT_EQ(second.member(u"tags").elements()[0].member(u"id").text(), u"t2");
        EXPECT_EQ(second.member(u"n").member(u"x").kind(), JsonValue::String);
        const JsonValue& first = r->elements()[0];
        ASSERT_EQ(first.member(u"tags").elements().size(), 2u);
        EXPECT_EQ(first.member(u"tags").elements()[1].kind(), JsonValue::Array);
        EXPECT_TRUE(first.member(u"n").isObject());
        EXPECT_TRUE(first.member(u"n").members().empty());
        EXPECT_EQ(first.scalar(), 0u);
    }

    JsonValue built = JsonValue::object();
    built.appendMember(u"k", JsonValue::fromString(u"v"));
    JsonValue text = JsonValue::fromString(u"s");
    text.appendMember(u"k", JsonValue());  // only objects take members
    text.appendElement(JsonValue());
    EXPECT_EQ(built.member(u"k").text(), u"v");
    EXPECT_TRUE(text.members().empty());
    EXPECT_TRUE(text.elements().empty());
    EXPECT_EQ(text.text(), u"s");
}

// hasMember records the match in foundMember and resets it to null on a miss; keys match
// case-sensitively. toUInt reads nothing until openData has opened an object. openData refuses an
// absent or string member, and accepts null but leaves data() null. true reads as 1 and -1 as
// 0xFFFFFFFF. toString of a number gives "".
TEST(JsonParser, MembersAndData) {
    JsonValue one, v, notObject;
    ASSERT_TRUE(parseJsonText(R"({"cmd":"x"})", one));
    ASSERT_TRUE(parseJsonText(R"({"cmd":"user.UserInfo","data":{"uid":4294967301,"t":true,)"
                              R"("s":"名字","n":12,"o":{},"neg":-1},"nul":null,"str":"a"})",
                              v));
    ASSERT_TRUE(parseJsonText("[1,2]", notObject));

    JsonParser p1(one);
    EXPECT_FALSE(p1.hasMember(u"cmd"));  // a single member is not enough
    JsonParser arr(notObject);
    EXPECT_FALSE(arr.hasMember(u"cmd"));

    JsonParser p(v);
    EXPECT_TRUE(p.hasMember(u"cmd"));
    ASSERT_NE(p.foundMember(), nullptr);
    EXPECT_EQ(p.foundMember()->value.text(), u"user.UserInfo");
    EXPECT_FALSE(p.hasMember(u"CMD"));
    EXPECT_EQ(p.foundMember(), nullptr);

    EXPECT_EQ(p.toUInt(u"uid"), 0u);  // nothing open yet
    EXPECT_FALSE(p.openData(u"absent"));
    EXPECT_FALSE(p.openData(u"str"));
    EXPECT_TRUE(p.openData(u"nul"));
    EXPECT_EQ(p.data(), nullptr);
    ASSERT_TRUE(p.openData(u"data"));
    EXPECT_EQ(p.toUInt(u"uid"), 5u);  // modulo 2^32
    EXPECT_EQ(p.toUInt(u"t"), 1u);
    EXPECT_TRUE(p.toBool(u"t"));
    EXPECT_EQ(p.toUInt(u"s"), 0u);
    EXPECT_EQ(p.toUInt(u"o"), 0u);
    EXPECT_EQ(p.toUInt(u"neg"), 0xFFFFFFFFu);
    EXPECT_EQ(p.toUInt(u"missing"), 0u);
    EXPECT_EQ(p.toString(u"s"), "名字");
    EXPECT_EQ(p.toWString(u"s"), u"名字");
    EXPECT_EQ(p.toString(u"n"), "");
    EXPECT_EQ(p.value(u"n").toInt64(), 12);
    EXPECT_TRUE(p.value(u"missing").isNull());
}

struct FindCase {
    const char* text;
    const char* key;
    bool found;
    const char* out;
};

// Looks only at top-level members of an object and takes the first duplicate. A string comes back
// with its escapes as written (x, backslash, n, y), a number as its text, and an object or boolean
// as "" though found. An array or truncated text is not found.
TEST(FindJsonValue, Paths) {
    const FindCase cases[] = {
        {R"({"a":"x\ny","b":12.5,"c":{"d":1},"e":true})", "a", true, "x\\ny"},
        {R"({"a":"x\ny","b":12.5,"c":{"d":1},"e":true})", "b", true, "12.5"},
        {R"({"a":"x\ny","b":12.5,"c":{"d":1},"e":true})", "c", true, ""},
        {R"({"a":"x\ny","b":12.5,"c":{"d":1},"e":true})", "e", true, ""},
        {R"({"a":"x\ny","b":12.5,"c":{"d":1},"e":true})", "d", false, ""},  // not top level
        {R"({"a":1,"a":2})", "a", true, "1"},
        {R"(["a","b"])", "a", false, ""},
        {R"({"a":)", "a", false, ""},
    };
    for (const FindCase& c : cases) {
        // The preset value is checked only when the key is found, so nothing is asserted about out
        // on a miss.
        std::string out = "untouched";
        EXPECT_EQ(findJsonValue(c.key, out, c.text), c.found) << c.text << " " << c.key;
        if (c.found) {
            EXPECT_EQ(out, c.out) << c.text << " " << c.key;
        }
    }
}

}  // namespace
