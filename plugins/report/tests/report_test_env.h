#pragma once
// What the reporting plug-in's tests share: a fake upload component in the
// host's component manager, the fake web API port put in place for this
// program and for every plug-in module it loads, a recorder of ELK records,
// scratch log folders, waits for the pipeline to go quiet, and Python's
// zipfile as the reader of the archives.
#include <gtest/gtest.h>

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/kavrin/kavrin.h"
#include "platform/win/folders.h"
#include "plugins/component/qvqcomobject.h"
#include "plugins/component/qvqtcomponentimpl.h"
#include "plugins/report/qobmanager.h"
#include "plugins/upload/ibrenlo.h"
#include "testing/fake_webapi_port.h"

namespace rpt {

namespace fs = std::filesystem;

// The port this program offers to the modules it loads (see iwebapiport.cpp).
inline std::atomic<IWebApiPort*> g_hostPort{nullptr};

// Puts a port in place for the linked core and for loaded modules.
inline void usePort(IWebApiPort* port) {
    setWebApiPort(port);
    g_hostPort.store(port);
}

// A scratch folder of the test's own, ending in '/', removed afterwards.
class TempDir {
public:
    explicit TempDir(const std::string& name = "logs") {
        static std::atomic<int> serial{0};
        path_ = fs::path(win::tempFolder()) /
                (name + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
        fs::create_directories(path_);
        path_ = fs::canonical(path_) / "";
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The upload component "com.zq.brenlo", registered in the host's component
// manager while it lives: it answers a log upload at once on the calling
// thread (Sync), later on its own worker (Later), or refuses it (Refuse).
class FakeBrenlo {
public:
    enum class Mode { Sync, Later, Refuse };
    struct Upload {
        std::string localPath;
        std::string objectName;
        std::thread::id caller;
    };

    explicit FakeBrenlo(Mode mode = Mode::Later) : mode_(mode), worker_([this] { run(); }) {
        current() = this;
        kavrin::comMgr()->registerFactory("com.zq.brenlo", [](IUnk* outer, IUnk** out) {
            return qvqCreateInstance<Entry>(outer, out);
        });
    }
    ~FakeBrenlo() {
        kavrin::comMgr()->unregisterFactory("com.zq.brenlo");
        {
            std::lock_guard<std::mutex> g(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        worker_.join();
        current() = nullptr;
    }
    FakeBrenlo(const FakeBrenlo&) = delete;
    FakeBrenlo& operator=(const FakeBrenlo&) = delete;

    void setMode(Mode m) {
        std::lock_guard<std::mutex> g(m_);
        mode_ = m;
    }
    void setUploadOk(bool ok) {
        std::lock_guard<std::mutex> g(m_);
        ok_ = ok;
    }
    // While held, later answers wait (the upload is slow).
    void hold(bool on) {
        {
            std::lock_guard<std::mutex> g(m_);
            held_ = on;
        }
        cv_.notify_all();
    }
    // Waits until n answers are queued (while held, they stay queued).
    bool waitQueued(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [&] { return jobs_.size() >= n; });
    }
    std::vector<Upload> uploads() const {
        std::lock_guard<std::mutex> g(m_);
        return uploads_;
    }
    std::thread::id workerId() const { return worker_.get_id(); }
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [this] { return jobs_.empty() && !busy_; });
    }
    std::size_t calls() const {
        std::lock_guard<std::mutex> g(m_);
        return uploads_.size() + refused_;
    }

    OssConfig config{"oss.fake", "log-bkt", "pub-bkt"};

private:
    class Entry : public QObject, public QVQTComponentImpl<IBrenlo> {
    public:
        Entry() : QVQTComponentImpl<IBrenlo>(this) {}
        void Init(std::string, std::string, std::string) override {}
        OssConfig GetConfig() override { return current()->config; }
        bool UpLoadLog(ZelAliLogReq r) override { return current()->upLoadLog(std::move(r)); }
        bool UpLoadPublic(std::string, std::string, ZelAli::OSSResultCb) override { return false; }
        void getAliAuth(AliAuthCb) override {}
        void DeInit() override {}
    };

    static FakeBrenlo*& current() {
        static FakeBrenlo* p = nullptr;
        return p;
    }

    bool upLoadLog(ZelAliLogReq r) {
        ZelAli::OSSResult result;
        Mode mode;
        {
            std::lock_guard<std::mutex> g(m_);
            mode = mode_;
            if (mode == Mode::Refuse) {
                ++refused_;
                return false;
            }
            uploads_.push_back({r.localPath, r.objectName, std::this_thread::get_id()});
            result.ok = ok_;
            result.code = ok_ ? 200 : 403;
        }
        result.object = r.objectName;
        result.filePath = r.localPath;
        result.bucket = config.logBucket;
        if (mode == Mode::Sync) {
            if (r.callback) r.callback(result);
            return true;
        }
        {
            std::lock_guard<std::mutex> g(m_);
            jobs_.push_back([cb = r.callback, result] {
                if (cb) cb(result);
            });
        }
        cv_.notify_all();
        return true;
    }

    void run() {
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            cv_.wait(lk, [this] { return stopping_ || (!jobs_.empty() && !held_); });
            if (stopping_ && (jobs_.empty() || held_)) return;
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lk.unlock();
            job();
            lk.lock();
            busy_ = false;
            cv_.notify_all();
        }
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    Mode mode_;
    bool ok_ = true;
    bool held_ = false;
    std::size_t refused_ = 0;
    std::vector<Upload> uploads_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

// One ELK record as the broker pushed it.
struct ElkPush {
    std::string project, key2, logStore, json;
    std::thread::id thread;
};

class ElkRecorder {
public:
    ElkRecorder() {
        ZelStatis::QobManager::instance().setElkPusher(
            [this](const std::string& p, const std::string& k, const std::string& s,
                   const std::string& j) {
                std::lock_guard<std::mutex> g(m_);
                pushes_.push_back({p, k, s, j, std::this_thread::get_id()});
                return true;
            });
    }
    ~ElkRecorder() {
        ZelStatis::QobManager::instance().setElkPusher([](auto&, auto&, auto&, auto&) {
            return true;  // never the network from a test
        });
    }
    std::vector<ElkPush> pushes() const {
        std::lock_guard<std::mutex> g(m_);
        return pushes_;
    }

private:
    mutable std::mutex m_;
    std::vector<ElkPush> pushes_;
};

// Runs f on the manager's job thread and waits for it (every job queued
// before it has run then).
template <typename F>
auto onJobThread(F f) {
    using R = decltype(f());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> done = task->get_future();
    ZelStatis::QobManager::instance().post([task] { (*task)(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return done.get();
}

// Lets every hop of the pipeline (job thread, web API fake, upload fake) run
// until a round changes nothing.
inline void settle(orvtest::FakeWebApiPort& port, FakeBrenlo* brenlo = nullptr) {
    std::size_t last = ~std::size_t{0};
    for (int round = 0; round < 200; ++round) {
        onJobThread([] { return 0; });
        ASSERT_TRUE(port.waitIdle());
        if (brenlo) {
            ASSERT_TRUE(brenlo->waitIdle());
        }
        onJobThread([] { return 0; });
        ASSERT_TRUE(port.waitIdle());
        const std::size_t now = port.callerThreads().size() + (brenlo ? brenlo->calls() : 0);
        if (now == last) return;
        last = now;
    }
    FAIL() << "the pipeline does not go quiet";
}

// A callback result, delivered once from any thread.
class ResultBox {
public:
    std::function<void(QobLogResult)> callback() {
        return [this](QobLogResult r) {
            std::lock_guard<std::mutex> g(m_);
            results_.push_back(std::move(r));
            threads_.push_back(std::this_thread::get_id());
            cv_.notify_all();
        };
    }
    bool wait(std::size_t n = 1, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, limit, [&] { return results_.size() >= n; });
    }
    std::vector<QobLogResult> results() const {
        std::lock_guard<std::mutex> g(m_);
        return results_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> g(m_);
        return threads_;
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<QobLogResult> results_;
    std::vector<std::thread::id> threads_;
};

// An archive as Python's zipfile reads it: per entry its name, method, flag
// bits, date_time and size, after zipfile's own check of every CRC.
struct ZipEntry {
    std::string name;
    int method = -1;
    int flags = 0;
    std::vector<int> dateTime;
    std::uint64_t size = 0;
};

inline std::vector<ZipEntry> pythonZipEntries(const fs::path& archive) {
    static const char* const script =
        "import json,sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "bad=z.testzip()\n"
        "print(json.dumps({'bad':bad,'entries':[{'name':i.filename,'method':i.compress_type,"
        "'flags':i.flag_bits,'date':list(i.date_time),'size':i.file_size} for i in "
        "z.infolist()]}))\n";
    const fs::path py = archive.parent_path() / "read_zip.py";
    writeFile(py, script);
    const std::string cmd = "/usr/bin/python3 '" + py.string() + "' '" + archive.string() + "'";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    fs::remove(py);
    std::vector<ZipEntry> entries;
    const auto j = nlohmann::json::parse(out, nullptr, false);
    if (j.is_discarded() || !j["bad"].is_null()) {
        ADD_FAILURE() << "zipfile cannot read " << archive << ": " << out;
        return entries;
    }
    for (const auto& e : j["entries"]) {
        ZipEntry z;
        z.name = e["name"];
        z.method = e["method"];
        z.flags = e["flags"];
        z.dateTime = e["date"].get<std::vector<int>>();
        z.size = e["size"];
        entries.push_back(z);
    }
    return entries;
}

inline std::vector<std::string> names(const std::vector<ZipEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

}  // namespace rpt
