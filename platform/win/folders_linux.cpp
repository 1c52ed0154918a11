#include "platform/win/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/win/process.h"

namespace win {
namespace {

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h && *h ? h : "/tmp";
}

std::string envOr(const char* var, const std::string& fallback) {
    const char* v = std::getenv(var);
    return withSlash(v && *v ? std::string(v) : fallback);
}

}  // namespace

std::string appDataFolder() {
    return envOr("XDG_DATA_HOME", home() + "/.local/share");
}

std::string configFolder() {
    return envOr("XDG_CONFIG_HOME", home() + "/.config");
}

std::string documentsFolder() {
    return envOr("XDG_DOCUMENTS_DIR", home() + "/Documents");
}

std::string tempFolder() {
    return envOr("TMPDIR", "/tmp");
}

std::string runtimeFolder() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = rt && *rt ? withSlash(rt) + "orvanto"
                                      : tempFolder() + "orvanto-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // Endpoints and lock files must not be reachable through a folder that
    // someone else owns or can write to.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return dir + '/';
}

std::string applicationRoot() {
    const char* root = std::getenv("APPLICATION_ROOT_PATH");
    if (root && *root) return withSlash(root);
    return executableFolder();
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace win
