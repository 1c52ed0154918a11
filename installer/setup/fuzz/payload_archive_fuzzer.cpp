// The payload archive, whatever its bytes, unpacked into a scratch install
// folder under TMPDIR. The extraction ends; what it writes are plain files
// and folders (never a link), and only inside its roots: the install
// folder, the per-installation set-up folder and TEMP. An archive that
// cannot be installed whole leaves nothing behind in any of them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "installer/setup/disk_outputer.h"
#include "installer/setup/payload_extract.h"
#include "platform/win/folders.h"
#include "platform/win/strings.h"

namespace {

namespace fs = std::filesystem;

void emptyFolder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        fs::remove_all(it->path(), ec);
}

// Every entry below the folder is a plain file or folder.
void checkPlain(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status(ec);
        if (!fs::is_regular_file(st) && !fs::is_directory(st)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input this small unpacks to a few tens of MiB at most.
    if (size > 4096) return 0;
    const fs::path temp = fs::path(win::tempFolder()).parent_path();
    const fs::path install = temp / "inst";
    const fs::path appData = fs::path(win::appDataFolder()).parent_path() / "studara";
    const std::u16string installDir = win::utf8ToUtf16(install.string() + "/");
    emptyFolder(temp);
    std::error_code ec;
    fs::remove_all(setupFolderOf(installDir, false), ec);
    bool ok;
    {
        CDiskOutputer outputer(installDir, nullptr);
        std::string failed;
        ok = extractArchive(data, size, outputer, nullptr, &failed);
    }
    if (!ok && (!fs::is_empty(temp) || !fs::is_empty(setupFolderOf(installDir, false))))
        __builtin_trap();
    checkPlain(temp);
    checkPlain(appData);
    // Nothing beside the roots: the scratch home's folders hold no more than
    // they did, and its application data only the set-up folders.
    for (fs::directory_iterator it(temp.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n != "home" && n != "tmp" && n != "data" && n != "config" && n != "cache" && n != "run")
            __builtin_trap();
    }
    for (fs::directory_iterator it(appData.parent_path(), ec), end; !ec && it != end;
         it.increment(ec))
        if (it->path().filename() != "studara") __builtin_trap();
    return 0;
}
