/*
 * Checks a folder name before it becomes a path. isPlainFolderName refuses empty and dot names,
 * '/' and NUL. versionFolderPath joins the name to the base, resolves both with canonical, and
 * compares them component by component. It returns the folder with a trailing '/', or empty when
 * any check fails.
 */
#include "launcher/common/version_folder.h"

#include <filesystem>
#include <system_error>

#include "launcher/common/utf8_text.h"

bool isPlainFolderName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'/' || c == 0) return false;
    return true;
}

std::string versionFolderPath(const std::string& baseFolder, std::u16string_view name) {
    namespace fs = std::filesystem;
    if (baseFolder.empty() || !isPlainFolderName(name)) return {};
    std::string base = baseFolder;
    if (base.back() != '/') base += '/';
    bool exact = false;
    const std::string folder = base + launchercommon::toUtf8(name, &exact);
    if (!exact) return {};  // a name with no file-system form
    std::error_code ec;
    const fs::path realBase = fs::canonical(base, ec);
    if (ec) return {};
    const fs::path real = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(real, ec)) return {};
    // Strictly below: every component of the base, then at least one more.
    auto b = realBase.begin();
    auto r = real.begin();
    for (; b != realBase.end(); ++b, ++r)
        if (r == real.end() || *r != *b) return {};
    // Equal paths end here, as when a symlink leads back to the base itself.
    if (r == real.end()) return {};
    return folder + '/';
}
