#include "installer/setup/disk_outputer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_texts.h"
#include "launcher/common/install_path.h"
#include "platform/win/folders.h"
#include "platform/win/strings.h"

namespace {

constexpr std::size_t kPiece = 4u << 20;
constexpr int kAttempts = 5;

std::string withSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

std::u16string wide(const std::string& s) {
    return win::utf8ToUtf16(s);
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t piece = std::min(kPiece, size - done);
        const ssize_t n = ::write(fd, bytes + done, piece);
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

}  // namespace

std::string setupFolderOf(const std::u16string& installDir, bool create) {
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

bool CDiskOutputer::output(const std::string& name, bool isFolder, const void* bytes,
                           std::size_t size, unsigned mode) {
    SetupLog::write(u"CDiskOutputer::output, file is %s", wide(name).c_str());
    ItemPlace place;
    if (!placePayloadItem(name, isFolder, &place)) {
        SetupLog::write(u"CDiskOutputer::output, refused item name %s", wide(name).c_str());
        return false;
    }
    if (place.rootEntry) return true;
    const std::string target = rootFolder(place.root) + place.rest;
    const std::size_t slash = target.rfind('/');
    const std::string parent = target.substr(0, slash);
    if (!win::directoryExists(parent) && !win::createDirectories(parent)) {
        SetupLog::write(u"SHCreateDirectory fail, path is %s, last error is %d",
                        wide(parent).c_str(), errno);
    }
    if (isFolder) {
        win::createDirectories(target);
        return true;
    }
    return writeFile(target, bytes, size, mode);
}

bool CDiskOutputer::writeFile(const std::string& target, const void* bytes, std::size_t size,
                              unsigned mode) {
    // Permission bits only: no set-id bits from an archive. The user's
    // umask applies as to any new file.
    mode &= 0777;
    if (mode == 0) mode = 0644;
    int failed = 0;
    bool ok = false;
    while (!ok && failed < kAttempts) {
        if (failed > 0) moveAside(target);
        // A new file in place of the old one, never written through a link.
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
        const bool closed = ::close(fd) == 0;
        if (written && closed)
            ok = true;
        else
            ++failed;
    }
    SetupLog::write(
        u"CDiskOutputer::_tryToDecompressItem, strFilePath=%s, nTryCount=%d, bResult=%d",
        wide(target).c_str(), failed, ok ? 1 : 0);
    return ok;
}

void CDiskOutputer::skip(const std::string& name, const char16_t* kind) {
    SetupLog::write(u"CDiskOutputer::output, skip %s item %s", kind, wide(name).c_str());
}

void CDiskOutputer::progress(int index, int count, const std::u16string& shortName) {
    if (!observer_ || count <= 0) return;
    std::u16string text = u"正在解压文件:";
    text += shortName;
    observer_->onProgress(index * 0.7 / count, text);
}
