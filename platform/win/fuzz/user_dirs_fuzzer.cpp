// user-dirs.dirs as another program (xdg-user-dirs) writes it. A folder the
// parser gives is always "$HOME"-based or absolute. Inputs over 64 KiB are
// skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string dir = win::userDirFromConfig(text, "XDG_DOCUMENTS_DIR", "/home/u");
    if (!dir.empty() && dir.front() != '/') __builtin_trap();
    return 0;
}
