#pragma once
// zel::singleton<T>: one T per process, built by the first caller of
// instance(); callers that arrive while it is being built wait until it is
// ready. Never destroyed.
#include <atomic>

namespace zel {

template <typename T>
class singleton {
public:
    static T* instance() {
        if (!s_claimed.test_and_set(std::memory_order_acq_rel)) {
            s_instance = new T;
            s_making.store(false, std::memory_order_release);
        }
        while (s_making.load(std::memory_order_acquire)) {
        }
        return s_instance;
    }

protected:
    singleton() = default;
    ~singleton() = default;

private:
    static inline std::atomic_flag s_claimed = ATOMIC_FLAG_INIT;
    static inline std::atomic<bool> s_making{true};
    static inline T* s_instance = nullptr;
};

}  // namespace zel
