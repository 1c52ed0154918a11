#pragma once
// Thread names for debuggers, ps and /proc, in place of the Windows
// thread-naming exception.
#include <cstdint>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// Names a thread of this process. Linux keeps 15 bytes: a longer name is cut
// at a character boundary. False when the thread is not this process's.
PLATWIN_API bool setThreadName(std::uint32_t threadId, const std::string& name);
// The name of a thread of this process; empty when there is no such thread.
PLATWIN_API std::string threadName(std::uint32_t threadId);

}  // namespace win
