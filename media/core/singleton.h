#pragma once
// SingleTon<T>: the process's one T, held by shared pointer. The first caller
// of instance() builds it (with the arguments it gives); callers that arrive
// while it is being built spin until it is ready, and later callers get the
// same object. It is never destroyed: the SDK main thread and the engines'
// threads may still reach it while the process ends.
//
// The storage lives in the library that owns T, so that every module sees the
// one object: that library's source includes core/singleton_impl.h and
// instantiates `template class SingleTon<T>;`.
#include <atomic>
#include <memory>

#include "media/mediora_api.h"

template <typename T>
class MEDIORA_API SingleTon {
public:
    template <typename... A>
    static std::shared_ptr<T> instance(A&&... args) {
        Storage& s = storage();
        if (!s.created.test_and_set(std::memory_order_acq_rel)) {
            s.object = std::shared_ptr<T>(new T(std::forward<A>(args)...));
            s.notReady.store(false, std::memory_order_release);
        }
        while (s.notReady.load(std::memory_order_acquire)) {
        }
        return s.object;
    }

protected:
    SingleTon() = default;
    virtual ~SingleTon() = default;

private:
    struct Storage {
        std::atomic_flag created = ATOMIC_FLAG_INIT;
        std::atomic<bool> notReady{true};
        std::shared_ptr<T> object;
    };
    static Storage& storage();
};
