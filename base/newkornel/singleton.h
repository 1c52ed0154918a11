#pragma once
// newkornel::singleton<T>: one T per process, built by the first caller of
// instance(); callers that arrive while it is being built spin until it is
// ready. Never destroyed.
#include <atomic>

namespace newkornel {

template <typename T>
class singleton {
public:
    static T* instance() {
        if (!s_instantiated.test_and_set(std::memory_order_acq_rel)) {
            s_singleton = new T;
            s_instantiating.store(false, std::memory_order_release);
        }
        while (s_instantiating.load(std::memory_order_acquire)) {
        }
        return s_singleton;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static inline std::atomic_flag s_instantiated = ATOMIC_FLAG_INIT;
    static inline std::atomic<bool> s_instantiating{true};
    static inline T* s_singleton = nullptr;
};

}  // namespace newkornel
