/*
 * Keeps one process-wide copy of the logged-in user's record, loaded from the field set of that
 * user's login database. init binds to the field set, subscribes to its change signal and loads
 * every field. A change on the init thread reloads at once; one from another thread is posted to a
 * message window owned by the init thread, and changes that arrive before it runs become one
 * reload. The uid is also published in an atomic, so other threads can read it without the
 * instance.
 */
#include "service/user/svc_my_info.h"

#include <string>

#include "platform/win/heap.h"
#include "protocol/common/proto_a2u.h"
#include "service/core/svc_log.h"
#include "service/schema/trace_id.h"

namespace {

SvcMyInfo* g_instance = nullptr;  // core thread only, as the design has it
std::atomic<std::uint32_t> g_uidSnapshot{0};

constexpr std::uint32_t kReloadMessage = win::WM_USER + 1;

// The names of the user's field set, interned once.
struct Names {
    NAME_ID fieldSet = Data::internName(u"tblLoginUInfo");
    NAME_ID uid = Data::internName(u"qvUid");
    NAME_ID nick = Data::internName(u"strNick");
    NAME_ID password = Data::internName(u"strPasswd");
    NAME_ID sign = Data::internName(u"strSign");
    NAME_ID kxb = Data::internName(u"strKxb");
    NAME_ID sex = Data::internName(u"qvSex");
    NAME_ID imid = Data::internName(u"qvImid");
    NAME_ID ispType = Data::internName(u"qvIspType");
    NAME_ID areaType = Data::internName(u"qvAreaType");
    NAME_ID wanIp = Data::internName(u"qvWANIp");
    NAME_ID clientVersion = Data::internName(u"strClientVersion");
    NAME_ID cookie = Data::internName(u"blobCookie");
    NAME_ID ticket = Data::internName(u"blobTicket");
};

// A function-local static, so the names are interned once, on first use, even with concurrent
// callers.
const Names& names() {
    static const Names n;
    return n;
}

std::string text(Data::IFieldSetData* data, NAME_ID name) {
    return ProtoA2U::app2net(data->getString(name));
}

// The blob's bytes; false when there are none.
bool bytes(Data::IFieldSetData* data, NAME_ID name, std::string& out) {
    std::uint32_t size = 0;
    const void* p = data->getBlob(name, &size);
    // A null pointer or zero size leaves out untouched. The loader has already cleared it, so the
    // field stays empty.
    if (!p || size == 0) return false;
    out.assign(static_cast<const char*>(p), size);
    return true;
}

// "SvcMyInfo::init, " + 495 'e' + the tail, as the design writes it.
std::string initFailure(const char* tail) {
    return "SvcMyInfo::init, " + std::string(495, 'e') + tail;
}

}  // namespace

// Created lazily on the first call, with no lock. release deletes it, and the next call creates a
// fresh, unbound instance.
SvcMyInfo* SvcMyInfo::getInstance() {
    if (!g_instance) g_instance = new SvcMyInfo;
    return g_instance;
}

void SvcMyInfo::release() {
    delete g_instance;
    g_instance = nullptr;
}

std::uint32_t SvcMyInfo::uidSnapshot() {
    return g_uidSnapshot.load(std::memory_order_relaxed);
}

// The password is wiped first. unbind then waits out change slots before the reload window goes
// away.
SvcMyInfo::~SvcMyInfo() {
    win::secureZero(password.data(), password.size());
    unbind();
    if (m_reloadTarget) win::destroyMessageWindow(m_reloadTarget);
}

void SvcMyInfo::unbind() {
    // Waits for a change slot running on another thread, so none posts
    // after this.
    disconnect_all();
    m_fieldSet = nullptr;
    m_db = nullptr;
}

// When the database or its field set is missing, the call logs and returns, leaving any earlier
// binding in place.
void SvcMyInfo::init(std::uint32_t uidArg) {
    svcLog("SvcMyInfo::init, uid =", uidArg);
    comptr<Data::IDatabase> db = Data::queryDatabase(uidArg);
    if (!db) {
        svcLog(initFailure(" no LoginDB"));
        return;
    }
    comptr<Data::IFieldSet> fieldSet = db->getFieldSet(names().fieldSet);
    if (!fieldSet) {
        svcLog(initFailure(" no UInfoFld"));
        return;
    }
    // The old binding is dropped before the new one is stored, so no change slot of the previous
    // field set runs on the new state.
    unbind();
    m_db = db;
    m_fieldSet = fieldSet;
    // The window is remade when it belongs to another thread, so posted reloads run on the thread
    // that called init this time.
    if (m_reloadTarget && win::windowThreadId(m_reloadTarget) != win::currentThreadId()) {
        win::destroyMessageWindow(m_reloadTarget);
        m_reloadTarget = nullptr;
    }
    if (!m_reloadTarget) {
        win::MessageLoop::ensureCurrent();
        m_reloadTarget = win::createMessageWindow(
            [this](win::HWND, std::uint32_t msg, win::WPARAM, win::LPARAM) -> win::LRESULT {
                if (msg != kReloadMessage) return 0;
                // The flag is cleared before the reload, so a change that arrives during the load
                // posts one more.
                m_reloadQueued = false;
                if (m_fieldSet) _loadMyInfo();
                return 0;
            });
    }
    m_fieldSet->sigChanged().connect(this, &SvcMyInfo::_onInfoChange);
    _loadMyInfo();
}

void SvcMyInfo::_onInfoChange(comptr<Data::IFieldSetData>) {
    svcLog("SvcMyInfo::_onInfoChange, reload my info");
    if (win::windowThreadId(m_reloadTarget) == win::currentThreadId()) {
        _loadMyInfo();
        return;
    }
    // Readers on the core thread take no lock: the reload goes there.
    if (!m_reloadQueued.exchange(true)) win::postMessage(m_reloadTarget, kReloadMessage, 0, 0);
}

void SvcMyInfo::_loadMyInfo() {
    svcLog("SvcMyInfo::_loadMyInfo");
    // Fields are reset first, so with no field set or no data they read zero or empty. areaType,
    // kxbName and password are left as they were in that case.
    uid = imid = wanIp = ispType = sex = 0;
    cookie.clear();
    ticket.clear();
    nick.clear();
    sign.clear();
    clientVersion.clear();
    if (!m_fieldSet) return;
    // One version of the field set for every field, so a change made
    // meanwhile cannot mix two versions.
    const comptr<Data::IFieldSetData> data = m_fieldSet->getData();
    if (!data) return;
    const Names& n = names();
    uid = data->getDword(n.uid);
    // Published right after the read, so uidSnapshot follows the latest load.
    g_uidSnapshot.store(uid, std::memory_order_relaxed);
    svcLog("SvcMyInfo::_loadMyInfo, uid =", uid);
    nick = text(data.get(), n.nick);
    sign = text(data.get(), n.sign);
    clientVersion = text(data.get(), n.clientVersion);
    sex = data->getDword(n.sex);
    imid = data->getDword(n.imid);
    ispType = data->getDword(n.ispType);
    areaType = data->getDword(n.areaType);
    wanIp = data->getDword(n.wanIp);
    kxbName = text(data.get(), n.kxb);
    win::secureZero(password.data(), password.size());  // no old copy stays in the buffer
    password = text(data.get(), n.password);
    if (!bytes(data.get(), n.cookie, cookie)) svcLog("SvcMyInfo::_loadMyInfo, empty cookie!");
    if (!bytes(data.get(), n.ticket, ticket)) svcLog("SvcMyInfo::_loadMyInfo, empty ticket!");
}

// Each call makes a new trace id and uses it as the span id too. parentId holds number in decimal,
// and uid is the last loaded uid.
SvcTraceInfo SvcMyInfo::makeTraceInfo(std::uint32_t number, const std::string& tag, bool flag) {
    SvcTraceInfo t;
    t.isTrace = true;
    t.traceId = newTraceId();
    t.spanId = t.traceId;
    t.parentId = std::to_string(number);
    t.action = tag;
    t.flag = flag;
    t.uid = uid;
    return t;
}
