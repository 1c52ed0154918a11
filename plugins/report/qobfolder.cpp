/*
 * Parses and builds the names of dated log folders. Each zFolder reader takes the base name from
 * QobTools::zFolderBaseName and cuts one part out by its delimiters, so for "P_D(T)[07]_1234" the
 * prefix is "P", the date "D", the index "07" and the time 1234. QobFolder::set chains the
 * readers, stops at the first part that fails and marks the folder valid only when every part
 * parses and the time lies before now. newFolderPath writes names in the same layout.
 */
#include "plugins/report/qobfolder.h"

#include <charconv>
#include <cstdio>

#include "plugins/report/qoblog.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace {

const std::u16string kInvalid = u"INVALID";
const std::u16string kBaseWord = u"ZelOrvantoTCR";

// A text of decimal digits only, as a number; false when it is empty, holds
// anything else or does not fit.
template <typename T>
bool decimal(const std::u16string& text, T& out) {
    // Text longer than 24 characters is refused before converting, and any non-ASCII character is
    // refused because from_chars reads only narrow chars.
    if (text.empty() || text.size() > 24) return false;
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    const char* end = ascii.data() + ascii.size();
    const auto r = std::from_chars(ascii.data(), end, out);
    // Both checks must hold: no range or format error, and the whole text consumed. So "07" gives
    // 7, while "12a" fails because the parse stops before the end.
    return r.ec == std::errc() && r.ptr == end;
}

}  // namespace

std::u16string zFolderPrefix(const std::filesystem::path& path) {
    const std::u16string name = QobTools::zFolderBaseName(path);
    if (name == kInvalid) return kInvalid;
    const std::size_t us = name.find(u'_');
    return us == std::u16string::npos ? kInvalid : name.substr(0, us);
}

std::u16string zFolderDate(const std::filesystem::path& path) {
    const std::u16string name = QobTools::zFolderBaseName(path);
    if (name == kInvalid) return kInvalid;
    const std::size_t us = name.find(u'_');
    const std::size_t paren = name.find(u'(');
    // The date is the text between the first '_' and the first '('. A '(' that comes before the
    // first '_' yields INVALID.
    if (us == std::u16string::npos || paren == std::u16string::npos || paren < us) return kInvalid;
    return name.substr(us + 1, paren - us - 1);
}

std::u16string zFolderIndex(const std::filesystem::path& path) {
    const std::u16string name = QobTools::zFolderBaseName(path);
    if (name == kInvalid) return u"-1";
    const std::size_t open = name.find(u'[');
    const std::size_t close = name.find(u']');
    if (open == std::u16string::npos || close == std::u16string::npos || close < open) return u"-1";
    return name.substr(open + 1, close - open - 1);
}

std::uint64_t zFolderTime(const std::filesystem::path& path) {
    const std::u16string name = QobTools::zFolderBaseName(path);
    if (name == kInvalid) return 0;
    const std::size_t first = name.find(u'_');
    const std::size_t last = name.rfind(u'_');
    // At least two underscores are needed, and the time is everything after the last one. So
    // "P_D_1234" gives 1234, while "P_1234" gives 0.
    if (first == std::u16string::npos || first == last) return 0;
    std::uint64_t t = 0;
    return decimal(name.substr(last + 1), t) ? t : 0;
}

void QobFolder::set(const std::filesystem::path& p) {
    if (p.empty()) {
        RPT_LOG << "QobFolder path is empty ";
        valid = false;
        return;
    }
    path = p;
    name = QobTools::zFolderBaseName(p);
    // Each early return leaves valid as it was, which is false for a fresh object, while fields
    // already filled keep their new values.
    if (name == kInvalid) return;
    prefix = zFolderPrefix(p);
    if (prefix == kInvalid || prefix != kBaseWord) return;
    date = zFolderDate(p);
    if (date == kInvalid) return;
    indexText = zFolderIndex(p);
    if (indexText == u"-1") return;
    if (!decimal(indexText, index)) return;
    time = zFolderTime(p);
    if (time == 0) return;
    // A time equal to now or later leaves the folder invalid even when every part parsed.
    valid = QobUtils::nowMs() > time;
}

std::filesystem::path newFolderPath(const std::filesystem::path& folder, std::int32_t index) {
    const std::uint64_t ms = QobUtils::nowMs();
    const std::tm t = QobUtils::localTime(ms);
    char stamp[96];
    const int n = std::snprintf(stamp, sizeof stamp, "_%04d-%02d-%02d(%02d-%02d-%02d)[%02d]_",
                                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec, static_cast<int>(index));
    // On an encoding error, or a stamp that does not fit in 96 bytes, the name falls back to a
    // lone "_", giving "ZelOrvantoTCR_<ms>", which set() rejects for lack of a '('. Index 3 is
    // written as "[03]".
    const std::string s = n > 0 && n < static_cast<int>(sizeof stamp) ? std::string(stamp, n) : "_";
    return folder / ("ZelOrvantoTCR" + s + std::to_string(ms));
}

}  // namespace ZelStatis
