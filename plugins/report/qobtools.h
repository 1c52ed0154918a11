#pragma once
// File tools, clock and text conversions of the reporting plug-in. Every
// function is synchronous, keeps no state and never throws: file system
// errors become false, 0, "INVALID" or an empty result, with a log line.
//
// Paths are std::filesystem::path (UTF-8). Names read back from paths are
// wide texts. The clock is the system's one clock (platform/win/clock.h), so
// tests move it with a ManualClock.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace QobTools {

namespace fs = std::filesystem;

bool zExists(const fs::path& path);
bool zIsDir(const fs::path& path);
// Size in bytes; 0 when it cannot be read.
std::uint64_t zFileSize(const fs::path& path);
// Creation second of a file (its birth time where the file system keeps
// one, else its last change); 0 for a folder or when it cannot be read.
std::uint64_t fileCreateTime(const fs::path& path);
// The name of an existing folder, cut before its last '.'; "INVALID" for
// anything else. Empty for a path that ends in a separator.
std::u16string zFolderBaseName(const fs::path& path);
// From the last '.' on; "INVALID" without one or when it comes first.
std::u16string zExtension(const std::u16string& name);
// The extension is exactly ".zip".
bool zIsZip(const fs::path& path);
// The ".zip" files directly in the folder with their creation time in
// nanoseconds, oldest first; archives of one time (the file system's clock
// ticks coarsely) in the order of their paths. None is left out.
std::vector<std::pair<std::uint64_t, fs::path>> zFoldersMapZipsOnestage(const fs::path& folder);
// The folders directly inside, in listing order.
std::vector<fs::path> zSubFolders(const fs::path& folder);
// Every entry below the folder, at any depth, that is not a folder (a link
// to a folder is listed, not followed).
std::vector<fs::path> zFilesUnder(const fs::path& folder);
// The last element of the path.
std::u16string zFileName(const fs::path& path);
// The last element after one trailing separator is dropped; empty for an
// empty path, "." or "..".
std::u16string zFolderName(const fs::path& path);
// 2000 when the path exists, 0 when it was made (with its parents), -1 else.
std::int32_t zMakedir(const fs::path& path);
// Renames a file, replacing the target.
bool zMoveFile(const fs::path& from, const fs::path& to);
// Moves a folder to `to`, making the target's parents and removing an
// existing target first.
bool zMoveFolder(const fs::path& from, const fs::path& to);
// Removes one file; true when it was removed.
bool zRemoveFile(const fs::path& path);
// The application-data folder followed by "studara/log/".
fs::path zLogDir();

}  // namespace QobTools

namespace QobUtils {

namespace fs = std::filesystem;

// Creates the folder and its missing parents; true when one was made.
bool MakeDir(const fs::path& path);
// Removes the folder with everything in it; true when it is gone.
bool RemoveDir(const fs::path& path);
// "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", lower case; empty when
// no GUID can be made.
std::string NewGuid();
// The local time now as "%d-%02d-%02d %02d:%02d:%02d.%03d".
std::string NowText();
// Milliseconds and seconds since 1970-01-01 UTC, now.
std::uint64_t nowMs();
std::uint64_t secondsNow();
// The local time of a millisecond time (0 fields when it cannot be broken
// down).
std::tm localTime(std::uint64_t ms);
// Today's local date as "%04d-%02d-%02d".
std::u16string todayText();

// Narrow to wide, one unit per byte (ASCII names, numbers, keys).
std::u16string widen(const std::string& s);
// Between the ANSI code page (UTF-8 here), UTF-8 and wide text. Ill-formed
// input becomes U+FFFD, so the results are always well-formed.
std::u16string ansiToWide(const std::string& s);
std::string wideToAnsi(const std::u16string& s);
std::string ansiToUtf8(const std::string& s);
std::string utf8ToAnsi(const std::string& s);
std::string wideToUtf8(const std::u16string& s);
std::u16string utf8ToWide(const std::string& s);
// The calling thread's id as log text.
std::string threadIdText();

}  // namespace QobUtils
