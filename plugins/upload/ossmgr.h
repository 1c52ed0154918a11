#pragma once
// ZelAli::OssMgr: the uploads of the upload plug-in. It initialises the HTTP
// client once, keeps the endpoint, the two buckets and the current temporary
// credentials, and runs every upload as a job on its pool of two workers, so
// the caller's thread never waits for the network. A job's callback gets the
// upload's ZelAli::OSSResult on the worker thread.
//
// States: 2 created (client not initialised), 0 initialised, 1 configured
// (uploads accepted), 3 invalid. The configuration is accepted once per
// process; the pool's workers live until the process ends.
//
// Threads: InitConfig, OSS_Uplog and AsyncUpImage run on the caller's thread;
// the credentials are replaced by callers and read by the workers under the
// manager's lock (a put uses those current when it starts).
#include <memory>
#include <mutex>
#include <string>

#include "plugins/upload/brenlo_types.h"
#include "plugins/upload/threadpool.h"
#include "plugins/upload/webport/iwebapiport.h"

namespace ZelAli {

// The deployment's endpoint and buckets: [brenlo] Endpoint, LogBucket and
// PublicBucket of settings.ini, with placeholders as defaults.
OssConfig defaultOssConfig();

class OssMgr {
public:
    // The one manager, made on first use (from any thread), never destroyed.
    static OssMgr& instance();

    // Accepted once: false when configured before (the first texts stay) or
    // when the client is not initialised (a later call may succeed).
    bool InitConfig(const std::string& endpoint, const std::string& logBucket,
                    const std::string& publicBucket);
    // Queues the upload of request.localPath to the log bucket as
    // request.objectName with request.contentType; false when refused
    // (nothing queued, no callback).
    bool OSS_Uplog(const ZelAliLogReq& request, const apiconst::ALiYunAuthorizatio& credentials);
    // Queues the upload of a picture to the public bucket as objectName, with
    // the content type "image/" + extension.
    bool AsyncUpImage(const std::string& objectName, const std::string& localPath,
                      const std::string& extension, OSSResultCb callback,
                      const apiconst::ALiYunAuthorizatio& credentials);

    // The accepted configuration; configured() tells whether there is one.
    OssConfig config() const;
    bool configured() const;
    int state() const;

    OssMgr(const OssMgr&) = delete;
    OssMgr& operator=(const OssMgr&) = delete;

private:
    OssMgr();
    ~OssMgr() = delete;

    void onState();
    void setCredentials(const apiconst::ALiYunAuthorizatio& credentials);
    OSSResult putObject(const std::string& object, const std::string& contentType,
                        const std::string& filePath, const std::string& bucket);

    mutable std::mutex lock_;
    bool sdkReady_ = false;
    bool configOpen_ = true;
    OssConfig config_;
    apiconst::ALiYunAuthorizatio credentials_;
    int state_ = 2;
    std::unique_ptr<ThreadPool> pool_;
};

}  // namespace ZelAli
