#pragma once
// OutputDebugString: stderr, behind a switch. Off unless ORV_DEBUG_OUTPUT is
// set in the environment or setDebugOutputEnabled(true) was called. A
// DebugOutputCapture sees every text, switched on or not.
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

PLATWIN_API void outputDebugStringA(std::string_view text);
PLATWIN_API void outputDebugStringW(std::u16string_view text);
PLATWIN_API void setDebugOutputEnabled(bool on);
PLATWIN_API bool debugOutputEnabled();

class PLATWIN_API DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    std::vector<std::string> texts() const;  // UTF-8
};

}  // namespace win
