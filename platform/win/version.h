#pragma once
// Version information of modules, in place of GetFileVersionInfoSize,
// GetFileVersionInfo and VerQueryValue.
//
// A module's block is embedded at build time (orv_version in
// cmake/OrvResources.cmake) as its resource "VERSION" "#1": UTF-8 lines of
// "<sub-block>=<value>", the sub-blocks being those that VerQueryValue takes:
//
//   \VarFileInfo\Translation=040904b0
//   \StringFileInfo\040904b0\CompanyName=Orvanto
//
// The translation is eight hexadecimal digits, the language in the high 16
// bits and the code page in the low 16. Only modules loaded in the process
// are read; a path that names none has no version information.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// Size of the module's block; 0 when it has none. An empty path names the
// executable.
PLATWIN_API std::size_t getFileVersionInfoSize(const std::string& modulePath);
// A copy of the block; false when there is none.
PLATWIN_API bool getFileVersionInfo(const std::string& modulePath, std::string& block);
// The first translation of the block; false when it lists none.
PLATWIN_API bool verQueryTranslation(const std::string& block, std::uint32_t* translation);
// The value of a sub-block such as "\StringFileInfo\040904b0\CompanyName";
// false when the block lacks it.
PLATWIN_API bool verQueryValue(const std::string& block, const std::string& subBlock,
                               std::string& value);

}  // namespace win
