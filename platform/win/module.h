#pragma once
// Modules of the process: which loaded image holds an address, its file name,
// and the list of loaded images in load order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

struct ModuleInfo {
    std::string path;         // full path as the loader names it; the executable's own path
    std::uintptr_t base = 0;  // lowest mapped address of the image
    std::size_t size = 0;     // from base to the end of its highest loaded segment
    std::string buildId;      // the GNU build id in lower-case hex; empty when it has none
};

// Full path of the module whose image holds the address; empty when none does.
PLATWIN_API std::string modulePathOfAddress(const void* address);
// The part of that path after its last '/'.
PLATWIN_API std::string moduleFileOfAddress(const void* address);
// Full path of a module handle returned by dlopen (null: the executable).
PLATWIN_API std::string moduleFileName(void* handle);
// Loaded modules in load order, the executable first.
PLATWIN_API std::vector<ModuleInfo> moduleList();
// The part of a path after its last '/' (the whole path when it has none).
PLATWIN_API std::string baseName(const std::string& path);

}  // namespace win
