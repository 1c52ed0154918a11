/*
 * Runs HTTP and HTTPS downloads and uploads with libcurl on worker threads fed from one queue, and
 * reports each finished task on the thread that built the wrapper. start queues a task and wakes
 * or adds a worker. The worker's run repeats attempt up to the retry limit, taking backup hosts
 * from urlFor after the first try, and deliver posts the outcome to the home object. Downloads are
 * written to a .part file that is renamed into place only on success. One mutex guards the queue,
 * the running list, the settings and each task's cancel flag, which removeAllTask and the
 * destructor set before waking the curl loops.
 */
#include "platform/pellor/zel_updown.h"

#include <curl/curl.h>

#include <QMetaObject>
#include <QObject>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/settings.h"

namespace {

// Shared by every wrapper in the process, so ids stay unique across wrappers; the first id number
// is 1.
std::atomic<std::uint64_t> g_nextTask{0};

// curl_global_init runs once per process, when the first wrapper is built.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool httpUrl(const QString& url) {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Every header line of the text that holds no control character but a tab.
std::vector<std::string> headerLines(const QString& text) {
    std::vector<std::string> out;
    const std::string all = text.toStdString();
    std::size_t pos = 0;
    // Using <= lets the text after the last newline be checked too; empty pieces are dropped.
    // Given a CRLF line, an LF line, an empty line and a line holding byte 0x01, only the first
    // two lines are kept.
    while (pos <= all.size()) {
        std::size_t nl = all.find('\n', pos);
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(pos, nl - pos);
        // One trailing CR is removed, so CRLF lines are not rejected by the control-character
        // check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool clean = !line.empty();
        for (const unsigned char c : line)
            if ((c < 0x20 && c != '\t') || c == 0x7F) clean = false;
        if (clean) out.push_back(std::move(line));
        pos = nl + 1;
    }
    return out;
}

}  // namespace

struct ZelUpdownWrapper::Impl {
    struct Task {
        std::string id;
        QString kind;
        QString context;
        QString url;
        bool upload = false;
        std::string target;  // the download's final path
        std::vector<std::string> headers;
        QByteArray body;
    };
    // A task a worker runs: its id and whether it was removed.
    struct Running {
        std::string id;
        bool cancelled = false;
        // Set only while attempt's transfer loop runs, so removeAllTask and the destructor can
        // wake its poll; guarded by m, like cancelled.
        CURLM* multi = nullptr;
    };
    struct Outcome {
        int code = 0;
        QString text;  // local path or url
    };

    IZelDownload* downloadSink = nullptr;
    IZelUpload* uploadSink = nullptr;
    // Lives on the creating thread; results are posted to it.
    QObject* home = nullptr;

    mutable std::mutex m;
    std::condition_variable cv;
    std::deque<Task> queue;
    std::vector<Running*> running;
    std::vector<std::thread> workers;
    // Counts the workers blocked waiting for a task; start wakes one of them instead of adding a
    // thread.
    int idle = 0;
    bool stopping = false;
    int defaultThreads = 2;
    int maxThreads = 4;
    int maxRetry = 0;
    std::map<std::string, std::string> rules;
    // Raised by removeAllTask: results posted before it are dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> generation =
        std::make_shared<std::atomic<std::uint64_t>>(0);

    QString start(Task t, const char* prefix);
    void workerLoop();
    Outcome run(const Task& t, Running& r);
    int attempt(const Task& t, const std::string& url, Running& r, std::FILE* out);
    std::string urlFor(const std::string& url, int attemptNo);
    void deliver(const Task& t, const Outcome& o);
};

QString ZelUpdownWrapper::Impl::start(Task t, const char* prefix) {
    // Ids are the prefix plus the counter, for example download-1. The id is returned even if a
    // worker starts the task at once.
    t.id = std::string(prefix) + std::to_string(++g_nextTask);
    const QString id = QString::fromStdString(t.id);
    std::lock_guard<std::mutex> lk(m);
    queue.push_back(std::move(t));
    if (idle > 0) {
        cv.notify_one();
    } else {
        // With no idle worker, the pool grows: first to defaultThreads, then by one per task,
        // never beyond the larger of the two limits. With 2 and 4, the first task starts 2
        // threads, later busy moments add a 3rd and a 4th, and after that tasks only wait.
        const std::size_t want =
            workers.empty() ? static_cast<std::size_t>(defaultThreads) : workers.size() + 1;
        const std::size_t limit = static_cast<std::size_t>(std::max(maxThreads, defaultThreads));
        for (std::size_t n = workers.size(); n < want && n < limit; ++n)
            workers.emplace_back([this] { workerLoop(); });
    }
    return id;
}

void ZelUpdownWrapper::Impl::workerLoop() {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
        ++idle;
        // idle counts this thread only while it waits, so start can tell whether a wake is enough.
        cv.wait(lk, [this] { return stopping || !queue.empty(); });
        --idle;
        if (stopping) return;
        Task t = std::move(queue.front());
        queue.pop_front();
        // r lives on this stack. Listing it lets removeAllTask and the destructor mark it while
        // the lock is released for the transfer.
        Running r;
        r.id = t.id;
        running.push_back(&r);
        lk.unlock();
        const Outcome o = run(t, r);
        lk.lock();
        std::erase(running, &r);
        // Delivery happens under the lock, so a removeAllTask either marks r first and nothing is
        // posted, or comes after and its raised generation drops the posted call.
        if (!r.cancelled && !stopping) deliver(t, o);
    }
}

std::string ZelUpdownWrapper::Impl::urlFor(const std::string& url, int attemptNo) {
    if (attemptNo == 0) return url;
    QUrl u(QString::fromStdString(url));
    std::lock_guard<std::mutex> lk(m);
    const auto rule = rules.find(u.host().toLower().toStdString());
    if (rule == rules.end()) return url;
    u.setHost(QString::fromStdString(rule->second));
    return u.toString(QUrl::FullyEncoded).toStdString();
}

namespace {

// Returning fewer bytes than offered, as after a short write, makes curl end the transfer with a
// write error.
std::size_t writeToFile(char* data, std::size_t size, std::size_t n, void* user) {
    return std::fwrite(data, size, n, static_cast<std::FILE*>(user)) * size;
}

std::size_t discard(char*, std::size_t size, std::size_t n, void*) {
    return size * n;
}

struct CancelCheck {
    std::mutex* m;
    const bool* cancelled;
};

// Called by curl during the transfer; a nonzero answer aborts it with CURLE_ABORTED_BY_CALLBACK.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* c = static_cast<CancelCheck*>(user);
    std::lock_guard<std::mutex> lk(*c->m);
    return *c->cancelled ? 1 : 0;
}

}  // namespace

int ZelUpdownWrapper::Impl::attempt(const Task& t, const std::string& url, Running& r,
                                    std::FILE* out) {
    // Each attempt gets fresh easy and multi handles and frees both before returning.
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    CancelCheck check{&m, &r.cancelled};
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed at most five times and only to http or https. Peer and host name are
    // verified, against [kornel] WebCAFile when that is set.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = win::settingString("kornel", "WebCAFile", "");
    if (!ca.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &check);
    if (out) {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, out);
    } else {
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    }
    curl_slist* headers = nullptr;
    for (const std::string& h : t.headers) headers = curl_slist_append(headers, h.c_str());
    if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (t.upload) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // POSTFIELDS points into t.body without a copy; t stays alive in the worker for the whole
        // run.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    }

    curl_multi_add_handle(multi, easy);
    {
        std::lock_guard<std::mutex> lk(m);
        // Published under m so that another thread's curl_multi_wakeup only targets a handle still
        // in use; it is cleared again before the cleanup below.
        r.multi = multi;
    }
    int still = 1;
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    while (still) {
        if (curl_multi_perform(multi, &still) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        {
            std::lock_guard<std::mutex> lk(m);
            // Cancellation is checked after each perform step. The poll below waits at most 1000
            // ms and is cut short by curl_multi_wakeup.
            cancelled = r.cancelled || stopping;
        }
        if (cancelled) break;
        if (still) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard<std::mutex> lk(m);
        r.multi = nullptr;
    }
    if (!cancelled) {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    if (cancelled) return CURLE_ABORTED_BY_CALLBACK;
    if (result != CURLE_OK) return result;
    // A curl error wins. Otherwise any 2xx status gives 0, and any other status is returned as is,
    // for example 404.
    return status >= 200 && status <= 299 ? 0 : static_cast<int>(status);
}

ZelUpdownWrapper::Impl::Outcome ZelUpdownWrapper::Impl::run(const Task& t, Running& r) {
    const std::string url = t.url.toStdString();
    // One try plus maxRetry, read under the lock: maxRetry 3 gives 4 attempts.
    const int attempts = 1 + std::max(0, [this] {
                             std::lock_guard<std::mutex> lk(m);
                             return maxRetry;
                         }());
    Outcome o;
    if (t.upload) {
        o.text = t.url;
        for (int i = 0; i < attempts; ++i) {
            o.code = attempt(t, urlFor(url, i), r, nullptr);
            // Success and cancellation end the retries; any other code tries again.
            if (o.code == 0 || o.code == CURLE_ABORTED_BY_CALLBACK) break;
        }
        return o;
    }
    const std::string part = t.target + ".part";
    for (int i = 0; i < attempts; ++i) {
        // "wb" truncates, so each retry starts the .part file afresh.
        std::FILE* out = std::fopen(part.c_str(), "wb");
        if (!out) {
            o.code = CURLE_WRITE_ERROR;
            break;
        }
        o.code = attempt(t, urlFor(url, i), r, out);
        if (std::fclose(out) != 0 && o.code == 0) o.code = CURLE_WRITE_ERROR;
        if (o.code == 0 || o.code == CURLE_ABORTED_BY_CALLBACK) break;
    }
    // Only a full success is renamed into place. A failed rename becomes a write error, and in
    // every other case the .part file is removed.
    if (o.code == 0 && std::rename(part.c_str(), t.target.c_str()) == 0) {
        o.text = QString::fromStdString(t.target);
    } else {
        if (o.code == 0) o.code = CURLE_WRITE_ERROR;
        std::remove(part.c_str());
    }
    return o;
}

// Under m: the result goes to the creating thread unless a removeAllTask
// comes first.
void ZelUpdownWrapper::Impl::deliver(const Task& t, const Outcome& o) {
    // Everything is captured by value, because the Task is gone once the worker loops on. The
    // generation read now is compared with the live one when the call runs on home's thread.
    const std::uint64_t gen = generation->load();
    auto current = generation;
    IZelDownload* ds = downloadSink;
    IZelUpload* us = uploadSink;
    const bool upload = t.upload;
    const QString kind = t.kind, context = t.context;
    QMetaObject::invokeMethod(
        home,
        [=] {
            if (current->load() != gen) return;
            if (upload) {
                if (us) us->onUploadFinished(kind, context, o.text, o.code);
            } else if (ds) {
                ds->onDownloadFinished(kind, context, o.code == 0 ? o.text : QString(), o.code);
            }
        },
        Qt::QueuedConnection);
}

ZelUpdownWrapper::ZelUpdownWrapper(IZelDownload* download, IZelUpload* upload)
    : d_(std::make_unique<Impl>()) {
    globalInit();
    d_->downloadSink = download;
    d_->uploadSink = upload;
    // home is made on the constructing thread, so queued results run on that thread's event loop.
    d_->home = new QObject;
}

ZelUpdownWrapper::~ZelUpdownWrapper() {
    {
        // Stops, empties the queue and cancels under the lock, then wakes waiters, joins every
        // worker, and only then deletes home, so no worker can post to it afterwards.
        std::lock_guard<std::mutex> lk(d_->m);
        d_->stopping = true;
        d_->queue.clear();
        for (Impl::Running* r : d_->running) {
            r->cancelled = true;
            if (r->multi) curl_multi_wakeup(r->multi);
        }
    }
    d_->cv.notify_all();
    for (std::thread& w : d_->workers) w.join();
    // Results still queued for the old home go with it.
    delete d_->home;
}

void ZelUpdownWrapper::setDefaultThreadsCount(int count) {
    std::lock_guard<std::mutex> lk(d_->m);
    // At least 1; takes effect the next time start grows the pool.
    d_->defaultThreads = std::max(1, count);
}

void ZelUpdownWrapper::setMaxThreadsCount(int count) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->maxThreads = std::max(1, count);
}

void ZelUpdownWrapper::setMaxRetryTimes(int count) {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->maxRetry = std::max(0, count);
}

// Workers keep running. A task already running is aborted and not delivered, and results already
// posted are dropped by the new generation.
void ZelUpdownWrapper::removeAllTask() {
    std::lock_guard<std::mutex> lk(d_->m);
    d_->queue.clear();
    for (Impl::Running* r : d_->running) {
        r->cancelled = true;
        if (r->multi) curl_multi_wakeup(r->multi);
    }
    ++*d_->generation;
}

void ZelUpdownWrapper::setBackupDomainRules(const QString& rules) {
    std::map<std::string, std::string> parsed;
    // Entries are split at ';' and at the first '='. Entries without '=' or with an empty side are
    // skipped, hosts are lowercased, and a later duplicate wins. The parsed set replaces the whole
    // previous one.
    for (const QString& entry : rules.split(QLatin1Char(';'))) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString host = entry.left(eq).trimmed().toLower();
        const QString backup = entry.mid(eq + 1).trimmed();
        if (host.isEmpty() || backup.isEmpty()) continue;
        parsed[host.toStdString()] = backup.toStdString();
    }
    std::lock_guard<std::mutex> lk(d_->m);
    d_->rules = std::move(parsed);
}

void ZelUpdownWrapper::setHighPriorityTask(const QString& taskId) {
    const std::string id = taskId.toStdString();
    std::lock_guard<std::mutex> lk(d_->m);
    // Moves a still-queued task to the front; a running or unknown id changes nothing.
    for (auto it = d_->queue.begin(); it != d_->queue.end(); ++it) {
        if (it->id != id) continue;
        Impl::Task t = std::move(*it);
        d_->queue.erase(it);
        d_->queue.push_front(std::move(t));
        return;
    }
}

int ZelUpdownWrapper::taskCount() const {
    std::lock_guard<std::mutex> lk(d_->m);
    return static_cast<int>(d_->queue.size() + d_->running.size());
}

ZelDownloadWrapper::ZelDownloadWrapper(IZelDownload* sink) : ZelUpdownWrapper(sink, nullptr) {}

QString ZelDownloadWrapper::download(const QString& kind, const QString& context,
                                     const QString& url, const QString& folder,
                                     const QString& fileName) {
    // The file name must be a single entry inside the folder: empty names, "." and "..", and names
    // holding '/' or NUL are refused with an empty id.
    if (!httpUrl(url) || fileName.isEmpty() || fileName == QLatin1String(".") ||
        fileName == QLatin1String("..") || fileName.contains(QLatin1Char('/')) ||
        fileName.contains(QChar(u'\0')))
        return {};
    std::string dir = folder.toStdString();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::error_code ec;
    // Errors are ignored here; a folder that cannot be made shows up later as a write error when
    // the .part file fails to open.
    std::filesystem::create_directories(dir.empty() ? "." : dir, ec);
    Impl::Task t;
    t.kind = kind;
    t.context = context;
    t.url = url;
    t.target = dir + fileName.toStdString();
    return d_->start(std::move(t), "download-");
}

ZelUploadWrapper::ZelUploadWrapper(IZelUpload* sink) : ZelUpdownWrapper(nullptr, sink) {}

QString ZelUploadWrapper::postData(const QString& kind, const QString& context, const QString& url,
                                   const QString& headerText, const QByteArray& bytes) {
    if (!httpUrl(url)) return {};
    Impl::Task t;
    t.kind = kind;
    t.context = context;
    t.url = url;
    t.upload = true;
    // Header lines are filtered now, and the body is copied into the task.
    t.headers = headerLines(headerText);
    t.body = bytes;
    return d_->start(std::move(t), "upload-");
}
