// The report manager's start-up collection: daily and size-triggered moves
// of the logs into dated folders, and the limits on folders and archives.
#include <set>

#include "platform/win/debugout.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobmanager.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

namespace fs = std::filesystem;

// Runs the whole start-up sequence as one job on the job thread, in this order: resolve the
// folder, aim the application log path at it, gather the dated folders, move an oversized log,
// trim the archives, then re-upload what the retry file names. The order matters because onCollect
// sets today_max_index_, which the size branch then raises, and because trimming keeps every
// archive the retry file still names before the re-upload reads it.
void QobManager::OnStartUp() {
    post([this] {
        const fs::path folder = checkCollectFolder(logDir());
        {
            std::lock_guard<std::mutex> g(pathLock_);
            // The path is written under pathLock_ because appLogPath() is also read outside the
            // job thread.
            appLogPath_ = folder / config_.app_log_name_;
        }
        onCollect(logDir());
        const fs::path appLog = appLogPath();
        const std::uint64_t size = QobTools::zFileSize(appLog);
        RPT_LOG << " OnStartUp applogdir " << ptext(folder) << " applogfile " << ptext(appLog)
                << " filesize " << static_cast<unsigned long long>(size);
        // Only a log strictly larger than move_threshold_ is moved, so a log exactly at the
        // threshold stays where it is.
        if (size <= config_.move_threshold_) {
            RPT_LOG << "OnStartUp filesize not big " << static_cast<unsigned long long>(size)
                    << " than " << static_cast<unsigned long long>(config_.move_threshold_)
                    << " no need to move,today number " << config_.number_today_;
        } else {
            // The new index is one past the highest index onCollect found for today; for example,
            // today-folders with indexes 0 and 2 give index 3. The bool result of onMove is not
            // checked here. On failure, moved still holds the attempted path, and that path is
            // what the log line shows.
            const std::int32_t index = ++config_.today_max_index_;
            fs::path moved;
            onMove(folder, moved, index);
            RPT_LOG << "OnStartUp filesize big:" << static_cast<unsigned long long>(size)
                    << " than " << static_cast<unsigned long long>(config_.move_threshold_)
                    << " move to " << ptext(moved) << " with index " << index;
        }
        collectAndCleanZip(folder);
        onStartReUp(folder);
    });
}

// Falls back first to the manager's log folder and then to QobTools::zLogDir(), so an empty
// argument still yields a folder unless both fallbacks are empty too.
fs::path QobManager::checkCollectFolder(const fs::path& folder) {
    fs::path result = folder;
    if (result.empty()) result = logDir();
    if (result.empty()) result = QobTools::zLogDir();
    RPT_LOG << " CollectFolder " << ptext(folder) << " userfolder " << ptext(result);
    return result;
}

// newFolder gets the target path before any check, so callers see the attempted path even on
// failure. An existing folder is refused, so two moves are never merged into one dated folder.
bool QobManager::onMove(const fs::path& folder, fs::path& newFolder, std::int32_t index) {
    const fs::path path = newFolderPath(folder, index);
    RPT_LOG << "QobManager::onMove  " << ptext(folder) << " newfolder " << ptext(path) << " index "
            << index;
    newFolder = path;
    if (QobTools::zExists(path)) {
        RPT_LOG << " err, timestampFolder is already exist !!!" << ptext(path);
        return false;
    }
    if (QobTools::zMakedir(path) != 0) {
        RPT_LOG << " err, onMoveMasterLog  mkdir fail " << ptext(path);
        return false;
    }
    const fs::path source = folder / config_.app_log_name_;
    {
        std::lock_guard<std::mutex> g(pathLock_);
        appLogPath_ = source;
    }
    const fs::path target = path / config_.app_log_name_;
    if (!QobTools::zMoveFile(source, target)) {
        RPT_LOG << " move  " << ptext(source) << " to " << ptext(target) << " fail ";
        return false;
    }
    RPT_LOG << " move  " << ptext(source) << " to " << ptext(target) << " ok ";
    // Moving the "zq" and "agora" folders can fail without changing the result. Only the log move
    // decides the result; these failures are just logged.
    for (const char* sub : {"zq", "agora"}) {
        const fs::path from = folder / sub;
        const bool moved = QobTools::zMoveFolder(from, path / sub);
        RPT_LOG << " move folder for " << sub << " " << ptext(from) << " RET "
                << (moved ? " ok" : " fail");
    }
    return true;
}

void QobManager::onCollect(const fs::path& folder) {
    // folderMap_ is rebuilt from scratch on each call, so it reflects only what the folder holds
    // now.
    folderMap_.clear();
    if (!QobTools::zIsDir(folder)) {
        RPT_LOG << " onCollect fail :" << ptext(folder) << " is not directry";
        return;
    }
    const std::vector<fs::path> subs = QobTools::zSubFolders(folder);
    if (subs.empty()) RPT_LOG << " err, no folder in log path " << ptext(folder);
    for (const fs::path& sub : subs) {
        QobFolder f(sub);
        if (f.valid) {
            RPT_LOG << " valid QobFolder  " << ptext(sub);
            // emplace never overwrites, so of two folders with the same time only the first one
            // seen is kept.
            folderMap_.emplace(f.time, std::move(f));
        } else {
            RPT_LOG << " not valid QobFolder  " << ptext(sub);
        }
    }
    for (const auto& [time, f] : folderMap_)
        RPT_LOG << "valid files in folderMap: " << static_cast<unsigned long long>(time) << " "
                << ptext(f.path);
    // A negative folders_kept_ counts as 0, which removes every dated folder. The map is ordered
    // by ascending time, so begin() is the oldest; 7 folders with 5 kept remove the two oldest. An
    // entry leaves the map even when removing its folder fails.
    const std::size_t kept = static_cast<std::size_t>(std::max(config_.folders_kept_, 0));
    if (folderMap_.size() > kept) {
        while (folderMap_.size() > kept) {
            const auto oldest = folderMap_.begin();
            RPT_LOG << "onCollect remove dir " << ptext(oldest->second.path);
            if (!QobUtils::RemoveDir(oldest->second.path))
                RPT_LOG << "onCollect remove dir fail :" << ptext(oldest->second.path);
            folderMap_.erase(oldest);
        }
    } else {
        RPT_LOG << " valid_folder_size " << static_cast<unsigned long long>(folderMap_.size())
                << " num " << config_.folders_kept_;
    }
    // number_today_ is recounted from zero, but today_max_index_ is only raised here, never
    // lowered, until the no-folder branch below resets it.
    config_.number_today_ = 0;
    const std::u16string today = QobUtils::todayText();
    for (const auto& [time, f] : folderMap_) {
        if (f.date != today) continue;
        ++config_.number_today_;
        if (f.index > config_.today_max_index_) config_.today_max_index_ = f.index;
    }
    RPT_LOG << " folder today MaxIndex  " << config_.today_max_index_ << " todayCount "
            << config_.number_today_;
    if (config_.number_today_ != 0) {
        RPT_LOG << "already mkdir for today ";
        return;
    }
    RPT_LOG << "not find today 0 folder ,create it and move files to this folder ";
    fs::path made;
    // No folder for today yet: the current logs go into a folder with index 0 and both counters
    // are reset to 0. The new folder joins the map only when zFolderTime reads a non-zero time
    // from its path.
    const bool ok = onMove(folder, made, 0);
    config_.number_today_ = 0;
    config_.today_max_index_ = 0;
    if (ok && zFolderTime(made) != 0) {
        QobFolder f;
        f.set(made);
        folderMap_.emplace(zFolderTime(made), std::move(f));
    }
    RPT_LOG << "after move , config_.number_today_" << config_.number_today_;
}

// Keeps at most zips_kept_ archives, deleting in the order zFoldersMapZipsOnestage returns them.
// Always returns true.
bool QobManager::collectAndCleanZip(const fs::path& folder) {
    std::vector<std::pair<std::uint64_t, fs::path>> zips =
        QobTools::zFoldersMapZipsOnestage(folder);
    // An archive the retry file still names is never removed: its upload is
    // still to come.
    std::set<fs::path> pending;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (const fs::path& p : config_.pendingArchives(folder)) {
            std::error_code ec;
            // Both sides go through weakly_canonical so two spellings of the same file match; a
            // conversion error is ignored and leaves whatever path the call returned.
            pending.insert(fs::weakly_canonical(p, ec));
        }
    }
    const auto isPending = [&](const fs::path& p) {
        std::error_code ec;
        return pending.count(fs::weakly_canonical(p, ec)) != 0;
    };
    // Converts the nanosecond stamps to whole seconds for the log; for example, 2'500'000'000
    // becomes 2.
    const auto second = [](std::uint64_t ns) {
        return static_cast<unsigned long long>(ns / 1'000'000'000u);
    };
    const std::size_t kept = config_.zips_kept_;
    const std::size_t count = zips.size();
    if (count > kept) {
        const std::size_t remove = count - kept;
        const std::string line =
            "sum " + std::to_string(count) + " remove " + std::to_string(remove);
        RPT_LOG << line;
        win::outputDebugStringA(line);
        std::size_t removed = 0;
        // Pending archives are skipped without counting, so more than zips_kept_ can remain. With
        // 12 archives and 10 kept, 2 must go; if the first is pending, the second and third are
        // deleted.
        for (auto it = zips.begin(); it != zips.end() && removed < remove;) {
            if (isPending(it->second)) {
                RPT_LOG << " keep pending " << ptext(it->second);
                ++it;
                continue;
            }
            RPT_LOG << "[" << static_cast<unsigned long long>(removed) << "] REMOVE: ts "
                    << second(it->first) << " path " << ptext(it->second);
            QobTools::zRemoveFile(it->second);
            it = zips.erase(it);
            ++removed;
        }
        RPT_LOG << " ===after remove ==== ";
        for (const auto& [ns, p] : zips)
            win::outputDebugStringA(" ts " + std::to_string(second(ns)) + " path " + p.string());
    } else {
        const std::string line = " map size " + std::to_string(count) +
                                 " <= " + std::to_string(static_cast<unsigned>(kept));
        RPT_LOG << line;
        win::outputDebugStringA(line);
        for (const auto& [ns, p] : zips) RPT_LOG << " ts " << second(ns) << " path " << ptext(p);
    }
    return true;
}

}  // namespace ZelStatis
