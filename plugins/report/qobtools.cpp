/*
 * Implements the plug-in's file helpers, clock readings and text conversions as free functions
 * over std::filesystem, statx and the platform's string and clock wrappers. The file system calls
 * take an std::error_code, so failures come back as false, 0, empty or "INVALID" results instead
 * of exceptions, some with a log line. The zip listing builds on zIsZip, zExtension and zFileName
 * and on a statx creation stamp that it shares with fileCreateTime. zMoveFolder builds on zExists,
 * zMakedir and QobUtils::RemoveDir, and the QobUtils time texts all go through nowMs and
 * localTime, so they follow the platform wall clock.
 */
#include "plugins/report/qobtools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/win/clock.h"
#include "platform/win/debugout.h"
#include "platform/win/folders.h"
#include "platform/win/guid.h"
#include "platform/win/strings.h"
#include "plugins/report/qoblog.h"

namespace QobTools {

using ZelStatis::ptext;

// symlink_status does not follow a link, so a dangling link still counts as existing; on an error
// the status type is unknown, and exists then gives false.
bool zExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// is_directory follows links, so a link to a folder counts as a folder; an error gives false.
bool zIsDir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::uint64_t zFileSize(const fs::path& path) {
    std::error_code ec;
    // file_size reports an error for a folder or a missing path, and its value is then unusable,
    // so ec decides and such a path yields 0.
    const std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(n);
}

namespace {

// Birth time where the file system keeps one, else the last change; false
// when the file cannot be read or is a folder (logged).
bool createStamp(const fs::path& path, struct statx_timestamp& out) {
    struct statx st {};
    // No AT_SYMLINK_NOFOLLOW is passed, so a link is followed to its target; the mask asks for the
    // type, the birth time and the modification time.
    if (statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_BTIME | STATX_MTIME,
              &st) != 0) {
        // errno is saved before the log calls, which may overwrite it.
        const int err = errno;
        RPT_LOG << "fileCreateTime  Error: " << err;
        win::outputDebugStringA("fileCreateTime  Error: " + std::to_string(err) + "\n");
        return false;
    }
    if (S_ISDIR(st.stx_mode)) {
        RPT_LOG << "fileCreateTime fail  " << ptext(path) << " not a file ";
        return false;
    }
    // stx_mask says which fields the kernel filled; without STATX_BTIME the birth field holds
    // nothing valid, so the modification time is used.
    out = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return true;
}

// Nanoseconds since 1970 of the creation time; 0 when there is none.
std::uint64_t createTimeNs(const fs::path& path) {
    struct statx_timestamp t {};
    // A stamp at or before 1970 also gives 0, so 0 stands for every case without a usable time.
    if (!createStamp(path, t) || t.tv_sec <= 0) return 0;
    // tv_sec 2 and tv_nsec 500 give 2 * 1'000'000'000 + 500 = 2000000500.
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

std::u16string u16(const fs::path& p) {
    return win::utf8ToUtf16(p.string());
}

}  // namespace

std::uint64_t fileCreateTime(const fs::path& path) {
    struct statx_timestamp t {};
    // Only negative seconds are turned into 0 here; a stamp of exactly 0 seconds is returned as 0
    // too.
    if (!createStamp(path, t) || t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec);
}

std::u16string zFolderBaseName(const fs::path& path) {
    if (!zIsDir(path)) {
        RPT_LOG << " folder " << ptext(path) << " is not dir ";
        return u"INVALID";
    }
    std::u16string name = u16(path);
    // Cuts at the last '/' and then before the last '.': "/data/run.old" becomes "run.old" and
    // then "run"; a name without a dot stays whole, and ".cache" becomes empty.
    const std::size_t slash = name.rfind(u'/');
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos) name.erase(dot);
    return name;
}

std::u16string zExtension(const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    // A dot at position 0 is a hidden name rather than an extension, so ".zip" alone is "INVALID";
    // otherwise the result keeps the dot, and "a.tar.zip" gives ".zip".
    if (dot == std::u16string::npos || dot == 0) return u"INVALID";
    return name.substr(dot);
}

bool zIsZip(const fs::path& path) {
    // The comparison is exact and case sensitive, so "A.ZIP" is not counted.
    return zExtension(zFileName(path)) == u".zip";
}

std::vector<std::pair<std::uint64_t, fs::path>> zFoldersMapZipsOnestage(const fs::path& folder) {
    // Every archive is listed: two made within one second (or one clock tick)
    // must not hide each other from the clean-up.
    std::vector<std::pair<std::uint64_t, fs::path>> zips;
    std::error_code ec;
    // The loop ends at the first error, including a folder that cannot be opened, and returns
    // whatever was gathered up to that point.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // Folders are skipped even when their names end in ".zip"; an entry whose type cannot be
        // read counts as a non-folder and is still tested by name.
        if (it->is_directory(kind) || !zIsZip(it->path())) continue;
        const std::uint64_t ns = createTimeNs(it->path());
        // An archive without a usable creation time cannot be placed in the order, so it is logged
        // and left out of the result.
        if (ns == 0) {
            RPT_LOG << "zFoldersMapZipsOnestage fileCreateTime fail";
            continue;
        }
        zips.emplace_back(ns, it->path());
    }
    // std::pair compares the time first and the path second, which puts equal times in path order.
    std::sort(zips.begin(), zips.end());
    return zips;
}

std::vector<fs::path> zSubFolders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // Stops at the first error; is_directory follows links, so a link to a folder is listed as a
    // folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->is_directory(kind)) out.push_back(it->path());
    }
    return out;
}

std::vector<fs::path> zFilesUnder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With the default options a failing subfolder, such as one without permission, sets ec and
    // ends the whole walk early.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A link is an entry of its own, whatever it points at (the walk
        // never follows one).
        std::error_code kind;
        // is_directory follows a link, so the is_symlink test is what keeps links to folders in
        // the list.
        if (!it->is_directory(kind) || it->is_symlink(kind)) out.push_back(it->path());
    }
    return out;
}

std::u16string zFileName(const fs::path& path) {
    // For a path ending in a separator, filename() is empty, and so is the result.
    return u16(path.filename());
}

std::u16string zFolderName(const fs::path& path) {
    std::string s = path.string();
    if (s.empty() || s == "." || s == "..") return {};
    // Only one trailing '/' is dropped, and "/" alone keeps its slash: "/var/log/" gives "log",
    // "/" gives an empty name, and "a//" also gives an empty name.
    if (s.size() > 1 && s.back() == '/') s.pop_back();
    const std::size_t slash = s.rfind('/');
    return win::utf8ToUtf16(slash == std::string::npos ? s : s.substr(slash + 1));
}

std::int32_t zMakedir(const fs::path& path) {
    // Any existing entry, file or folder, returns 2000 without being touched.
    if (zExists(path)) {
        RPT_LOG << "mkdir newdir err, already exist " << ptext(path);
        return 2000;
    }
    // MakeDir is false both on an error and when nothing was made, and both cases become -1.
    return QobUtils::MakeDir(path) ? 0 : -1;
}

bool zMoveFile(const fs::path& from, const fs::path& to) {
    if (!zExists(from)) {
        RPT_LOG << "zMoveFile err, from not exist " << ptext(from);
        return false;
    }
    std::error_code ec;
    // POSIX rename replaces an existing file at the target but fails across file systems, where ec
    // is set and false is returned.
    fs::rename(from, to, ec);
    RPT_LOG << " zMoveFile from " << ptext(from) << " rename to " << ptext(to)
            << (ec ? " fail" : " ok");
    return !ec;
}

bool zMoveFolder(const fs::path& from, const fs::path& to) {
    if (!zExists(from)) {
        RPT_LOG << "Tools::zMoveFolder err, fromFolder not exist " << ptext(from);
        return false;
    }
    if (!zExists(to)) {
        RPT_LOG << "Tools::zMoveFolder to not exist " << ptext(to) << " try to mkdir ";
        if (zMakedir(to) != 0) {
            RPT_LOG << "Tools::zMoveFolder zMakedir " << ptext(to) << " fail ";
            return false;
        }
    }
    if (!zIsDir(from)) {
        RPT_LOG << " zMoveFolder err from " << ptext(from) << " is not a dir ";
        return false;
    }
    if (!zExists(to)) {
        RPT_LOG << " zMoveFolder: to is not exist " << ptext(to);
        return false;
    }
    // A target that exists but is a file stops the move here, before anything is removed.
    if (!zIsDir(to)) {
        RPT_LOG << " zMoveFolder: To is not a dir " << ptext(to);
        return false;
    }
    // The target was made above so that its parents exist; it goes again so
    // that the rename can put the folder in its place.
    if (!QobUtils::RemoveDir(to)) {
        RPT_LOG << " zMoveFolder err: to path " << ptext(to) << " exist but cannot remove it ";
        return false;
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    RPT_LOG << " zMoveFolder from " << ptext(from) << " rename to " << ptext(to)
            << (ec ? " fail" : " ok");
    return !ec;
}

bool zRemoveFile(const fs::path& path) {
    std::error_code ec;
    // remove returns false without an error when nothing was at the path; it also removes an empty
    // folder.
    const bool removed = fs::remove(path, ec);
    if (ec) {
        RPT_LOG << " RemoveFile " << ptext(path) << " exception " << ec.message();
        return false;
    }
    return removed;
}

fs::path zLogDir() {
    // Appending the empty element "" leaves a trailing separator on the folder path.
    return fs::path(win::appDataFolder()) / "studara" / "log" / "";
}

}  // namespace QobTools

namespace QobUtils {

using ZelStatis::ptext;

bool MakeDir(const fs::path& path) {
    std::error_code ec;
    // create_directories returns false without an error when the folder already exists, so false
    // does not always mean failure.
    const bool made = fs::create_directories(path, ec);
    if (ec) {
        RPT_LOG << "create_directories exception " << ptext(path) << " " << ec.message();
        return false;
    }
    return made;
}

bool RemoveDir(const fs::path& path) {
    // The empty path is refused before remove_all is called.
    if (path.empty()) {
        RPT_LOG << " RemoveDir foldername is empty ";
        return false;
    }
    std::error_code ec;
    // remove_all on a missing path does nothing and reports no error, so a path that was already
    // gone still ends in true; it also removes a plain file.
    fs::remove_all(path, ec);
    if (ec) {
        RPT_LOG << " RemoveDir " << ptext(path) << " exception " << ec.message();
        return false;
    }
    // Success is judged by the path being absent afterwards.
    return !QobTools::zExists(path);
}

std::string NewGuid() {
    win::GUID g{};
    // S_OK is the only result taken as success; any other code gives the empty text.
    if (win::CoCreateGuid(&g) != S_OK) return {};
    char text[40];
    // 8 + 4 + 4 + 4 + 12 = 32 hex digits plus 4 dashes make 36 characters, and the 40-byte buffer
    // leaves room for the terminating zero.
    const int n =
        std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                      g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                      g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    // snprintf returns the length it would have written, so any count other than 36 gives the
    // empty text.
    return n == 36 ? std::string(text, 36) : std::string();
}

std::uint64_t nowMs() {
    const std::int64_t ms = win::wallClockMs();
    // A wall clock at or before 1970 reads as 0 rather than wrapping into a huge unsigned value.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

std::uint64_t secondsNow() {
    return nowMs() / 1000;
}

std::tm localTime(std::uint64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm out{};
    // localtime_r writes into the caller's struct, which the static buffer of localtime would not;
    // on failure the fields are all zero.
    if (!localtime_r(&t, &out)) out = std::tm{};
    return out;
}

std::string NowText() {
    const std::uint64_t ms = nowMs();
    const std::tm t = localTime(ms);
    char text[64];
    // The milliseconds come from ms and not from the tm: ms 61234 gives seconds field 01 of the
    // local minute and ".234".
    const int n = std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d.%03d",
                                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                t.tm_sec, static_cast<int>(ms % 1000));
    // A negative count (error) or a count of 64 or more (cut short) gives the empty text.
    return n > 0 && n < static_cast<int>(sizeof text) ? std::string(text, n) : std::string();
}

std::u16string todayText() {
    const std::tm t = localTime(nowMs());
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                                t.tm_mday);
    return n > 0 && n < static_cast<int>(sizeof text) ? widen(std::string(text, n))
                                                      : std::u16string();
}

std::u16string widen(const std::string& s) {
    // Each byte is zero-extended into one unit, with no decoding: the UTF-8 "é" (0xC3 0xA9)
    // becomes the two units 0x00C3 and 0x00A9; going through unsigned char stops 0xC3 from turning
    // into 0xFFC3.
    std::u16string out(s.size(), u'\0');
    for (std::size_t k = 0; k < s.size(); ++k)
        out[k] = static_cast<char16_t>(static_cast<unsigned char>(s[k]));
    return out;
}

std::u16string ansiToWide(const std::string& s) {
    return win::ansiToUtf16(s);
}

std::string wideToAnsi(const std::u16string& s) {
    return win::utf16ToAnsi(s);
}

std::string ansiToUtf8(const std::string& s) {
    // Converts in two steps through UTF-16.
    return win::utf16ToUtf8(win::ansiToUtf16(s));
}

std::string utf8ToAnsi(const std::string& s) {
    return win::utf16ToAnsi(win::utf8ToUtf16(s));
}

std::string wideToUtf8(const std::u16string& s) {
    return win::utf16ToUtf8(s);
}

std::u16string utf8ToWide(const std::string& s) {
    return win::utf8ToUtf16(s);
}

std::string threadIdText() {
    // gettid gives the kernel id of the calling thread, which differs from
    // std::this_thread::get_id.
    return std::to_string(static_cast<long>(gettid()));
}

}  // namespace QobUtils
