// The report manager's upload branches: packing, hand-over to the upload
// component, report post, and the re-upload of the retry file's archives.
#include <nlohmann/json.hpp>

#include "platform/kavrin/kavrin.h"
#include "platform/win/debugout.h"
#include "plugins/report/qobjobthread.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobmanager.h"
#include "plugins/report/qobreport.h"
#include "plugins/report/qobtools.h"
#include "plugins/report/qobzip.h"
#include "plugins/upload/ibrenlo.h"

namespace ZelStatis {

namespace fs = std::filesystem;

namespace {

// The statistics message carries this fixed text in its login id field in place of any user's id.
const char* const kPlaceholder = "QOB_LOGINID_DOVADAVOV";

// An object name from the web API becomes a file name in the log folder: it
// must stay inside it (no root, no "." or ".." element).
bool plainObjectName(const std::string& name) {
    if (name.empty()) return false;
    const fs::path p(name);
    // For example, "a/b.zip" passes, while "/b.zip" and "../b.zip" are refused.
    if (p.has_root_path()) return false;
    for (const fs::path& part : p)
        if (part == "." || part == "..") return false;
    return true;
}

}  // namespace

// An empty result means a null job or a refused name, and every caller treats it as failure. The
// path is also stored in job->zipPath, which onUploadAliyun sends as the local file. For example,
// folder "L" and name "u/1.zip" give "L/u/1.zip".
fs::path QobManager::GenZipPath(QobUploadJob* job, const fs::path& logFolder) {
    if (!job) return {};
    if (!plainObjectName(job->objectName)) {
        RPT_LOG << "GenZipPath refuses the object name " << job->objectName;
        return {};
    }
    const fs::path path = logFolder / job->objectName;
    RPT_LOG << "GenZipPath applogdir:" << ptext(logFolder) << " dstzip_file " << ptext(path);
    job->zipPath = path;
    return path;
}

// Packs the current application log and the zq and agora folders, then recollects the dated
// folders and adds the newest one. Any exception thrown by the packer becomes false.
bool QobManager::onZipAll(const fs::path& logFolder, QobUploadJob* job) {
    if (!job) {
        RPT_LOG << " zip error, bf null ";
        return false;
    }
    QobStopwatch total;
    const fs::path path = GenZipPath(job, logFolder);
    if (path.empty()) {
        RPT_LOG << " zip file fail dstzip_file empty";
        return false;
    }
    try {
        QobZip zip(path);
        bool all = true;
        // A source the client has not written yet is left out, not packed
        // as an empty entry.
        const auto addIfThere = [&](const fs::path& source) {
            if (!QobTools::zExists(source)) {
                RPT_LOG << " zip skips missing " << ptext(source);
                return;
            }
            if (!zip.add(source, QobZip::kZipLevelBest, false)) all = false;
        };
        addIfThere(appLogPath());
        addIfThere(logFolder / "zq");
        addIfThere(logFolder / "agora");
        RPT_LOG << " zip current log cost " << static_cast<long long>(total.elapsedMs());

        QobStopwatch collect;
        // onCollect rebuilds and prunes folderMap_ here and may move today's logs into a new
        // index-0 folder. rbegin() is then the folder with the latest time.
        onCollect(logFolder);
        RPT_LOG << " CollectFolder cost " << static_cast<long long>(collect.elapsedMs());
        if (!folderMap_.empty()) {
            const auto& newest = *folderMap_.rbegin();
            QobStopwatch one;
            if (!zip.add(newest.second.path, QobZip::kZipLevelBest, false)) all = false;
            RPT_LOG << " zip folder " << static_cast<unsigned long long>(newest.first)
                    << " path:" << ptext(newest.second.path) << " cost "
                    << static_cast<long long>(one.elapsedMs());
        } else {
            RPT_LOG << " no folder in foldermap ";
        }
        const std::size_t packed = zip.entriesAdded();
        zip.close();
        // The report goes up with what could be read (each source left out
        // or cut short is logged by the packer); it fails only when there
        // were sources and none of them could be packed.
        if (!all && packed == 0) {
            RPT_LOG << " zip fail, no source could be read " << ptext(path);
            return false;
        }
        if (!all) RPT_LOG << " zip incomplete, a source could not be read " << ptext(path);
        return true;
    } catch (const std::exception& e) {
        RPT_LOG << " zip exception " << e.what();
        return false;
    }
}

// Runs on the job thread once the names have arrived. Every path ends in onNotifySyncUser, so a
// synchronous caller always gets one result.
void QobManager::normalBranch(QobUploadJob& job, QobReqContextPtr context) {
    RPT_LOG << "[Normal] onZipAll " << job.url;
    const fs::path folder = logDir();
    if (!onZipAll(folder, &job)) {
        RPT_LOG << "[Normal] onZipAll fail,context " << context->contextId;
        QobLogResult r;
        r.message = "[Normal] onZipAll fail ,context " + context->contextId;
        r.detail = job.url;
        onNotifySyncUser(std::move(r), context);
        return;
    }
    RPT_LOG << "[Normal] onZipAll success,context " << context->contextId;
    // The callback runs on the upload worker. It holds the context's shared pointer, which keeps
    // the context's jobs alive, and reads context->jobs.front() instead of the job reference,
    // which it does not capture.
    const bool accepted = onUploadAliyun(job, [this, context](ZelAli::OSSResult result) {
        QobUploadJob& first = context->jobs.front();
        if (result.ok) {
            RPT_LOG << "[Normal] onUploadAliyun success " << result.bucket << " " << result.object;
            QobLogResult r;
            r.success = true;
            r.message = "[Normal] onZipAll and onUploadAliyun success ";
            r.detail = result.object;
            // On success the caller hears only after the report post answers. The post's ok
            // replaces success, and " onNotifyApisvr 1" or " onNotifyApisvr 0" is appended to the
            // detail.
            onNotifyApisvr(first, [context, r](bool ok, const std::string& message) mutable {
                r.success = ok;
                r.detail += std::string(" onNotifyApisvr ") + (ok ? "1" : "0");
                r.message += " " + message;
                onNotifySyncUser(std::move(r), context);
            });
            return;
        }
        RPT_LOG << "[Normal] onUploadAliyun fail==>onFail";
        // The archive path is rebuilt from the first job and written to the retry file, so the
        // next start-up uploads it again.
        const fs::path archive = GenZipPath(&first, logDir());
        QobLogResult r;
        r.message = "[Normal] upAli fail ";
        r.detail = archive.string();
        recordFailure(first, archive);
        onNotifySyncUser(std::move(r), context);
    });
    if (!accepted) {
        // Refused (or no upload component): recorded for the next start-up,
        // and the caller hears of it now rather than by its time-out.
        RPT_LOG << "[Normal] onUploadAliyun return fail==>onFail";
        const fs::path archive = GenZipPath(&job, folder);
        recordFailure(job, archive);
        QobLogResult r;
        r.message = "[Normal] upAli fail ";
        r.detail = archive.string();
        onNotifySyncUser(std::move(r), context);
    }
}

// The request is stored with the archive, so onStartReUp can rebuild its user name, feedback and
// type later.
void QobManager::recordFailure(const QobUploadJob& job, const fs::path& archive) {
    const fs::path folder = logDir();
    std::lock_guard<std::mutex> g(lock_);
    config_.onFail(folder, archive, job.request);
}

// The upload component is looked up by name on each call. When it is missing or refuses, the
// request holding the callback is dropped at the end of the call, so the false result is the only
// report of failure.
bool QobManager::onUploadAliyun(const QobUploadJob& job, ZelAli::OSSResultCb callback) {
    const std::string localPath = job.zipPath.string();
    const std::string& objectName = job.objectName;
    RPT_LOG << "onUploadAliyun threadid[" << QobUtils::threadIdText() << "]objname " << objectName
            << " mobile " << job.request.name << " feedback " << job.request.desc << " localpath "
            << localPath;
    ZelAliLogReq request;
    request.callback = std::move(callback);
    request.localPath = localPath;
    request.objectName = objectName;
    bool accepted = false;
    {
        comptr<IBrenlo> brenlo = kavrin::comMgr()->find<IBrenlo>("com.zq.brenlo");
        if (brenlo) accepted = brenlo->UpLoadLog(request);
    }
    RPT_LOG << (accepted ? "onUploadAliyun UpLoadLog call success "
                         : "onUploadAliyun UpLoadLog call fail ")
            << localPath << " remote " << objectName;
    return accepted;
}

// Sends a statistics message first, then queues the report post on the job thread; callback
// receives the post's outcome.
void QobManager::onNotifyApisvr(const QobUploadJob& job, IWebApiPort::ResultCallback callback) {
    QobElkMsg m;
    m.flag = false;
    m.type = "statistics";
    m.loginid = kPlaceholder;
    m.action = "uploadlogfile";
    m.ext = job.request.name;
    m.module = "report";
    m.result = 0;
    m.uid = 0;
    const std::uint64_t now = QobUtils::nowMs();
    // The delay is clamped at 0 when the clock is behind the job's creation time; created 1000 and
    // now 4500 give 3500 ms.
    m.delay = now > job.created ? now - job.created : 0;
    try {
        const nlohmann::json o = {{"cause", QobUtils::ansiToUtf8(reportKindName(job.request.type))},
                                  {"feedback", QobUtils::ansiToUtf8(job.request.desc) +
                                                   QobUtils::wideToUtf8(job.request.wideDesc)},
                                  {"url", QobUtils::ansiToUtf8(job.url)}};
        // dump throws on invalid UTF-8. The catch leaves msg empty, and the statistics message is
        // still sent.
        m.msg = QobUtils::utf8ToAnsi(o.dump());
    } catch (const std::exception& e) {
        RPT_LOG << "onNotifyApisvr msg exception " << e.what();
    }
    OnElkMsg(m);

    const std::string feedback = job.request.useWideDesc
                                     ? " feedback " + job.request.desc
                                     : " feedback " + QobUtils::wideToAnsi(job.request.wideDesc);
    RPT_LOG << "onNotifyApisvr url " << job.objectPath << " mobile " << job.request.name
            << feedback;
    WebApiDataReporter report = GenRptData(&job);
    post([report = std::move(report), callback = std::move(callback)] {
        IWebApiPort* port = webApiPort();
        if (!port) {
            RPT_LOG << "onNotifyApisvr no web api";
            // Without the web API the callback still hears false, so the synchronous caller is
            // answered rather than left waiting.
            if (callback) callback(false, "no web api");
            return;
        }
        port->reportFeedback(report, callback);
    });
}

// Reads the retry file under lock_. A failed read ends the re-upload, and an empty entry list
// deletes the file. The lock is released before any request is sent.
void QobManager::onStartReUp(const fs::path& folder) {
    std::int32_t count = 0;
    std::vector<ZConfig::Entry> entries;
    std::string userName;
    std::string feedback;
    std::int32_t type = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!config_.readCount(folder, count, entries, userName, feedback, type)) return;
        if (entries.empty()) {
            config_.deleteXml(folder);
            return;
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::u16string& key = entries[i].first;
        const fs::path& path = entries[i].second;
        RPT_LOG << "===>onStartReUp [ " << static_cast<unsigned long long>(i) << "]"
                << " " << key << " path:" << ptext(path);
        win::outputDebugStringA(" " + QobUtils::wideToAnsi(key) + " path:" + path.string() + "\n");
        std::string why;
        if (checkRetryArchive(folder, path, why) != RetryArchive::Ok) {
            // Nothing to upload for it: the entry is finished.
            RPT_LOG << "onStartReUp drops " << key << " path:" << ptext(path) << " (" << why << ")";
            std::lock_guard<std::mutex> g(lock_);
            // Passing true marks the entry finished, since there is no archive left worth
            // uploading.
            config_.onReUpResult(true, key, path);
            continue;
        }
        QobUpLogReq request;
        // Each entry becomes its own asynchronous re-upload with a fresh context and no callback.
        // All entries share the same stored user name, feedback and type.
        request.context = newContextId();
        request.async = true;
        request.name = userName;
        request.type = type;
        request.desc = feedback;
        request.reupload = true;
        request.retryKey = key;
        request.retryPath = QobUtils::utf8ToWide(path.string());
        sendAuthorization(config_.names_per_request_, "zip", {}, std::move(request));
    }
}

// Wraps the retry archive in a new archive named for the web API's object. The archive is checked
// again here because the names answer arrives after onStartReUp's check.
bool QobManager::onZipzip(const fs::path& logFolder, QobUploadJob* job) {
    if (!job) {
        RPT_LOG << "onZipzip:zip error, bf null ";
        return false;
    }
    QobStopwatch sw;
    const fs::path path = GenZipPath(job, logFolder);
    if (path.empty()) {
        RPT_LOG << "onZipzip:zip file fail dstzip_file empty " << job->objectName;
        return false;
    }
    const fs::path source(QobUtils::wideToUtf8(job->request.retryPath));
    std::string why;
    if (checkRetryArchive(logFolder, source, why) != RetryArchive::Ok) {
        RPT_LOG << "onZipzip refuses " << ptext(source) << " (" << why << ")";
        return false;
    }
    try {
        QobZip zip(path);
        const bool ok = zip.add(source, QobZip::kZipLevelBest, false);
        zip.close();
        RPT_LOG << " onZipzip " << ptext(source) << " cost "
                << static_cast<long long>(sw.elapsedMs());
        return ok;
    } catch (const std::exception& e) {
        RPT_LOG << "onZipzip exception " << e.what();
        return false;
    }
}

void QobManager::reuploadBranch(QobUploadJob& job, QobReqContextPtr context) {
    RPT_LOG << "[reUplogUser]" << job.url;
    // A packing failure returns without onReUpResult, so the retry entry stays as it was.
    if (!onZipzip(logDir(), &job)) {
        RPT_LOG << "[reUplogUser]onAliyunAuthResByApisvr onZipzip fail";
        return;
    }
    RPT_LOG << "[reUplogUser]onAliyunAuthResByApisvr onZipzip success";
    const bool accepted = onUploadAliyun(job, [this, context](ZelAli::OSSResult result) {
        const QobUpLogReq& req = context->jobs.front().request;
        const fs::path archive(QobUtils::wideToUtf8(req.retryPath));
        if (!result.ok) {
            RPT_LOG << "[reUplogUser]onAliyunAuthResByApisvr onUploadAliyun cb fail";
            std::lock_guard<std::mutex> g(lock_);
            config_.onReUpResult(false, req.retryKey, archive);
            return;
        }
        RPT_LOG << "[reUplogUser]onAliyunAuthResByApisvr onUploadAliyun cb " << result.ok
                << " local:" << result.filePath << " remote " << result.object;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The entry is settled as uploaded before the report post, so a failed post does not
            // put the archive back in the retry file. The post's answer is only logged.
            config_.onReUpResult(true, req.retryKey, archive);
        }
        onNotifyApisvr(context->jobs.front(), [result](bool ok, const std::string&) {
            RPT_LOG << "[reUplogUser]onNotifyApisvr " << ok << " local:" << result.filePath
                    << " remote " << result.object;
        });
    });
    if (!accepted) {
        RPT_LOG << "[reUplogUser]onUploadAliyun return fail";
        std::lock_guard<std::mutex> g(lock_);
        config_.onReUpResult(false, job.request.retryKey,
                             fs::path(QobUtils::wideToUtf8(job.request.retryPath)));
    }
}

}  // namespace ZelStatis
