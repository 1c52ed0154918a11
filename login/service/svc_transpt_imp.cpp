/*
 * Binds the library to linkora's transport and relays calls both ways. The constructor loads
 * liblinkora.so, asks its getTranspt export for an ITranspt and registers this object as the
 * transport's watcher. The destructor logs out, revokes the watch and calls releaseTranspt before
 * freeing the module. Outgoing calls check m_transport first and answer kNotBound (-6) when
 * loading failed. They then convert the arguments: service types narrowed to 16 bits, C text and
 * byte buffers to std::string, group arrays to vectors. Incoming events update m_status and
 * m_ready, then call status and data callbacks directly or post ready and logout callbacks as
 * tasks to the owner.
 */
#include "login/service/svc_transpt_imp.h"

#include <climits>
#include <vector>

#include "login/proto_task.h"
#include "login/quirel_log.h"
#include "platform/wexa/wexa.h"
#include "platform/win/library.h"
#include "platform/win/strings.h"

namespace protocol::service {
namespace {

constexpr const char* kFile = "service\\SvcTransptImp";
constexpr const char* kLibrary = "liblinkora.so";

using GetTransptFn = ITranspt* (*)();
using ReleaseTransptFn = void (*)();

// Copies count groups, in array order, into (groupType, groupId) pairs. A count of 0 or less
// yields an empty vector because the loop never runs. The reserve is skipped for such counts, so a
// negative count is never cast to a huge size. Callers have already rejected null groups with a
// positive count.
std::vector<UserGroupIdType> toGroupIds(const ZelProtoGroup* groups, int count) {
    std::vector<UserGroupIdType> ids;
    if (count > 0) ids.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ids.push_back({groups[i].groupType, groups[i].groupId});
    return ids;
}

// Null gives an empty string; otherwise the text is copied up to its first zero byte, so "te\0xt"
// is sent as "te".
std::string textOf(const char* text) {
    return text ? std::string(text) : std::string();
}

// Service types travel as 16-bit values; the library's callers pass them so.
std::uint16_t svc(int svcType) {
    // Keeps only the low 16 bits, so 65537 becomes 1.
    return static_cast<std::uint16_t>(svcType);
}

}  // namespace

// Names a kind for the log lines of cancelUserCallback; 7 and -1 both fall to the default branch.
const char* userCallbackKindName(int kind) {
    switch (kind) {
        case CB_READY:
            return "CB_READY";
        case CB_LOGOUT:
            return "CB_LOGOUT";
        case CB_STATUS:
            return "CB_STATUS";
        case CB_DATA:
            return "CB_DATA";
        default:
            return "CB_UNKOWN";
    }
}

// Loading runs in the constructor, so a failed load leaves an object that is still usable but
// unbound, with every forwarding method answering kNotBound.
SvcTransptImp::SvcTransptImp(ProtocolWrapperImp* owner) : m_owner(owner) {
    loadLinkora();
}

SvcTransptImp::~SvcTransptImp() {
    unloadLinkora();
}

// Takes m_callbackLock, the same lock that registration and cancellation take, so a concurrent set
// or cancel cannot interleave with the clearing.
void SvcTransptImp::clearCallbacks() {
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_readyCallbacks.clear();
    m_logoutCallbacks.clear();
    m_statusCallbacks.clear();
    m_dataCallbacks.clear();
}

void SvcTransptImp::loadLinkora() {
    constexpr const char* fn = "protocol::service::SvcTransptImp::loadLinkora";
    // These resets must come before watch below: a transport that is already ready may call
    // onReady during watch, which sets status 0.
    m_ready = false;
    m_status = 1;
    clearCallbacks();

    // By full path from the application root: a bare name would let the
    // loader's search, or the working folder, supply the code.
    const std::u16string path = Wexa::app::appRootPath() + win::utf8ToUtf16(kLibrary);
    QUIREL_LOG("ProtocolMgr", kFile, fn) << "load linkora module " << path;
    void* module = Wexa::system::loadLibraryEx(path, 0);
    // On failure m_module and m_transport stay null, so bound() is false and every call answers
    // -6.
    if (!module) {
        QUIREL_LOG("ProtocolMgr", kFile, fn)
            << "fail to load linkora module Error=" << win::lastLibraryError();
        return;
    }
    auto get = reinterpret_cast<GetTransptFn>(win::getProcAddress(module, "getTranspt"));
    if (!get) {
        QUIREL_LOG("ProtocolMgr", kFile, fn)
            << "fail to getTranspt module Error=" << win::lastLibraryError();
        // The module is freed here and never stored, so unloadLinkora will not look for
        // releaseTranspt in it.
        win::freeLibrary(module);
        return;
    }
    // The module stays loaded even without a transport; it is released at
    // the end like a bound one.
    m_module = module;
    m_transport = get();
    // A null transport from get() leaves the object unbound but keeps the module; watch can call
    // onReady synchronously when the transport is already ready.
    if (m_transport) m_transport->watch(this);
}

void SvcTransptImp::unloadLinkora() {
    // logout runs first, while m_transport is still set, so a logged-in transport is logged out
    // and logout tasks are posted; when unbound it just answers -6.
    logout();
    m_status = 1;
    m_ready = false;
    clearCallbacks();
    if (m_transport) {
        m_transport->revoke(this);
        m_transport = nullptr;
    }
    if (m_module) {
        // releaseTranspt is optional: a module without it is still freed.
        if (auto release =
                reinterpret_cast<ReleaseTransptFn>(win::getProcAddress(m_module, "releaseTranspt")))
            release();
        win::freeLibrary(m_module);
        m_module = nullptr;
    }
}

int SvcTransptImp::openService(int svcType) {
    return m_transport ? m_transport->openService(svc(svcType)) : kNotBound;
}

int SvcTransptImp::closeService(int svcType) {
    return m_transport ? m_transport->closeService(svc(svcType)) : kNotBound;
}

int SvcTransptImp::send(int svcType, const char* text) {
    return m_transport ? m_transport->send(svc(svcType), textOf(text)) : kNotBound;
}

int SvcTransptImp::send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
                        int length) {
    // The binding check comes before the argument checks, so an unbound call with bad arguments
    // still gives -6. After that, length -1 gives -7, and so does null data with length 2; null
    // data with length 0 is a valid empty message.
    if (!m_transport) return kNotBound;
    if (length < 0 || (!data && length > 0)) return kZelProtoInvalidArgument;
    return m_transport->send(
        svc(svcType), sid, subsid,
        length ? std::string(data, static_cast<std::size_t>(length)) : std::string());
}

int SvcTransptImp::send_with_sid(int svcType, const char* text) {
    return m_transport ? m_transport->send_with_sid(svc(svcType), textOf(text)) : kNotBound;
}

int SvcTransptImp::send_with_subsid(int svcType, const char* text) {
    return m_transport ? m_transport->send_with_subsid(svc(svcType), textOf(text)) : kNotBound;
}

int SvcTransptImp::joinGroup(int svcType, const ZelProtoGroup* groups, int count) {
    if (!m_transport) return kNotBound;
    if (!groups && count > 0) return kZelProtoInvalidArgument;
    return m_transport->joinGroup(svc(svcType), toGroupIds(groups, count));
}

int SvcTransptImp::leaveGroup(int svcType, const ZelProtoGroup* groups, int count) {
    if (!m_transport) return kNotBound;
    if (!groups && count > 0) return kZelProtoInvalidArgument;
    return m_transport->leaveGroup(svc(svcType), toGroupIds(groups, count));
}

int SvcTransptImp::login(std::uint32_t uid) {
    {
        auto s = QUIREL_LOG("QuirelService", kFile, "protocol::service::SvcTransptImp::login");
        s << "SvcTransptImp::login, uid = " << uid;
        uplog(kReportModule, s);
    }
    if (!m_transport) return kNotBound;
    // m_loggedOut is cleared before the transport login, so the next logout is not taken for a
    // repeat. The transport's own login result is not passed on, so a bound login always answers
    // 0.
    m_loggedOut = false;
    m_transport->login(uid);
    // Still ready from an earlier login: linkora will not say so again.
    if (m_ready) {
        m_status = 0;
        onReady();
    }
    return 0;
}

int SvcTransptImp::logout() {
    constexpr const char* fn = "protocol::service::SvcTransptImp::logout";
    {
        auto s = QUIREL_LOG("QuirelService", kFile, fn);
        s << "SvcTransptImp::logout";
        uplog(kReportModule, s);
    }
    if (!m_transport) return kNotBound;
    if (!m_ready && m_loggedOut) return 0;  // a repeated logout
    {
        auto s = QUIREL_LOG("QuirelService", kFile, fn);
        s << "SvcTransptImp::logout true";
        uplog(kReportModule, s);
    }
    m_ready = false;
    m_loggedOut = true;
    m_status = 1;
    // onLogout is called here directly rather than by the transport, so logout tasks are posted
    // once per effective logout and the status ends at 1.
    m_transport->logout();
    onLogout();
    return 0;
}

void SvcTransptImp::setReadyCallback(ReadyCallback callback) {
    // Null is ignored. A second registration of the same pointer adds nothing, so each function
    // fires once per event.
    if (!callback) return;
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_readyCallbacks.insert(callback);
}

void SvcTransptImp::setLogoutCallback(LogoutCallback callback) {
    if (!callback) return;
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_logoutCallbacks.insert(callback);
}

void SvcTransptImp::setStatusCallback(ZelProtoStatusCallback callback) {
    if (!callback) return;
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_statusCallbacks.insert(callback);
}

void SvcTransptImp::setDataCallback(ZelProtoDataCallback callback) {
    if (!callback) return;
    std::lock_guard<std::mutex> lock(m_callbackLock);
    m_dataCallbacks.insert(callback);
}

void SvcTransptImp::cancelUserCallback(int kind, void* callback) {
    constexpr const char* fn = "protocol::service::SvcTransptImp::cancelUserCallback";
    const char* name = userCallbackKindName(kind);
    QUIREL_LOG("ProtocolMgr", kFile, fn) << "cancelUserCallback " << name;
    {
        auto s = QUIREL_LOG("QuirelService", kFile, fn);
        s << "cancelUserCallback:" << name;
        uplog(kReportModule, s);
    }
    // Logging happens before the lock and for every kind; only the four known kinds reach a set.
    std::lock_guard<std::mutex> lock(m_callbackLock);
    switch (kind) {
        case CB_READY:
            m_readyCallbacks.erase(reinterpret_cast<ReadyCallback>(callback));
            break;
        case CB_LOGOUT:
            m_logoutCallbacks.erase(reinterpret_cast<LogoutCallback>(callback));
            break;
        case CB_STATUS:
            m_statusCallbacks.erase(reinterpret_cast<ZelProtoStatusCallback>(callback));
            break;
        case CB_DATA:
            m_dataCallbacks.erase(reinterpret_cast<ZelProtoDataCallback>(callback));
            break;
        default:
            break;
    }
}

int SvcTransptImp::getStatus() {
    // Read without the lock from the atomic; it stays 1 until onReady or a reported status
    // replaces it.
    return m_status;
}

void SvcTransptImp::onReady() {
    m_status = 0;
    m_ready = true;
    // Iterates a snapshot, so callbacks registered or cancelled meanwhile do not disturb the loop.
    // An empty set is only logged, but m_ready is already true, so a later login can replay ready.
    const auto& ready = m_readyCallbacks.snapshot();
    if (ready.empty()) {
        auto s = QUIREL_LOG("Quirel", kFile, "protocol::service::SvcTransptImp::onReady");
        s << "readyset_ no callback";
        uplog(kReportModule, s);
        return;
    }
    for (ReadyCallback cb : ready) (new SvcReadyCallbackProtoTask(m_owner, cb))->post();
}

void SvcTransptImp::onStatus(std::uint16_t type, int status) {
    constexpr const char* fn = "protocol::service::SvcTransptImp::onStatus";
    // Stored before any callback runs, so a callback that calls getStatus sees the new value.
    m_status = status;
    const auto& callbacks = m_statusCallbacks.snapshot();
    if (callbacks.empty()) {
        auto s = QUIREL_LOG("Quirel", kFile, fn);
        s << "statusset_, no callback type = " << type << ", eStatus = " << status;
        uplog(kReportModule, s);
        return;
    }
    for (ZelProtoStatusCallback cb : callbacks) {
        // Called directly on the reporting thread. A callback that cancels itself still runs from
        // this snapshot but is gone for the next event.
        cb(status);
        auto s = QUIREL_LOG("Quirel", kFile, fn);
        s << "onStatusCallback, type = " << type << ", eStatus = " << status;
        uplog(kReportModule, s);
    }
}

void SvcTransptImp::onData(std::uint16_t svcType, const std::string& data) {
    // Messages are far below 2 GiB; a larger one could not be described.
    if (data.size() > static_cast<std::size_t>(INT_MAX)) return;
    const int length = static_cast<int>(data.size());
    // Data is passed with its length so zero bytes survive: "a\0b" arrives with length 3.
    for (ZelProtoDataCallback cb : m_dataCallbacks.snapshot()) cb(svcType, data.data(), length);
}

void SvcTransptImp::onLogout() {
    const auto& callbacks = m_logoutCallbacks.snapshot();
    if (callbacks.empty()) {
        auto s = QUIREL_LOG("Quirel", kFile, "protocol::service::SvcTransptImp::onLogout");
        s << "===>onLogout::logoutset_ no callback";
        uplog(kReportModule, s);
    } else {
        for (LogoutCallback cb : callbacks) (new SvcLogoutCallbackProtoTask(m_owner, cb))->post();
    }
    // The reset happens whether or not any callback exists, so a logout reported by the transport
    // itself also leaves the object not ready with status 1.
    m_ready = false;
    m_status = 1;
    delog("====service logout callback==\n");
}

}  // namespace protocol::service
