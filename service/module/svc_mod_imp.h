#pragma once
// The service manager component and its reference counts.
//
// The component's counts live in a separate record (SharedCount): a strong
// count of the component and a weak count of the record, both 1 when the
// component is made. Its last Release drops the component's weak hold and
// destroys the component, whose core goes with it; the record frees itself
// with its last weak reference. Counts change atomically; everything else is
// for the loader's thread, which is also the core thread.
#include <atomic>
#include <memory>

#include "service/linkora_api.h"
#include "service/module/service_manager.h"

class SvcCore;

class LINKORA_API SharedCount final : public IWeakRef {
public:
    SharedCount() = default;
    SharedCount(const SharedCount&) = delete;
    SharedCount& operator=(const SharedCount&) = delete;

    void weakAddRef() override;
    void weakRelease() override;
    // A strong reference while the component is alive: the new strong count,
    // or 0 when it is gone already.
    long tryAddRef() override;

    long addRef();
    long release();  // the strong count left
    long strongCount() const { return strong_.load(); }
    long weakCount() const { return weak_.load(); }

private:
    ~SharedCount() = default;

    std::atomic<long> strong_{1};
    std::atomic<long> weak_{1};
};

class LINKORA_API SvcModImp final : public protocol::service::IServiceManager {
public:
    void AddRef() override;
    void Release() override;
    // The component gives out no other interface.
    bool QueryInterface(const char* const& iid, void** out) override;
    IWeakRef* getWeakRef() override;

    void login(std::uint32_t uid) override;
    void logout() override;
    void setProxy(protocol::IProxy* proxy) override;
    protocol::service::ITranspt* getTranspt() override;

    SvcCore* core() const { return m_core.get(); }

private:
    template <class T>
    friend class CComObjPtr;
    SvcModImp();
    ~SvcModImp();

    SharedCount* m_count;
    std::unique_ptr<SvcCore> m_core;
};

// Holder of a newly made component: the reference it starts with is the one
// the component was made with (strong count 1).
template <class T>
class CComObjPtr : public comptr<T> {
public:
    static CComObjPtr create() {
        CComObjPtr p;
        p.attach(new T);
        return p;
    }
};
