#pragma once
// UTF-16 to UTF-8 inside this library, which links nothing of the platform
// layer (the installer takes it in as a static library).
#include <string>
#include <string_view>

namespace launchercommon {

// A lone surrogate becomes U+FFFD; *exact (when given) says whether none did.
std::string toUtf8(std::u16string_view s, bool* exact = nullptr);

}  // namespace launchercommon
