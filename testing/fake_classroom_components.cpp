/*
 * Implements the recording fakes. RecordingComponent keeps a mutex-guarded list of calls, each
 * with its calling thread. It also registers a factory in the kavrin component manager that hands
 * out the fake itself and counts lookups. The fakes' AddRef and Release move refs_, so a test can
 * check that every reference taken was released. FakeBrenlo records each call, answers GetConfig
 * with a settable config, and holds accepted public uploads until finishUploads answers them on a
 * separate thread. FakeMainFrame records each command as text. Each fake registers in its
 * constructor and unregisters in its destructor.
 */
#include "testing/fake_classroom_components.h"

#include "platform/kavrin/kavrin.h"

namespace orvtest {

// ---------------------------------------------------------- RecordingComponent

void RecordingComponent::record(std::string op, std::vector<std::string> args) {
    // Calls may arrive from any thread, so the list is guarded.
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({std::move(op), std::move(args), std::this_thread::get_id()});
}

std::vector<RecordedCall> RecordingComponent::calls(const std::string& op) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<RecordedCall> r;
    // An empty op selects every call, in recorded order.
    for (const auto& c : calls_)
        if (op.empty() || c.op == op) r.push_back(c);
    return r;
}

void RecordingComponent::registerAs(const char* id, IUnk* self) {
    id_ = id;
    kavrin::comMgr()->unregisterFactory(id_);  // a fake left over by an aborted test
    // The factory holds this and self, which is why each fake's destructor unregisters. Each
    // successful lookup adds one reference that the caller must release.
    kavrin::comMgr()->registerFactory(id_, [this, self](IUnk* outer, IUnk** out) -> HRESULT {
        // Aggregation and a null out pointer are refused before counting, so lookups only counts
        // references actually handed out.
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!out) return E_POINTER;
        ++lookups_;
        self->AddRef();
        *out = self;
        return S_OK;
    });
}

void RecordingComponent::unregister() {
    if (!id_.empty()) kavrin::comMgr()->unregisterFactory(id_);
}

namespace {

template <typename I>
bool answer(I* self, const char* const& iid, void** out) {
    if (!out) return false;
    if (sameIid(iid, iid_of<I>()) || sameIid(iid, iid_of<IQVQComponent>()) ||
        sameIid(iid, iid_of<IUnk>())) {
        self->AddRef();
        *out = self;
        return true;
    }
    *out = nullptr;
    return false;
}

std::string variantText(const QVariant& v) {
    // An invalid QVariant is recorded as "(invalid)" so it stays distinct from an empty string.
    return v.isValid() ? v.toString().toStdString() : std::string("(invalid)");
}

}  // namespace

// ------------------------------------------------------------------ FakeBrenlo

FakeBrenlo::FakeBrenlo() {
    // Registered through the IBrenlo base, the same pointer QueryInterface hands out.
    registerAs("com.zq.brenlo", static_cast<IBrenlo*>(this));
}

FakeBrenlo::~FakeBrenlo() {
    unregister();
}

bool FakeBrenlo::QueryInterface(const char* const& iid, void** out) {
    return answer<IBrenlo>(this, iid, out);
}

void FakeBrenlo::setConfig(OssConfig config) {
    // config_ shares the uploads lock because GetConfig may run on another thread.
    std::lock_guard<std::mutex> g(uploadsLock_);
    config_ = std::move(config);
}

void FakeBrenlo::Init(std::string endpoint, std::string logBucket, std::string publicBucket) {
    record("Init", {endpoint, logBucket, publicBucket});
}

OssConfig FakeBrenlo::GetConfig() {
    // Recorded before taking the uploads lock, so the record lock and the uploads lock are never
    // held together.
    record("GetConfig", {});
    std::lock_guard<std::mutex> g(uploadsLock_);
    return config_;
}

bool FakeBrenlo::UpLoadLog(ZelAliLogReq request) {
    record("UpLoadLog", {request.localPath, request.objectName});
    // A log upload is answered at once and never queued: true only when path and name are
    // non-empty and the path has a '.', e.g. "/tmp/a.log".
    return !request.localPath.empty() && !request.objectName.empty() &&
           request.localPath.find('.') != std::string::npos;
}

bool FakeBrenlo::UpLoadPublic(std::string localPath, std::string objectName,
                              ZelAli::OSSResultCb callback) {
    record("UpLoadPublic", {localPath, objectName});
    // A refused upload is still recorded but never queued, so its callback never runs.
    if (localPath.empty() || objectName.empty() || localPath.find('.') == std::string::npos)
        return false;
    std::lock_guard<std::mutex> g(uploadsLock_);
    uploads_.push_back({std::move(localPath), std::move(objectName), std::move(callback)});
    return true;
}

int FakeBrenlo::pendingUploads() const {
    std::lock_guard<std::mutex> g(uploadsLock_);
    return static_cast<int>(uploads_.size());
}

void FakeBrenlo::finishUploads(ZelAli::OSSResult result) {
    std::vector<Pending> taken;
    {
        std::lock_guard<std::mutex> g(uploadsLock_);
        // Swapping under the lock empties the queue. Uploads accepted while the callbacks run wait
        // for the next finishUploads, and the callbacks run without the lock held.
        taken.swap(uploads_);
    }
    // Capturing taken by reference holds because join returns before taken leaves scope. The
    // callbacks run off the caller's thread.
    std::thread worker([&taken, result] {
        for (Pending& p : taken) {
            // Each callback gets its own copy of result, filled with its request's object name and
            // file path.
            ZelAli::OSSResult r = result;
            r.object = p.objectName;
            r.filePath = p.localPath;
            if (p.callback) p.callback(r);
        }
    });
    worker.join();
}

void FakeBrenlo::getAliAuth(AliAuthCb callback) {
    // Only whether a callback was given is recorded; the callback is never called.
    record("getAliAuth", {callback ? "fn" : "0"});
}

void FakeBrenlo::DeInit() {
    record("DeInit", {});
}

// --------------------------------------------------------------- FakeMainFrame

FakeMainFrame::FakeMainFrame() {
    registerAs("com.zq.mainframeservice", static_cast<IZQMain*>(this));
}

FakeMainFrame::~FakeMainFrame() {
    unregister();
}

bool FakeMainFrame::QueryInterface(const char* const& iid, void** out) {
    return answer<IZQMain>(this, iid, out);
}

bool FakeMainFrame::command(std::string name, QVariant first, QVariant second, int flags) {
    record("command", {name, variantText(first), variantText(second), std::to_string(flags)});
    return true;
}

}  // namespace orvtest
