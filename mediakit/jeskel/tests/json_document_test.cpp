/*
 * Google Test cases for zel::jsonDocument and zel::jsonObject cover parsing and refusal, nesting
 * limits, the writer's exact bytes, value-copy semantics, type queries, the getter conversion
 * table, setters, files and UTF-16 text. The helpers parsed and written use one document per call,
 * so most tests compare whole output strings rather than walking trees. The last test writes each
 * input and jeskel's output into a scratch folder with a manifest, then has a Python script read
 * them; it skips when python3 is missing.
 */
#include "mediakit/jeskel/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

using zel::jsonDocument;
using zel::jsonObject;

// Returns a copy of the root that outlives the local document; a parse failure is recorded but
// still returns the unloaded document's null root.
jsonObject parsed(const std::string& text) {
    jsonDocument doc;
    EXPECT_TRUE(doc.loadFromData(text)) << text;
    return doc.root();
}

// Uses a throwaway document, so writing needs no loaded state; the text ends with a newline, as
// every expected string shows.
std::string written(const jsonObject& o) {
    std::string out;
    EXPECT_TRUE(jsonDocument().saveToDataA(o, out));
    return out;
}

// Files go under TMPDIR when it is set, else under /tmp.
std::string scratch(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

TEST(JsonDocument, Loading) {
    jsonDocument t;
    ASSERT_TRUE(t.loadFromDataA("true"));
    EXPECT_TRUE(t.root().isBool());
    EXPECT_EQ(t.count(), 1);
    // A bool root counts as one value and a null root as none, while object(i) reaches elements
    // only of an array root.
    EXPECT_TRUE(t.object(0).isNull()) << "only an array root has elements";

    jsonDocument n;
    ASSERT_TRUE(n.loadFromDataA("null"));
    EXPECT_EQ(n.count(), 0);
    EXPECT_TRUE(n.object(0).isNull());

    jsonDocument d;
    EXPECT_FALSE(d.loadFromDataA(""));
    EXPECT_FALSE(d.loadFromDataA(nullptr));
    EXPECT_EQ(d.count(), 0);
    EXPECT_TRUE(d.root().isNull()) << "unloaded: a null root";
    ASSERT_TRUE(d.loadFromDataA("[1,2,3]"));
    EXPECT_EQ(d.count(), 3);
    EXPECT_EQ(d.object(2).valueInt(0), 3);
    EXPECT_TRUE(d.object(3).isNull());
    // The refused second load leaves the first content in place: count stays 3.
    EXPECT_FALSE(d.loadFromDataA("[9]")) << "a loaded document is never loaded again";
    EXPECT_EQ(d.count(), 3);

    jsonDocument c;
    // Line and block comments are skipped wherever whitespace may stand, including before and
    // after the root.
    ASSERT_TRUE(c.loadFromDataA("// head\n{ /* a */ \"a\" : [1, /* x */ 2] // tail\n}\n/* end */"));
    EXPECT_EQ(c.root()["a"].getChildCount(), 2);
}

TEST(JsonDocument, RefusesWhatIsNotJson) {
    for (const char* bad :
         {"[1,]",  "{\"a\":1,}", "01",      "1.",       ".5",  "+1",         "[1 2]",
          "{a:1}", "'x'",        "NaN",     "Infinity", "tru", "\"abc",      "\"\\x\"",
          "[",     "true x",     "/* open", "1e",       "-",   "\"\\u12G4\""}) {
        jsonDocument d;
        EXPECT_FALSE(d.loadFromDataA(bad)) << bad;
    }
}

TEST(JsonDocument, NestingIsBounded) {
    // Builds depth opening brackets, then as many closing ones: depth 2 gives "[[]]"; 1000 levels
    // pass and 1001 are refused.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    jsonDocument ok;
    EXPECT_TRUE(ok.loadFromData(nested(1000)));
    jsonDocument deep;
    EXPECT_FALSE(deep.loadFromData(nested(1001)));
    jsonDocument huge;
    // An unclosed run far past the bound must also be refused, not only balanced input.
    EXPECT_FALSE(huge.loadFromData(std::string(200000, '[')));
}

TEST(JsonWriter, ByteForByte) {
    jsonObject o;
    // A default handle is null and writes as "null" plus the newline.
    EXPECT_EQ(written(o), "null\n");

    o.writeA("b", 2);
    o.writeA("a", 1);
    o.writeA("B", true);
    // Byte order puts "B" (0x42) before "a" (0x61), whatever the insertion order.
    EXPECT_EQ(written(o), "{\"B\":true,\"a\":1,\"b\":2}\n") << "keys in byte order";

    // Reals keep 16 significant digits but drop trailing zeros down to one after the last non-zero
    // digit: 1.5 gives "1.50" and 2.0 gives "2.0". Exponent forms keep all their digits,
    // infinities become 1e+9999, and NaN becomes null.
    const struct {
        double v;
        const char* text;
    } reals[] = {{1.5, "1.50"},
                 {2.0, "2.0"},
                 {0.0, "0.0"},
                 {-0.0, "-0.0"},
                 {0.1, "0.10"},
                 {123.456, "123.4560"},
                 {-3.25, "-3.250"},
                 {1.0 / 3, "0.3333333333333333"},
                 {1e20, "1.000000000000000e+20"},
                 {1.5e-5, "1.500000000000000e-05"},
                 {1e15, "1000000000000000.0"},
                 {std::numeric_limits<double>::infinity(), "1e+9999"},
                 {-std::numeric_limits<double>::infinity(), "-1e+9999"},
                 {std::nan(""), "null"}};
    for (const auto& r : reals) {
        jsonObject x;
        x.writeA("v", r.v);
        EXPECT_EQ(written(x), std::string("{\"v\":") + r.text + "}\n") << r.v;
    }

    jsonObject s;
    s.writeA("t", "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9\xff");
    EXPECT_EQ(written(s),
              "{\"t\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001F\x7f\xc3\xa9\xff\"}\n");

    jsonObject n;
    n.writeA("min", static_cast<int>(-2147483647 - 1));
    n.writeA("max", 4294967295u);
    // The int setter and the unsigned setter both write exact decimals at the edges of their
    // 32-bit ranges.
    EXPECT_EQ(written(n), "{\"max\":4294967295,\"min\":-2147483648}\n");

    // A short exponent after a long one: each is read within its own text.
    EXPECT_EQ(written(parsed("[1.5e-300,4e11,1e410]")),
              "[1.500000000000000e-300,400000000000.0,1e+9999]\n");

    // A zero byte read from \u0000 is written back, not cut.
    EXPECT_EQ(written(parsed("\"a\\u0000b\"")), "\"a\\u0000b\"\n");
}

// The fraction rule checked against the C library's "%#.16g" itself.
TEST(JsonWriter, RealsMatchPrintf) {
    const auto trimmed = [](std::string t) {
        // Mirrors the writer's fraction rule on printf text: "1.500000000000000" trims to "1.50",
        // since the digits end at the '5' and one zero is kept. An exponent form such as
        // "1.000000000000000e+20" stays whole, because the digit run stops at '+', not '.'.
        if (t.back() != '0') return t;
        std::size_t i = t.size() - 1;
        while (i > 0 && t[i] == '0') --i;
        const std::size_t lastNonZero = i;
        while (i > 0 && std::isdigit(static_cast<unsigned char>(t[i]))) --i;
        if (t[i] == '.') t.resize(lastNonZero + 2);
        return t;
    };
    // A fixed seed makes the 2000 values repeat across runs.
    std::srand(7);
    for (int i = 0; i < 2000; ++i) {
        const double mant = (std::rand() / static_cast<double>(RAND_MAX)) * 2 - 1;
        // Mantissas in [-1, 1] scaled by 2^-100 to 2^99 produce both the fixed and the exponent
        // forms of %g.
        const double v = std::ldexp(mant, std::rand() % 200 - 100);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%#.16g", v);
        std::string expect = trimmed(buf);
        // %#g keeps the point on a 16-digit integer, such as "1000000000000000.", which the writer
        // completes with one zero.
        if (expect.back() == '.') expect += '0';
        jsonObject x;
        x.writeA("v", v);
        ASSERT_EQ(written(x), "{\"v\":" + expect + "}\n") << buf;
    }
}

TEST(JsonObject, MembersAndElements) {
    jsonObject o = parsed("{\"b\":2,\"a\":1}");
    EXPECT_EQ(o[0].valueInt(0), 1);
    // Integer indexes on an object count members in key order, so o[0] is "a" although "b" came
    // first.
    EXPECT_EQ(o[1].valueInt(0), 2) << "position in key order";
    EXPECT_TRUE(o[2].isNull());
    EXPECT_TRUE(o[-1].isNull());
    EXPECT_EQ(o["b"].valueInt(0), 2);
    EXPECT_EQ(o[std::string("a")].valueInt(0), 1);
    EXPECT_EQ(o[u"b"].valueInt(0), 2);
    EXPECT_TRUE(o["zz"].isNull());
    // A null key, an out-of-range or negative index, an index on a scalar and a key on an array
    // each give a null handle rather than failing.
    EXPECT_TRUE(o[static_cast<const char*>(nullptr)].isNull());
    EXPECT_TRUE(parsed("5")[0].isNull());
    EXPECT_TRUE(parsed("[1]")["a"].isNull()) << "an array has no members";
    EXPECT_EQ(o.getChildCount(), 2);
    EXPECT_EQ(parsed("\"abc\"").getChildCount(), 0);
}

TEST(JsonObject, CopiesAreIndependent) {
    jsonDocument doc;
    ASSERT_TRUE(doc.loadFromDataA("{\"data\":{\"uid\":1},\"list\":[1]}"));
    jsonObject root = doc.root();
    root.writeA("cmd", "x");
    jsonObject data = root["data"];
    data.writeA("uid", 2);
    // root["data"] hands out a copy, so writing into it leaves the parent unchanged until the copy
    // is written back.
    EXPECT_EQ(root["data"].valueIntA("uid", 0), 1) << "the parent keeps its member";
    EXPECT_TRUE(doc.root()["cmd"].isNull()) << "the document keeps its root";

    root.writeA("data", data);
    EXPECT_EQ(root["data"].valueIntA("uid", 0), 2) << "stored back with a setter";
    data.writeA("uid", 3);
    // writeA stores a copy too, so later edits to data do not reach root.
    EXPECT_EQ(root["data"].valueIntA("uid", 0), 2);

    jsonObject copy = root;
    copy.appendA("list", 2);
    EXPECT_EQ(root["list"].getChildCount(), 1);
    EXPECT_EQ(copy["list"].getChildCount(), 2);

    jsonObject self = parsed("[1]");
    self.append(self);
    // Appending a handle to itself appends its value as it was before the append.
    EXPECT_EQ(written(self), "[1,[1]]\n");

    jsonDocument other = doc;
    // A copied document carries the same loaded root.
    EXPECT_EQ(written(other.root()), written(doc.root()));
    jsonDocument empty;
    other = empty;
    EXPECT_EQ(other.count(), 0) << "assigning an unloaded document unloads";
}

TEST(JsonObject, KindsAndQueries) {
    const struct {
        const char* text;
        int type;
        bool isNull, isBool, isInt, isUInt, isIntegral, isDouble, isNumeric, isString, isArray,
            isObject;
    } cases[] = {
        {"null", 6, true, false, false, false, false, false, false, false, true, true},
        {"\"s\"", 0, false, false, false, false, false, false, false, true, false, false},
        {"true", 1, false, true, false, false, true, false, true, false, false, false},
        {"-5", 2, false, false, true, false, true, false, true, false, false, false},
        {"4000000000", 2, false, false, false, true, true, false, true, false, false, false},
        {"5000000000", 3, false, false, false, false, false, true, true, false, false, false},
        {"1.5", 3, false, false, false, false, false, true, true, false, false, false},
        {"{}", 4, false, false, false, false, false, false, false, false, false, true},
        {"[]", 5, false, false, false, false, false, false, false, false, true, false},
    };
    // The type codes are 0 string, 1 bool, 2 int, 3 real, 4 object, 5 array and 6 null. 4000000000
    // stays type 2 yet answers isUInt, not isInt, and a null answers true to both isArray and
    // isObject.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const jsonObject o = parsed(c.text);
        EXPECT_EQ(o.type(), c.type);
        EXPECT_EQ(o.isNull(), c.isNull);
        EXPECT_EQ(o.isBool(), c.isBool);
        EXPECT_EQ(o.isInt(), c.isInt);
        EXPECT_EQ(o.isUInt(), c.isUInt);
        EXPECT_EQ(o.isIntegral(), c.isIntegral);
        EXPECT_EQ(o.isDouble(), c.isDouble);
        EXPECT_EQ(o.isNumeric(), c.isNumeric);
        EXPECT_EQ(o.isString(), c.isString);
        EXPECT_EQ(o.isArray(), c.isArray);
        EXPECT_EQ(o.isObject(), c.isObject);
    }
    EXPECT_EQ(jsonObject().type(), jsonObject::nullValue);
    // Integers get type 2 from -2147483648 up to 4294967295; one step outside either end is read
    // as a real.
    EXPECT_EQ(parsed("-2147483648").type(), jsonObject::intValue);
    EXPECT_EQ(parsed("-2147483649").type(), jsonObject::realValue);
    EXPECT_EQ(parsed("4294967296").type(), jsonObject::realValue);
}

// Every kind against every getter, through a member with a key.
TEST(JsonObject, ConversionMatrix) {
    const jsonObject o = parsed(
        "{\"null\":null,\"str\":\"12abc\",\"t\":true,\"f\":false,\"neg\":-5,\"big\":4000000000,"
        "\"real\":-3.9,\"half\":1.5,\"one\":1.0,\"huge\":3e10,\"arr\":[1],\"obj\":{\"a\":1}}");
    const struct {
        const char* key;
        std::string text;
        bool b;
        int i;
        unsigned u;
        double d;
        long long i64;
        unsigned long long u64;
    } rows[] = {
        // key    text        bool   int           uint         double  int64  uint64
        {"str", "12abc", true, 12, 12u, 12.0, 12, 12},
        {"t", "1", true, 1, 1u, 99.0, 1, 1},
        {"f", "0", false, 0, 0u, 99.0, 0, 0},
        {"neg", "-5", true, -5, 4294967291u, -5.0, -5, 4294967291ull},
        {"big", "4000000000", true, -294967296, 4000000000u, 4e9, -294967296, 4000000000ull},
        {"real", "-3.900000", true, -3, 4294967293u, -3.9, -3, 4294967293ull},
        {"half", "1.500000", true, 1, 1u, 1.5, 1, 1},
        {"one", "1.000000", true, 1, 1u, 1.0, 1, 1},
        {"huge", "30000000000.000000", true, -2147483647 - 1, 2147483648u, 3e10, -2147483648LL,
         2147483648ull},
        {"arr", "dflt", true, 77, 77u, 99.0, 77, 77},
        {"obj", "dflt", true, 77, 77u, 99.0, 77, 77},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        bool ok = false;
        // Reals turn into text with six decimals ("-3.900000"), bools into "1" or "0", and a
        // container gives the default.
        EXPECT_EQ(o.valueA(r.key, "dflt", &ok), r.text);
        EXPECT_TRUE(ok) << "a member that is there sets ok, even when it does not convert";
        const bool isReal = std::string(r.key) == "real" || std::string(r.key) == "half" ||
                            std::string(r.key) == "one" || std::string(r.key) == "huge";
        const bool isContainer = std::string(r.key) == "arr" || std::string(r.key) == "obj";
        // A double, an array and an object give the default bool.
        EXPECT_EQ(o.valueBoolA(r.key, true), (isReal || isContainer) ? true : r.b);
        EXPECT_EQ(o.valueBoolA(r.key, false), (isReal || isContainer) ? false : r.b);
        // Integer getters take a string's leading number ("12abc" gives 12) and truncate reals
        // toward zero (-3.9 gives -3). They wrap to 32 bits: 4000000000 gives -294967296 as int,
        // -5 gives 4294967291 as unsigned, and 3e10 gives -2147483648 and 2147483648.
        EXPECT_EQ(o.valueIntA(r.key, 77), r.i);
        EXPECT_EQ(o.valueUIntA(r.key, 77u), r.u);
        EXPECT_DOUBLE_EQ(o.valueDoubleA(r.key, 99.0), r.d);
        EXPECT_EQ(o.valueInt64A(r.key, 77), r.i64);
        EXPECT_EQ(o.valueUInt64A(r.key, 77), r.u64);
    }
    // A member holding null counts as missing: it gives the default and clears ok, just like an
    // absent key.
    for (const char* missing : {"null", "nothing"}) {
        bool ok = true;
        EXPECT_EQ(o.valueIntA(missing, 42, &ok), 42);
        EXPECT_FALSE(ok) << missing;
        EXPECT_EQ(o.valueInt64A(missing, 5000000000LL, &ok), 5000000000LL)
            << "the default as given";
        EXPECT_EQ(o.valueW(u"nothing", u"d\u00e9f"), u"d\u00e9f");
    }
    EXPECT_EQ(o.valueA("t", ""), "1");
    EXPECT_EQ(o.valueW(u"str", u""), u"12abc");
}

TEST(JsonObject, GettersWithoutKey) {
    // Text getters read the leading number after spaces and ignore the rest: "  -3.5e1x" gives
    // -35.
    EXPECT_EQ(parsed("\"7 days\"").valueInt(0), 7);
    EXPECT_EQ(parsed("\"  -3.5e1x\"").valueDouble(0), -35.0);
    EXPECT_EQ(parsed("true").value(""), "1");
    EXPECT_EQ(parsed("[1]").value("none"), "none");
    // A null value takes the default's low 32 bits for the 64-bit getters.
    EXPECT_EQ(parsed("null").valueInt64(0x100000005LL), 5);
    EXPECT_EQ(parsed("null").valueUInt64(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFull);
    EXPECT_EQ(parsed("null").valueInt(9), 9);
}

TEST(JsonObject, SettersNarrow64BitValues) {
    jsonObject o;
    // The 64-bit setters keep only the low 32 bits: (1<<32)+5 stores 5, and 0x80000000 reads back
    // signed as -2147483648.
    o.writeA("a", static_cast<unsigned long long>((1ull << 32) + 5));
    o.writeA("b", static_cast<long long>(-1));
    o.writeA("c", static_cast<long long>((1LL << 32) + 7));
    o.writeA("d", static_cast<long long>(0x80000000LL));
    EXPECT_EQ(o.valueUInt64A("a", 0), 5u);
    EXPECT_EQ(written(o), "{\"a\":5,\"b\":-1,\"c\":7,\"d\":-2147483648}\n");
}

TEST(JsonObject, WritesAppendsAndRemoves) {
    jsonObject o;
    o.appendA("list", 1);
    o.appendA("list", "two");
    // Through a key, appending a null handle adds a null element, unlike append on an array handle
    // further down.
    o.appendA("list", jsonObject());
    o.write(std::string("s"), std::string("text"));
    o.write(std::string("lit"), "literal");
    o.writeW(u"w\u00e9", u"\u4e2d");
    o.writeA("n", jsonObject());
    EXPECT_EQ(written(o),
              "{\"list\":[1,\"two\",null],\"lit\":\"literal\",\"n\":null,\"s\":\"text\","
              "\"w\xc3\xa9\":\"\xe4\xb8\xad\"}\n");
    EXPECT_EQ(o.valueW(u"w\u00e9", u""), u"\u4e2d");

    o.appendA("s", 5);  // a string member is not an array
    EXPECT_EQ(o["s"].valueA(""), "text");
    jsonObject scalar = parsed("3");
    scalar.writeA("x", 1);  // neither object nor null
    EXPECT_EQ(written(scalar), "3\n");

    jsonObject arr;
    arr.append(parsed("{\"k\":1}"));
    arr.append(jsonObject());  // a null appends nothing
    EXPECT_EQ(written(arr), "[{\"k\":1}]\n");

    // removeA hands back the removed member, here the three-element list; a second removal, a
    // removal from an array and a missing key each give null.
    jsonObject removed = o.removeA("list");
    EXPECT_EQ(removed.getChildCount(), 3);
    EXPECT_TRUE(o["list"].isNull());
    EXPECT_TRUE(o.removeW(u"list").isNull());
    EXPECT_TRUE(parsed("[1]").removeA("a").isNull());
}

TEST(JsonDocument, FilesAndWideText) {
    const std::string path = scratch("doc.json");
    jsonDocument writer;
    jsonObject o;
    o.writeA("cmd", "ping");
    // The saved file holds the same bytes as saveToDataA, newline included.
    ASSERT_TRUE(writer.saveToFileA(o, path.c_str()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "{\"cmd\":\"ping\"}\n");

    jsonDocument reader;
    ASSERT_TRUE(reader.loadFromFile(path));
    EXPECT_EQ(reader.root().valueA("cmd", ""), "ping");

    // CRLF line ends count as whitespace when loading.
    std::ofstream(path, std::ios::binary) << "{\r\n\"a\": 1\r\n}\r\n";
    jsonDocument crlf;
    EXPECT_TRUE(crlf.loadFromFileW(win::utf8ToUtf16(path).c_str()));

    jsonDocument missing;
    EXPECT_FALSE(missing.loadFromFileA(scratch("none.json").c_str()));
    EXPECT_FALSE(writer.saveToFileA(o, scratch("no/such/folder.json").c_str()));
    EXPECT_FALSE(writer.saveToFileA(o, nullptr));

    std::u16string wide;
    EXPECT_TRUE(writer.saveToDataW(parsed("\"\\u4e2d\""), wide));
    EXPECT_EQ(wide, u"\"\u4e2d\"\n");
    jsonDocument w;
    ASSERT_TRUE(w.loadFromDataW(u"{\"\u4e2d\":2}"));
    EXPECT_EQ(w.root().valueIntW(u"\u4e2d", 0), 2);
}

// Python's json module as the outside reference: it must refuse what jeskel
// refuses and read the same tree from each input as from jeskel's output.
TEST(JsonDocument, ReadsWhatPythonReads) {
    const std::vector<std::string> inputs = {
        "{\"cmd\":\"login\",\"data\":{\"uid\":123,\"sid\":\"s\"},\"msgId\":7}",
        "[0,-0,1,-1,2147483647,2147483648,-2147483648,-2147483649,4294967295,4294967296,"
        "12345678901234567890,-12345678901234567890]",
        "[0.5,-0.0,1e300,1E-300,1e400,-1e400,1e-400,3.141592653589793,0.30000000000000004,"
        "123456789.123456789,6.02214076e23]",
        "\"\\u00e9\\u4e2d\\ud83d\\ude00 \\\" \\\\ \\/ \\b\\f\\n\\r\\t\"",
        "\"lone \\ud800 high, lone \\udc00 low, \\ud800\\u0041 pair-less\"",
        "\"zero \\u0000 inside\"",
        "{\"k\":1,\"k\":2,\"a\":{\"k\":[]},\"\":null}",
        " \t\n\r[ true , false , null ] \n",
        "\"raw\tcontrol\x01characters\"",
        "\"caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87\"",
        "[[[[[[[[[[{\"deep\":[[[[1]]]]}]]]]]]]]]]",
        "{\"a\":[1,{\"b\":[2,{\"c\":\"d\"}]}],\"e\":{}}",
        // refused by both
        "[1,]",
        "{\"a\" 1}",
        "01",
        "1.",
        "-",
        "+1",
        ".5",
        "1e+",
        "[1 2]",
        "{\"a\":1,}",
        "NaN",
        "-Infinity",
        "Infinity",
        "nul",
        "\"\\q\"",
        "\"\\u12\"",
        "\"open",
        "{]",
        "[}",
        "{\"a\"}",
        "",
        " ",
        "1 2",
        "[\"a\",]",
        "{1:2}",
        "\"\\U0041\"",
        "0x10",
        "1.0e",
        "--1",
    };
    const std::string dir = scratch("oracle");
    std::filesystem::create_directories(dir);
    const std::string manifest = dir + "/manifest";
    std::ofstream list(manifest);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Each input goes to in<i>; an accepted input also gets jeskel's output in out<i>, and its
        // manifest line names both, or "-" for a refusal.
        const std::string in = dir + "/in" + std::to_string(i);
        std::ofstream(in, std::ios::binary) << inputs[i];
        jsonDocument d;
        std::string text;
        if (d.loadFromData(inputs[i]) && d.saveToDataA(d.root(), text)) {
            const std::string out = dir + "/out" + std::to_string(i);
            std::ofstream(out, std::ios::binary) << text;
            list << in << "\t" << out << "\n";
        } else {
            list << in << "\t-\n";
        }
    }
    // Closing flushes the manifest before the script opens it.
    list.close();
    // The files are written before this check, so a skip still leaves them in the scratch folder.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    const std::string cmd = std::string("python3 ") + orvtest::sourceDir() +
                            "/mediakit/jeskel/tests/json_oracle.py " + manifest + " 2>&1";
    // stderr is merged into the pipe, so the script's report shows in the failure message; a
    // nonzero status from pclose fails the test.
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) report += buf;
    const int rc = pclose(p);
    EXPECT_EQ(rc, 0) << report;
}

}  // namespace
