#pragma once
// Opening an address with the desktop's handler for its scheme (a web page in
// the browser). Needs a running QGuiApplication; UI thread.
#include <functional>
#include <string>

#include "platform/drovil/drovil_api.h"

// Hands url to the desktop; false when it is empty, there is no application
// or the desktop refuses it.
DROVIL_API bool openUrl(const std::u16string& url);

// What openUrl calls in place of the desktop: tests install a recorder. An
// empty hook restores the desktop. Returns the hook it replaced.
using OpenUrlHook = std::function<bool(const std::u16string& url)>;
DROVIL_API OpenUrlHook setOpenUrlHook(OpenUrlHook hook);
