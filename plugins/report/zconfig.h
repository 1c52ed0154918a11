#pragma once
// ZConfig: the report manager's limits and counters, and the keeper of the
// retry file "qoberr.xml" of the log folder. A failed upload appends its
// archive (onFail); a later start-up reads the pending entries (readCount),
// uploads them again and reports each outcome (onReUpResult), which marks
// the entry "QOBFINISHED" or deletes the file once nothing is left pending.
//
// Keys of the file: "report/count" (entries written), "report/log<i>" (i from
// 1: an archive path, or "QOBFINISHED"), "report/username",
// "report/feedback" (the last failure's feedback + " lastfail " + its key)
// and "report/reporttype". Entries are never removed one by one.
//
// No lock inside: the manager makes every call under its own lock.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "wbcommon/istavlo.h"

namespace ZelStatis {

enum class RetryArchive { Ok, Missing, Refused };
// Whether an archive path read from the retry file may be uploaded again:
// an absolute path without "." or ".." elements, a ".zip" name, a plain file
// (no symbolic link) whose folder is `folder` itself. `why` tells the reason
// of any other answer.
RetryArchive checkRetryArchive(const std::filesystem::path& folder,
                               const std::filesystem::path& archive, std::string& why);

class ZConfig {
public:
    // (key, archive path) of a pending entry.
    using Entry = std::pair<std::u16string, std::filesystem::path>;

    static constexpr const char* kRetryFileName = "qoberr.xml";

    ZConfig();
    ~ZConfig();
    ZConfig(const ZConfig&) = delete;
    ZConfig& operator=(const ZConfig&) = delete;

    // Reads the folder's retry file: the count, the pending entries in key
    // order, and the last failure's user name, feedback and report type.
    // Makes the folder the retry folder. False when reading threw.
    bool readCount(const std::filesystem::path& folder, std::int32_t& count,
                   std::vector<Entry>& entries, std::string& userName, std::string& feedback,
                   std::int32_t& reportType);
    // Appends the archive of a failed upload to the folder's retry file.
    // Always true.
    bool onFail(const std::filesystem::path& folder, const std::filesystem::path& archive,
                const QobUpLogReq& request);
    // The outcome of one re-upload of an entry of the retry folder: success
    // marks it finished (one pending entry fewer), or deletes the file when
    // it was the last one pending (the file is read again first, so that an
    // entry appended meanwhile is never deleted); a failure leaves the file
    // as it is.
    void onReUpResult(bool ok, const std::u16string& key, const std::filesystem::path& archive);
    // Removes the folder's retry file and resets the counters.
    bool deleteXml(const std::filesystem::path& folder);
    // Writes "QOBFINISHED" under the key when ok. Always true.
    bool markFinished(bool ok, const std::u16string& key);
    // The archive paths the folder's retry file names as pending; reads only.
    std::vector<std::filesystem::path> pendingArchives(const std::filesystem::path& folder) const;

    std::uint8_t zips_kept_ = 6;
    std::uint8_t names_per_request_ = 1;
    std::int32_t number_today_ = -1;
    std::int32_t today_max_index_ = -1;
    std::int32_t folders_kept_ = 5;
    std::string app_log_name_ = "studara.lg";
    std::uint64_t move_threshold_ = 41943040;  // 40 MiB
    std::int32_t xml_cur_err_count_ = -1;
    std::int32_t valid_count_ = 0;
    std::filesystem::path retry_folder_;

private:
    // The pending entries of the folder's retry file as it reads now.
    std::vector<Entry> pendingEntries(const std::filesystem::path& folder) const;
    // Whether an entry other than `key` is pending in the folder's file.
    bool othersPending(const std::filesystem::path& folder, const std::u16string& key) const;
};

}  // namespace ZelStatis
