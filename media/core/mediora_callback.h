#pragma once
// The callback model: how the media library reports to the application.
//
// A parameter callback (MedioraParamCallback<F>) is one registered function
// and user pointer per event kind. Its delivery is dropped while the session
// manager switches engines; otherwise it is posted to the caller's thread
// (post flag set) or called at once on the producing thread (post flag clear:
// the frame kinds). A posted delivery reads the function when it runs, so a
// registration made in between takes effect, and a function reset to null
// meanwhile is not called.
//
// A result callback (MedioraResultCallback) is the success and failure pair of
// one asynchronous operation, delivered at most once per registration: as a
// task on the caller's thread when its post flag is set, on the SDK main
// thread when it is clear. Results that arrive while an engine switch runs go
// to the caller's thread too, never to a thread of the library.
//
// Registrations run on the SDK main thread while deliveries come from the
// engines' threads: each record guards its function, user pointer, flag and
// name as one unit, so a delivery never sees half of a registration.
#include <cstdint>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "media/core/media_log.h"
#include "media/core/mediora_types.h"
#include "media/mediora_api.h"
#include "media/session/zel_window.h"

// Result-callback kinds, numbered from 0.
enum LSResultClk : int {
    LSResultClk_eInitCallback = 0,
    LSResultClk_eReleaseCallback,
    LSResultClk_eJoinGroupCallback,
    LSResultClk_eLeaveGroupCallback,
    LSResultClk_ePublishCallback,
    LSResultClk_ePublishVideoCallback,
    LSResultClk_ePublishAudioCallback,
    LSResultClk_eStopPublishCallback,
    LSResultClk_eStopPublishVideoCallback,
    LSResultClk_eStopPublishAudioCallback,
    LSResultClk_eSubscribeCallback,
    LSResultClk_eSubscribeVideoCallback,
    LSResultClk_eSubscribeAudioCallback,
    LSResultClk_eStopSubscribeCallback,
    LSResultClk_eStopSubscribeVideoCallback,
    LSResultClk_eStopSubscribeAudioCallback,
    LSResultClk_eChangeRoleCallback,
    LSResultClk_eStartDeviceTestCallback,
    LSResultClk_eStopDeviceTestCallback,
    LSResultClk_eUnKownEndCallback,
};

// Parameter-callback kinds, numbered from 0.
enum LSParamClk : int {
    LSParamClk_eConnectCallback = 0,
    LSParamClk_eDisconnectCallback,
    LSParamClk_eSdkSwitchCallback,
    LSParamClk_eDeviceDetectCallback,
    LSParamClk_eDeviceOperationCallback,
    LSParamClk_eVoiceStatusCallback,
    LSParamClk_eTestVoiceStatusCallback,
    LSParamClk_eMemberEventCallback,
    LSParamClk_ePublishStateCallback,
    LSParamClk_eSubscribeStateCallback,
    LSParamClk_eAudioCallback,
    LSParamClk_eCameraCallback,
    LSParamClk_eLocalVideoCallback,
    LSParamClk_eRemoteVideoCallback,
    LSParamClk_eQualityParamCallback,
    LSParamClk_eApiCallExecutedCallback,
    LSParamClk_eConectivityStateCallback,
    LSParamClk_eLastmileProbeResultCallback,
    LSParamClk_eUnKownEndCallback,
};

// The names by which the kinds appear in logs; "" outside the tables.
MEDIORA_API const char* resultClkName(int kind);
MEDIORA_API const char* paramClkName(int kind);

namespace mediora_detail {
// Whether the session manager switches engines now.
MEDIORA_API bool switchingSdk();
// "<name> AppClk" unless the kind fires continuously.
MEDIORA_API void logAppClk(const std::string& name);
MEDIORA_API bool isFrequentKind(const std::string& name);

// An argument as a posted task keeps it: texts by copy, the rest by value.
template <typename T>
struct Held {
    explicit Held(T v) : value(v) {}
    T get() const { return value; }
    T value;
};
template <>
struct Held<const char*> {
    explicit Held(const char* v) : text(v ? v : ""), isNull(v == nullptr) {}
    const char* get() const { return isNull ? nullptr : text.c_str(); }
    std::string text;
    bool isNull;
};

// The callback types of the parameter kinds, numbered so that a record can
// tell whether a registration's function fits it.
template <typename F>
struct ParamFnId;
template <>
struct ParamFnId<MedioraSdkSwitchFn> {
    static constexpr int value = 1;
};
template <>
struct ParamFnId<MedioraDeviceDetectFn> {
    static constexpr int value = 2;
};
template <>
struct ParamFnId<MedioraDeviceOperationFn> {
    static constexpr int value = 3;
};
template <>
struct ParamFnId<MedioraVoiceStatusFn> {
    static constexpr int value = 4;
};
template <>
struct ParamFnId<MedioraCameraFrameFn> {
    static constexpr int value = 5;
};
template <>
struct ParamFnId<MedioraVideoFrameFn> {
    static constexpr int value = 6;
};
template <>
struct ParamFnId<MedioraQualityParamFn> {
    static constexpr int value = 7;
};
template <>
struct ParamFnId<MedioraApiCallExecutedFn> {
    static constexpr int value = 8;
};
template <>
struct ParamFnId<MedioraConectivityStateFn> {
    static constexpr int value = 9;
};
template <>
struct ParamFnId<MedioraLastmileProbeFn> {
    static constexpr int value = 10;
};
}  // namespace mediora_detail

class MEDIORA_API MedioraCallback {
public:
    virtual ~MedioraCallback();
    virtual void reset() = 0;
    // Which callback type the record holds (mediora_detail::ParamFnId); 0
    // for result records.
    virtual int fnId() const { return 0; }
};

// One parameter-callback record; F is the callback's function pointer type,
// the user pointer its last parameter.
template <typename F>
class MedioraParamCallback : public MedioraCallback {
public:
    MedioraParamCallback() { reset(); }

    void reset() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_user = nullptr;
        m_fn = nullptr;
        m_post = true;
    }
    int fnId() const override { return mediora_detail::ParamFnId<F>::value; }

    void set(F fn, void* user, const std::string& name, bool post) {
        std::lock_guard<std::mutex> g(m_lock);
        m_user = user;
        m_fn = fn;
        m_name = name;
        m_post = post;
    }
    bool isSet() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_fn != nullptr;
    }
    bool isPosted() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_post;
    }

    // Delivers one event; the arguments are F's without the user pointer.
    // A posted text is copied (the producer's may be gone when the task
    // runs); other pointers are passed on as pointers, which is why the frame
    // kinds are not posted.
    template <typename... A>
    void callback(A... args) {
        if (mediora_detail::switchingSdk()) return;
        bool post;
        {
            std::lock_guard<std::mutex> g(m_lock);
            post = m_post;
        }
        if (post) {
            ZelWindowNotify::postToUserThread(
                [this, held = std::make_tuple(mediora_detail::Held<A>(args)...)] {
                    std::apply([this](const auto&... h) { invoke(h.get()...); }, held);
                },
                std::string());
            return;
        }
        invoke(args...);
    }

private:
    template <typename... A>
    void invoke(A... args) {
        F fn;
        void* user;
        std::string name;
        {
            std::lock_guard<std::mutex> g(m_lock);
            fn = m_fn;
            user = m_user;
            if (fn && !quiet(m_name)) name = m_name;
        }
        if (!fn) return;
        if (!name.empty()) mediora_detail::logAppClk(name);
        fn(args..., user);
    }
    static bool quiet(const std::string& name) {
        return name.empty() || mediora_detail::isFrequentKind(name);
    }

    mutable std::mutex m_lock;
    void* m_user = nullptr;
    F m_fn = nullptr;
    std::string m_name;
    bool m_post = true;
};

// The result record of one operation kind.
class MEDIORA_API MedioraResultCallback : public MedioraCallback {
public:
    explicit MedioraResultCallback(std::string name = "defaultname");
    void reset() override;
    void set(MedioraSuccessFn success, MedioraFailFn fail, void* user, bool post);
    // Deliver once, as tasks (see the file comment).
    void success();
    void fail(int code, const char* desc);

    const std::string& name() const { return m_name; }
    bool hasSuccess() const;
    bool hasFail() const;

private:
    struct Binding {
        void* user = nullptr;
        MedioraSuccessFn success = nullptr;
        MedioraFailFn fail = nullptr;
        bool post = false;
    };
    Binding binding() const;
    void post(bool toUser, std::function<void()> task);
    void runSuccess(bool onUserThread);
    void runFail(int code, const std::string& desc);

    mutable std::mutex m_lock;
    Binding m_binding;
    const std::string m_name;
};

// A table of records indexed by kind. Derived tables build their records in
// their constructors (create() is virtual, so the base cannot).
template <typename T>
class MedioraCallbackImpl {
public:
    virtual ~MedioraCallbackImpl() {
        for (T* r : m_records) delete r;
    }
    MedioraCallbackImpl(const MedioraCallbackImpl&) = delete;
    MedioraCallbackImpl& operator=(const MedioraCallbackImpl&) = delete;

    virtual T* create(int kind) = 0;
    int count() const { return static_cast<int>(m_records.size()); }

protected:
    MedioraCallbackImpl() = default;
    void build(int count) {
        for (int k = 0; k < count; ++k) m_records.push_back(create(k));
    }
    // The record of a kind (null for a kind without one); std::out_of_range
    // outside the table.
    T* record(int kind) const { return m_records.at(static_cast<std::size_t>(kind)); }

private:
    std::vector<T*> m_records;
};

// The parameter table: kinds 0 to 17, records for the kinds that have a
// callback type.
class MEDIORA_API MedioraParamCallbackImpl : public MedioraCallbackImpl<MedioraCallback> {
public:
    static constexpr int kCount = 18;
    MedioraParamCallbackImpl();
    ~MedioraParamCallbackImpl() override;
    MedioraCallback* create(int kind) override;

    MedioraCallback* getCallback(int kind) const { return record(kind); }
    // The record as the callback type F, null when the kind has no record of
    // that type.
    template <typename F>
    MedioraParamCallback<F>* getCallbackAs(int kind) const {
        MedioraCallback* r = getCallback(kind);
        return r && r->fnId() == mediora_detail::ParamFnId<F>::value
                   ? static_cast<MedioraParamCallback<F>*>(r)
                   : nullptr;
    }
    // Registers (or, with a null function, turns off) a kind.
    template <typename F>
    void setCallback(int kind, F fn, void* user, bool post) {
        MLOG("[ResultCallBack]", "MedioraCallback", "MedioraParamCallbackImpl::setCallback")
            << "setCallback paramclk:" << paramClkName(kind);
        if (MedioraParamCallback<F>* r = getCallbackAs<F>(kind))
            r->set(fn, user, paramClkName(kind), post);
    }
};

// A result table of `count` records named after the result kinds.
class MEDIORA_API MedioraResultCallbackCountImpl
    : public MedioraCallbackImpl<MedioraResultCallback> {
public:
    explicit MedioraResultCallbackCountImpl(int count);
    ~MedioraResultCallbackCountImpl() override;
    MedioraResultCallback* create(int kind) override;

    void setCallback(int kind, MedioraSuccessFn success, MedioraFailFn fail, void* user, bool post);
    virtual void success(int kind);
    virtual void fail(int kind, int code, const char* desc);
    // Fails the kinds 0 to 19 in order (a table of the session manager's size).
    void failAll(int code, const char* desc);
    MedioraResultCallback& getResultCallback(int kind) const { return *record(kind); }
};

// The session manager's result table: 20 kinds, each outcome logged first.
class MEDIORA_API MedioraResultCallbackImpl : public MedioraResultCallbackCountImpl {
public:
    MedioraResultCallbackImpl();
    void success(int kind) override;
    void fail(int kind, int code, const char* desc) override;
};
