// The folder URI the desktop portal answers with. An accepted URI gives an
// absolute local folder ending in '/'.
#include <cstddef>
#include <cstdint>
#include <string>

#include "installer/setup/folder_portal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string uri(reinterpret_cast<const char*>(data), size);
    std::string folder;
    if (!folderFromPortalUri(uri, &folder)) return 0;
    if (folder.empty() || folder.front() != '/' || folder.back() != '/') __builtin_trap();
    return 0;
}
