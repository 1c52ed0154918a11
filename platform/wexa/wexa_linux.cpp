/*
 * Linux bodies of the Wexa platform calls. Paths and text arrive as UTF-16 and are converted to
 * narrow strings before reaching the win layer or POSIX. File reads and writes sit inside
 * win::ApiCall guards, so an installed observer sees them under Windows call names.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/wexa/wexa.h"
#include "platform/win/apicall.h"
#include "platform/win/folders.h"
#include "platform/win/library.h"
#include "platform/win/machine_id.h"
#include "platform/win/strings.h"

namespace Wexa {
namespace {

std::string narrow(const std::u16string& path) {
    return win::utf16ToUtf8(path);
}

}  // namespace

std::u16string app::appRootPath() {
    return win::utf8ToUtf16(win::applicationRoot());
}

std::u16string AppDataPath::GetLogPath() {
    const std::string dir = win::appDataFolder() + "Orvanto/clientsdk/log/";
    win::createDirectories(dir);
    return win::utf8ToUtf16(dir);
}

void* system::loadLibraryEx(const std::u16string& path, unsigned) {
    return win::loadLibrary(narrow(path));
}

std::string text::toNarrowString(const char16_t* t, int len, unsigned codePage) {
    // A null pointer gives an empty string. A negative len means t is zero-terminated; otherwise
    // exactly len units are taken.
    if (!t) return {};
    const std::u16string_view v =
        len < 0 ? std::u16string_view(t) : std::u16string_view(t, static_cast<std::size_t>(len));
    return win::fromUtf16(v, codePage);
}

std::u16string text::toWideString(const char* t, int len, unsigned codePage) {
    if (!t) return {};
    const std::string_view v =
        len < 0 ? std::string_view(t) : std::string_view(t, static_cast<std::size_t>(len));
    return win::toUtf16(v, codePage);
}

std::string minfo::getMid() {
    return win::saltedMachineId("wexa.minfo.mid");
}

bool ufile::ReadFileData(const std::u16string& path, std::string& data) {
    data.clear();
    const std::string p = narrow(path);
    std::ifstream in;
    {
        const win::ApiCall call(win::ApiId::CreateFileW, p.c_str());
        in.open(p, std::ios::binary);
    }
    if (!in) return false;
    {
        const win::ApiCall call(win::ApiId::ReadFile);
        // Reads to end of file; eof and failbit are normal there, so only badbit counts as a read
        // error.
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) {
        data.clear();
        return false;
    }
    return true;
}

bool ufile::WriteFileData(const std::u16string& path, const std::string& data) {
    const std::string p = narrow(path);
    if (p.empty()) return false;
    // The temporary name carries the process id, e.g. a.cfg becomes a.cfg.tmp4242, so two
    // processes writing one target use different temporary files.
    const std::string tmp = p + ".tmp" + std::to_string(getpid());
    int fd = -1;
    {
        const win::ApiCall call(win::ApiId::CreateFileW, p.c_str());
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) return false;
    const win::ApiCall call(win::ApiId::WriteFile);
    const char* q = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left && ok) {
        const ssize_t n = write(fd, q, left);
        // A write interrupted by a signal is retried; a zero or negative result otherwise fails
        // the loop.
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            q += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    // The descriptor is closed even after a failed write, and a failed close also fails the call.
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(tmp.c_str(), p.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

bool ufile::CreateAllDirectory(const std::u16string& path) {
    return win::createDirectories(narrow(path));
}

bool ufile::CreateAllDirectory(const unsigned short* path) {
    return path && CreateAllDirectory(std::u16string(win::asU16(path)));
}

bool ufile::DeleteFileOrDirectory(const std::u16string& path) {
    const std::string p = narrow(path);
    if (p.empty()) return false;
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
    // Errors of remove_all are swallowed; the result is whether nothing, not even a dangling link,
    // is left at the path, so a path that never existed gives true.
    return !std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace Wexa
