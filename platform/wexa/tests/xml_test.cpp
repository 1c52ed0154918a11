/*
 * Tests for QVXmlDocument and QVXmlElement: parsing from a string, refusing malformed or
 * over-nested input, and saving a built tree to a file and reading it back. They check that
 * attributes and child elements keep document order, that comments and text between elements are
 * not counted as children, and that indexes out of range and missing names give empty text or
 * null. They also check that nesting is limited to 256 levels while width is not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/wexa/xml.h"
#include "platform/win/strings.h"

namespace {

TEST(XmlDocument, KeepsDocumentOrderAndSkipsNonElements) {
    // z comes before a to show that attribute order is kept, not sorted. The comment and the text
    // between elements must not count as children, and the CJK attribute checks UTF-8 names and
    // values.
    const std::string text =
        R"(<?xml version="1.0" encoding="utf-8"?><root z="1" a="2" 名="值"><!-- c --><b/>text<a k="v"/><c/></root>)";
    QVXmlDocument doc;
    ASSERT_TRUE(doc.loadFromString(text.data(), static_cast<int>(text.size())));
    const QVXmlElement* root = doc.rootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tag(), u"root");
    ASSERT_EQ(root->attributeCount(), 3);
    EXPECT_EQ(root->attributeName(0), u"z");
    EXPECT_EQ(root->attributeName(1), u"a");
    EXPECT_EQ(root->attribute(u"名"), u"值");
    EXPECT_EQ(root->attribute(1), u"2");
    // Unknown names and indexes give empty text, not an error.
    EXPECT_EQ(root->attribute(u"missing"), u"");
    EXPECT_EQ(root->attribute(9), u"");
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->tag(), u"b");
    EXPECT_EQ(root->child(1)->attribute(u"k"), u"v");
    EXPECT_EQ(root->child(2)->tag(), u"c");
    // child gives null both for 3, one past the end, and for -1.
    EXPECT_EQ(root->child(3), nullptr);
    EXPECT_EQ(root->child(-1), nullptr);
}

TEST(XmlDocument, RejectsBadInput) {
    // Empty text, an unclosed tag, mismatched tags, text with no element, and two root elements
    // are each refused.
    const char* cases[] = {"", "<a>", "<a></b>", "just text", "<a/><b/>"};
    for (const char* c : cases) {
        QVXmlDocument doc;
        EXPECT_FALSE(doc.loadFromString(c, static_cast<int>(std::string(c).size()))) << c;
    }
    QVXmlDocument doc;
    // A null buffer fails even with a nonzero length.
    EXPECT_FALSE(doc.loadFromString(nullptr, 3));
    EXPECT_FALSE(doc.loadFromFile(u"/nonexistent/file.xml"));
    EXPECT_FALSE(doc.saveToFile(u"/tmp/never-written.xml"));  // no root
}

// Readers walk the tree recursively: a file nested beyond any real document
// is refused instead of running the stack out.
TEST(XmlDocument, RefusesNestingBeyond256) {
    const auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<a>";
        s += "text";
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    // The limit is inclusive: 256 levels load and 257 fail; 200000 levels must fail as well.
    for (const auto& [depth, loads] : {std::pair{256, true}, {257, false}, {200000, false}}) {
        const std::string text = nested(depth);
        QVXmlDocument doc;
        EXPECT_EQ(doc.loadFromString(text.data(), static_cast<int>(text.size())), loads) << depth;
    }
    // Width is not depth.
    std::string wide = "<r>";
    // A thousand siblings each one level deep keep the nesting at three levels (r, a, b).
    for (int i = 0; i < 1000; ++i) wide += "<a><b/></a>";
    wide += "</r>";
    QVXmlDocument doc;
    ASSERT_TRUE(doc.loadFromString(wide.data(), static_cast<int>(wide.size())));
    EXPECT_EQ(doc.rootElement()->childCount(), 1000);
}

TEST(XmlDocument, SaveAndReloadRoundTrip) {
    // Falls back to /tmp when TMPDIR is unset.
    const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    const std::u16string path = win::utf8ToUtf16(dir + "/xml_round_trip.xml");
    {
        QVXmlDocument doc;
        QVXmlElement* root = doc.createElementByPath(u"table");
        // The &, < and > here, and the quotes in the value set below, must be escaped by
        // saveToFile for the file to parse again.
        root->setAttribute(u"name", u"用户 & <co>");
        root->setAttribute(u"b", u"1");
        root->setAttribute(u"name", u"changed \"q\"");  // replaced in place
        auto* row = new QVXmlElement(u"row");
        row->setAttribute(u"id", u"7");
        root->addChild(row);
        root->addChild(new QVXmlElement(u"row"));
        // A null child is expected to be ignored, since the reloaded root has two children.
        root->addChild(nullptr);
        ASSERT_TRUE(doc.saveToFile(path));
    }
    const std::string check = "xmllint --noout '" + win::utf16ToUtf8(path) + "' 2>/dev/null";
    // When xmllint is installed, it checks that the saved file is well-formed XML independently of
    // this loader.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
    QVXmlDocument again;
    ASSERT_TRUE(again.loadFromFile(path));
    const QVXmlElement* root = again.rootElement();
    EXPECT_EQ(root->tag(), u"table");
    // name stays first because setting an existing attribute replaces its value at its old
    // position.
    EXPECT_EQ(root->attributeName(0), u"name");
    EXPECT_EQ(root->attribute(u"name"), u"changed \"q\"");
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->attribute(u"id"), u"7");
}

}  // namespace
