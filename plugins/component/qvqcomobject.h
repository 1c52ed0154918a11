#pragma once
// QVQComObject<T>: the object a plug-in's factory makes around a component
// class T (QObject + QVQTComponentImpl<I>): the reference count and IUnk's
// slots. It answers "IUnk_UUID", I's identifier and "IQVQComponent_UUID",
// all with the same pointer, the QVQTComponentImpl<I> part.
//
// The count changes atomically; the Release that brings it to 0 destroys the
// object. Aggregation is not supported.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "base/commgr/unk.h"
#include "platform/win/hresult.h"
#include "plugins/component/iqvqcomponent.h"
#include "plugins/component/qvqtcomponentimpl.h"

template <typename T>
class QVQComObject final : public T {
public:
    using Interface = typename T::Interface;

    QVQComObject() = default;
    // Set first, to a value that references taken and dropped while the
    // component is torn down can never bring back to 0.
    ~QVQComObject() override { count_.store(static_cast<std::int32_t>(0xC0000001u)); }

    void AddRef() override { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (!out) return false;
        if (sameIid(iid, iid_of<IUnk>()) || sameIid(iid, iid_of<Interface>()) ||
            sameIid(iid, iid_of<IQVQComponent>())) {
            Interface* face = static_cast<QVQTComponentImpl<Interface>*>(this);
            *out = face;
            AddRef();
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }

    // For tests and diagnostics.
    std::int32_t refCount() const { return count_.load(); }

private:
    std::atomic<std::int32_t> count_{0};
};

// The factory of component class T: (outer, out) -> HRESULT. The object's one
// reference goes to the caller through *out, as its IUnk face.
template <typename T>
HRESULT qvqCreateInstance(IUnk* outer, IUnk** out) noexcept {
    using I = typename T::Interface;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!out) return E_POINTER;
    *out = nullptr;
    QVQComObject<T>* object = nullptr;
    try {
        object = new QVQComObject<T>();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    object->AddRef();
    void* face = nullptr;
    const bool ok = object->QueryInterface(iid_of<IUnk>(), &face);
    if (ok) *out = static_cast<IUnk*>(static_cast<I*>(face));
    object->Release();  // the caller's reference remains, or the object goes
    return ok ? S_OK : E_FAIL;
}

// One row of a plug-in's createComInstance table.
struct QVQComEntry {
    const char* id;
    HRESULT (*factory)(IUnk* outer, IUnk** out);
};

// createComInstance over a table: the first row whose identifier equals id
// (same pointer or same text) makes the object; no row gives E_FAIL and
// leaves *out as it was.
template <std::size_t N>
HRESULT qvqCreateComInstance(const QVQComEntry (&table)[N], const char* id, IUnk* outer,
                             IUnk** out) noexcept {
    if (!id) return E_FAIL;
    for (const QVQComEntry& e : table)
        if (sameIid(e.id, id)) return e.factory(outer, out);
    return E_FAIL;
}

// Registers the Qt meta type "std::string", so that queued signals can carry
// narrow standard strings. Every component class's constructor calls it.
void qvqRegisterStdStringMetaType();
