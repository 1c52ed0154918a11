/*
 * Runs object-storage puts for the upload component on a two-thread pool. OssMgr is a
 * never-deleted singleton whose configuration, current credentials and state_ share lock_. Each
 * upload call first stores the credentials it was given, then queues a task that reads
 * configuration and credentials only when it runs and reports an OSSResult to the callback on the
 * pool thread. onState steps state_ through 0, 1, 2 and back to 0: the constructor takes one step
 * after the put client initializes and InitConfig takes another. InitConfig is accepted only at
 * state 0 and uploads only at state 1.
 */
#include "plugins/upload/ossmgr.h"

#include <new>

#include "base/log/zellog.h"
#include "platform/win/settings.h"
#include "plugins/upload/ossputclient.h"

namespace ZelAli {

namespace {

// The put client's log hook; the text is built from pointer and length, so it need not end in a
// null character.
void aliLog(const char* message, std::size_t length) {
    ZELLOG("AOSS", 1) << "[ALI]" << std::string(message, length);
}

// The result of a refused or failed put, or its texts on success.
OSSResult toResult(const OssPutClient::Result& s) {
    OSSResult r;
    r.code = s.code;
    r.ok = s.ok();
    r.errCode = s.errCode;
    r.errMsg = s.errMsg;
    r.reqId = s.reqId;
    return r;
}

std::string failText(const char* head, const OSSResult& r) {
    return head + r.message + " code  " + std::to_string(r.code) + " errcode " + r.errCode +
           " errmsg " + r.errMsg + " reqid " + r.reqId;
}

}  // namespace

// The configuration until InitConfig accepts one, read from the "brenlo" settings group; Brenlo
// also starts from it.
OssConfig defaultOssConfig() {
    OssConfig c;
    c.endpoint = win::settingString("brenlo", "Endpoint", "oss-accelerate.orvanto.example");
    c.logBucket = win::settingString("brenlo", "LogBucket", "orvanto-client-log");
    c.publicBucket = win::settingString("brenlo", "PublicBucket", "orvanto-client-public");
    return c;
}

OssMgr& OssMgr::instance() {
    // Allocated once and never deleted, so pool tasks that capture this never outlive it.
    static OssMgr* const mgr = new OssMgr;
    return *mgr;
}

OssMgr::OssMgr() : config_(defaultOssConfig()) {
    // With std::nothrow a failed allocation leaves pool_ null, and every upload is then refused
    // with false.
    pool_.reset(new (std::nothrow) ThreadPool(2));
    if (pool_)
        ZELLOG("AOSS", 1) << " create taskman_ success ";
    else
        ZELLOG("AOSS", 1) << "fatal error ,cannot create taskman_ ";
    // Set before globalInit, so any message of the initialization reaches the log.
    OssPutClient::setLogHook(&aliLog);
    // On failure state_ is not stepped, so InitConfig and uploads keep seeing the state from
    // before.
    if (OssPutClient::globalInit() != 0) {
        ZELLOG("AOSS", 1) << "fatal error ,cannot init alioss ";
        return;
    }
    sdkReady_ = true;
    onState();
}

// For example 2 becomes 0, while 7 or 3 becomes 3, where it stays.
void OssMgr::onState() {
    const int from = state_;
    switch (from) {
        case 0:
            state_ = 1;
            break;
        case 1:
            state_ = 2;
            break;
        case 2:
            state_ = 0;
            break;
        default:
            state_ = 3;
            break;
    }
    ZELLOG("AOSS", 1) << "onState from " << from << " to " << state_;
}

bool OssMgr::InitConfig(const std::string& endpoint, const std::string& logBucket,
                        const std::string& publicBucket) {
    std::lock_guard<std::mutex> g(lock_);
    // configOpen_ closes on the first acceptance, so a second call is refused even at state 0.
    if (!configOpen_) {
        ZELLOG("AOSS", 1) << "init config fail ,already InitConfig " << state_;
        return false;
    }
    // A refusal here leaves configOpen_ set, so a later call at state 0 can still succeed.
    if (state_ != 0) {
        ZELLOG("AOSS", 1) << "init config fail ,not create oss yet ";
        return false;
    }
    configOpen_ = false;
    config_ = {endpoint, logBucket, publicBucket};
    onState();
    return true;
}

OssConfig OssMgr::config() const {
    std::lock_guard<std::mutex> g(lock_);
    return config_;
}

bool OssMgr::configured() const {
    std::lock_guard<std::mutex> g(lock_);
    return !configOpen_;
}

int OssMgr::state() const {
    std::lock_guard<std::mutex> g(lock_);
    return state_;
}

// putObject reads these when a task runs, so queued tasks upload with the latest credentials
// handed in, not necessarily those of their own call.
void OssMgr::setCredentials(const apiconst::ALiYunAuthorizatio& credentials) {
    std::lock_guard<std::mutex> g(lock_);
    credentials_ = credentials;
}

bool OssMgr::OSS_Uplog(const ZelAliLogReq& request,
                       const apiconst::ALiYunAuthorizatio& credentials) {
    setCredentials(credentials);
    if (!pool_) return false;
    const int state = this->state();
    // For log uploads the state is checked only when queuing; the task does not check it again.
    if (state != 1) {
        ZELLOG("AOSS", 1) << "SyncUp state err " << state;
        return false;
    }
    // The task holds a copy of the request, callback included; the callback gets ok, message, path
    // and object only, while code and the service texts stay 0 and empty.
    pool_->enqueue([this, request] {
        const OSSResult put = putObject(request.objectName, request.contentType, request.localPath,
                                        config().logBucket);
        const std::string t =
            put.ok ? "OSS_Uplog success " + put.message : failText("OSS_Uplog fail ", put);
        ZELLOG("AOSS", 1) << t;
        // Without a callback the outcome is only logged.
        if (!request.callback) {
            ZELLOG("ZelRPT", 1) << "bug !!! OSS_Uplog not find req callback " << request.localPath
                                << " remote " << request.objectName;
            return;
        }
        OSSResult r;
        r.ok = put.ok;
        r.message = t;
        r.filePath = request.localPath;
        r.object = request.objectName;
        request.callback(r);
    });
    return true;
}

bool OssMgr::AsyncUpImage(const std::string& objectName, const std::string& localPath,
                          const std::string& extension, OSSResultCb callback,
                          const apiconst::ALiYunAuthorizatio& credentials) {
    setCredentials(credentials);
    if (!pool_) {
        ZELLOG("AOSS", 1) << "AsyncUpImage fail ,taskman null ";
        return false;
    }
    const int state = this->state();
    if (state != 1) {
        ZELLOG("AOSS", 1) << "AsyncUpImage fail ,state err,cur " << state;
        return false;
    }
    pool_->enqueue([this, objectName, localPath, extension, callback] {
        const int now = this->state();
        // The state is checked again when the task runs: if it moved off 1 meanwhile, the task
        // returns and the callback is never called.
        if (now != 1) {
            ZELLOG("AOSS", 1) << "OSS_UpImage state err " << now;
            return;
        }
        const OSSResult r =
            putObject(objectName, "image/" + extension, localPath, config().publicBucket);
        if (r.ok)
            ZELLOG("AOSS", 1) << "AsyncUpImage success " << r.message;
        else
            ZELLOG("AOSS", 1) << failText("AsyncUpImage fail ", r);
        // Unlike log uploads, the whole result is passed on.
        if (callback)
            callback(r);
        else
            ZELLOG("AOSS", 1) << "AsyncUpImage no cb ";
    });
    return true;
}

OSSResult OssMgr::putObject(const std::string& object, const std::string& contentType,
                            const std::string& filePath, const std::string& bucket) {
    // A snapshot under the lock; the transfer itself runs unlocked, so setCredentials and config
    // never wait for it.
    OssPutClient::Credentials creds;
    std::string endpoint;
    {
        std::lock_guard<std::mutex> g(lock_);
        creds.accessKeyId = credentials_.AccessKeyId;
        creds.accessKeySecret = credentials_.AccessKeySecret;
        creds.securityToken = credentials_.SecurityToken;
        endpoint = config_.endpoint;
    }
    const OssPutClient::Result status =
        OssPutClient::putObjectFromFile(endpoint, bucket, object, filePath, contentType, creds);
    if (!status.ok())
        ZELLOG("AOSS", 1) << "put object from file failed, code:" << status.code << "  error_code:"
                          << (status.errCode.empty() ? "unknown errcode" : status.errCode)
                          << "error_msg "
                          << (status.errMsg.empty() ? "unknown errmsg " : status.errMsg)
                          << (status.reqId.empty() ? " unknown reqid "
                                                   : "request_id:" + status.reqId);
    // ok, code and the service texts come from the client's status; the rest is filled here.
    OSSResult r = toResult(status);
    r.bucket = bucket;
    r.contentType = contentType;
    r.filePath = filePath;
    r.object = object;
    r.message = "put_object_from_file " + object + " " + contentType + "  to " + bucket +
                " result:" + (r.ok ? "success" : "fail ") + " filePath " + filePath;
    return r;
}

}  // namespace ZelAli
