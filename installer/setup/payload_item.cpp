/*
 * Checks an archive item's name component by component, then splits it at its first '/' into a
 * root and the path below that root. A name refused by any check gives false and leaves out
 * untouched.
 */
#include "installer/setup/payload_item.h"

namespace {

// Only ASCII letters are folded, so other bytes, including UTF-8 multi-byte sequences, must match
// exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool isRootName(std::string_view s) {
    return equalsNoCase(s, "InstallDir") || equalsNoCase(s, "AppData") || equalsNoCase(s, "TEMP") ||
           equalsNoCase(s, "QMV");
}

// Any letter followed by ':' counts, so "C:" and "c:x" are both drive forms.
bool driveForm(std::string_view first) {
    return first.size() >= 2 && first[1] == ':' &&
           ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z'));
}

}  // namespace

bool placePayloadItem(std::string_view name, bool isFolder, ItemPlace* out) {
    // Drops one trailing slash from a folder name, so "AppData/" becomes "AppData" and is then a
    // root entry. The size check keeps a lone "/" intact, so the leading-slash test below refuses
    // it.
    if (isFolder && name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    // Every component: not empty, not "." or "..".
    std::size_t start = 0;
    // For "TEMP/a/b" the parts are TEMP, a and b. In "a//b" the empty middle part is refused, and
    // so is the empty last part of a non-folder name that ends in '/'.
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        // Only the first component is tested for a drive form; "x/C:" passes.
        if (start == 0 && driveForm(part)) return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    ItemPlace place;
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        place.rootEntry = isRootName(name);
        if (!place.rootEntry) place.rest = std::string(name);
    } else {
        // The first folder is always removed from rest. For "QMV/bin/x.dll" the root stays
        // InstallDir and rest is "bin/x.dll". Rest cannot be empty, because the loop above refused
        // empty components.
        const std::string_view root = name.substr(0, slash);
        if (equalsNoCase(root, "AppData"))
            place.root = PayloadRoot::AppData;
        else if (equalsNoCase(root, "TEMP"))
            place.root = PayloadRoot::Temp;
        place.rest = std::string(name.substr(slash + 1));
    }
    // A null out only validates the name.
    if (out) *out = std::move(place);
    return true;
}
