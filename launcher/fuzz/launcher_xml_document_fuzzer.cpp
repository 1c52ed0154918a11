// Launcher.xml and the update state file come from other programs. Any bytes
// must parse without a crash into a consistently linked element table, the
// result must carry the one first error (an error found before the end of the
// text stays the first whatever follows), and walking the table with the
// cursor must stay inside it. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/xml_document.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The error part of a result, after the conversion figures.
std::u16string_view errorOf(const std::u16string& result) {
    const std::size_t comma = result.find(u", ");
    return comma == std::u16string::npos ? std::u16string_view()
                                         : std::u16string_view(result).substr(comma + 2);
}

bool startsWith(std::u16string_view s, std::u16string_view head) {
    return s.substr(0, head.size()) == head;
}

void checkTable(const XmlDocument& doc) {
    const std::uint32_t n = doc.nextFree();
    const std::size_t len = doc.text().size();
    std::vector<std::uint32_t> todo{0};
    std::uint32_t seen = 0;
    while (!todo.empty()) {
        const std::uint32_t p = todo.back();
        todo.pop_back();
        const XmlDocument::Element* pe = doc.element(p);
        check(pe != nullptr);
        std::uint32_t prev = 0;
        for (std::uint32_t c = pe->firstChild; c; c = doc.element(c)->nextSibling) {
            check(c < n && ++seen < n);
            const XmlDocument::Element* ce = doc.element(c);
            check(ce->parent == p);
            check(prev == 0 ? ce->prevSibling != 0 : ce->prevSibling == prev);
            check(ce->start < len && doc.text()[ce->start] == u'<');
            const std::uint32_t startLen =
                ce->tagLengths & ((1u << XmlDocument::kStartTagBits) - 1);
            check(startLen <= ce->length && std::uint64_t{ce->start} + ce->length <= len);
            todo.push_back(c);
            prev = c;
        }
        if (pe->firstChild) check(doc.element(pe->firstChild)->prevSibling == prev);
    }
    check(seen == n - 1);  // every entry is placed in the tree once
}

// Visits every element depth-first through the cursor, reading a few
// attributes on the way: each element is reached once.
void walk(XmlDocument& doc) {
    std::uint32_t visited = 0;
    if (!doc.findElement()) return;
    for (;;) {
        check(++visited < doc.nextFree());
        (void)doc.attribute(u"a");
        (void)doc.attribute(u"zqPath");
        check(doc.enterElement());
        if (doc.findElement()) continue;  // the first child
        check(doc.leaveElement());
        while (!doc.findElement()) {  // the next sibling, else up
            if (!doc.leaveElement()) {
                check(visited == doc.nextFree() - 1);
                return;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    XmlDocument doc;
    const bool ok = doc.loadFromMemory(data, size);
    const std::u16string_view error = errorOf(doc.result());
    check(ok == error.empty());
    checkTable(doc);
    walk(doc);

    // An error found before the end of the text is still the first one when
    // more markup follows.
    if (startsWith(error, u"Incorrect") || startsWith(error, u"No start tag") ||
        startsWith(error, u"End tag")) {
        std::string more(reinterpret_cast<const char*>(data), size);
        more += "</z><";
        XmlDocument again;
        again.loadFromMemory(more.data(), more.size());
        check(errorOf(again.result()) == error);
    }
    return 0;
}
