/*
 * Keeps temporary object-storage credentials fresh and passes uploads to ZelAli::OssMgr. A
 * credential answer from the web API port is emitted as signalOnAuth and stored under d->lock by
 * slotOnAuth. onExpireTime turns it into a renewal deadline of expiry minus 300 s, with both times
 * read as GMT seconds through stampOf. The 120 s timer compares that deadline with the clock in
 * slotTimeout and asks for new credentials when it is near; onExpireTime asks again at once while
 * the expiry is unreadable or too close. Log uploads pass through signalUpLog to slotUplog, public
 * uploads go straight to OssMgr, each with a locked copy of the credentials.
 */
#include "plugins/upload/brenlo.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/log/zellog.h"
#include "platform/win/clock.h"
#include "plugins/upload/ossmgr.h"

namespace {

constexpr int kCheckIntervalMs = 120000;
// The deadline sits this far before expiry, and slotTimeout renews once fewer than this many
// seconds remain to the deadline, so a renewal starts when the expiry is between 300 and 600 s
// away, a window wide enough for two 120 s checks.
constexpr int kMarginSeconds = 300;
// onExpireTime stops once its consecutive count reaches 5, so at most four requests follow one
// another before it gives up.
constexpr int kMaxRenewals = 5;
// Failure code of gmtStrTime; gmtTimestamp turns any nonzero code into -1.
constexpr int kGmtTimeFailure = -996;

// Process-wide, as the component's counters are.
std::atomic<int> g_authCalls{0};
// Consecutive requests started by onExpireTime; reset to 0 only when an expiry more than 300 s
// away arrives.
int g_retries = 0;  // UI thread only
// The deadline slotTimeout logged last, so each new deadline is logged once.
int g_lastts = 0;   // UI thread only

#define AOSS_LOG ZELLOG("AOSS", 1)

// The current time broken down in GMT as "YYYY-MM-DD hh:mm:ss"; 0, or
// kGmtTimeFailure when the clock cannot be broken down.
int gmtStrTime(std::string& out) {
    const std::int64_t ms = win::wallClockMs();
    // Floor division: ms = -1 gives (-1 - 999) / 1000 = -1 s rather than 0, while 1500 gives 1 s.
    const std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm g{};
    // gmtime_r returns null when the time cannot be broken down.
    if (!gmtime_r(&t, &g)) return kGmtTimeFailure;
    char buf[128];
    // %.4d pads the year to four digits, so the fields sit at the offsets stampOf reads: 0, 5, 8,
    // 11, 14 and 17.
    const int n = std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", g.tm_year + 1900,
                                g.tm_mon + 1, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec);
    // snprintf returns the length it would have written; a value at or past the buffer size means
    // the text was cut, and a cut text is never returned.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return kGmtTimeFailure;
    out.assign(buf, static_cast<std::size_t>(n));
    return 0;
}

// atoi of the text at that offset; 0 past the end.
int fieldAt(const std::string& text, std::size_t offset) {
    // atoi reads digits up to the next separator, so offset 5 of the GMT text yields the month
    // alone.
    return offset < text.size() ? std::atoi(text.c_str() + offset) : 0;
}

}  // namespace

struct BrenloPrivate {
    BrenloPrivate() { AOSS_LOG << "BrenloPrivate"; }

    // mutable so that the const GetConfig and authCopy can lock it.
    mutable std::mutex lock;  // config and auth: read from other threads
    OssConfig config;
    apiconst::ALiYunAuthorizatio auth;
    int serverDelta = 0;
    // Renewal deadline in GMT seconds, 0 when none; read and written without the lock.
    int localTimestamp = 0;
    QTimer* checkTimer = nullptr;
    // Kept so the destructor can cut all four connections.
    QMetaObject::Connection connections[4];
};

// Function-local static: built on the first call, on whatever thread makes it, with initialization
// made thread-safe by the language.
Brenlo& Brenlo::instance() {
    static Brenlo brenlo;
    return brenlo;
}

Brenlo::Brenlo() : d(new BrenloPrivate) {
    AOSS_LOG << "Brenlo";
    // The signals carry these types by value, and queued delivery across threads needs them
    // registered.
    qRegisterMetaType<ZelAli::OSSResultCb>("ZelAli::OSSResultCb");
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<LogCbRes>("LogCbRes");
    qRegisterMetaType<ZelAliLogReq>("ZelAliLogReq");
    qRegisterMetaType<apiconst::ALiYunAuthorizatio>("apiconst::ALiYunAuthorizatio");
    // Starts from the settings-based configuration until Init replaces it.
    d->config = ZelAli::defaultOssConfig();
    // A child of this, so moveToThread below takes the timer along and it is deleted with the
    // core.
    d->checkTimer = new QTimer(this);
    // Self-connections of automatic type: delivered queued when emitted from a thread other than
    // the core's, directly otherwise.
    d->connections[0] = connect(this, &Brenlo::signalUpLog, this, &Brenlo::slotUplog);
    d->connections[1] = connect(this, &Brenlo::signalOnAuth, this, &Brenlo::slotOnAuth);
    d->connections[2] = connect(this, &Brenlo::signalOnTest, this, &Brenlo::slotOnTest);
    d->connections[3] = connect(d->checkTimer, &QTimer::timeout, this, &Brenlo::slotTimeout);
    // The core belongs to the UI thread, whoever uses it first.
    if (QCoreApplication* app = QCoreApplication::instance();
        app && QThread::currentThread() != app->thread())
        moveToThread(app->thread());
}

Brenlo::~Brenlo() {
    for (auto& c : d->connections) disconnect(c);
    // A QTimer can only be stopped from its own thread; from any other thread it is left as it is.
    if (d->checkTimer->thread() == QThread::currentThread()) d->checkTimer->stop();
    AOSS_LOG << "~Brenlo end";
}

void Brenlo::getAliAuth(AliAuthCb callback) {
    // Atomic, since getAliAuth may run on any thread.
    AOSS_LOG << "getAliAuth count " << ++g_authCalls;
    IWebApiPort* port = webApiPort();
    // Without a port neither signalOnAuth nor the callback ever follows.
    if (!port) {
        AOSS_LOG << "getAliAuth fail, no web api";
        return;
    }
    port->getUpLoadALiYunAuthorization([this, callback](bool ok, const std::string& msg,
                                                        const apiconst::ALiYunAuthorizatio* a) {
        // On failure the callback is not called and no retry is started here.
        if (!ok || !a) {
            AOSS_LOG << "getUpLoadALiYunAuthorization success:" << false << ", errorCode:" << msg;
            return;
        }
        const apiconst::ALiYunAuthorizatio copy = *a;
        // The signal carries a copy by value; slotOnAuth stores it on the core's thread.
        emit signalOnAuth(copy);
        AOSS_LOG << "getUpLoadALiYunAuthorization success:" << true
                 << ", AccessKeyId:" << copy.AccessKeyId << ", Expiration:" << copy.Expiration
                 << ", StatusCode:" << copy.StatusCode;
        if (callback) {
            AliAuth auth;
            auth.AccessKeyId = copy.AccessKeyId;
            auth.AccessKeySecret = copy.AccessKeySecret;
            auth.SecurityToken = copy.SecurityToken;
            auth.Expiration = copy.Expiration;
            auth.StatusCode = copy.StatusCode;
            // ok is set only on this path.
            auth.ok = true;
            callback(auth);
        }
    });
}

void Brenlo::slotOnAuth(apiconst::ALiYunAuthorizatio auth) {
    AOSS_LOG << "Brenlo::slotOnAuth";
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->auth = auth;
    }
    // The deadline is derived only after the new credentials are stored.
    onExpireTime(auth.Expiration);
}

// Worked numbers: now 1000 and expiry 4600 give delta 3600, above 300, so the deadline becomes
// 4300 and the count resets; an expiry of 1200 gives delta 200, so new credentials are requested
// at once and the count grows. Every path that asks again leaves the deadline unchanged.
void Brenlo::onExpireTime(const std::string& expiration) {
    const int now = gmtTimestamp();
    const int exp = stampOf(expiration);
    AOSS_LOG << "onExpireTime standard_to_stamp " << exp;
    int delta;
    if (exp < 1) {
        // An expiry that cannot be read counts as expired: ask again.
        AOSS_LOG << "bug!!! err to calculate expire server timestamp  " << exp;
        delta = 0;
    } else {
        delta = exp - now;
        d->serverDelta = delta;
        if (delta > kMarginSeconds) {
            d->localTimestamp = exp - kMarginSeconds;
            AOSS_LOG << "delta  to server " << delta / 60 << " miniutes localTimestamp_"
                     << d->localTimestamp;
            g_retries = 0;
            return;
        }
    }
    const int n = ++g_retries;
    const bool expired = delta < 1;
    // At 5 it returns without asking; the count stays at 5 or more, so later short expiries also
    // stop here until a usable one resets it.
    if (n >= kMaxRenewals) {
        AOSS_LOG << (expired ? "bug!!![retry quit]   delta  to server err "
                             : "bug!!![retry quit] delta  to server will expire ")
                 << delta << " retry " << n;
        return;
    }
    AOSS_LOG << (expired ? "bug!!!  delta  to server err " : "bug!!! delta  to server will expire ")
             << delta << " retry " << n;
    // Empty callback: the answer comes back only through signalOnAuth and slotOnAuth, which call
    // onExpireTime again, closing the retry loop.
    getAliAuth(AliAuthCb());
}

// dd is the time left to the deadline: deadline 4300 and now 4100 give 200, under 300, so
// credentials are requested; now 3000 gives 1300 and nothing happens. With no deadline (0) or a
// passed one, dd is at most 0 and the check only logs.
void Brenlo::slotTimeout() {
    if (d->localTimestamp > 0 && d->localTimestamp != g_lastts) {
        AOSS_LOG << "Brenlo onCheck " << d->localTimestamp << " lastts " << g_lastts;
        g_lastts = d->localTimestamp;
    }
    const int dd = d->localTimestamp - gmtTimestamp();
    if (dd <= 0) {
        AOSS_LOG << " bug!!! onCheckExpire delta err " << dd;
    } else if (dd >= kMarginSeconds) {
        AOSS_LOG << "onCheckExpire dd no need getauth ";
    } else {
        AOSS_LOG << "onCheckExpire dd trigger getauth " << dd;
        getAliAuth(AliAuthCb());
    }
}

// Formats now as GMT text and reads it back through stampOf, so now and the expiry pass through
// the same conversion.
int Brenlo::gmtTimestamp() {
    std::string text;
    const int rc = gmtStrTime(text);
    if (rc != 0) {
        AOSS_LOG << "aos_get_zel_gmt_str_time " << text << " fail ret " << rc;
        return -1;
    }
    const int stamp = stampOf(text);
    if (stamp < 0) {
        AOSS_LOG << "aos_get_zel_gmt_str_time standard_to_stamp " << text << " fail ret " << stamp;
        return -1;
    }
    return stamp;
}

// timegm normalizes fields out of range, so a month of 0 reads as the last month of the year
// before; the time_t result is narrowed to int.
int Brenlo::stampOf(const std::string& text) {
    std::tm t{};
    t.tm_year = fieldAt(text, 0) - 1900;
    t.tm_mon = fieldAt(text, 5) - 1;
    t.tm_mday = fieldAt(text, 8);
    t.tm_hour = fieldAt(text, 11);
    t.tm_min = fieldAt(text, 14);
    t.tm_sec = fieldAt(text, 17);
    // The fields are GMT: converted as GMT, so that a daylight-saving change
    // between now and the expiry never shifts the difference.
    return static_cast<int>(timegm(&t));
}

void Brenlo::Init(std::string endpoint, std::string logBucket, std::string publicBucket) {
    ZelAli::OssMgr& mgr = ZelAli::OssMgr::instance();
    // OssMgr accepts only one configuration per process and only in its state 0; any later call is
    // refused.
    const bool accepted = mgr.InitConfig(endpoint, logBucket, publicBucket);
    {
        // Uploads use the first accepted configuration: so does GetConfig.
        std::lock_guard<std::mutex> g(d->lock);
        // After a refusal the core reports what OssMgr really uses; when nothing was ever
        // accepted, the values passed in are kept.
        d->config = accepted || !mgr.configured() ? OssConfig{endpoint, logBucket, publicBucket}
                                                  : mgr.config();
    }
    if (!accepted && mgr.configured())
        AOSS_LOG << "Brenlo::Init keeps the first config, refused endpoint " << endpoint
                 << " logBucket " << logBucket << " publicBucket " << publicBucket;
    AOSS_LOG << " Brenlo::Init localTimestamp_ " << d->localTimestamp;
    // invokeMethod with the timer as context runs the lambda on the timer's thread, queued from
    // any other; start restarts a timer already running.
    QMetaObject::invokeMethod(d->checkTimer, [t = d->checkTimer] { t->start(kCheckIntervalMs); });
}

void Brenlo::DeInit() {
    AOSS_LOG << "Brenlo::DeInit";
    QMetaObject::invokeMethod(d->checkTimer, [t = d->checkTimer] {
        if (t->isActive()) t->stop();
    });
    // Clears the deadline at once, while the stop itself may still be queued.
    d->localTimestamp = 0;
}

OssConfig Brenlo::GetConfig() const {
    std::lock_guard<std::mutex> g(d->lock);
    return d->config;
}

int Brenlo::localTimestamp() const {
    return d->localTimestamp;
}

bool Brenlo::checkRunning() const {
    return d->checkTimer->isActive();
}

int Brenlo::checkInterval() const {
    return d->checkTimer->interval();
}

// A copy taken under the lock, so a caller never sees half of a set that slotOnAuth is replacing.
apiconst::ALiYunAuthorizatio Brenlo::authCopy() const {
    std::lock_guard<std::mutex> g(d->lock);
    return d->auth;
}

// rfind searches the whole path: "/x.d/file" passes with extension "d/file", and a name not ending
// in "zip" is only logged and still queued.
bool Brenlo::UpLoadLog(ZelAliLogReq request) {
    if (request.localPath.empty() || request.objectName.empty()) {
        AOSS_LOG << "Brenlo UpLoadLog path err,local " << request.localPath << " remote "
                 << request.objectName;
        return false;
    }
    const std::size_t dot = request.localPath.rfind('.');
    if (dot == std::string::npos) {
        AOSS_LOG << "Brenlo UpLoadLog localpath err: no . ";
        return false;
    }
    if (request.localPath.compare(dot + 1, std::string::npos, "zip") != 0)
        AOSS_LOG << "Brenlo UpLoadLog localpath not zip " << request.localPath;
    // Queued when called from a thread other than the core's; from the core's own thread slotUplog
    // runs within this call. true means handed on, not uploaded.
    emit signalUpLog(request);
    return true;
}

// When OssMgr refuses (no pool, or a state other than 1), the callback is called here, on the
// core's thread, with ok false and code 0; on acceptance it is called later from a pool thread.
void Brenlo::slotUplog(ZelAliLogReq request) {
    request.contentType = "application/zip";
    if (ZelAli::OssMgr::instance().OSS_Uplog(request, authCopy())) return;
    if (!request.callback) {
        AOSS_LOG << "bug!!! Brenlo slotUplog no cb ";
        return;
    }
    ZelAli::OSSResult r;
    r.ok = false;
    r.code = 0;
    r.message = "OSS_Uplog return false";
    r.filePath = request.localPath;
    r.object = request.objectName;
    request.callback(r);
}

// No signal: OssMgr is called on the caller's thread. "pic.png" gives extension "png" and content
// type "image/png". When OssMgr refuses, false is returned and the callback is never called.
bool Brenlo::UpLoadPublic(std::string localPath, std::string objectName,
                          ZelAli::OSSResultCb callback) {
    if (localPath.empty() || objectName.empty()) {
        AOSS_LOG << " UpLoadPublic path err,local " << localPath << " remote " << objectName;
        return false;
    }
    const std::size_t dot = localPath.rfind('.');
    if (dot == std::string::npos) {
        AOSS_LOG << " UpLoadPublic localpath err: no . ";
        return false;
    }
    return ZelAli::OssMgr::instance().AsyncUpImage(objectName, localPath, localPath.substr(dot + 1),
                                                   std::move(callback), authCopy());
}

// Logs only; the result and its callback are dropped.
void Brenlo::slotOnTest(LogCbRes) {
    AOSS_LOG << "slotOnTest";
}
