// The registry hive file, which every process of the user rewrites. What is
// read, written back, reads the same again, names and values unchanged
// (their order is the file's business).
// Inputs over 64 KiB are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto keys = win::UserRegistry::parse(text);
    auto again = win::UserRegistry::parse(win::UserRegistry::format(keys));
    if (again.size() != keys.size()) __builtin_trap();
    auto byPath = [](const win::UserRegistry::Key& a, const win::UserRegistry::Key& b) {
        return a.path < b.path;
    };
    std::sort(keys.begin(), keys.end(), byPath);
    std::sort(again.begin(), again.end(), byPath);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto a = again[i].values, b = keys[i].values;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (again[i].path != keys[i].path || a != b) __builtin_trap();
    }
    return 0;
}
