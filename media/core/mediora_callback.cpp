/*
 * Holds the log-name tables and the delivery path of result records. A registration is stored
 * under the record's lock, and an outcome is posted as a task. When the task runs, it reads the
 * binding again, calls the bound function, then clears the binding, so one outcome ends a
 * registration. The table constructors build one record per kind through the virtual create(). The
 * parameter table's records stay null for kinds without a callback type.
 */
#include "media/core/mediora_callback.h"

#include <exception>

#include "media/session/mediora_mgr.h"

namespace {

// Indexed by LSResultClk value, so the order must match the enum; 20 names, the end kind included.
constexpr const char* kResultNames[] = {
    "LSResultClk_eInitCallback",
    "LSResultClk_eReleaseCallback",
    "LSResultClk_eJoinGroupCallback",
    "LSResultClk_eLeaveGroupCallback",
    "LSResultClk_ePublishCallback",
    "LSResultClk_ePublishVideoCallback",
    "LSResultClk_ePublishAudioCallback",
    "LSResultClk_eStopPublishCallback",
    "LSResultClk_eStopPublishVideoCallback",
    "LSResultClk_eStopPublishAudioCallback",
    "LSResultClk_eSubscribeCallback",
    "LSResultClk_eSubscribeVideoCallback",
    "LSResultClk_eSubscribeAudioCallback",
    "LSResultClk_eStopSubscribeCallback",
    "LSResultClk_eStopSubscribeVideoCallback",
    "LSResultClk_eStopSubscribeAudioCallback",
    "LSResultClk_eChangeRoleCallback",
    "LSResultClk_eStartDeviceTestCallback",
    "LSResultClk_eStopDeviceTestCallback",
    "LSResultClk_eUnKownEndCallback",
};

// Indexed by LSParamClk value in enum order; 19 names, the end kind included.
constexpr const char* kParamNames[] = {
    "LSParamClk_eConnectCallback",
    "LSParamClk_eDisconnectCallback",
    "LSParamClk_eSdkSwitchCallback",
    "LSParamClk_eDeviceDetectCallback",
    "LSParamClk_eDeviceOperationCallback",
    "LSParamClk_eVoiceStatusCallback",
    "LSParamClk_eTestVoiceStatusCallback",
    "LSParamClk_eMemberEventCallback",
    "LSParamClk_ePublishStateCallback",
    "LSParamClk_eSubscribeStateCallback",
    "LSParamClk_eAudioCallback",
    "LSParamClk_eCameraCallback",
    "LSParamClk_eLocalVideoCallback",
    "LSParamClk_eRemoteVideoCallback",
    "LSParamClk_eQualityParamCallback",
    "LSParamClk_eApiCallExecutedCallback",
    "LSParamClk_eConectivityStateCallback",
    "LSParamClk_eLastmileProbeResultCallback",
    "LSParamClk_eUnKownEndCallback",
};

// Kinds that fire continuously: their deliveries are never logged.
constexpr const char* kFrequent[] = {
    "LSParamClk_eCameraCallback",          "LSParamClk_eLocalVideoCallback",
    "LSParamClk_eVoiceStatusCallback",     "LSParamClk_eRemoteVideoCallback",
    "LSParamClk_eApiCallExecutedCallback", "LSParamClk_eQualityParamCallback",
};

// Longer kind names can only come from a corrupted record.
constexpr std::size_t kMaxNameLength = 1000;

// Bounds-checked lookup: with the 20 result names, kind 19 gives the end-kind name, while 20 or -1
// give "".
template <std::size_t N>
const char* nameOf(const char* const (&names)[N], int kind) {
    return kind >= 0 && static_cast<std::size_t>(kind) < N ? names[kind] : "";
}

#define CLK_LOG() MLOG("[ResultCallBack]", "MedioraCallback", __func__)

}  // namespace

const char* resultClkName(int kind) {
    return nameOf(kResultNames, kind);
}

const char* paramClkName(int kind) {
    return nameOf(kParamNames, kind);
}

namespace mediora_detail {

bool switchingSdk() {
    return SingleTon<MedioraMgr>::instance()->isSwitchingSdk();
}

// Compares by string contents against the six names, so a record's copied name matches.
bool isFrequentKind(const std::string& name) {
    for (const char* f : kFrequent)
        if (name == f) return true;
    return false;
}

void logAppClk(const std::string& name) {
    CLK_LOG() << name << " AppClk";
}

}  // namespace mediora_detail

MedioraCallback::~MedioraCallback() = default;

// --- MedioraResultCallback ---

MedioraResultCallback::MedioraResultCallback(std::string name) : m_name(std::move(name)) {
    // Clears the binding under the lock, leaving no function set until set() is called.
    reset();
}

void MedioraResultCallback::reset() {
    std::lock_guard<std::mutex> g(m_lock);
    m_binding = Binding{};
}

void MedioraResultCallback::set(MedioraSuccessFn success, MedioraFailFn fail, void* user,
                                bool post) {
    std::lock_guard<std::mutex> g(m_lock);
    // One assignment under the lock replaces function, user pointer and flag together, so a
    // delivery reading binding() never mixes two registrations.
    m_binding = Binding{user, success, fail, post};
}

// Returns a copy, so callers invoke the bound functions outside the lock; a function that
// registers again therefore does not block on it.
MedioraResultCallback::Binding MedioraResultCallback::binding() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_binding;
}

bool MedioraResultCallback::hasSuccess() const {
    return binding().success != nullptr;
}

bool MedioraResultCallback::hasFail() const {
    return binding().fail != nullptr;
}

// With the post flag set the task goes to the caller's thread, otherwise to the SDK main thread.
void MedioraResultCallback::post(bool toUser, std::function<void()> task) {
    if (toUser)
        ZelWindowNotify::postToUserThread(task, std::string());
    else
        ZelWindowNotify::postToMainThread(task, std::string());
}

void MedioraResultCallback::success() {
    const Binding b = binding();
    // With no success function nothing is posted and nothing is logged.
    if (!b.success) return;
    // The caller's functions run on the caller's thread, also while an engine
    // switch runs; the library's own (post flag clear) on the SDK main thread.
    post(b.post, [this, toUser = b.post] { runSuccess(toUser); });
}

// Reads the binding again at run time, so a reset or new registration made after posting takes
// effect; a second success posted before the first runs finds the binding already cleared and does
// nothing.
void MedioraResultCallback::runSuccess(bool onUserThread) {
    const Binding b = binding();
    if (!b.success) return;
    // An overlong name marks the record as corrupted: the function is skipped and the binding is
    // kept.
    if (m_name.size() > kMaxNameLength) {
        CLK_LOG() << (onUserThread ? "m_resultClkName is bad in postToUserThread"
                                   : "m_resultClkName is bad in postToMainThread")
                  << ",m_resultClkName.length:" << static_cast<unsigned long long>(m_name.size());
        return;
    }
    CLK_LOG() << m_name << " 0";
    // Exceptions from the application's function are caught and logged, so the reset below still
    // runs.
    try {
        b.success(b.user);
    } catch (const std::exception& e) {
        CLK_LOG() << "suc clk exception " << e.what();
    } catch (...) {
        CLK_LOG() << "suc clk exception ";
    }
    CLK_LOG() << m_name << " 1";
    // Clearing after the call also wipes a registration made from inside the success function.
    reset();
    CLK_LOG() << m_name << " 2";
}

void MedioraResultCallback::fail(int code, const char* desc) {
    const Binding b = binding();
    // The text is copied before posting because the producer's buffer may be gone when the task
    // runs; a null desc becomes "".
    std::string text = desc ? desc : "";
    // With no failure function the outcome is only logged, with its code and text.
    if (!b.fail) {
        CLK_LOG() << m_name << "clk fail: error code:" << code << ",error desc:" << text;
        return;
    }
    // The task keeps a raw this, so the record must outlive every posted task.
    post(b.post, [this, code, text = std::move(text)] { runFail(code, text); });
}

void MedioraResultCallback::runFail(int code, const std::string& desc) {
    const Binding b = binding();
    if (!b.fail) return;
    CLK_LOG() << m_name << " 0";
    b.fail(code, desc.c_str(), b.user);
    CLK_LOG() << m_name << " 1";
    // Clears the success function too: a failure ends the registration just as a success does.
    reset();
    CLK_LOG() << m_name << " 2";
}

// --- tables ---

MedioraParamCallbackImpl::MedioraParamCallbackImpl() {
    // Builds kCount (18) records in kind order; kinds without a callback type get null entries.
    build(kCount);
}

MedioraParamCallbackImpl::~MedioraParamCallbackImpl() = default;

// Kinds that share a callback type get records of the same type: voice and test voice, local and
// remote video. fnId() then lets getCallbackAs reject a registration whose function type does not
// fit.
MedioraCallback* MedioraParamCallbackImpl::create(int kind) {
    switch (kind) {
        case LSParamClk_eSdkSwitchCallback:
            return new MedioraParamCallback<MedioraSdkSwitchFn>;
        case LSParamClk_eDeviceDetectCallback:
            return new MedioraParamCallback<MedioraDeviceDetectFn>;
        case LSParamClk_eDeviceOperationCallback:
            return new MedioraParamCallback<MedioraDeviceOperationFn>;
        case LSParamClk_eVoiceStatusCallback:
        case LSParamClk_eTestVoiceStatusCallback:
            return new MedioraParamCallback<MedioraVoiceStatusFn>;
        case LSParamClk_eCameraCallback:
            return new MedioraParamCallback<MedioraCameraFrameFn>;
        case LSParamClk_eLocalVideoCallback:
        case LSParamClk_eRemoteVideoCallback:
            return new MedioraParamCallback<MedioraVideoFrameFn>;
        case LSParamClk_eQualityParamCallback:
            return new MedioraParamCallback<MedioraQualityParamFn>;
        case LSParamClk_eApiCallExecutedCallback:
            return new MedioraParamCallback<MedioraApiCallExecutedFn>;
        case LSParamClk_eConectivityStateCallback:
            return new MedioraParamCallback<MedioraConectivityStateFn>;
        case LSParamClk_eLastmileProbeResultCallback:
            return new MedioraParamCallback<MedioraLastmileProbeFn>;
        default:
            return nullptr;  // named kinds that nothing registers or delivers
    }
}

MedioraResultCallbackCountImpl::MedioraResultCallbackCountImpl(int count) {
    build(count);
}

MedioraResultCallbackCountImpl::~MedioraResultCallbackCountImpl() = default;

MedioraResultCallback* MedioraResultCallbackCountImpl::create(int kind) {
    // Every kind gets a record; kinds past 19 get the name "".
    return new MedioraResultCallback(resultClkName(kind));
}

void MedioraResultCallbackCountImpl::setCallback(int kind, MedioraSuccessFn success,
                                                 MedioraFailFn fail, void* user, bool post) {
    CLK_LOG() << "setCallback resultclk:" << resultClkName(kind);
    // record() throws std::out_of_range for a kind outside the table; inside it, the record is
    // never null here.
    record(kind)->set(success, fail, user, post);
}

void MedioraResultCallbackCountImpl::success(int kind) {
    record(kind)->success();
}

void MedioraResultCallbackCountImpl::fail(int kind, int code, const char* desc) {
    record(kind)->fail(code, desc);
}

void MedioraResultCallbackCountImpl::failAll(int code, const char* desc) {
    // Stops at the smaller of 20 and the table size: a table of 25 fails kinds 0 to 19, a table of
    // 5 fails kinds 0 to 4.
    for (int k = 0; k < LSResultClk_eUnKownEndCallback + 1 && k < count(); ++k)
        record(k)->fail(code, desc);
}

// 20 records cover kinds 0 to 19, the end kind included.
MedioraResultCallbackImpl::MedioraResultCallbackImpl() : MedioraResultCallbackCountImpl(20) {}

void MedioraResultCallbackImpl::success(int kind) {
    // Logs the outcome before delegating, including for kinds whose record has no function bound.
    MLOG("[MedioraMgr]", "MedioraMgr", "MedioraResultCallbackImpl::success")
        << resultClkName(kind) << " callbackType:" << kind << " success";
    MedioraResultCallbackCountImpl::success(kind);
}

void MedioraResultCallbackImpl::fail(int kind, int code, const char* desc) {
    MLOG("[MedioraMgr]", "MedioraMgr", "MedioraResultCallbackImpl::fail")
        << resultClkName(kind) << " callbackType:" << kind << " code:" << code
        << " desc:" << (desc ? desc : "");
    MedioraResultCallbackCountImpl::fail(kind, code, desc);
}
