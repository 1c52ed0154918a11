// The retry file "qoberr.xml" as another run of the client (or anyone who
// can write the log folder) left it: read by the re-upload pass, checked
// entry by entry, then extended by a new failure. Inputs over 64 KiB are
// skipped (the client writes a few hundred bytes per failure).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/report/zconfig.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    FuzzLogFlush flush;
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        const fs::path f = fuzzScratchPath("qoberr");
        fs::create_directories(f);
        return fs::canonical(f);
    }();
    const fs::path file = folder / ZelStatis::ZConfig::kRetryFileName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    ZelStatis::ZConfig config;
    std::int32_t count = 0;
    std::int32_t type = 0;
    std::vector<ZelStatis::ZConfig::Entry> entries;
    std::string name;
    std::string feedback;
    if (!config.readCount(folder, count, entries, name, feedback, type)) return 0;
    // Every entry is an entry of the file, and the walk stays within it.
    if (entries.size() > size) __builtin_trap();
    for (const auto& [key, path] : entries) {
        std::string why;
        if (ZelStatis::checkRetryArchive(folder, path, why) == ZelStatis::RetryArchive::Ok &&
            fs::canonical(path).parent_path() != folder)
            __builtin_trap();
    }
    (void)config.pendingArchives(folder);

    // A new failure is found pending afterwards.
    QobUpLogReq request;
    request.name = name;
    request.desc = "fuzz";
    const fs::path archive = folder / "fuzz-new.zip";
    config.onFail(folder, archive, request);
    bool found = false;
    for (const fs::path& p : config.pendingArchives(folder)) found = found || p == archive;
    if (!found && config.xml_cur_err_count_ > 0 && config.xml_cur_err_count_ < 0x7fffffff &&
        fs::exists(file))
        __builtin_trap();
    fs::remove(file);
    return 0;
}
