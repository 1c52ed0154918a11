/*
 * Fakes the reporting component: while registered, a factory in kavrin's component manager hands
 * out this object for the fixed id. Each successful lookup and QueryInterface adds one to an
 * atomic count that Release lowers, and the object never deletes itself. Each IStavlo method
 * appends its name, its arguments as text and the calling thread to a list under a mutex, and
 * calls() returns a filtered copy.
 */
#include "testing/fake_stavlo.h"

#include "platform/kavrin/kavrin.h"

namespace orvtest {

namespace {
const char kId[] = "com.zq.stavlo";
}

// The destructor checks registered_, so it only unregisters what this constructor registered.
FakeStavlo::FakeStavlo(Registration r) : registered_(r == Registration::registered) {
    if (!registered_) return;
    kavrin::comMgr()->unregisterFactory(kId);  // a fake left over by an aborted test
    // The lambda captures this, so the factory must be gone before the object is; the destructor
    // makes sure of that.
    kavrin::comMgr()->registerFactory(kId, [this](IUnk* outer, IUnk** out) -> HRESULT {
        // A refused or null request counts as neither a lookup nor a reference.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!out) return E_POINTER;
        // Each successful lookup takes one reference that the caller must Release for references()
        // to drop back.
        ++lookups_;
        AddRef();
        *out = static_cast<IUnk*>(this);
        return S_OK;
    });
}

FakeStavlo::~FakeStavlo() {
    if (registered_) kavrin::comMgr()->unregisterFactory(kId);
}

bool FakeStavlo::QueryInterface(const char* const& iid, void** out) {
    if (!out) return false;
    // All three ids get the same IStavlo pointer. Any other id sets *out to null and takes no
    // reference.
    if (sameIid(iid, iid_of<IStavlo>()) || sameIid(iid, iid_of<IQVQComponent>()) ||
        sameIid(iid, iid_of<IUnk>())) {
        AddRef();
        *out = static_cast<IStavlo*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void FakeStavlo::record(std::string op, std::vector<std::string> args) {
    // Calls can arrive on any thread, so both appending and reading go under m_.
    std::lock_guard<std::mutex> lk(m_);
    calls_.push_back({std::move(op), std::move(args), std::this_thread::get_id()});
}

std::vector<FakeStavlo::Call> FakeStavlo::calls(const std::string& op) const {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<Call> r;
    for (const auto& c : calls_)
        if (op.empty() || c.op == op) r.push_back(c);
    return r;
}

void FakeStavlo::init() {
    record("init", {});
}

void FakeStavlo::setLoginUser(std::string user) {
    record("setLoginUser", {user});
}

bool FakeStavlo::OnStartUp() {
    record("OnStartUp", {});
    return true;
}

std::string FakeStavlo::ZelRpt_SyncLog(QobUpLogReq req) {
    record("ZelRpt_SyncLog", {req.lessonId, req.name, std::to_string(req.type), req.desc});
    return "qob_req_0";
}

bool FakeStavlo::ZelRpt_UpLog(QobUpLogReq req) {
    record("ZelRpt_UpLog", {req.lessonId, req.name, std::to_string(req.type), req.desc});
    return true;
}

void FakeStavlo::OnElkMsg(QobElkMsg m) {
    record("OnElkMsg",
           {m.flag ? "true" : "false", m.type, m.loginid, m.action, m.ext, m.msg, m.module,
            m.moduleid, std::to_string(m.delay), std::to_string(m.result), std::to_string(m.uid)});
}

int FakeStavlo::CheckScene(const char* scene, int, int, void*) {
    // A null scene is recorded as empty text.
    record("CheckScene", {scene ? scene : ""});
    return 0;
}

void FakeStavlo::setClientTexts(QobClientTexts t) {
    record("setClientTexts", {t.text1, t.text2, t.text3, t.text4});
}

void FakeStavlo::LoginResultStat(QobLoginResult r) {
    record("LoginResultStat", {r.path, r.duration, r.label, r.param, r.from, r.result});
}

void FakeStavlo::reportClickStat(QobClickStat s) {
    record("reportClickStat", {s.path, s.eventId});
}

}  // namespace orvtest
