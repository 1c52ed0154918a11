#pragma once
// Log statements of the reporting plug-in, all at level 1.
#include <filesystem>
#include <string>

#include "base/log/zellog.h"

#define RPT_LOG ZELLOG("ZelRPT", 1)
#define ELK_LOG ZELLOG("ZelElk", 1)
#define AOSS_LOG ZELLOG("AOSS", 1)

namespace ZelStatis {

// A path as log text (UTF-8, the ANSI code page here).
inline std::string ptext(const std::filesystem::path& p) {
    return p.string();
}

}  // namespace ZelStatis
