// XML documents another program wrote (templates, table data, launcher
// lists): a document that loads must save and load again as the same tree.
// Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/wexa/xml.h"
#include "platform/win/strings.h"
#include "testing/fuzz_support.h"

namespace {

// Depth-first, without recursion: the fuzzer nests deeper than a stack holds.
bool sameTree(const QVXmlElement* a, const QVXmlElement* b) {
    std::vector<std::pair<const QVXmlElement*, const QVXmlElement*>> todo{{a, b}};
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (!x || !y || x->tag() != y->tag() || x->attributeCount() != y->attributeCount() ||
            x->childCount() != y->childCount())
            return false;
        for (int i = 0; i < x->attributeCount(); ++i)
            if (x->attributeName(i) != y->attributeName(i) || x->attribute(i) != y->attribute(i))
                return false;
        for (int i = 0; i < x->childCount(); ++i) todo.emplace_back(x->child(i), y->child(i));
    }
    return true;
}

const std::u16string& savePath() {
    static const std::u16string path = win::utf8ToUtf16(fuzzScratchPath("xml_fuzz", ".xml"));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    QVXmlDocument doc;
    if (!doc.loadFromString(reinterpret_cast<const char*>(data), static_cast<int>(size))) return 0;
    if (!doc.rootElement()) __builtin_trap();
    if (!doc.saveToFile(savePath())) __builtin_trap();
    QVXmlDocument again;
    if (!again.loadFromFile(savePath()) || !sameTree(doc.rootElement(), again.rootElement()))
        __builtin_trap();
    return 0;
}
