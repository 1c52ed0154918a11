#pragma once
// The root component interface, interface identifiers and comptr<T>.
//
// Every kornel component and data-center object is an IUnk: reference counted,
// destroyed only through Release, and asked for other faces by identifier
// strings ("IUnk_UUID"). Two identifiers name one interface when the pointers
// are equal or the strings are equal byte for byte.
#include <cstring>
#include <memory>
#include <utility>

struct IWeakRef {
    virtual void weakAddRef() = 0;
    virtual void weakRelease() = 0;
    virtual long tryAddRef() = 0;
};

struct IUnk {
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual bool QueryInterface(const char* const& iid, void** out) = 0;
    virtual IWeakRef* getWeakRef() = 0;
};

// Identifier of an interface: `iid_of<IFoo>()` returns "IFoo_UUID". An
// interface declares it with ORV_DECLARE_IID(IFoo) after its definition.
template <typename T>
struct iid_traits;

#define ORV_DECLARE_IID(T)                            \
    template <>                                       \
    struct iid_traits<T> {                            \
        static const char* iid() {                    \
            static const char* const id = #T "_UUID"; \
            return id;                                \
        }                                             \
    }

// For an interface inside a namespace: the identifier carries the bare name,
// ORV_DECLARE_IID_AS(Kornel::com::IQVSdkVersion, "IQVSdkVersion").
#define ORV_DECLARE_IID_AS(T, NAME)                     \
    template <>                                         \
    struct iid_traits<T> {                              \
        static const char* iid() {                      \
            static const char* const id = NAME "_UUID"; \
            return id;                                  \
        }                                               \
    }

ORV_DECLARE_IID(IUnk);

template <typename T>
inline const char* iid_of() {
    return iid_traits<T>::iid();
}

inline bool sameIid(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}

// Owning smart pointer: exactly one pointer wide, passed by value across
// library boundaries. Not synchronised.
template <typename T>
class comptr {
public:
    comptr() = default;
    comptr(T* p) : p_(p) {  // NOLINT: implicit, as callers rely on it
        if (p_) p_->AddRef();
    }
    comptr(const comptr& o) : comptr(o.p_) {}
    comptr(comptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <typename U>
    comptr(const comptr<U>& o) : comptr(static_cast<T*>(o.get())) {}
    ~comptr() {
        if (p_) p_->Release();
    }
    comptr& operator=(const comptr& o) {
        reset(o.p_);
        return *this;
    }
    comptr& operator=(comptr&& o) noexcept {
        if (this != std::addressof(o)) {
            T* old = std::exchange(p_, std::exchange(o.p_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }
    comptr& operator=(T* p) {
        reset(p);
        return *this;
    }

    void reset(T* p = nullptr) {
        if (p) p->AddRef();
        T* old = std::exchange(p_, p);
        if (old) old->Release();
    }
    // Takes over a pointer that already carries a reference (QueryInterface,
    // creating operations).
    void attach(T* p) {
        T* old = std::exchange(p_, p);
        if (old) old->Release();
    }
    T* detach() { return std::exchange(p_, nullptr); }
    // Out-parameter use: releases what was held and hands out the slot.
    T** operator&() {
        attach(nullptr);
        return &p_;
    }

    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator!() const { return p_ == nullptr; }
    friend bool operator==(const comptr& a, const comptr& b) { return a.p_ == b.p_; }

    // Asks the held object for interface U; null when it has none.
    template <typename U>
    comptr<U> query() const {
        comptr<U> r;
        if (p_) {
            void* out = nullptr;
            if (p_->QueryInterface(iid_of<U>(), &out)) r.attach(static_cast<U*>(out));
        }
        return r;
    }

private:
    T* p_ = nullptr;
};
