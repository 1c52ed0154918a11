// Item names of the payload archive. An accepted name places its item
// strictly below its root: joined to a root folder, the path never climbs
// out of it, and no part of it is empty, "." or "..".
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "installer/setup/payload_item.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    for (bool folder : {false, true}) {
        ItemPlace place;
        if (!placePayloadItem(name, folder, &place) || place.rootEntry) continue;
        const std::string& rest = place.rest;
        if (rest.empty() || rest.front() == '/' || rest.back() == '/') __builtin_trap();
        if (rest.find('\\') != std::string::npos || rest.find('\0') != std::string::npos)
            __builtin_trap();
        const std::filesystem::path root = "/root/folder";
        const std::filesystem::path joined = (root / rest).lexically_normal();
        const auto rel = joined.lexically_relative(root);
        if (rel.empty() || *rel.begin() == ".." || rel == ".") __builtin_trap();
    }
    return 0;
}
