/*
 * Resolves well-known folders from XDG environment variables, with home-based fallbacks, each
 * ending in '/'. documentsFolder also parses user-dirs.dirs through userDirFromConfig.
 * runtimeFolder creates a per-user folder and returns it only when lstat shows a directory owned
 * by this uid with no group or other permission bits.
 */
#include "platform/win/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/win/process.h"

namespace win {
namespace {

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::string home() {
    const char* h = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp, so every derived folder still has an absolute
    // base.
    return h && *h ? h : "/tmp";
}

std::string envOr(const char* var, const std::string& fallback) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset.
    return withSlash(v && *v ? std::string(v) : fallback);
}

}  // namespace

std::string appDataFolder() {
    return envOr("XDG_DATA_HOME", home() + "/.local/share");
}

std::string configFolder() {
    return envOr("XDG_CONFIG_HOME", home() + "/.config");
}

std::string userDirFromConfig(const std::string& text, const std::string& name,
                              const std::string& homeDir) {
    std::string found;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        const std::size_t start = line.find_first_not_of(" \t");
        // Leading blanks are skipped; blank lines and '#' lines are ignored.
        if (start == std::string::npos || line[start] == '#') continue;
        line.erase(0, start);
        // The name must be followed at once by '=', so "XDG_DOCUMENTS_DIR =..." and
        // "XDG_DOCUMENTS_DIRX=..." do not match.
        if (line.compare(0, name.size(), name) != 0 || line.size() <= name.size() ||
            line[name.size()] != '=')
            continue;
        std::string value = line.substr(name.size() + 1);
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        // Only double-quoted values count; "$HOME/Docs" with homeDir "/home/u" gives
        // "/home/u/Docs", while "$HOMEX" is ignored.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Only "$HOME/..." and absolute paths count, as xdg-user-dirs writes them.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            found = homeDir + value.substr(5);
        else if (!value.empty() && value.front() == '/')
            found = value;
        // The last line for a name wins.
    }
    return found;
}

std::string documentsFolder() {
    if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && *v) return withSlash(v);
    // Read in binary, so a trailing '\r' is kept and then trimmed by the parser.
    std::ifstream in(configFolder() + "user-dirs.dirs", std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string dir = userDirFromConfig(text, "XDG_DOCUMENTS_DIR", home());
        if (!dir.empty()) return withSlash(dir);
    }
    return withSlash(home() + "/Documents");
}

std::string programFilesFolder() {
    return withSlash(home() + "/.local/opt");
}

std::string tempFolder() {
    return envOr("TMPDIR", "/tmp");
}

std::string runtimeFolder() {
    const char* rt = std::getenv("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the folder sits in tempFolder with the uid appended, e.g. "-1000"
    // for uid 1000.
    const std::string dir = rt && *rt ? withSlash(rt) + "orvanto"
                                      : tempFolder() + "orvanto-" + std::to_string(getuid());
    // An existing folder is accepted here and checked below.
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
    // Errors are ignored; the result is whether a directory exists afterwards, so an existing
    // folder gives true.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

bool directoryExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace win
