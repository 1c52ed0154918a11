/*
 * Answers free-space queries by walking up from a path to the closest ancestor that stat finds,
 * then asking statvfs about that ancestor's file system.
 */
#include "platform/win/diskspace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace win {

std::string nearestExistingAncestor(const std::string& path) {
    if (path.empty() || path.front() != '/') return {};
    std::string p = path;
    for (;;) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) return p;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        const std::size_t slash = p.rfind('/');
        if (p.size() <= 1 || slash == std::string::npos) return {};
        // A slash at position 0 keeps "/", so "/opt" becomes "/"; if "/" itself fails stat, the
        // next pass returns empty.
        p.resize(slash == 0 ? 1 : slash);
    }
}

bool getDiskFreeSpace(const std::string& path, std::uint64_t* freeBytesAvailable,
                      std::uint64_t* totalBytes) {
    const std::string existing = nearestExistingAncestor(path);
    struct statvfs vfs {};
    if (existing.empty() || ::statvfs(existing.c_str(), &vfs) != 0) return false;
    if (freeBytesAvailable)
        *freeBytesAvailable = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (totalBytes) *totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

}  // namespace win
