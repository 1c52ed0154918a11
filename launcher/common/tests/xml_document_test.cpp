/*
 * Tests XmlDocument's parser. It checks the result() text: the conversion figures, then the first
 * error with its offset. It checks how the element table is linked after bad or missing end tags,
 * how attributes are decoded and spelled, and how UTF-8 is decoded and recovered. It also covers
 * the cursor calls, loading from files, and a table larger than two segments. Elements are reached
 * by index: entry 0 carries document-wide flags such as kIllFormed, and the first element is 1.
 */
#include "launcher/common/xml_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Element = XmlDocument::Element;

std::string narrow(std::u16string_view s) {
    std::string out;
    // Non-ASCII units become '#', which is enough to compare ASCII messages and names.
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '#';
    return out;
}

bool parse(XmlDocument& doc, const std::string& bytes) {
    return doc.loadFromMemory(bytes.data(), bytes.size());
}

// The conversion figures of a text of ASCII bytes.
std::string figures(const std::string& bytes) {
    // For ASCII input each byte gives one wide char, so both counts equal the length: "<a>" gives
    // "3 bytes to 3 wide chars".
    return std::to_string(bytes.size()) + " bytes to " + std::to_string(bytes.size()) +
           " wide chars";
}

// Child indices of an element, in order.
std::vector<std::uint32_t> children(const XmlDocument& doc, std::uint32_t parent) {
    std::vector<std::uint32_t> out;
    // Follows firstChild, then nextSibling, until index 0 ends the chain.
    for (std::uint32_t c = doc.element(parent)->firstChild; c; c = doc.element(c)->nextSibling)
        out.push_back(c);
    return out;
}

TEST(XmlDocumentTest, ErrorsCarryTheirTextAndOffset) {
    const struct {
        const char* text;
        const char* error;  // nullptr: well formed
    } cases[] = {
        {"", "Empty document"},
        {"just text", "No root element"},
        {"<a/><b/>", "Root element has sibling"},
        {"<a><b></a>", "End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
        {"</x><a/>", "No start tag for end tag 'x' at offset 0"},
        {"<a>", "Element 'a' at offset 0 not ended"},
        {"<a>< b</a>", "Incorrect tag name character at offset 3"},
        {"<a><!x></a>", "Incorrect ! tag at offset 3"},
        {"<a><!-x></a>", "Incorrect comment tag at offset 3"},
        {"<a><![x></a>", "Incorrect tag at offset 3"},
        {"<a></a", "Element end tag at offset 3 unterminated"},
        {"<a b='>", "Element tag at offset 0 unterminated"},
        {"<a><![CDATA[x</a>", "CDATA Section at offset 3 unterminated"},
        {"<a><?pi</a>", "Processing instruction at offset 3 unterminated"},
        {"<a><!-- x</a>", "Comment at offset 3 unterminated"},
        {"<!DOCTYPE a [<!ELEMENT a ANY>", "Doctype at offset 0 unterminated"},
        {"<a/><", "tag at offset 4 unterminated"},
        // Recovery goes on; the first error is the one kept.
        {"<a></x><!y></a><b>", "No start tag for end tag 'x' at offset 3"},
        {"<a><b><c></a>", "End tag 'a' at offset 10 does not match start tag 'c' at offset 6"},
        {"<?xml version='1.0'?><!DOCTYPE a [<!ATTLIST a b CDATA 'x>'>]>"
         "<a><![CDATA[<b>]]><!-- <c> --> t <d/></a>\n",
         nullptr},
        {"<a b='x>y' c=\"</a>\"/>", nullptr},
    };
    // A faulty text expects the figures, ", " and its first error, with parse returning false; a
    // well-formed one expects the figures alone.
    for (const auto& c : cases) {
        XmlDocument doc;
        const bool ok = parse(doc, c.text);
        const std::string want = c.error ? figures(c.text) + ", " + c.error : figures(c.text);
        EXPECT_EQ(narrow(doc.result()), want) << c.text;
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
    }
}

TEST(XmlDocumentTest, MismatchedEndTagLeavesTheInnerElementNotEnded) {
    XmlDocument doc;
    EXPECT_FALSE(parse(doc, "<a><b></a>"));
    // Three entries: slot 0, then a and b.
    ASSERT_EQ(doc.nextFree(), 3u);
    const Element* a = doc.element(1);
    const Element* b = doc.element(2);
    EXPECT_EQ(b->parent, 1u);
    EXPECT_EQ(a->firstChild, 2u);
    EXPECT_TRUE(b->flagsLevel & XmlDocument::kNotEnded);
    // b was never ended, so its length covers only its start tag "<b>", while a's covers all 10
    // bytes of the text.
    EXPECT_EQ(b->length, 3u);
    EXPECT_FALSE(a->flagsLevel & XmlDocument::kNotEnded);
    EXPECT_EQ(a->length, 10u);
    // The end tag's length, 4 for "</a>", sits above bit 22, and the start tag's length, 3, sits
    // in the low 22 bits.
    EXPECT_EQ(a->tagLengths, (4u << 22) | 3u);
    EXPECT_TRUE(doc.element(0)->flagsLevel & XmlDocument::kIllFormed);
    // The first element stays usable.
    EXPECT_TRUE(doc.findElement(u"a"));
}

TEST(XmlDocumentTest, ChildrenOfElementsClosedUnendedFollowThemInOrder) {
    // Closing b, then a, one by one from the top, gives r: a, b, c, d.
    XmlDocument doc;
    EXPECT_FALSE(parse(doc, "<r><a><x/><b><c/><d/></r>"));
    const std::uint32_t r = 1;
    const auto kids = children(doc, r);
    std::vector<std::string> names;
    for (auto k : kids) names.push_back(narrow(doc.elementName(k)));
    // The children of the unended a and b move up to r after them, so r's children run in document
    // order: a, x, b, c, d.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "x", "b", "c", "d"}));
    for (auto k : kids) EXPECT_EQ(doc.element(k)->parent, r);
    // The first child's prevSibling points at the last child, while the nextSibling chain ends at
    // 0.
    EXPECT_EQ(doc.element(doc.element(r)->firstChild)->prevSibling, kids.back());
    for (std::size_t i = 1; i < kids.size(); ++i)
        EXPECT_EQ(doc.element(kids[i])->prevSibling, kids[i - 1]);
    EXPECT_TRUE(doc.element(kids[0])->flagsLevel & XmlDocument::kNotEnded);
    EXPECT_TRUE(doc.element(kids[2])->flagsLevel & XmlDocument::kNotEnded);
    // Once x has moved up, a keeps no child of its own.
    EXPECT_EQ(doc.element(kids[0])->firstChild, 0u);
    EXPECT_FALSE(doc.element(r)->flagsLevel & XmlDocument::kNotEnded);
}

TEST(XmlDocumentTest, BadMarkupFlagMovesOutOfAnUnendedElement) {
    XmlDocument doc;
    EXPECT_FALSE(parse(doc, "<r><a><!x></r>"));
    // Bad markup inside the unended a is flagged on r, the element left open around it, not on a.
    EXPECT_TRUE(doc.element(1)->flagsLevel & XmlDocument::kBadMarkup);
    EXPECT_FALSE(doc.element(2)->flagsLevel & XmlDocument::kBadMarkup);
    EXPECT_FALSE(parse(doc, "<r></y></r>"));
    // A stray end tag also flags the element that holds it.
    EXPECT_TRUE(doc.element(1)->flagsLevel & XmlDocument::kBadMarkup);
}

TEST(XmlDocumentTest, OverlongStartTagIsBadMarkupNotAWrappedLength) {
    std::string text = "<r><a";
    // "<a", the spaces and "/>" make 2^22 bytes, one more than the 22-bit start-tag field can
    // hold, so the tag is rejected rather than stored with a wrapped length.
    text.append((1u << 22) - 4, ' ');
    text += "/></r>";
    XmlDocument doc;
    EXPECT_FALSE(parse(doc, text));
    EXPECT_EQ(narrow(doc.result()), figures(text) + ", Incorrect tag at offset 3");
    // a never enters the table, and r's length still spans the whole text.
    EXPECT_EQ(doc.nextFree(), 2u);  // only r
    EXPECT_EQ(doc.element(1)->length, text.size());
}

TEST(XmlDocumentTest, AttributeValuesAreDecoded) {
    const struct {
        const char* raw;
        std::u16string value;
    } cases[] = {
        {"a&amp;b&#65;&#x42;&foo;", u"a&bAB&foo;"},
        {"&lt;&gt;&apos;&quot;", u"<>'\""},
        {"&#0;&#;&#x;&amp", u"&#0;&#;&#x;&amp"},
        {"&#1234567;", u"&#1234567;"},  // no semicolon within six characters
        {"&#x1F600;", u"\U0001F600"},
        {"&#12ab;", u"\x0C"},
    };
    // Each raw value sits in a quoted attribute on an empty element, so the well-formed parse
    // tests decoding alone. Numeric references read digits up to the first non-digit, so "&#12ab;"
    // gives character 12. Unknown names, empty or zero references, and references with no ';'
    // within six characters stay as written.
    for (const auto& c : cases) {
        XmlDocument doc;
        ASSERT_TRUE(parse(doc, std::string("<a v=\"") + c.raw + "\"/>"));
        ASSERT_TRUE(doc.findElement(u"a"));
        EXPECT_EQ(doc.attribute(u"v"), c.value) << c.raw;
    }
}

TEST(XmlDocumentTest, AttributeForms) {
    XmlDocument doc;
    // Not well formed: the last '/' belongs to the value, so <a> is never ended.
    EXPECT_FALSE(parse(doc, "<a bc='1' b = \"2\" flag d=x e='' b='3' f=y/>"));
    EXPECT_EQ(doc.attribute(u"b"), u"");  // nothing selected
    ASSERT_TRUE(doc.findElement());
    EXPECT_EQ(doc.attribute(u"bc"), u"1");
    EXPECT_EQ(doc.attribute(u"b"), u"2");  // the first of that name
    // A name with no '=' reads as empty, the same as a name that is missing.
    EXPECT_EQ(doc.attribute(u"flag"), u"");
    EXPECT_EQ(doc.attribute(u"d"), u"x");
    EXPECT_EQ(doc.attribute(u"e"), u"");
    EXPECT_EQ(doc.attribute(u"nope"), u"");
    // A '/' right after an unquoted value belongs to it.
    EXPECT_EQ(doc.attribute(u"f"), u"y/");
    // Because the '/' went into f's value, a is not marked empty; with a space before it, the '/'
    // closes the tag.
    EXPECT_FALSE(doc.element(1)->flagsLevel & XmlDocument::kEmptyElement);
    ASSERT_TRUE(parse(doc, "<a f=y />"));
    EXPECT_TRUE(doc.element(1)->flagsLevel & XmlDocument::kEmptyElement);
}

TEST(XmlDocumentTest, Utf8DecodingAndItsRecovery) {
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"<a>\xFF</a>", u"<a>?</a>"},
        {"<a>\xC3\xA9\xE2\x82\xAC</a>", u"<a>\u00E9\u20AC</a>"},
        {"<a>\xF0\x9F\x98\x80</a>", u"<a>\U0001F600</a>"},
        {"<a>\xC3</a>", u"<a>?</a>"},  // the '<' that broke the sequence stays
        {"<a/>\xE2\x82", u"<a/>"},     // cut by the end: dropped
        {std::string("<a/>\0<b/>", 9), u"<a/>"},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        // The parse result is not checked; only the decoded text and the figures are.
        parse(doc, c.bytes);
        EXPECT_EQ(doc.text(), c.text) << c.bytes;
        // The figures count bytes read and wide chars made: "<a>\xC3\xA9\xE2\x82\xAC</a>" is "12
        // bytes to 9 wide chars", and a zero byte ends decoding, so the last case gives "9 bytes
        // to 4 wide chars".
        EXPECT_EQ(narrow(doc.result()).substr(0, narrow(doc.result()).find(',')),
                  std::to_string(c.bytes.size()) + " bytes to " + std::to_string(c.text.size()) +
                      " wide chars");
    }
}

TEST(XmlDocumentTest, CursorWalksLikeTheLauncherReadsIt) {
    XmlDocument doc;
    ASSERT_TRUE(
        parse(doc,
              "<LauncherInfo><VersionInfo No='1'/><Other/>"
              "<VersionInfo No='2'><x/></VersionInfo><VersionInfo No='3'/></LauncherInfo>"));
    // enterElement needs a selected element.
    EXPECT_FALSE(doc.enterElement());  // nothing selected
    ASSERT_TRUE(doc.findElement(u"LauncherInfo"));
    ASSERT_TRUE(doc.enterElement());
    std::u16string seen;
    while (doc.findElement(u"VersionInfo")) seen += doc.attribute(u"No");
    EXPECT_EQ(seen, u"123");
    ASSERT_TRUE(doc.leaveElement());
    // leaveElement selects the parent again.
    EXPECT_EQ(narrow(doc.elementName(doc.current())), "LauncherInfo");

    XmlDocument state;
    ASSERT_TRUE(parse(state, "<version Silence='1'><info/><state flag='OK'/></version>"));
    ASSERT_TRUE(state.findElement(u"version"));
    // A failed findChildElement keeps version selected.
    EXPECT_FALSE(state.findChildElement(u"missing"));
    EXPECT_EQ(narrow(state.elementName(state.current())), "version");
    ASSERT_TRUE(state.findChildElement(u"state"));
    ASSERT_TRUE(state.enterElement());
    EXPECT_EQ(state.attribute(u"flag"), u"OK");
    ASSERT_TRUE(state.leaveElement());
    EXPECT_FALSE(state.leaveElement());  // at the top
    // A given name may go on after the element's name with '[' and the like.
    ASSERT_TRUE(parse(state, "<version><info/><state/></version>"));
    ASSERT_TRUE(state.findElement());
    ASSERT_TRUE(state.enterElement());
    EXPECT_TRUE(state.findElement(u"info[1]"));
    // A prefix of an element's name does not match, and the failed search leaves info selected.
    EXPECT_FALSE(state.findElement(u"stat"));
    EXPECT_EQ(narrow(state.elementName(state.current())), "info");
}

TEST(XmlDocumentTest, LoadsFilesAndReportsTheSystemError) {
    XmlDocument doc;
    // A file that cannot be opened gives the system's error text alone, with no figures, and
    // leaves no element to find.
    EXPECT_FALSE(doc.load("/nonexistent/launcher.xml"));
    EXPECT_EQ(narrow(doc.result()), "No such file or directory");
    EXPECT_FALSE(doc.findElement());

    const std::string path = std::string(std::getenv("TMPDIR")) + "/empty.xml";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_FALSE(doc.load(path));
    // An empty file still reaches the parser and reports zero for both figures.
    EXPECT_EQ(narrow(doc.result()), "0 bytes to 0 wide chars, Empty document");
    f = std::fopen(path.c_str(), "wb");
    std::fputs("<a><b/></a>", f);
    std::fclose(f);
    // Loading again on the same object replaces the earlier failed state.
    EXPECT_TRUE(doc.load(path));
    EXPECT_TRUE(doc.isWellFormed());
}

TEST(XmlDocumentTest, TableGrowsAcrossSegments) {
    const std::uint32_t n = 150000;  // more than two segments of 65536 entries
    std::string text = "<r>";
    for (std::uint32_t i = 0; i < n; ++i) text += "<e/>";
    text += "</r>";
    XmlDocument doc;
    ASSERT_TRUE(parse(doc, text));
    // n entries for the e elements, plus r and slot 0.
    EXPECT_EQ(doc.nextFree(), n + 2);
    EXPECT_EQ(children(doc, 1).size(), n);
    // The last e starts after "<r>", 3 bytes, and the n - 1 earlier "<e/>" of 4 bytes each; with n
    // = 2 that would be offset 7.
    EXPECT_EQ(doc.element(n + 1)->start, 3 + 4 * (n - 1));
    // Going back from the first child reaches the last element, at index n + 1.
    EXPECT_EQ(doc.element(doc.element(1)->firstChild)->prevSibling, n + 1);
}

}  // namespace
