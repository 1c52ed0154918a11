#include "launcher/common/install_path.h"

#include <filesystem>
#include <system_error>

#include "launcher/common/md5.h"
#include "launcher/common/utf8_text.h"

namespace {

// Only ASCII is changed, so the same steps serve UTF-16 and UTF-8 text.
template <typename Char>
std::basic_string<Char> normalized(std::basic_string_view<Char> path) {
    std::basic_string<Char> out;
    out.reserve(path.size());
    for (Char c : path) {
        if (c >= Char('A') && c <= Char('Z')) c = static_cast<Char>(c - Char('A') + Char('a'));
        if (c == Char('\\')) c = Char('/');
        // One separator for any run: the same text whatever doubled the
        // separators.
        if (c == Char('/') && !out.empty() && out.back() == Char('/')) continue;
        out += c;
    }
    std::size_t begin = 0;
    while (begin < out.size() && out[begin] == Char('/')) ++begin;
    std::size_t end = out.size();
    while (end > begin && out[end - 1] == Char('/')) --end;
    return out.substr(begin, end - begin);
}

// The key of normalised UTF-8 text.
InstallPathKey keyOf(const std::string& bytes) {
    if (bytes.empty()) return {};
    Md5Context md5;
    md5.update(bytes.data(), bytes.size());
    md5.final();
    char hex[33];
    md5.toHex(hex);
    return InstallPathKey(hex, hex + 32);
}

}  // namespace

std::u16string normalizeInstallPath(std::u16string_view path) {
    return normalized(path);
}

InstallPathKey makeInstallPathKey(std::u16string_view path) {
    // The ANSI code page is UTF-8 here.
    return keyOf(launchercommon::toUtf8(normalizeInstallPath(path)));
}

InstallPathKey makeInstallFolderKey(std::string_view folder) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    const std::string text = ec || real.empty() ? std::string(folder) : real.string();
    return keyOf(normalized(std::string_view(text)));
}
