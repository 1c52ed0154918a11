/*
 * Holds an XML document as a tree of QVXmlElement objects that own their attributes and children,
 * filled from and written back through pugixml. Loading parses into a local pugixml document and
 * rejects input without exactly one root element or nested too deep. It then copies element names,
 * attributes and element children into the tree, converting UTF-8 to UTF-16, and other node kinds
 * are dropped. Saving walks the tree the other way into a fresh pugixml document. A failed load
 * leaves the previous root as it was.
 */
#include <pugixml.hpp>

#include <fstream>
#include <sstream>

#include "platform/wexa/xml.h"
#include "platform/win/strings.h"

struct QVXmlElement::Impl {
    std::u16string tag;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<std::unique_ptr<QVXmlElement>> children;
};

QVXmlElement::QVXmlElement(const std::u16string& tag) : impl(std::make_unique<Impl>()) {
    impl->tag = tag;
}
QVXmlElement::~QVXmlElement() = default;

const std::u16string& QVXmlElement::tag() const {
    return impl->tag;
}

// Linear search, so the first match wins. A missing attribute and an empty value both give an
// empty string.
std::u16string QVXmlElement::attribute(const std::u16string& name) const {
    for (const auto& a : impl->attributes)
        if (a.first == name) return a.second;
    return {};
}

std::u16string QVXmlElement::attribute(int index) const {
    if (index < 0 || index >= attributeCount()) return {};
    return impl->attributes[index].second;
}

std::u16string QVXmlElement::attributeName(int index) const {
    if (index < 0 || index >= attributeCount()) return {};
    return impl->attributes[index].first;
}

int QVXmlElement::attributeCount() const {
    return static_cast<int>(impl->attributes.size());
}

const QVXmlElement* QVXmlElement::child(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return impl->children[index].get();
}

QVXmlElement* QVXmlElement::child(int index) {
    if (index < 0 || index >= childCount()) return nullptr;
    return impl->children[index].get();
}

int QVXmlElement::childCount() const {
    return static_cast<int>(impl->children.size());
}

// Setting an existing name overwrites in place and keeps the order, e.g. setting b on [a, b, c]
// leaves [a, b', c].
void QVXmlElement::setAttribute(const std::u16string& name, const std::u16string& value) {
    for (auto& a : impl->attributes)
        if (a.first == name) {
            a.second = value;
            return;
        }
    impl->attributes.emplace_back(name, value);
}

void QVXmlElement::addChild(QVXmlElement* c) {
    if (c) impl->children.emplace_back(c);
}

namespace {

// Elements nested deeper than a tree walk of the tree's readers (and the
// tree's own destructor) may recurse: such a document is refused.
constexpr int kMaxDepth = 256;

// The walk is iterative, so the check cannot overflow the stack. Depth is 1 at root, rises on each
// descent and falls on each climb. Only an element can trip the limit: an element at depth 257 is
// refused, a text node there is not.
bool tooDeep(const pugi::xml_node& root) {
    int depth = 1;
    pugi::xml_node n = root;
    for (;;) {
        if (pugi::xml_node c = n.first_child()) {
            n = c;
            if (++depth > kMaxDepth && n.type() == pugi::node_element) return true;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, stopping at root so the walk
        // stays inside the subtree.
        while (n != root && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n == root) return false;
        n = n.next_sibling();
    }
}

// Recurses once per element level, which tooDeep bounds before this runs.
std::unique_ptr<QVXmlElement> fromNode(const pugi::xml_node& n) {
    auto e = std::make_unique<QVXmlElement>(win::utf8ToUtf16(n.name()));
    for (const pugi::xml_attribute& a : n.attributes())
        e->setAttribute(win::utf8ToUtf16(a.name()), win::utf8ToUtf16(a.value()));
    for (const pugi::xml_node& c : n.children())
        if (c.type() == pugi::node_element) e->addChild(fromNode(c).release());
    return e;
}

// Appends attributes in the tree's order, so a load followed by a save keeps that order.
void toNode(const QVXmlElement& e, pugi::xml_node parent) {
    pugi::xml_node n = parent.append_child(win::utf16ToUtf8(e.tag()).c_str());
    for (int i = 0; i < e.attributeCount(); ++i)
        n.append_attribute(win::utf16ToUtf8(e.attributeName(i)).c_str())
            .set_value(win::utf16ToUtf8(e.attribute(i)).c_str());
    for (int i = 0; i < e.childCount(); ++i) toNode(*e.child(i), n);
}

}  // namespace

struct QVXmlDocument::Impl {
    std::unique_ptr<QVXmlElement> root;

    // Everything is checked on a local pugixml document, and root is replaced only after every
    // check passed.
    bool parse(const char* data, size_t size) {
        pugi::xml_document doc;
        const pugi::xml_parse_result r =
            doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_utf8);
        if (!r) return false;
        pugi::xml_node first = doc.document_element();
        if (!first) return false;
        // Well-formed XML has exactly one root element.
        for (pugi::xml_node n = first.next_sibling(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element) return false;
        if (tooDeep(first)) return false;
        root = fromNode(first);
        return true;
    }
};

QVXmlDocument::QVXmlDocument() : impl(std::make_unique<Impl>()) {}
QVXmlDocument::~QVXmlDocument() = default;

bool QVXmlDocument::loadFromString(const char* text, int size) {
    // Null text or a negative size is refused; size 0 finds no root element and fails.
    if (!text || size < 0) return false;
    return impl->parse(text, static_cast<size_t>(size));
}

bool QVXmlDocument::loadFromFile(const std::u16string& path) {
    // The whole file is read into memory before parsing. A file that cannot be opened gives false,
    // with root unchanged.
    std::ifstream in(win::utf16ToUtf8(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string data = ss.str();
    return impl->parse(data.data(), data.size());
}

bool QVXmlDocument::saveToFile(const std::u16string& path) const {
    if (!impl->root) return false;
    pugi::xml_document doc;
    toNode(*impl->root, doc);
    // Indents with two spaces and writes UTF-8; the result is pugixml's report of the file write.
    return doc.save_file(win::utf16ToUtf8(path).c_str(), "  ", pugi::format_default,
                         pugi::encoding_utf8);
}

const QVXmlElement* QVXmlDocument::rootElement() const {
    return impl->root.get();
}

QVXmlElement* QVXmlDocument::rootElement() {
    return impl->root.get();
}

QVXmlElement* QVXmlDocument::createElementByPath(const std::u16string& tag) {
    // Destroys any previous tree, so pointers into it are no longer valid.
    impl->root = std::make_unique<QVXmlElement>(tag);
    return impl->root.get();
}
