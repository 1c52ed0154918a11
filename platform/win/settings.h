#pragma once
// Values the design built in, read from <application root>/settings.ini:
//
//   [kornel]
//   LogRecordKey={...}
//
// A missing file, section or key gives the designed default. The file is read
// once per process; reloadSettings() reads it again (tests).
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

PLATWIN_API std::string settingString(const std::string& section, const std::string& key,
                                      const std::string& defaultValue);
PLATWIN_API long long settingInt(const std::string& section, const std::string& key,
                                 long long defaultValue);
PLATWIN_API void reloadSettings();

}  // namespace win
