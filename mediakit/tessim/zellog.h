#pragma once
// tessim's log lines (the timer service's errors) go to the host through one
// callback; without one they go to the debugger output, each followed by a
// line feed.
#include "mediakit/tessim/tessim_api.h"

using ZelLogCallback = void (*)(int level, const char* text, int user);

// Installs the callback (null removes it) with the value handed back to it;
// returns that value. Set once, before logging starts.
extern "C" TESSIM_API int setLogCallback(ZelLogCallback callback, int user);

namespace zel {

// Formats the line (printf) and hands it to the callback or the debugger output.
void zelLog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zel
