/*
 * Stands in for the login library's ZelProto_* exports inside the test executable. Each extern "C"
 * definition checks the FakeLogin singleton's on flag on every call; when it is on, the singleton
 * answers, and when it is off, the call goes to the next definition found by dlsym(RTLD_NEXT).
 * FakeLogin keeps one mutex over its journals, results, scripts and callbacks. A send is parsed
 * into a Request, journalled, and answered by the script keyed on its cmd; the replies, pushes,
 * status reports and fire*() events become jobs that one detached thread runs in FIFO order,
 * calling the callbacks outside the lock. waitSent and waitDelivered block on the same condition
 * variable that send and the delivery loop notify.
 */
#include "testing/fake_zelproto.h"

#include <dlfcn.h>

#include <algorithm>

#include "login/zel_proto.h"

namespace fake_zelproto {

namespace {

// Parses without exceptions: malformed text gives a discarded value that is not an object, so cmd
// stays -1. "data" is copied only when present, and "jsonData" is parsed only when it is a
// non-empty string.
Request parse(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid, std::string text) {
    Request r;
    r.svcType = svcType;
    r.sid = sid;
    r.subsid = subsid;
    r.text = std::move(text);
    // A text that is not an envelope with an integer cmd is keyed -1, so send finds a script for
    // it only if one was registered under -1.
    r.cmd = -1;
    const nlohmann::json j = nlohmann::json::parse(r.text, nullptr, false);
    if (j.is_object() && j.contains("cmd") && j["cmd"].is_number_integer()) {
        r.cmd = j["cmd"].get<int>();
        if (j.contains("data")) r.data = j["data"];
        if (r.data.is_object() && r.data.contains("jsonData") && r.data["jsonData"].is_string()) {
            const std::string p = r.data["jsonData"].get<std::string>();
            if (!p.empty()) r.payload = nlohmann::json::parse(p, nullptr, false);
        }
    }
    return r;
}

// jsonData is carried as a string, not a nested object, so the receiver parses twice, the way
// parse does here. appId, version and createTime are fixed. nlohmann's default object is an
// ordered map, so dump() writes the keys alphabetically.
std::string envelope(int cmd, const std::string& payload, std::uint32_t sid, std::uint32_t uid,
                     const std::string& msgId, int error, const std::string& errMsg) {
    nlohmann::json j;
    j["cmd"] = cmd;
    j["error"] = error;
    j["errMsg"] = errMsg;
    j["data"] = {{"msgId", msgId},     {"sid", sid},   {"uid", uid},
                 {"appId", 0},         {"version", 0}, {"createTime", 1700000000000ULL},
                 {"jsonData", payload}};
    return j.dump();
}

// "svcType,count" and each group's "type:id".
std::string groupText(std::uint16_t svcType, const void* groups, int count) {
    // Example: svcType 3, count 2, groups {1,10},{2,20} gives "3,2,1:10,2:20". With null groups
    // the loop is skipped and the text is just "3,2".
    std::string t = std::to_string(svcType) + "," + std::to_string(count);
    const auto* g = static_cast<const ZelProtoGroup*>(groups);
    for (int k = 0; g && k < count; ++k)
        t += "," + std::to_string(g[k].groupType) + ":" + std::to_string(g[k].groupId);
    return t;
}

// RTLD_NEXT searches the objects loaded after this one, so it finds the real library's symbol when
// that library is in the process, and null otherwise.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// msgId and uid are echoed only when the request's data holds them with the right JSON types. A
// string or negative uid leaves 0, and a missing msgId leaves "". nlohmann stores non-negative
// integers as unsigned, so "uid":7 qualifies.
std::string reply(const Request& req, int cmd, const std::string& payload, int error,
                  const std::string& errMsg) {
    std::string msgId;
    if (req.data.is_object() && req.data.contains("msgId") && req.data["msgId"].is_string())
        msgId = req.data["msgId"].get<std::string>();
    std::uint32_t uid = 0;
    if (req.data.is_object() && req.data.contains("uid") && req.data["uid"].is_number_unsigned())
        uid = req.data["uid"].get<std::uint32_t>();
    return envelope(cmd, payload, req.sid, uid, msgId, error, errMsg);
}

// A broadcast has no request to echo, so uid is 0, error is 0 and errMsg is empty.
std::string broadcast(int cmd, const std::string& payload, std::uint32_t sid,
                      const std::string& msgId) {
    return envelope(cmd, payload, sid, 0, msgId, 0, std::string());
}

// The header deletes the destructor, so a leaked heap object is the only way to build it.
// Function-local static initialisation makes concurrent first calls share one instance.
FakeLogin& FakeLogin::get() {
    // Never destroyed: its delivery thread outlives every test.
    static FakeLogin* f = new FakeLogin;
    return *f;
}

// reset runs before the thread starts, so the default scripts exist before any send. The detached
// thread captures this, which stays valid because the object is never freed.
FakeLogin::FakeLogin() {
    reset();
    thread_ = std::thread([this] { deliverLoop(); });
    thread_.detach();
}

// single wraps a reply command and an optional payload builder into a Script that returns exactly
// one text. A null builder gives jsonData "", which the receiver's parse leaves as a null payload.
// Ping example: payload {"msgtype":2,"clientTime":5.5} gets reply 6247 with msgtype 2, clientTime
// 5.5 and the fixed serviceTime.
FakeLogin::Script FakeLogin::defaultScript(int requestCmd) {
    auto single = [](int cmd, std::function<std::string(const Request&)> payload) -> Script {
        return [cmd, payload](const Request& r) {
            return std::vector<std::string>{reply(r, cmd, payload ? payload(r) : std::string())};
        };
    };
    switch (requestCmd) {
        case 359:
            return single(615, [](const Request&) {
                return std::string(R"({"heartBeat":10,"liveType":0,"streamName":77,"channelId":5,)"
                                   R"("roomName":4242,"token":"tok","streamList":[]})");
            });
        case 1127:
            return single(1383, [](const Request&) { return R"({"liveType":0,"streamList":[]})"; });
        case 1639:
            return single(1895, nullptr);
        case 3943:
            return single(4199, nullptr);
        case 5991:
            return single(6247, [](const Request& r) {
                nlohmann::json p;
                p["msgtype"] = r.payload.is_object() ? r.payload.value("msgtype", 0) : 0;
                p["clientTime"] = r.payload.is_object() ? r.payload.value("clientTime", 0.0) : 0.0;
                p["serviceTime"] = 1700000000000.0;
                return p.dump();
            });
        default:
            // An empty Script is stored for other commands, so send finds it but skips it, and
            // nothing is delivered.
            return nullptr;
    }
}

// Leaves on_, the job queue and the thread untouched. Jobs queued before reset still run
// afterwards; they read the callback lists at run time, so they find them empty and call nothing.
void FakeLogin::reset() {
    std::lock_guard<std::mutex> g(m_);
    openFirst_.clear();
    openRest_ = join_ = leave_ = close_ = send_ = status_ = 0;
    scripts_.clear();
    // Custom scripts are dropped, and the five default answers are put back on every reset.
    for (int c : {359, 1127, 1639, 3943, 5991}) scripts_[c] = defaultScript(c);
    sent_.clear();
    opens_.clear();
    closes_.clear();
    joins_.clear();
    leaves_.clear();
    dataCbs_.clear();
    statusCbs_.clear();
    results_.clear();
    calls_.clear();
    accountCbs_.clear();
    hash_.clear();
}

// The exports read this flag on every call, so turning it off mid-test sends the following calls
// to the real library.
void FakeLogin::setOn(bool on) {
    std::lock_guard<std::mutex> g(m_);
    on_ = on;
}

bool FakeLogin::isOn() const {
    std::lock_guard<std::mutex> g(m_);
    return on_;
}

// Example: setOpenResults({5,0}, 2) makes the first open return 5, the second 0, and every later
// one 2.
void FakeLogin::setOpenResults(std::deque<int> first, int rest) {
    std::lock_guard<std::mutex> g(m_);
    openFirst_ = std::move(first);
    openRest_ = rest;
}

void FakeLogin::setResults(int join, int leave, int close, int send) {
    std::lock_guard<std::mutex> g(m_);
    join_ = join;
    leave_ = leave;
    close_ = close;
    send_ = send;
}

void FakeLogin::script(int requestCmd, Script s) {
    std::lock_guard<std::mutex> g(m_);
    scripts_[requestCmd] = std::move(s);
}

// notify_all, because cv_ is shared by deliverLoop, waitDelivered and waitSent, and a single
// notify could wake a waiter rather than the loop.
void FakeLogin::enqueue(std::function<void()> job) {
    std::lock_guard<std::mutex> g(m_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
}

// The callback list is copied under the lock when the job runs, then called outside it. m_ is not
// recursive, so this lets a callback call back into the fake, for example ZelProto_Send, without
// deadlocking.
void FakeLogin::push(std::uint16_t svcType, const std::string& text) {
    enqueue([this, svcType, text] {
        std::vector<void (*)(int, const char*, int)> cbs;
        {
            std::lock_guard<std::mutex> g(m_);
            cbs = dataCbs_;
        }
        for (auto cb : cbs) cb(svcType, text.data(), static_cast<int>(text.size()));
    });
}

// status_ changes only when the job runs, so status() can still return the old value until
// waitDelivered returns true.
void FakeLogin::reportStatus(int status) {
    enqueue([this, status] {
        std::vector<void (*)(int)> cbs;
        {
            std::lock_guard<std::mutex> g(m_);
            status_ = status;
            cbs = statusCbs_;
        }
        for (auto cb : cbs) cb(status);
    });
}

// The loop holds m_ except while a job runs. busy_ is set before unlocking, so waitDelivered never
// sees an empty queue during the gap between pop and job. Jobs that a running job enqueues, such
// as script replies to a send made inside a callback, go to the back of the queue.
void FakeLogin::deliverLoop() {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
        cv_.wait(lk, [this] { return !jobs_.empty(); });
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lk.unlock();
        job();
        lk.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

// Returns false on timeout. Work enqueued by a job that is still running keeps the queue
// non-empty, so this also waits for chains of replies.
bool FakeLogin::waitDelivered(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [this] { return jobs_.empty() && !busy_; });
}

std::vector<Request> FakeLogin::sent() const {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
}

// Filters a snapshot taken by sent(), so texts sent meanwhile may be missing.
std::vector<Request> FakeLogin::sentOf(int cmd) const {
    std::vector<Request> out;
    for (const Request& r : sent())
        if (r.cmd == cmd) out.push_back(r);
    return out;
}

// n counts every text since reset, whatever its cmd, including sends that returned an error,
// because send records the text before checking its result.
bool FakeLogin::waitSent(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [this, n] { return sent_.size() >= n; });
}

std::vector<std::uint16_t> FakeLogin::opens() const {
    std::lock_guard<std::mutex> g(m_);
    return opens_;
}
std::vector<std::uint16_t> FakeLogin::closes() const {
    std::lock_guard<std::mutex> g(m_);
    return closes_;
}
std::vector<GroupCall> FakeLogin::joins() const {
    std::lock_guard<std::mutex> g(m_);
    return joins_;
}
std::vector<GroupCall> FakeLogin::leaves() const {
    std::lock_guard<std::mutex> g(m_);
    return leaves_;
}

// Journals the call and its service before choosing the result. Queued results are consumed first,
// then openRest_ applies.
int FakeLogin::openService(std::uint16_t svcType) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_OpenService", std::to_string(svcType)});
    opens_.push_back(svcType);
    if (!openFirst_.empty()) {
        const int r = openFirst_.front();
        openFirst_.pop_front();
        return r;
    }
    return openRest_;
}

int FakeLogin::closeService(std::uint16_t svcType) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_CloseService", std::to_string(svcType)});
    closes_.push_back(svcType);
    return close_;
}

// The text is parsed outside the lock. Null data or a length of 0 or less gives an empty text with
// cmd -1. The journal keeps the length, not the bytes.
int FakeLogin::send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                    const char* data, int length) {
    Request r = parse(
        svcType, sid, subsid,
        data && length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string());
    Script s;
    int result;
    {
        std::lock_guard<std::mutex> g(m_);
        result = send_;
        calls_.push_back({"ZelProto_Send", std::to_string(svcType) + "," + std::to_string(sid) +
                                               "," + std::to_string(subsid) + "," +
                                               std::to_string(length)});
        sent_.push_back(r);
        cv_.notify_all();
        // A failing send is recorded and counted but gets no scripted reply.
        if (result != 0) return result;
        auto it = scripts_.find(r.cmd);
        // The script is copied and run after the lock is released, so a script may call the fake's
        // accessors. Each text it returns is pushed in order on the same service.
        if (it != scripts_.end()) s = it->second;
    }
    if (s)
        for (const std::string& t : s(r)) push(svcType, t);
    return result;
}

// joins_ keeps only the first group and the count; the journal's text lists every group. With
// count 0, type and id are recorded as 0.
int FakeLogin::joinGroup(std::uint16_t svcType, const void* groups, int count) {
    const auto* g0 = static_cast<const ZelProtoGroup*>(groups);
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_JoinGroup", groupText(svcType, groups, count)});
    joins_.push_back({svcType, count > 0 ? g0->groupType : 0, count > 0 ? g0->groupId : 0, count});
    return join_;
}

int FakeLogin::leaveGroup(std::uint16_t svcType, const void* groups, int count) {
    const auto* g0 = static_cast<const ZelProtoGroup*>(groups);
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_LeaveGroup", groupText(svcType, groups, count)});
    leaves_.push_back({svcType, count > 0 ? g0->groupType : 0, count > 0 ? g0->groupId : 0, count});
    return leave_;
}

// Keyed by the exact export name, and kept until reset.
void FakeLogin::setResult(const std::string& fn, int result) {
    std::lock_guard<std::mutex> g(m_);
    results_[fn] = result;
}

std::vector<Call> FakeLogin::calls() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
}

// A name with no setResult answers 0.
int FakeLogin::login(const char* fn, std::string args) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({fn, std::move(args)});
    auto it = results_.find(fn);
    return it == results_.end() ? 0 : it->second;
}

// Example: "pw" hashes to "hash:pw". A null password is journalled as "(null)" and hashes to
// "hash:".
const char* FakeLogin::hashPassword(const char* password) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_GetHashPassword", password ? password : "(null)"});
    // One buffer, as the library's: valid until the next call.
    hash_ = std::string("hash:") + (password ? password : "");
    return hash_.c_str();
}

// Keyed by the setter's name, so a later registration replaces the earlier one. A null
// registration is stored as null, which accountCb returns, so the fire helper calls nothing.
int FakeLogin::setAccountCallback(const char* fn, void* cb) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({fn, cb ? "set" : "null"});
    accountCbs_[fn] = cb;
    return 0;
}

namespace {
// Returns null when no setter of that name was called since reset.
template <typename F>
F accountCb(const std::map<std::string, void*>& cbs, const char* fn) {
    auto it = cbs.find(fn);
    return it == cbs.end() ? nullptr : reinterpret_cast<F>(it->second);
}
}  // namespace

// The strings are captured by value, and the callback is looked up when the job runs, so a
// registration made after firing but before delivery still receives it. The lengths are passed, so
// embedded zero bytes reach the callback.
void FakeLogin::fireLogined(std::uint32_t uid, const std::string& credit, const std::string& token,
                            bool isRelogin) {
    enqueue([this, uid, credit, token, isRelogin] {
        ZelProtoKXBLoginedCallback2 cb;
        {
            std::lock_guard<std::mutex> g(m_);
            cb = accountCb<ZelProtoKXBLoginedCallback2>(accountCbs_,
                                                        "ZelProto_SetKXBLoginedCallback2");
        }
        if (cb)
            cb(uid, credit.data(), static_cast<int>(credit.size()), token.data(),
               static_cast<int>(token.size()), isRelogin);
    });
}

// Queued like the other events, behind any replies already pending.
void FakeLogin::fireLoginEvent(std::uint32_t uid, int code) {
    enqueue([this, uid, code] {
        ZelProtoKXBLoginEventCallback cb;
        {
            std::lock_guard<std::mutex> g(m_);
            cb = accountCb<ZelProtoKXBLoginEventCallback>(accountCbs_,
                                                          "ZelProto_SetKXBLoginEventCallback");
        }
        if (cb) cb(uid, code);
    });
}

// The callback receives only the given result.
void FakeLogin::fireRefreshSms(int result) {
    enqueue([this, result] {
        ZelProtoKXBRefreshSMSEventCallback cb;
        {
            std::lock_guard<std::mutex> g(m_);
            cb = accountCb<ZelProtoKXBRefreshSMSEventCallback>(
                accountCbs_, "ZelProto_SetKXBRefreshSMSEventCallback");
        }
        if (cb) cb(result);
    });
}

// Only the c_str is passed, with no length, so the callback reads the credit up to its first zero
// byte.
void FakeLogin::fireUpdateCredit(std::uint32_t uid, const std::string& credit) {
    enqueue([this, uid, credit] {
        ZelProtoKXBUpdateCreditEventCallback cb;
        {
            std::lock_guard<std::mutex> g(m_);
            cb = accountCb<ZelProtoKXBUpdateCreditEventCallback>(
                accountCbs_, "ZelProto_SetKXBUpdateCreditEventCallback");
        }
        if (cb) cb(uid, credit.c_str());
    });
}

// All three texts are passed as c_str, so each one is read up to its first zero byte.
void FakeLogin::fireQuery(const std::string& appid, const std::string& token,
                          const std::string& context) {
    enqueue([this, appid, token, context] {
        ZelProtoKXBQueryEventCallback cb;
        {
            std::lock_guard<std::mutex> g(m_);
            cb = accountCb<ZelProtoKXBQueryEventCallback>(accountCbs_,
                                                          "ZelProto_SetKXBQueryEventCallback");
        }
        if (cb) cb(appid.c_str(), token.c_str(), context.c_str());
    });
}

// A callback already in the list is not added again, so registering it twice delivers each text
// once. There is no removal before reset; every listed callback gets every text.
int FakeLogin::setDataCallback(void (*cb)(int, const char*, int)) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_SetDataCallback", cb ? "set" : "null"});
    if (std::find(dataCbs_.begin(), dataCbs_.end(), cb) == dataCbs_.end()) dataCbs_.push_back(cb);
    return 0;
}

// Same rule as the data callbacks: no duplicates, and the list is kept until reset.
int FakeLogin::setStatusCallback(void (*cb)(int)) {
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({"ZelProto_SetStatusCallback", cb ? "set" : "null"});
    if (std::find(statusCbs_.begin(), statusCbs_.end(), cb) == statusCbs_.end())
        statusCbs_.push_back(cb);
    return 0;
}

// The last status a delivered reportStatus job stored, or 0 after reset.
int FakeLogin::status() const {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

}  // namespace fake_zelproto

// Argument texts of the journal.
namespace {
// Null texts are journalled as "(null)" so they differ from empty ones.
std::string arg(const char* s) {
    return s ? std::string(s) : std::string("(null)");
}
std::string arg(const char16_t* s) {
    if (!s) return "(null)";
    std::string out;
    for (; *s; ++s) {  // UTF-16 to UTF-8 (the tests' accounts are in the BMP)
        const char16_t c = *s;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
// Joins the texts with commas: args("a", "", "c") gives "a,,c".
template <typename... A>
std::string args(const A&... a) {
    std::string out;
    bool first = true;
    ((out += (first ? "" : ",") + a, first = false), ...);
    return out;
}
}  // namespace

using fake_zelproto::FakeLogin;

// In place of the login library's: the fake's while it is on, else the real.
extern "C" {

// Each export follows this pattern. The function-local static resolves the real symbol only when
// the fake is first off; without the real library the call returns 1.
int ZelProto_OpenService(std::uint16_t svcType) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().openService(svcType);
    static auto real = fake_zelproto::next<int (*)(std::uint16_t)>("ZelProto_OpenService");
    return real ? real(svcType) : 1;
}

int ZelProto_CloseService(std::uint16_t svcType) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().closeService(svcType);
    static auto real = fake_zelproto::next<int (*)(std::uint16_t)>("ZelProto_CloseService");
    return real ? real(svcType) : 1;
}

int ZelProto_Send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
                  int length) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().send(svcType, sid, subsid, data, length);
    static auto real =
        fake_zelproto::next<int (*)(std::uint16_t, std::uint32_t, std::uint32_t, const char*, int)>(
            "ZelProto_Send");
    return real ? real(svcType, sid, subsid, data, length) : 1;
}

// The group pointer is passed on as const void* because the fake's member takes an untyped pointer
// and casts it back itself.
int ZelProto_JoinGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().joinGroup(svcType, groups, count);
    static auto real = fake_zelproto::next<int (*)(std::uint16_t, const ZelProtoGroup*, int)>(
        "ZelProto_JoinGroup");
    return real ? real(svcType, groups, count) : 1;
}

int ZelProto_LeaveGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().leaveGroup(svcType, groups, count);
    static auto real = fake_zelproto::next<int (*)(std::uint16_t, const ZelProtoGroup*, int)>(
        "ZelProto_LeaveGroup");
    return real ? real(svcType, groups, count) : 1;
}

int ZelProto_SetDataCallback(ZelProtoDataCallback callback) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().setDataCallback(callback);
    static auto real =
        fake_zelproto::next<int (*)(ZelProtoDataCallback)>("ZelProto_SetDataCallback");
    return real ? real(callback) : 1;
}

int ZelProto_SetStatusCallback(ZelProtoStatusCallback callback) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().setStatusCallback(callback);
    static auto real =
        fake_zelproto::next<int (*)(ZelProtoStatusCallback)>("ZelProto_SetStatusCallback");
    return real ? real(callback) : 1;
}

// The login calls: the fake's while it is on, else the real library's.
#define ORV_FAKE_OR_REAL(fnName, Sig, fakeCall, ...)     \
    if (FakeLogin::get().isOn()) return fakeCall;        \
    static auto real = fake_zelproto::next<Sig>(fnName); \
    return real ? real(__VA_ARGS__) : 1

// Example: appId "a", appKey null, lcid 2052 are journalled as "a,(null),2052,..." in argument
// order. The arguments after the fake call are forwarded unchanged to the real function.
int ZelProto_InitWithLogPath(const char* appId, const char* appKey, std::uint32_t lcid,
                             std::uint32_t versionNum, const char* version, const char* logPath) {
    ORV_FAKE_OR_REAL(
        "ZelProto_InitWithLogPath",
        int (*)(const char*, const char*, std::uint32_t, std::uint32_t, const char*, const char*),
        FakeLogin::get().login("ZelProto_InitWithLogPath",
                               args(arg(appId), arg(appKey), std::to_string(lcid),
                                    std::to_string(versionNum), arg(version), arg(logPath))),
        appId, appKey, lcid, versionNum, version, logPath);
}

int ZelProto_Release() {
    ORV_FAKE_OR_REAL("ZelProto_Release", int (*)(),
                     FakeLogin::get().login("ZelProto_Release", std::string()));
}

int ZelProto_LoginWithPwdEncrypt(const char16_t* account, const char* password) {
    ORV_FAKE_OR_REAL(
        "ZelProto_LoginWithPwdEncrypt", int (*)(const char16_t*, const char*),
        FakeLogin::get().login("ZelProto_LoginWithPwdEncrypt", args(arg(account), arg(password))),
        account, password);
}

int ZelProto_LoginWithSmsEncrypt(const char16_t* account, const char* smsCode) {
    ORV_FAKE_OR_REAL(
        "ZelProto_LoginWithSmsEncrypt", int (*)(const char16_t*, const char*),
        FakeLogin::get().login("ZelProto_LoginWithSmsEncrypt", args(arg(account), arg(smsCode))),
        account, smsCode);
}

int ZelProto_LoginWithCredit(std::uint32_t uid, const char* credit) {
    ORV_FAKE_OR_REAL(
        "ZelProto_LoginWithCredit", int (*)(std::uint32_t, const char*),
        FakeLogin::get().login("ZelProto_LoginWithCredit", args(std::to_string(uid), arg(credit))),
        uid, credit);
}

int ZelProto_RefreshSmsCode(const char16_t* account) {
    ORV_FAKE_OR_REAL("ZelProto_RefreshSmsCode", int (*)(const char16_t*),
                     FakeLogin::get().login("ZelProto_RefreshSmsCode", arg(account)), account);
}

int ZelProto_Logout() {
    ORV_FAKE_OR_REAL("ZelProto_Logout", int (*)(),
                     FakeLogin::get().login("ZelProto_Logout", std::string()));
}

int ZelProto_GetKXBToken(const char* appid, const char* winId) {
    ORV_FAKE_OR_REAL("ZelProto_GetKXBToken", int (*)(const char*, const char*),
                     FakeLogin::get().login("ZelProto_GetKXBToken", args(arg(appid), arg(winId))),
                     appid, winId);
}

// The int from setResult is converted, so setResult("ZelProto_GetUid", 7) returns 7, and -1
// returns 4294967295.
std::uint32_t ZelProto_GetUid() {
    ORV_FAKE_OR_REAL(
        "ZelProto_GetUid", std::uint32_t(*)(),
        static_cast<std::uint32_t>(FakeLogin::get().login("ZelProto_GetUid", std::string())));
}

std::uint32_t ZelProto_GetWanIp() {
    ORV_FAKE_OR_REAL(
        "ZelProto_GetWanIp", std::uint32_t(*)(),
        static_cast<std::uint32_t>(FakeLogin::get().login("ZelProto_GetWanIp", std::string())));
}

// Without the real library this returns null, not 1.
const char* ZelProto_GetHashPassword(const char* password) {
    if (FakeLogin::get().isOn()) return FakeLogin::get().hashPassword(password);
    static auto real =
        fake_zelproto::next<const char* (*)(const char*)>("ZelProto_GetHashPassword");
    return real ? real(password) : nullptr;
}

// #fnName is both the dlsym name and the key in accountCbs_. The fire helpers look callbacks up by
// those same literal names, so both must match.
#define ORV_FAKE_ACCOUNT_SETTER(fnName, CbType)                                              \
    int fnName(CbType callback) {                                                            \
        ORV_FAKE_OR_REAL(                                                                    \
            #fnName, int (*)(CbType),                                                        \
            FakeLogin::get().setAccountCallback(#fnName, reinterpret_cast<void*>(callback)), \
            callback);                                                                       \
    }

// One setter for each account-service callback kind that a fire*() helper delivers.
ORV_FAKE_ACCOUNT_SETTER(ZelProto_SetKXBLoginedCallback2, ZelProtoKXBLoginedCallback2)
ORV_FAKE_ACCOUNT_SETTER(ZelProto_SetKXBLoginEventCallback, ZelProtoKXBLoginEventCallback)
ORV_FAKE_ACCOUNT_SETTER(ZelProto_SetKXBRefreshSMSEventCallback, ZelProtoKXBRefreshSMSEventCallback)
ORV_FAKE_ACCOUNT_SETTER(ZelProto_SetKXBUpdateCreditEventCallback,
                        ZelProtoKXBUpdateCreditEventCallback)
ORV_FAKE_ACCOUNT_SETTER(ZelProto_SetKXBQueryEventCallback, ZelProtoKXBQueryEventCallback)

int ZelProto_GetStatus() {
    // With the fake on, returns the status stored by the last delivered report.
    if (FakeLogin::get().isOn()) return FakeLogin::get().status();
    static auto real = fake_zelproto::next<int (*)()>("ZelProto_GetStatus");
    return real ? real() : 1;
}

}  // extern "C"
