/*
 * Unit tests for the SHA-1 helper and for QVJsonRW, a JSON reader and writer addressed by
 * slash-separated paths. Each QVJsonRW test builds a document with load or set, then checks it
 * only through save, get, getarraycount and getarray. The expectations cover key order in saved
 * text, writes that would replace a non-object being refused, every value kind read back as UTF-16
 * text, array access out of range, and a failed load leaving the earlier tree intact. The two
 * depth inputs are built from QVJsonRW::kMaxDepth, so both boundaries move with that constant.
 */
#include "platform/wexa/json_rw.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/wexa/wexa.h"

namespace {

// Each case pairs input bytes with the expected 40-digit lower-case hex digest. The empty text and
// the three-byte text with an embedded NUL check that SHA hashes the whole std::string length and
// does not stop at a terminator.
TEST(Sha, Fips180Vectors) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8"},  // Python hashlib
    };
    for (const Case& c : cases) EXPECT_EQ(Wexa::encryption::SHA(c.text), c.digest);
}

TEST(QVJsonRW, WritesNestedStringsInOrderOfPaths) {
    QVJsonRW doc;
    // The pwd_login object does not exist yet; the saved text below shows that set creates it on
    // demand.
    EXPECT_TRUE(doc.set("op_cmd", json_value_string, u"1"));
    EXPECT_TRUE(doc.set("pwd_login/user", json_value_string, u"\u00e9l\u00e8ve"));
    EXPECT_TRUE(doc.set("pwd_login/strategy", json_value_string, u"-3"));
    EXPECT_TRUE(doc.set("pwd_login/user", json_value_string, u"x"));  // replaces
    std::string text;
    EXPECT_TRUE(doc.save(text));
    // The output is compact and sorted by key: strategy comes before user although user was set
    // first, so save does not keep insertion order.
    EXPECT_EQ(text, R"({"op_cmd":"1","pwd_login":{"strategy":"-3","user":"x"}})");

    QVJsonRW back;
    ASSERT_TRUE(back.load(text.c_str(), false));
    std::u16string v;
    EXPECT_TRUE(back.get("pwd_login/strategy", v));
    EXPECT_EQ(v, u"-3");
}

TEST(QVJsonRW, SetRefusesWhatItWouldOverwrite) {
    QVJsonRW doc;
    ASSERT_TRUE(doc.load(R"({"a":"text","arr":[1]})", false));
    // Each path either descends through a string or array member, or is malformed (empty, or with
    // a leading, doubled or trailing slash, or null); each one must fail.
    for (const char* path :
         {"a/b", "arr/x", "", "/a", "a//b", "b/", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(doc.set(path, json_value_string, u"v")) << (path ? path : "null");
    // A cast type value, here 1, is refused even for a fresh, well-formed path.
    EXPECT_FALSE(doc.set("c", static_cast<json_value_type>(1), u"v"));
    std::string text;
    doc.save(text);
    // Saving after the refused calls proves they left no partial node behind.
    EXPECT_EQ(text, R"({"a":"text","arr":[1]})");

    QVJsonRW array;
    ASSERT_TRUE(array.load("[]", false));
    // A root that is an array cannot take a named member, so even a one-segment path fails.
    EXPECT_FALSE(array.set("a", json_value_string, u"v"));
}

TEST(QVJsonRW, ReadsEveryKindAsText) {
    QVJsonRW doc;
    ASSERT_TRUE(doc.load(R"({"r":{"s":"\u00e9","i":-12,"u":4294967295,"f":1.5,"t":true,
                              "n":null,"o":{"k":"v"},"e":[]}})",
                         false));
    // Non-string values come back as their JSON text: numbers as written (including 4294967295,
    // above the signed 32-bit range), true as true, null as empty text, and objects and arrays in
    // compact form.
    const struct {
        const char* path;
        const char16_t* text;
    } cases[] = {
        {"r/s", u"\u00e9"}, {"r/i", u"-12"}, {"r/u", u"4294967295"},    {"r/f", u"1.5"},
        {"r/t", u"true"},   {"r/n", u""},    {"r/o", u"{\"k\":\"v\"}"}, {"r/e", u"[]"},
    };
    std::u16string v;
    for (const auto& c : cases) {
        EXPECT_TRUE(doc.get(c.path, v)) << c.path;
        EXPECT_EQ(v, c.text) << c.path;
    }
    // Seeding v with stale text checks that a failed get clears the output instead of keeping the
    // old value.
    v = u"stale";
    EXPECT_FALSE(doc.get("r/missing", v));
    EXPECT_EQ(v, u"") << "an absent member reads as empty text";
    v = u"stale";
    EXPECT_FALSE(doc.get("r/s/deeper", v));
    EXPECT_EQ(v, u"");
}

TEST(QVJsonRW, ArraysByIndexAndMember) {
    QVJsonRW doc;
    ASSERT_TRUE(doc.load(R"({"res":{"next":[{"data":"a","n":1},"plain",{"n":2}]}})", false));
    EXPECT_EQ(doc.getarraycount("res/next"), 3);
    // Zero is returned for a non-array member and for a missing path alike, so zero alone cannot
    // tell an empty array from an error.
    EXPECT_EQ(doc.getarraycount("res"), 0) << "not an array";
    EXPECT_EQ(doc.getarraycount("nothing"), 0);
    std::u16string v;
    // The last argument names a member inside the chosen element; null reads the element itself as
    // text.
    EXPECT_TRUE(doc.getarray("res/next", 0, v, "data"));
    EXPECT_EQ(v, u"a");
    EXPECT_TRUE(doc.getarray("res/next", 2, v, "n"));
    EXPECT_EQ(v, u"2");
    EXPECT_TRUE(doc.getarray("res/next", 1, v, nullptr));
    EXPECT_EQ(v, u"plain");
    // Both a negative index and one past the end (3 of 3) fail and clear v.
    for (int index : {-1, 3}) {
        v = u"stale";
        EXPECT_FALSE(doc.getarray("res/next", index, v, "n"));
        EXPECT_EQ(v, u"");
    }
    EXPECT_FALSE(doc.getarray("res/next", 1, v, "data")) << "element is not an object";
    // Element 2 is an object but has no data member, so it fails too.
    EXPECT_FALSE(doc.getarray("res/next", 2, v, "data"));
}

TEST(QVJsonRW, BadTextLeavesTheDocumentAsItWas) {
    QVJsonRW doc;
    ASSERT_TRUE(doc.load(R"({"keep":"me"})", false));
    // This is one level beyond kMaxDepth. The ok text below, at exactly kMaxDepth, must load, so
    // the limit is inclusive.
    const std::string deep =
        std::string(QVJsonRW::kMaxDepth + 1, '[') + std::string(QVJsonRW::kMaxDepth + 1, ']');
    // The inputs are empty, unclosed, a missing value, a 0xff byte that is never valid UTF-8,
    // trailing text, a comment while comments are off, too deep, and null. After each one, keep
    // must still read as me.
    for (const char* bad : {"", "{", "{\"a\":}", "{\"a\":\"\xff\"}", "{} trailing",
                            "{/*c*/\"a\":1}", deep.c_str(), static_cast<const char*>(nullptr)})
        EXPECT_FALSE(doc.load(bad, false));
    std::u16string v;
    EXPECT_TRUE(doc.get("keep", v));
    EXPECT_EQ(v, u"me");

    EXPECT_TRUE(doc.load("{/*c*/\"a\":1}", true)) << "comments when asked for";
    const std::string ok =
        std::string(QVJsonRW::kMaxDepth, '[') + std::string(QVJsonRW::kMaxDepth, ']');
    EXPECT_TRUE(doc.load(ok.c_str(), false));
    EXPECT_TRUE(doc.load(R"(["[[[[","\"{{{{"])", false)) << "brackets inside strings do not count";
}

}  // namespace
