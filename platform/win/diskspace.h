#pragma once
// Free space of the file system that holds a path, in place of
// GetDiskFreeSpaceEx. The path need not exist yet: the nearest ancestor that
// does is asked (an install folder is asked about before it is made).
#include <cstdint>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

// The path itself when it exists, else its nearest existing ancestor; empty
// for a relative path. Paths are UTF-8.
PLATWIN_API std::string nearestExistingAncestor(const std::string& path);
// statvfs of that ancestor: the bytes available to this user and the total
// size. False for a relative path or when the query fails.
PLATWIN_API bool getDiskFreeSpace(const std::string& path, std::uint64_t* freeBytesAvailable,
                                  std::uint64_t* totalBytes = nullptr);

}  // namespace win
