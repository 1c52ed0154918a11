/*
 * Gives ZelFile its file-system operations on POSIX, mostly through std::filesystem calls with
 * error_code, so failures come back as false, 0 or an empty string, not exceptions. Most
 * operations come in a plain, an A and a W form. The plain form forwards to A, and W converts its
 * UTF-16 arguments to UTF-8, calls A and widens any text result. Writes go through raw open and
 * write so the mode bits map to O_ flags; the share argument is accepted and ignored. The
 * library's own location comes from dladdr, the executable's from win::executablePath.
 */
#include "mediakit/tessim/zelfile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "mediakit/tessim/zelglobal.h"
#include "platform/win/folder_dialog.h"
#include "platform/win/folders.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

namespace fs = std::filesystem;

namespace zel {
namespace {

// UTF-16 to UTF-8 and back, used by every W form.
std::string narrow(const std::u16string& w) {
    return win::utf16ToUtf8(w);
}
std::u16string wide(const std::string& n) {
    return win::utf8ToUtf16(n);
}

// ASCII-only lowercase: bytes outside A-Z, including UTF-8 multi-byte text, are left as they are.
// Used to match extensions and kinds in any case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool writeBytes(const std::string& path, const char* data, std::size_t size, int mode) {
    int flags = O_WRONLY | O_CLOEXEC;
    // Without ModeNoCreate a missing file is created; with it, open fails on a missing file.
    if (!(mode & ZelFile::ModeNoCreate)) flags |= O_CREAT;
    // ModeNoReplace adds O_EXCL, so open fails when the file exists, and it creates the file even
    // if ModeNoCreate is set.
    if (mode & ZelFile::ModeNoReplace) flags |= O_CREAT | O_EXCL;
    // Without ModeAppend any existing content is truncated, even when size is 0.
    if (mode & ZelFile::ModeAppend)
        flags |= O_APPEND;
    else
        flags |= O_TRUNC;
    // New files get mode 0644, minus the process umask.
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; EINTR
    // retries. With size 0 the loop is skipped and the call returns true after the open.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;  // a short write is no success
            break;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// This library's own file, found from an address inside it.
std::string moduleFile() {
    // dladdr on an address inside this code names the shared object that holds it.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&moduleFile), &info) || !info.dli_fname) return {};
    std::error_code ec;
    const fs::path p = fs::absolute(info.dli_fname, ec);
    // If making the path absolute fails, the name comes back exactly as dladdr gave it.
    return ec ? std::string(info.dli_fname) : p.string();
}

// E.g. "a/b/c.txt" gives "a/b", and a bare "c.txt" gives an empty string.
std::string parentOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

}  // namespace

// --- writing -----------------------------------------------------------------

bool ZelFile::writeFile(const std::string& path, const std::string& data, int mode, int share) {
    return writeFileA(path, data, mode, share);
}
bool ZelFile::writeFileA(const std::string& path, const std::string& data, int mode, int) {
    return writeBytes(path, data.data(), data.size(), mode);
}
bool ZelFile::writeFileW(const std::u16string& path, const std::u16string& data, int mode,
                         int share) {
    // Both path and content are converted, so the file holds UTF-8, not UTF-16.
    return writeFileA(narrow(path), narrow(data), mode, share);
}
bool ZelFile::writeFile(const std::string& path, const char* data, int length, int mode,
                        int share) {
    return writeFileA(path, data, length, mode, share);
}
bool ZelFile::writeFileA(const std::string& path, const char* data, int length, int mode, int) {
    // A null pointer with a positive length fails before the file is touched; a length of 0 or
    // less writes an empty file.
    if (!data && length > 0) return false;
    return writeBytes(path, data, length > 0 ? static_cast<std::size_t>(length) : 0, mode);
}
bool ZelFile::writeFileW(const std::u16string& path, const char16_t* data, int length, int mode,
                         int share) {
    if (!data && length > 0) return false;
    // Exactly length UTF-16 units are taken, so embedded zeros survive the conversion.
    const std::u16string text(data ? data : u"", length > 0 ? static_cast<std::size_t>(length) : 0);
    return writeFileA(narrow(path), narrow(text), mode, share);
}

// --- folders and entries -------------------------------------------------------

bool ZelFile::createDirectory(const std::string& p) {
    return createDirectoryA(p);
}
bool ZelFile::createDirectoryA(const std::string& p) {
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so an existing folder reads
    // as failure.
    return fs::create_directory(p, ec) && !ec;
}
bool ZelFile::createDirectoryW(const std::u16string& p) {
    return createDirectoryA(narrow(p));
}
bool ZelFile::createDirectories(const std::string& p) {
    return createDirectoriesA(p);
}
bool ZelFile::createDirectoriesA(const std::string& p) {
    std::error_code ec;
    // Also false when every folder on the path already existed.
    return fs::create_directories(p, ec) && !ec;
}
bool ZelFile::createDirectoriesW(const std::u16string& p) {
    return createDirectoriesA(narrow(p));
}
bool ZelFile::remove(const std::string& p) {
    return removeA(p);
}
bool ZelFile::removeA(const std::string& p) {
    std::error_code ec;
    // Removes a file or an empty folder; a missing path gives false.
    return fs::remove(p, ec) && !ec;
}
bool ZelFile::removeW(const std::u16string& p) {
    return removeA(narrow(p));
}
// Goes through removeA, so a folder that still has entries is not removed.
bool ZelFile::removeDirectory(const std::string& p) {
    return removeA(p);
}
bool ZelFile::removeDirectoryA(const std::string& p) {
    return removeA(p);
}
bool ZelFile::removeDirectoryW(const std::u16string& p) {
    return removeA(narrow(p));
}
long ZelFile::removeAll(const std::string& p) {
    return removeAllA(p);
}
long ZelFile::removeAllA(const std::string& p) {
    std::error_code ec;
    const std::uintmax_t n = fs::remove_all(p, ec);
    // Number of entries removed, or 0 on error.
    return ec ? 0 : static_cast<long>(n);
}
long ZelFile::removeAllW(const std::u16string& p) {
    return removeAllA(narrow(p));
}
bool ZelFile::createSymlink(const std::string& target, const std::string& link) {
    return createSymlinkA(target, link);
}
bool ZelFile::createSymlinkA(const std::string& target, const std::string& link) {
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
}
bool ZelFile::createSymlinkW(const std::u16string& target, const std::u16string& link) {
    return createSymlinkA(narrow(target), narrow(link));
}
bool ZelFile::isExist(const std::string& p) {
    return isExistA(p);
}
bool ZelFile::isExistA(const std::string& p) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as existing; any error gives
    // a not-found status and so false.
    return fs::exists(fs::symlink_status(p, ec));
}
bool ZelFile::isExistW(const std::u16string& p) {
    return isExistA(narrow(p));
}
bool ZelFile::isDirectory(const std::string& p) {
    return isDirectoryA(p);
}
bool ZelFile::isDirectoryA(const std::string& p) {
    std::error_code ec;
    // Follows links: a link to a folder counts as a folder.
    return fs::is_directory(p, ec);
}
bool ZelFile::isDirectoryW(const std::u16string& p) {
    return isDirectoryA(narrow(p));
}
bool ZelFile::isSymlink(const std::string& p) {
    return isSymlinkA(p);
}
bool ZelFile::isSymlinkA(const std::string& p) {
    std::error_code ec;
    return fs::is_symlink(p, ec);
}
bool ZelFile::isSymlinkW(const std::u16string& p) {
    return isSymlinkA(narrow(p));
}

bool ZelFile::rename(const std::string& from, const std::string& to) {
    return renameA(from, to);
}
// A plain rename first. Only a cross-device error triggers the copy-and-remove fallback; any other
// error gives false.
bool ZelFile::renameA(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    // Another file system: copy, then remove the original.
    ec.clear();
    // Whatever sits at the target is removed first, since the copy does not overwrite.
    if (fs::exists(fs::symlink_status(to, ec))) fs::remove_all(to, ec);
    // recursive copies whole folders, and copy_symlinks copies links as links, not the files they
    // point to.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return false;
    // The original is removed only after the copy succeeded.
    fs::remove_all(from, ec);
    return !ec;
}
bool ZelFile::renameW(const std::u16string& from, const std::u16string& to) {
    return renameA(narrow(from), narrow(to));
}
bool ZelFile::copy(const std::string& from, const std::string& to) {
    return copyA(from, to);
}
bool ZelFile::copyA(const std::string& from, const std::string& to) {
    std::error_code ec;
    // copy_options::none makes the copy fail when the target exists.
    return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}
bool ZelFile::copyW(const std::u16string& from, const std::u16string& to) {
    return copyA(narrow(from), narrow(to));
}
std::string ZelFile::replaceExtension(const std::string& p, const std::string& e) {
    return replaceExtensionA(p, e);
}
std::string ZelFile::replaceExtensionA(const std::string& p, const std::string& e) {
    // E.g. "a/b.txt" with "md" gives "a/b.md"; an empty e drops the extension.
    return fs::path(p).replace_extension(e).string();
}
std::u16string ZelFile::replaceExtensionW(const std::u16string& p, const std::u16string& e) {
    return wide(replaceExtensionA(narrow(p), narrow(e)));
}

// --- sizes, places ---------------------------------------------------------------

bool ZelFile::getFileSize64(const std::string& path, long long* size) {
    // Opening for reading means a file without read permission reports failure. size may be null,
    // then only success is reported.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (ok && size) *size = st.st_size;
    return ok;
}
long ZelFile::getFileSize(const std::string& p) {
    return getFileSizeA(p);
}
long ZelFile::getFileSizeA(const std::string& p) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(p, ec);
    // A folder or a missing file gives 0, the same as an empty file.
    return ec ? 0 : static_cast<long>(n);
}
long ZelFile::getFileSizeW(const std::u16string& p) {
    return getFileSizeA(narrow(p));
}
std::string ZelFile::getTempDir() {
    return win::tempFolder();
}
std::string ZelFile::getTempFileName(const std::string& suffix) {
    // No separator is added between folder, GUID and suffix, and the file is not created.
    return getTempDir() + ZelGlobal::getGuid(true) + suffix;
}

std::string ZelFile::getCurrentPath() {
    return getCurrentPathA();
}
std::string ZelFile::getCurrentPathA() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}
std::u16string ZelFile::getCurrentPathW() {
    return wide(getCurrentPathA());
}
void ZelFile::setCurrentPath(const std::string& p) {
    setCurrentPathA(p);
}
void ZelFile::setCurrentPathA(const std::string& p) {
    std::error_code ec;
    // Errors are ignored; the working folder stays as it was.
    fs::current_path(p, ec);
}
void ZelFile::setCurrentPathW(const std::u16string& p) {
    setCurrentPathA(narrow(p));
}
std::string ZelFile::getAbsFileName() {
    return win::executablePath();
}
std::string ZelFile::getAbsFileNameA() {
    return win::executablePath();
}
std::u16string ZelFile::getAbsFileNameW() {
    return wide(win::executablePath());
}
// The executable's folder, not the process's working folder.
std::string ZelFile::getAbsCurrentPath() {
    return parentOf(win::executablePath());
}
std::string ZelFile::getAbsCurrentPathA() {
    return getAbsCurrentPath();
}
std::u16string ZelFile::getAbsCurrentPathW() {
    return wide(getAbsCurrentPath());
}
std::string ZelFile::getCurrentModuleNameA() {
    return moduleFile();
}
std::u16string ZelFile::getCurrentModuleNameW() {
    return wide(moduleFile());
}
std::string ZelFile::getAbsCurrentModulePathA() {
    const std::string m = moduleFile();
    // Empty when the library's own file could not be found.
    return m.empty() ? m : parentOf(m);
}
std::u16string ZelFile::getAbsCurrentModulePathW() {
    return wide(getAbsCurrentModulePathA());
}

// --- decomposition -----------------------------------------------------------------

std::string ZelFile::getDirectory(const std::string& p) {
    return parentOf(p);
}
std::string ZelFile::getDirectoryA(const std::string& p) {
    return parentOf(p);
}
std::u16string ZelFile::getDirectoryW(const std::u16string& p) {
    return wide(parentOf(narrow(p)));
}
std::string ZelFile::getRootName(const std::string& p) {
    return getRootNameA(p);
}
std::string ZelFile::getRootNameA(const std::string& p) {
    // Takes the root name of the parent path, not of p itself.
    return fs::path(p).parent_path().root_name().string();
}
std::u16string ZelFile::getRootNameW(const std::u16string& p) {
    return wide(getRootNameA(narrow(p)));
}
std::string ZelFile::getFileName(const std::string& p) {
    return getFileNameA(p);
}
std::string ZelFile::getFileNameA(const std::string& p) {
    return fs::path(p).filename().string();
}
std::u16string ZelFile::getFileNameW(const std::u16string& p) {
    return wide(getFileNameA(narrow(p)));
}
std::string ZelFile::getBaseName(const std::string& p) {
    return getBaseNameA(p);
}
std::string ZelFile::getBaseNameA(const std::string& p) {
    // E.g. "a/b.tar.gz" gives stem "b.tar", and extension ".gz" with its dot.
    return fs::path(p).stem().string();
}
std::u16string ZelFile::getBaseNameW(const std::u16string& p) {
    return wide(getBaseNameA(narrow(p)));
}
std::string ZelFile::getExtension(const std::string& p) {
    return getExtensionA(p);
}
std::string ZelFile::getExtensionA(const std::string& p) {
    return fs::path(p).extension().string();
}
std::u16string ZelFile::getExtensionW(const std::u16string& p) {
    return wide(getExtensionA(narrow(p)));
}
std::string ZelFile::getNextName(const std::string& p) {
    return getNextNameA(p);
}
// Returns p when it is free. Otherwise it tries "x(2).txt", "x(3).txt" and so on in the same
// folder, and returns the first that does not exist.
std::string ZelFile::getNextNameA(const std::string& p) {
    if (!isExistA(p)) return p;
    const fs::path path(p);
    const std::string stem = path.stem().string();
    const std::string ext = path.extension().string();
    const fs::path dir = path.parent_path();
    for (long n = 2;; ++n) {
        const std::string candidate = (dir / (stem + "(" + std::to_string(n) + ")" + ext)).string();
        if (!isExistA(candidate)) return candidate;
    }
}
std::u16string ZelFile::getNextNameW(const std::u16string& p) {
    return wide(getNextNameA(narrow(p)));
}

// --- times ---------------------------------------------------------------------------

long long ZelFile::getLastWriteTime(const std::string& p) {
    return getLastWriteTimeA(p);
}
long long ZelFile::getLastWriteTimeA(const std::string& p) {
    struct stat st {};
    // stat follows links; the result is whole seconds of the modification time, or 0 on failure.
    return ::stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : 0;
}
long long ZelFile::getLastWriteTimeW(const std::u16string& p) {
    return getLastWriteTimeA(narrow(p));
}
void ZelFile::setLastWriteTime(const std::string& p, long long seconds) {
    setLastWriteTimeA(p, seconds);
}
void ZelFile::setLastWriteTimeA(const std::string& p, long long seconds) {
    // UTIME_OMIT leaves the access time alone; the modification time is set to whole seconds, and
    // errors are ignored.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}
void ZelFile::setLastWriteTimeW(const std::u16string& p, long long seconds) {
    setLastWriteTimeA(narrow(p), seconds);
}
bool ZelFile::compareLastWriteTime(const std::string& a, const std::string& b) {
    return compareLastWriteTimeA(a, b);
}
bool ZelFile::compareLastWriteTimeA(const std::string& a, const std::string& b) {
    // True when a is strictly older; a missing file reads as time 0 and so as the oldest.
    return getLastWriteTimeA(a) < getLastWriteTimeA(b);
}
bool ZelFile::compareLastWriteTimeW(const std::u16string& a, const std::u16string& b) {
    return compareLastWriteTimeA(narrow(a), narrow(b));
}

// --- listing, dialog, folders ----------------------------------------------------------

std::vector<std::string> ZelFile::getFileList(const std::string& folder,
                                              const std::vector<std::string>& extensions,
                                              const std::string& kind) {
    return getFileListA(folder, extensions, kind);
}

std::vector<std::string> ZelFile::getFileListA(const std::string& folder,
                                               const std::vector<std::string>& extensions,
                                               const std::string& kind) {
    std::vector<std::string> out;
    std::error_code ec;
    // A path that is not a folder gives an empty list.
    if (!fs::is_directory(folder, ec)) return out;
    const std::string k = lower(kind);
    std::vector<std::string> wanted;
    // Extensions are compared lowercased with a dot in front, e.g. "TXT" becomes ".txt".
    for (const std::string& e : extensions) wanted.push_back("." + lower(e));
    // Listing stops at the first iteration error and keeps what it has.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        // Built from the folder as given, so a relative folder gives relative results.
        const std::string path = (fs::path(folder) / entry.path().filename()).string();
        std::error_code sec;
        // The "dir" kind ignores the extension filter.
        if (k == "dir") {
            if (entry.is_directory(sec)) out.push_back(path);
            continue;
        }
        const std::string ext = lower(entry.path().extension().string());
        bool qualifies = false;
        // An empty extension list matches nothing for every kind except "dir".
        for (const std::string& w : wanted) qualifies = qualifies || ext == w;
        if (!qualifies) continue;
        const bool isLink = entry.is_symlink(sec);
        const bool isFile = entry.is_regular_file(sec);
        const bool isDir = entry.is_directory(sec);
        // "all" takes any matching entry, "file" regular files (a link to one counts, since the
        // check follows links), and "symlink" links. Any other kind takes entries that exist but
        // are none of these, such as devices, pipes or sockets.
        if (k == "all" || (k == "file" && isFile) || (k == "symlink" && isLink) ||
            (k != "file" && k != "symlink" && k != "all" && entry.exists(sec) && !isFile &&
             !isDir && !isLink))
            out.push_back(path);
    }
    return out;
}

std::vector<std::u16string> ZelFile::getFileListW(const std::u16string& folder,
                                                  const std::vector<std::u16string>& extensions,
                                                  const std::u16string& kind) {
    // Converts the extensions and the kind, lists through the A form, then widens each result.
    std::vector<std::string> ext;
    for (const auto& e : extensions) ext.push_back(narrow(e));
    std::vector<std::u16string> out;
    for (const std::string& p : getFileListA(narrow(folder), ext, narrow(kind)))
        out.push_back(wide(p));
    return out;
}

bool ZelFile::getPathName(win::MsgTarget* owner, const std::string& title, std::string& path) {
    return getPathNameA(owner, title, path);
}
bool ZelFile::getPathNameA(win::MsgTarget* owner, const std::string& title, std::string& path) {
    // path is both the starting folder and, on success, the chosen one.
    return win::browseForFolder(owner, title, path);
}
bool ZelFile::getPathNameW(win::MsgTarget* owner, const std::u16string& title,
                           std::u16string& path) {
    // The caller's path is replaced only when a folder was chosen.
    std::string p = narrow(path);
    if (!win::browseForFolder(owner, narrow(title), p)) return false;
    path = wide(p);
    return true;
}

std::string ZelFile::getFolder(FolderType type) {
    return getFolderA(type);
}
std::string ZelFile::getFolderA(FolderType type) {
    // Only FolderDocuments is supported; every other type gives an empty string.
    if (type != FolderDocuments) return {};
    std::string docs = win::documentsFolder();
    // A trailing slash is dropped unless the path is just "/".
    if (docs.size() > 1 && docs.back() == '/') docs.pop_back();
    return docs;
}
std::u16string ZelFile::getFolderW(FolderType type) {
    return wide(getFolderA(type));
}

}  // namespace zel
