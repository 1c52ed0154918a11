#pragma once
// Wide to narrow text, as the system's callers use it.
#include <string>

#include "platform/drovil/drovil_api.h"

// The UTF-8 form of a UTF-16 text (the system's narrow code page).
DROVIL_API std::string ws2s(const std::u16string& text);
