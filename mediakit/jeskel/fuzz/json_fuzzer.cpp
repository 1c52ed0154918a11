// JSON text from outside (stream-manager commands, files): parse, then write
// and parse again. The writer's text must always read back, and once written
// it must come out the same (doubles are printed with 16 digits, so the first
// round may move one to its nearest 16-digit neighbour). Inputs over 64 KiB
// are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mediakit/jeskel/json_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    zel::jsonDocument doc;
    if (!doc.loadFromData(text)) return 0;
    zel::jsonObject root = doc.root();
    std::string first;
    if (!doc.saveToDataA(root, first)) __builtin_trap();

    zel::jsonDocument again;
    std::string second;
    if (!again.loadFromData(first) || !again.saveToDataA(again.root(), second)) __builtin_trap();
    zel::jsonDocument third;
    std::string last;
    if (!third.loadFromData(second) || !third.saveToDataA(third.root(), last) || last != second)
        __builtin_trap();

    // The getters on whatever came in.
    for (int i = 0; i < root.getChildCount() && i < 64; ++i) {
        zel::jsonObject child = root[i];
        (void)child.valueA(std::string());
        (void)child.valueInt64(-1LL);
        (void)child.valueDouble(0.5);
        root.writeA("k", child);
    }
    return 0;
}
