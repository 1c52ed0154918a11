/*
 * Stores the one process-wide API observer; release and acquire ordering publish it to any thread
 * that loads it.
 */
#include "platform/win/apicall.h"

namespace win {
namespace {
std::atomic<ApiObserver> g_observer{nullptr};
}

void setApiObserver(ApiObserver observer) {
    g_observer.store(observer, std::memory_order_release);
}

ApiObserver apiObserver() {
    return g_observer.load(std::memory_order_acquire);
}

}  // namespace win
