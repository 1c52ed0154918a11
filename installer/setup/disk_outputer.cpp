/*
 * Stages extracted files in hidden folders inside their root folders, then moves them into their
 * places in one pass. output() resolves each name to a root and a place, writes a file item under
 * that root's staging folder (made on first use) and records every item in items_. finish() checks
 * every file's place, runs the before-placing step, then renames each staged file onto its target,
 * copying it when the rename crosses file systems. discard() shares that state: it empties items_,
 * deletes the staging folders and removes the folders made for the install folder; finish() calls
 * it on every path and the destructor calls it too.
 */
#include "installer/setup/disk_outputer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "launcher/common/install_path.h"
#include "platform/win/folders.h"
#include "platform/win/strings.h"

namespace {

namespace fs = std::filesystem;

// Largest piece given to one write call, 4 MiB: a 10 MiB file goes out as 4, 4 and 2 MiB.
constexpr std::size_t kPiece = 4u << 20;
// Tries per file, both when staging and when placing; writeNewFile returns this count to mean
// failure.
constexpr int kAttempts = 5;
// Staging folders are named so; a leftover of an installer that did not
// end is removed when the next one stages there.
constexpr char kStagingPrefix[] = ".halvin-staging-";

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::u16string wide(const std::string& s) {
    return win::utf8ToUtf16(s);
}

// The path without its last part ("/" above "/x"); empty above "/" and
// for a path without '/'.
std::string parentOf(const std::string& path) {
    // For example, "/a/b" gives "/a", "/a" gives "/", and "/" or "a" give empty. A trailing slash
    // counts as the last separator, so "/opt/x/" gives "/opt/x". The upward loops stop on the
    // empty result.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t piece = std::min(kPiece, size - done);
        const ssize_t n = ::write(fd, bytes + done, piece);
        // An interrupted call wrote nothing and is repeated; an error or a zero-byte write ends
        // the loop with false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a short write is tried again by the caller
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Frees the name for a new file: deletes an older "<target>.old" and moves
// the target there.
void moveAside(const std::string& target) {
    const std::string old = target + ".old";
    ::unlink(old.c_str());
    ::rename(target.c_str(), old.c_str());
}

// A new file at `target` (never written through a link) with the bytes;
// the number of failed attempts, kAttempts when it could not be written.
int writeNewFile(const std::string& target, const void* bytes, std::size_t size, unsigned mode) {
    // Permission bits only: no set-id bits from an archive. The user's
    // umask applies as to any new file.
    mode &= 0777;
    // A mode with no permission bits left still yields a file the owner can write and everyone can
    // read.
    if (mode == 0) mode = 0644;
    int failed = 0;
    while (failed < kAttempts) {
        // From the second try the old target is moved aside, for a name held by something unlink
        // cannot remove, such as a folder.
        if (failed > 0) moveAside(target);
        // Unlinking first and opening with O_EXCL makes the file a new inode, so a process holding
        // the old file keeps its contents; a link at the name is removed, not followed.
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) {
            ++failed;
            continue;
        }
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode));
        if (fd < 0) {
            ++failed;
            continue;
        }
        const bool written = writeAll(fd, static_cast<const unsigned char*>(bytes), size);
        // Success needs both a full write and a clean close. The count of earlier failures is
        // returned, so 0 means the first try worked.
        if (::close(fd) == 0 && written) return failed;
        ++failed;
    }
    // Reaching here gives exactly kAttempts, the value callers compare against.
    return failed;
}

// A copy of the staged file at `target`, for a place on another file system.
bool copyNewFile(const std::string& staged, const std::string& target) {
    const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    std::vector<unsigned char> bytes;
    if (ok) {
        // The whole file is read into memory before it is written. A read that returns 0 before
        // st_size bytes counts as failure.
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    // The staged file's st_mode is passed on; writeNewFile keeps only its 0777 bits.
    return ok && writeNewFile(target, bytes.data(), bytes.size(), st.st_mode) < kAttempts;
}

// Removes the staging folders an earlier installer left in the folder.
void removeLeftovers(const std::string& folder) {
    std::error_code ec;
    // rfind(prefix, 0) == 0 is a starts-with test. An error from the listing or from remove_all
    // sets ec and ends the walk.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(kStagingPrefix, 0) == 0)
            fs::remove_all(it->path(), ec);
    }
}

}  // namespace

std::string setupFolderOf(const std::u16string& installDir, bool create) {
    // The path is appDataFolder, then the app name, "/setup/", and makeInstallFolderKey of the
    // UTF-8 install dir, ending in '/'.
    const std::string folder =
        win::appDataFolder() + win::utf16ToUtf8(kAppName) + "/setup/" +
        win::utf16ToUtf8(makeInstallFolderKey(win::utf16ToUtf8(installDir))) + "/";
    if (create) win::createDirectories(folder);
    return folder;
}

CDiskOutputer::CDiskOutputer(const std::u16string& installDir, IHalvinObserver* observer)
    : installDir_(withSlash(win::utf16ToUtf8(installDir))),
      appDataRoot_(setupFolderOf(installDir, true)),
      tempRoot_(win::tempFolder()),
      observer_(observer) {}

CDiskOutputer::~CDiskOutputer() {
    discard();
}

// Any value other than AppData and Temp falls through to the install folder.
const std::string& CDiskOutputer::rootFolder(PayloadRoot root) const {
    switch (root) {
        case PayloadRoot::AppData:
            return appDataRoot_;
        case PayloadRoot::Temp:
            return tempRoot_;
        case PayloadRoot::InstallDir:
            break;
    }
    return installDir_;
}

std::string CDiskOutputer::targetPath(const std::string& name, bool isFolder) const {
    ItemPlace place;
    if (!placePayloadItem(name, isFolder, &place) || place.rootEntry) return {};
    return rootFolder(place.root) + place.rest;
}

const std::string& CDiskOutputer::stagingFolder(PayloadRoot root) {
    // Cached per root, indexed by the enum's value. An empty entry means the folder is not made
    // yet or the last attempt failed, so a failure is tried again on the next call.
    std::string& staging = staging_[static_cast<int>(root)];
    if (!staging.empty()) return staging;
    const std::string& base = rootFolder(root);
    // Before a missing install folder is created, each missing folder from it upwards is recorded
    // so discard() can rmdir it. For example, base "/opt/app/" with only "/opt" existing records
    // "/opt/app" and stops. rmdir fails on a folder that is not empty, so only empty ones go.
    if (root == PayloadRoot::InstallDir && !win::directoryExists(base)) {
        for (std::string dir = parentOf(base); !dir.empty() && !win::directoryExists(dir);
             dir = parentOf(dir))
            madeFolders_.push_back(dir);
        // When creating fails, the empty cache entry is returned and output() fails for the item.
        if (!win::createDirectories(base)) return staging;
    }
    // TEMP may be shared with other users' programs: only folders of this
    // installation are swept.
    if (root != PayloadRoot::Temp) removeLeftovers(base);
    // mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700.
    std::string folder = base + kStagingPrefix + "XXXXXX";
    if (::mkdtemp(folder.data()))
        staging = folder + "/";
    else
        SetupLog::write(u"CDiskOutputer::output, the staging folder %s cannot be made, error %d",
                        wide(folder).c_str(), errno);
    return staging;
}

bool CDiskOutputer::output(const std::string& name, bool isFolder, const void* bytes,
                           std::size_t size, unsigned mode) {
    SetupLog::write(u"CDiskOutputer::output, file is %s", wide(name).c_str());
    ItemPlace place;
    if (!placePayloadItem(name, isFolder, &place)) {
        SetupLog::write(u"CDiskOutputer::output, refused item name %s", wide(name).c_str());
        return false;
    }
    // A root entry is accepted but not recorded, so finish() never acts on it.
    if (place.rootEntry) return true;
    Staged item{name, rootFolder(place.root) + place.rest, {}};
    if (!isFolder) {
        const std::string& folder = stagingFolder(place.root);
        // The staged file is named by its index in items_; folder items take indexes too, so names
        // never repeat within one staging folder.
        if (!folder.empty()) item.staged = folder + std::to_string(items_.size());
        if (folder.empty() || writeNewFile(item.staged, bytes, size, mode) >= kAttempts) {
            SetupLog::write(
                u"CDiskOutputer::_tryToDecompressItem, strFilePath=%s, nTryCount=%d, bResult=%d",
                wide(item.target).c_str(), kAttempts, 0);
            return false;
        }
    }
    items_.push_back(std::move(item));
    return true;
}

bool CDiskOutputer::canPlace(const Staged& item,
                             const std::unordered_set<std::string>& planned) const {
    // The nearest folder above the place that exists must be a folder that
    // can be written; nothing between is a file, on disk or of this payload.
    for (std::string dir = parentOf(item.target); !dir.empty(); dir = parentOf(dir)) {
        // A folder above this file that is also the place of an earlier staged file cannot be
        // both, so the check fails.
        if (planned.count(dir)) return false;
        struct stat st {};
        // Missing folders are passed over, since place() creates them. Any stat error other than
        // ENOENT ends the walk with false.
        if (::stat(dir.c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
        if (errno != ENOENT) return false;
    }
    // Running out of folders above the target without finding one that exists gives false.
    return false;
}

bool CDiskOutputer::place(const Staged& item) {
    const std::string parent = parentOf(item.target);
    // A failure here is only logged; the rename below then fails and is counted as a failed
    // attempt.
    if (!win::directoryExists(parent) && !win::createDirectories(parent)) {
        SetupLog::write(u"SHCreateDirectory fail, path is %s, last error is %d",
                        wide(parent).c_str(), errno);
    }
    // A folder item only creates its path and reports success.
    if (item.staged.empty()) {
        win::createDirectories(item.target);
        return true;
    }
    int failed = 0;
    bool ok = false;
    while (!ok && failed < kAttempts) {
        if (failed > 0) moveAside(item.target);
        // On the same file system, rename moves the staged file into place in one step. EXDEV
        // means the target is on another file system, so a copy is written and the staged file is
        // left for discard().
        ok = ::rename(item.staged.c_str(), item.target.c_str()) == 0 ||
             (errno == EXDEV && copyNewFile(item.staged, item.target));
        if (!ok) ++failed;
    }
    SetupLog::write(
        u"CDiskOutputer::_tryToDecompressItem, strFilePath=%s, nTryCount=%d, bResult=%d",
        wide(item.target).c_str(), failed, ok ? 1 : 0);
    return ok;
}

bool CDiskOutputer::finish(std::string* failedItem) {
    if (failedItem) failedItem->clear();
    std::unordered_set<std::string> planned;
    for (const Staged& item : items_) {
        // Only file items are checked; folder items are created while the items are placed.
        if (item.staged.empty()) continue;
        if (!canPlace(item, planned)) {
            SetupLog::write(u"CDiskOutputer::finish, nothing can be written to the folder of %s.",
                            wide(item.target).c_str());
            SetupLog::write(
                u"CDiskOutputer::_tryToDecompressItem, strFilePath=%s, nTryCount=%d, bResult=%d",
                wide(item.target).c_str(), kAttempts, 0);
            if (failedItem) *failedItem = item.name;
            discard();
            return false;
        }
        // Each checked file's place is remembered, so a later item that would need it as a folder
        // is refused.
        planned.insert(item.target);
    }
    // Runs only after every check has passed, so a payload refused above changes nothing outside
    // the staging folders.
    if (beforePlacing_) beforePlacing_();
    bool ok = true;
    for (const Staged& item : items_) {
        if (place(item)) continue;
        if (failedItem) *failedItem = item.name;
        ok = false;
        // Placing stops at the first failure. Items placed before it stay, and discard() removes
        // the rest of the staging.
        break;
    }
    discard();
    return ok;
}

void CDiskOutputer::discard() {
    items_.clear();
    // Each staging folder is removed with whatever it still holds. Files renamed into place have
    // already left it.
    for (std::string& staging : staging_) {
        if (staging.empty()) continue;
        std::error_code ec;
        fs::remove_all(staging, ec);
        staging.clear();
    }
    // The install folder made for the staging, when nothing was placed in it.
    for (const std::string& folder : madeFolders_) ::rmdir(folder.c_str());
    madeFolders_.clear();
}

void CDiskOutputer::skip(const std::string& name, const char16_t* kind) {
    SetupLog::write(u"CDiskOutputer::output, skip %s item %s", kind, wide(name).c_str());
}

void CDiskOutputer::progress(int index, int count, const std::u16string& shortName) {
    // No observer or a count of zero gives no report; the count test also keeps the division below
    // from dividing by zero.
    if (!observer_ || count <= 0) return;
    // The fixed text prefix is followed by the item's short name.
    std::u16string text = u"正在解压文件:";
    text += shortName;
    // Extraction covers the first 70 percent of the bar: item 5 of 10 reports 0.35.
    observer_->onProgress(index * 0.7 / count, text);
}
