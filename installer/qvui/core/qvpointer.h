#pragma once
// QvPointer: a guarded pointer that reads null once its object is gone.
//
// Every guarded object has one tracking record {object, use count} in the
// process's registry, keyed by the object's address as a T*; the
// framework's classes have their root base first, so that is the address
// the root object's destructor makes the registry forget. Records of dead
// objects are retired and deleted in batches once unused.
//
// Thread rules: the registry, and so every guarded pointer, is used on the
// UI thread only; nothing is locked.
#include <cstdint>

#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvvector.h"

struct QvPointerRecord {
    void* object = nullptr;
    std::int32_t uses = 0;
};

class QvPointerRegistry {
public:
    // The process's registry: created on first use, lives until the process
    // ends. Other registries serve tests of the bookkeeping.
    static QvPointerRegistry& instance();
    QvPointerRegistry() = default;
    QvPointerRegistry(const QvPointerRegistry&) = delete;
    QvPointerRegistry& operator=(const QvPointerRegistry&) = delete;
    ~QvPointerRegistry();

    // The object's record, entered when new (an unused retired one taken
    // back first, else a fresh one). The caller counts its use.
    QvPointerRecord* recordFor(void* object);
    // The object is gone (or has no guards left): its record reads null and
    // is retired; the retired ones are compacted past the threshold.
    void forget(const void* object);

    // Diagnostics and tests.
    int trackedCount() const { return map_.size(); }
    int retiredCount() const { return retired_.size(); }
    int threshold() const { return threshold_; }

private:
    void compact();

    QvMap<const void*, QvPointerRecord*> map_;
    QvVector<QvPointerRecord*> retired_;
    int threshold_ = 1000;
};

class QvPointerBase {
public:
    bool isNull() const { return !record_ || !record_->object; }

protected:
    QvPointerBase() = default;
    explicit QvPointerBase(void* object) { attach(object); }
    QvPointerBase(const QvPointerBase& o) : record_(o.record_) {
        if (record_) ++record_->uses;
    }
    ~QvPointerBase() { release(); }
    QvPointerBase& operator=(const QvPointerBase& o) {
        if (o.record_) ++o.record_->uses;
        release();
        record_ = o.record_;
        return *this;
    }
    void reset(void* object) {
        release();
        attach(object);
    }
    void* raw() const { return record_ ? record_->object : nullptr; }

private:
    void attach(void* object);
    void release();

    QvPointerRecord* record_ = nullptr;
};

template <typename T>
class QvPointer : public QvPointerBase {
public:
    QvPointer() = default;
    QvPointer(T* object) : QvPointerBase(const_cast<void*>(static_cast<const void*>(object))) {}
    QvPointer& operator=(T* object) {
        reset(const_cast<void*>(static_cast<const void*>(object)));
        return *this;
    }

    T* get() const { return static_cast<T*>(raw()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
};
