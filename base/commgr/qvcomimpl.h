#pragma once
// QVCOM::QvComImpl<T, Model>: the concrete, reference-counted object around
// an implementation class T.
//
// T derives from one or more interfaces (each an IUnk) and lists them, in base
// order, with
//     using qv_interfaces = QVCOM::interfaces<IFirst, ISecond, ...>;
// QueryInterface answers "IUnk_UUID" and those identifiers, all faces sharing
// one atomic count. Objects are made with createInstance and destroyed by the
// Release that brings the count to zero. Aggregation is not supported: the
// outer pointer is handed to T's constructor when it takes one, else dropped.
#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "base/commgr/unk.h"
#include "platform/win/hresult.h"

namespace QVCOM {

template <typename... I>
struct interfaces {};

// Heap storage: new on creation, delete on the last Release.
struct QVHeapStorageModel {
    template <typename X>
    static X* create(IUnk* outer) {
        if constexpr (std::is_constructible_v<X, IUnk*>)
            return new (std::nothrow) X(outer);
        else
            return new (std::nothrow) X();
    }
    template <typename X>
    static void destroy(X* p) {
        delete p;
    }
};

namespace detail {
template <typename Self, typename First, typename... Rest>
bool query(Self* self, const char* iid, void** out) {
    if (sameIid(iid, iid_of<First>())) {
        First* f = static_cast<First*>(self);
        f->AddRef();
        *out = f;
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return query<Self, Rest...>(self, iid, out);
    return false;
}
template <typename Self, typename... I>
bool queryList(Self* self, const char* iid, void** out, interfaces<I...>) {
    return query<Self, I...>(self, iid, out);
}
template <typename First, typename... Rest>
First* firstOf(interfaces<First, Rest...>);
}  // namespace detail

template <typename T, typename Model = QVHeapStorageModel>
class QvComImpl : public T {
public:
    using First = std::remove_pointer_t<decltype(detail::firstOf(typename T::qv_interfaces{}))>;

    QvComImpl() = default;
    explicit QvComImpl(IUnk* outer) requires std::is_constructible_v<T, IUnk*> : T(outer) {}

    // Set to a value that references taken and dropped while T's destructor
    // runs can never bring back to zero.
    virtual ~QvComImpl() { count_.store(static_cast<std::int32_t>(0xC0000001u)); }

    static HRESULT createInstance(IUnk* outer, IUnk** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        QvComImpl* p = Model::template create<QvComImpl>(outer);
        if (!p) return E_OUTOFMEMORY;
        p->AddRef();
        p->QueryInterface(iid_of<IUnk>(), reinterpret_cast<void**>(out));
        p->Release();
        return S_OK;
    }

    void AddRef() override { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) Model::destroy(this);
    }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (!out) return false;
        if (sameIid(iid, iid_of<IUnk>())) {
            First* f = static_cast<First*>(this);
            f->AddRef();
            *out = static_cast<IUnk*>(f);
            return true;
        }
        if (detail::queryList(this, iid, out, typename T::qv_interfaces{})) return true;
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }

    // For tests and diagnostics.
    std::int32_t refCount() const { return count_.load(); }

private:
    std::atomic<std::int32_t> count_{0};
};

}  // namespace QVCOM
