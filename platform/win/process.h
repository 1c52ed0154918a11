#pragma once
// The process command line and the executable, in place of GetCommandLineW
// and GetModuleFileName for the process.
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

// The whole command line as one UTF-16 string: the arguments of
// /proc/self/cmdline joined by single spaces, read once.
PLATWIN_API const std::u16string& commandLine();
// The arguments one by one, the program first.
PLATWIN_API const std::vector<std::u16string>& commandLineArgs();
// Full path of the running executable (UTF-8); empty when it cannot be read.
PLATWIN_API std::string executablePath();
// File name of the executable, without folder.
PLATWIN_API std::string executableName();
// The executable's folder, ending in '/'.
PLATWIN_API std::string executableFolder();

}  // namespace win
