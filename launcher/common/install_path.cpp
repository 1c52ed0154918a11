#include "launcher/common/install_path.h"

#include "launcher/common/md5.h"
#include "launcher/common/utf8_text.h"

std::u16string normalizeInstallPath(std::u16string_view path) {
    std::u16string out;
    out.reserve(path.size());
    for (char16_t c : path) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c == u'\\') c = u'/';
        // One separator for any run: the same text whatever doubled the
        // separators.
        if (c == u'/' && !out.empty() && out.back() == u'/') continue;
        out += c;
    }
    std::size_t begin = 0;
    while (begin < out.size() && out[begin] == u'/') ++begin;
    std::size_t end = out.size();
    while (end > begin && out[end - 1] == u'/') --end;
    return out.substr(begin, end - begin);
}

InstallPathKey makeInstallPathKey(std::u16string_view path) {
    // The ANSI code page is UTF-8 here.
    const std::string bytes = launchercommon::toUtf8(normalizeInstallPath(path));
    if (bytes.empty()) return {};
    Md5Context md5;
    md5.update(bytes.data(), bytes.size());
    md5.final();
    char hex[33];
    md5.toHex(hex);
    return InstallPathKey(hex, hex + 32);
}
