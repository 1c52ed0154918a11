#pragma once
// Replacing a file whole: the text goes to a temporary file beside it, is
// flushed to the disk and renamed over the old file, and the folder's entry
// is flushed too. A reader sees the old file or the new one, never a part.
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/win/platwin_api.h"

namespace win {

// False (and the old file untouched) when any step fails.
PLATWIN_API bool writeFileAtomically(const std::string& path, std::string_view text, mode_t mode);

}  // namespace win
