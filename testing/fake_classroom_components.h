#pragma once
// The host components the classroom window looks up, for tests: a recording
// upload component (IBrenlo, "com.zq.brenlo"), the recording reporting
// component (fake_stavlo.h, "com.zq.stavlo") and a recording main-frame
// service (IZQMain, "com.zq.mainframeservice"), each registered in the
// host's component manager while it lives. Every call is recorded with its
// arguments as texts; references taken by lookups are counted.
//
//   orvtest::FakeClassroomComponents host;
//   ... the code under test reports a click ...
//   EXPECT_EQ(host.stavlo.calls("reportClickStat").size(), 1u);
//   EXPECT_EQ(host.brenlo.references(), 0);   // every lookup released
//
// Uploads the fake accepts wait until finishUploads answers them from an
// upload thread, as the component's workers do. Any thread.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kavrin/izqmain.h"
#include "plugins/upload/ibrenlo.h"
#include "testing/fake_stavlo.h"

namespace orvtest {

struct RecordedCall {
    std::string op;
    std::vector<std::string> args;
    std::thread::id thread;
};

// The recording and reference counting every fake component shares.
class RecordingComponent {
public:
    std::vector<RecordedCall> calls(const std::string& op = {}) const;
    int references() const { return refs_.load(); }
    int lookups() const { return lookups_.load(); }

protected:
    void record(std::string op, std::vector<std::string> args);
    // Makes the manager answer id with self (counted) until unregister().
    void registerAs(const char* id, IUnk* self);
    void unregister();

    std::atomic<int> refs_{0};
    std::atomic<int> lookups_{0};

private:
    mutable std::mutex m_;
    std::vector<RecordedCall> calls_;
    std::string id_;
};

class FakeBrenlo : public IBrenlo, public RecordingComponent {
public:
    FakeBrenlo();
    ~FakeBrenlo();
    FakeBrenlo(const FakeBrenlo&) = delete;
    FakeBrenlo& operator=(const FakeBrenlo&) = delete;

    // What GetConfig answers.
    void setConfig(OssConfig config);
    // Uploads accepted and not answered yet.
    int pendingUploads() const;
    // Answers every pending upload with result (object and file path filled
    // from the request) on one upload thread, and waits for it.
    void finishUploads(ZelAli::OSSResult result);

    void AddRef() override { ++refs_; }
    void Release() override { --refs_; }
    bool QueryInterface(const char* const& iid, void** out) override;
    IWeakRef* getWeakRef() override { return nullptr; }
    bool connect(const char*, QObject*, const char*, int) override { return false; }
    bool disconnect(const char*, QObject*, const char*) override { return false; }
    bool invokeMethod(const char*, void**, void*) override { return false; }

    void Init(std::string endpoint, std::string logBucket, std::string publicBucket) override;
    OssConfig GetConfig() override;
    bool UpLoadLog(ZelAliLogReq request) override;
    // The component's checks: false for an empty text or a path without '.'.
    bool UpLoadPublic(std::string localPath, std::string objectName,
                      ZelAli::OSSResultCb callback) override;
    void getAliAuth(AliAuthCb callback) override;
    void DeInit() override;

private:
    struct Pending {
        std::string localPath;
        std::string objectName;
        ZelAli::OSSResultCb callback;
    };
    mutable std::mutex uploadsLock_;
    std::vector<Pending> uploads_;
    OssConfig config_;
};

class FakeMainFrame : public IZQMain, public RecordingComponent {
public:
    FakeMainFrame();
    ~FakeMainFrame();
    FakeMainFrame(const FakeMainFrame&) = delete;
    FakeMainFrame& operator=(const FakeMainFrame&) = delete;

    void AddRef() override { ++refs_; }
    void Release() override { --refs_; }
    bool QueryInterface(const char* const& iid, void** out) override;
    IWeakRef* getWeakRef() override { return nullptr; }
    bool connect(const char*, QObject*, const char*, int) override { return false; }
    bool disconnect(const char*, QObject*, const char*) override { return false; }
    bool invokeMethod(const char*, void**, void*) override { return false; }

    // Recorded as (name, first as text, second as text, flags); true.
    bool command(std::string name, QVariant first, QVariant second, int flags) override;
};

// The three, registered together.
struct FakeClassroomComponents {
    FakeStavlo stavlo;
    FakeBrenlo brenlo;
    FakeMainFrame mainFrame;
};

}  // namespace orvtest
