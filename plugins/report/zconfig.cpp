/*
 * Keeps a retry file in the log folder that lists archives whose upload failed, so a later run can
 * upload them again. onFail appends an entry log<n> and rewrites the count, user name, feedback
 * and report type; readCount loads the pending entries and caches the count, the number pending
 * and the folder. onReUpResult then marks a successful re-upload QOBFINISHED, or deletes the whole
 * file once no other entry is pending, rereading the file to decide. readCount or onFail must run
 * first, since retry_folder_ names the file the later calls touch. checkRetryArchive decides
 * whether a path read from the file may be uploaded again.
 */
#include "plugins/report/zconfig.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>

#include "platform/fenwix/qvsettings.h"
#include "platform/win/debugout.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace {

namespace fs = std::filesystem;

// Written over a path once its archive is re-uploaded; entries holding it are not pending.
const std::u16string kFinished = u"QOBFINISHED";
const std::u16string kCountKey = u"report/count";
const std::u16string kLogKey = u"report/log";
const std::u16string kUserKey = u"report/username";
const std::u16string kFeedbackKey = u"report/feedback";
const std::u16string kTypeKey = u"report/reporttype";

fs::path retryFile(const fs::path& folder) {
    return folder / ZConfig::kRetryFileName;
}

// The leading decimal number of a text (an optional '-', then digits); 0
// when there is none or it does not fit.
std::int32_t leadingNumber(const std::u16string& text) {
    // Leading spaces and tabs are skipped; from_chars takes an optional minus but no plus, so
    // "12abc" gives 12, while "abc" and an out-of-range "99999999999" both give 0.
    const std::string s = QobUtils::wideToAnsi(text);
    std::size_t at = 0;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    std::int32_t v = 0;
    const auto r = std::from_chars(s.data() + at, s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0;
}

// Decimal text of v as a wide string, used both for key suffixes and for stored values.
std::u16string number(std::int64_t v) {
    return QobUtils::widen(std::to_string(v));
}

// The entry numbers the file holds from 0 to count, ascending: the keys
// "log<i>" of the group, i in decimal without leading zeros. A damaged or
// tampered count never makes the walk longer than the file.
std::vector<std::int32_t> entryNumbers(const QVSettings& settings, std::int32_t count) {
    std::vector<std::int32_t> out;
    for (const std::u16string& k : settings.childKeys(u"report")) {
        // A key needs at least one character after "log".
        if (k.size() < 4 || k.compare(0, 3, u"log") != 0) continue;
        const std::u16string digits = k.substr(3);
        // More than ten digits cannot fit in int32, and leading zeros are refused so "log01" and
        // "log1" never both name entry 1.
        if (digits.size() > 10 || (digits.size() > 1 && digits[0] == u'0')) continue;
        std::int64_t v = 0;
        bool ok = true;
        for (char16_t c : digits) {
            if (c < u'0' || c > u'9') {
                ok = false;
                break;
            }
            // At most ten digits, so v cannot overflow int64; v <= count then keeps it in int32
            // range.
            v = v * 10 + (c - u'0');
        }
        if (ok && v <= count) out.push_back(static_cast<std::int32_t>(v));
    }
    // Ascending order without repeats, whatever order the keys came in.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// onFail stores paths as wide text of their UTF-8 form, so they convert back through UTF-8.
fs::path pathOf(const std::u16string& value) {
    return fs::path(QobUtils::wideToUtf8(value));
}

}  // namespace

RetryArchive checkRetryArchive(const fs::path& folder, const fs::path& archive, std::string& why) {
    // The retry file lies on disk: only an archive of this folder may be
    // uploaded again, whatever the file names.
    if (!archive.is_absolute()) {
        why = "not an absolute path";
        return RetryArchive::Refused;
    }
    // "." and ".." parts are refused before any resolution, so sub/../good.zip is refused even
    // though it would resolve into the folder.
    for (const fs::path& part : archive)
        if (part == "." || part == "..") {
            why = "not a plain path";
            return RetryArchive::Refused;
        }
    if (!QobTools::zIsZip(archive)) {
        why = "not a .zip name";
        return RetryArchive::Refused;
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link named .zip is seen as a link and refused.
    const fs::file_status st = fs::symlink_status(archive, ec);
    if (!fs::exists(st)) {
        why = "archive missing";
        return RetryArchive::Missing;
    }
    if (fs::is_symlink(st) || !fs::is_regular_file(st)) {
        why = "not a plain file";
        return RetryArchive::Refused;
    }
    std::error_code e1;
    std::error_code e2;
    // Both sides are made canonical so different spellings of the same folder match; an archive in
    // a subfolder has another parent, and a path that fails to resolve is refused.
    const fs::path parent = fs::canonical(archive.parent_path(), e1);
    const fs::path own = fs::canonical(folder, e2);
    if (e1 || e2 || parent != own) {
        why = "not directly in the log folder";
        return RetryArchive::Refused;
    }
    return RetryArchive::Ok;
}

ZConfig::ZConfig() = default;

ZConfig::~ZConfig() {
    RPT_LOG << "   ZConfig::~ZConfig() ";
}

bool ZConfig::readCount(const fs::path& folder, std::int32_t& count, std::vector<Entry>& entries,
                        std::string& userName, std::string& feedback, std::int32_t& reportType) {
    try {
        // The folder is kept first so markFinished, deleteXml and othersPending address the same
        // file later.
        retry_folder_ = folder;
        const fs::path file = retryFile(folder);
        QVSettings settings(file);
        count = leadingNumber(settings.tagValue(kCountKey, u""));
        // A count below 1 reads no entries, even if log keys exist.
        if (count >= 1) {
            for (const std::int32_t i : entryNumbers(settings, count)) {
                const std::u16string key = kLogKey + number(i);
                const std::u16string value = settings.tagValue(key, u"");
                if (value.empty()) {
                    RPT_LOG << " cannot find path for " << key;
                } else if (value != kFinished) {
                    RPT_LOG << " find path " << value << " for " << key;
                    entries.emplace_back(key, pathOf(value));
                }
            }
        }
        // For example count 3 with log2 finished gives xml_cur_err_count_ 3 and valid_count_ 2.
        xml_cur_err_count_ = count;
        valid_count_ = static_cast<std::int32_t>(entries.size());
        const std::u16string type = settings.tagValue(kTypeKey, u"");
        reportType = leadingNumber(type);
        userName = QobUtils::wideToAnsi(settings.tagValue(kUserKey, u""));
        feedback = QobUtils::wideToAnsi(settings.tagValue(kFeedbackKey, u""));
        const std::string line = "readCount xml_cur_err_count_ " + std::to_string(count) +
                                 " vaild " + std::to_string(valid_count_) + " name " + userName +
                                 " type " + QobUtils::wideToAnsi(type) + " desc " + feedback;
        RPT_LOG << line;
        win::outputDebugStringA(line);
        return true;
    } catch (const std::exception& e) {
        RPT_LOG << " readCount err " << e.what();
        return false;
    }
}

// With a file present it rereads it and writes the next entry number; without one it starts at 1.
// It returns true even when readCount fails (nothing is written) or the flush fails (only logged).
bool ZConfig::onFail(const fs::path& folder, const fs::path& archive, const QobUpLogReq& request) {
    const fs::path file = retryFile(folder);
    // Each write sets count to n, so count equals the entry just written; name, feedback and type
    // overwrite earlier ones, so only the latest failure's remain.
    const auto write = [&](const fs::path& into, std::int32_t n) {
        const std::u16string key = kLogKey + number(n);
        QVSettings settings(retryFile(into));
        settings.setTagValue(kCountKey, number(n), true);
        settings.setTagValue(key, QobUtils::utf8ToWide(archive.string()), true);
        settings.setTagValue(kUserKey, QobUtils::ansiToWide(request.name), true);
        settings.setTagValue(kFeedbackKey, QobUtils::ansiToWide(request.desc) + u" lastfail " + key,
                             true);
        settings.setTagValue(kTypeKey, number(request.type), true);
        if (!settings.flush()) RPT_LOG << "onFail cannot write " << ptext(retryFile(into));
        return key;
    };
    if (QobTools::zExists(file)) {
        RPT_LOG << "onFail(has xml)" << ptext(file) << " exist ";
        std::int32_t count = 0;
        std::vector<Entry> entries;
        std::string name;
        std::string feedback;
        std::int32_t type = 0;
        if (!readCount(folder, count, entries, name, feedback, type)) {
            RPT_LOG << "readCount fail ";
            return true;
        }
        // The increment stops at the int32 maximum; a count of 0 or less from a damaged file
        // restarts at 1.
        if (xml_cur_err_count_ < std::numeric_limits<std::int32_t>::max()) ++xml_cur_err_count_;
        if (xml_cur_err_count_ < 1) xml_cur_err_count_ = 1;
        // retry_folder_ was just set to folder by readCount.
        write(retry_folder_, xml_cur_err_count_);
        ++valid_count_;  // the entry just appended is pending too
        return true;
    }
    RPT_LOG << "onFail(no xml)" << ptext(file) << " no exist ";
    xml_cur_err_count_ = 1;
    valid_count_ = 1;
    const std::u16string key = write(folder, 1);
    const std::string line =
        "onFail(no xml):" + archive.string() + " tag " + QobUtils::wideToAnsi(key);
    win::outputDebugStringA(line);
    RPT_LOG << line;
    return true;
}

void ZConfig::onReUpResult(bool ok, const std::u16string& key, const fs::path& archive) {
    if (!ok) {
        // markFinished with false only flushes, so the entry stays pending.
        markFinished(false, key);
        return;
    }
    // The file goes only when this entry is the last pending one, as the
    // file reads now: a failure may have appended one since it was read.
    if ((xml_cur_err_count_ == 1 || valid_count_ <= 1) && !othersPending(retry_folder_, key)) {
        deleteXml(retry_folder_);
        const std::string line =
            "onReUpResults success to delete xml:" + QobUtils::wideToAnsi(key) + " " +
            archive.string();
        RPT_LOG << line;
        win::outputDebugStringA(line);
        return;
    }
    markFinished(true, key);
    // The pending count never drops below zero.
    if (valid_count_ > 0) --valid_count_;
    const std::string line =
        "onReUpResults success " + QobUtils::wideToAnsi(key) + " " + archive.string();
    RPT_LOG << line;
    win::outputDebugStringA(line);
}

bool ZConfig::markFinished(bool ok, const std::u16string& key) {
    QVSettings settings(retryFile(retry_folder_));
    // Without success nothing is set; the flush writes the settings back unchanged.
    if (ok) settings.setTagValue(key, kFinished, true);
    settings.flush();
    return true;
}

// Both counters reset whether or not removal worked; the return value tells which.
bool ZConfig::deleteXml(const fs::path& folder) {
    const fs::path file = retryFile(folder);
    const bool removed = QobTools::zRemoveFile(file);
    xml_cur_err_count_ = 0;
    valid_count_ = 0;
    const std::string line = "remove xml " + file.string() + (removed ? " success " : " fail ");
    RPT_LOG << line;
    win::outputDebugStringA(line);
    return removed;
}

// Rereads the file on every call, independent of the cached counters; an absent file or a parse
// exception gives an empty list.
std::vector<ZConfig::Entry> ZConfig::pendingEntries(const fs::path& folder) const {
    std::vector<Entry> out;
    const fs::path file = retryFile(folder);
    if (!QobTools::zExists(file)) return out;
    try {
        QVSettings settings(file);
        const std::int32_t count = leadingNumber(settings.tagValue(kCountKey, u""));
        for (const std::int32_t i : entryNumbers(settings, count)) {
            const std::u16string key = kLogKey + number(i);
            const std::u16string value = settings.tagValue(key, u"");
            if (!value.empty() && value != kFinished) out.emplace_back(key, pathOf(value));
        }
    } catch (const std::exception& e) {
        RPT_LOG << " pendingEntries err " << e.what();
    }
    return out;
}

std::vector<fs::path> ZConfig::pendingArchives(const fs::path& folder) const {
    std::vector<fs::path> out;
    for (Entry& e : pendingEntries(folder)) out.push_back(std::move(e.second));
    return out;
}

// True when any pending entry other than key remains; key itself does not count.
bool ZConfig::othersPending(const fs::path& folder, const std::u16string& key) const {
    for (const Entry& e : pendingEntries(folder))
        if (e.first != key) return true;
    return false;
}

}  // namespace ZelStatis
