/*
 * Keeps a process-wide registry of started TimerHandlerBase objects, so stopAll can unregister all
 * of them from the CTimer singleton. start and stop keep the registry in step with each handler's
 * registration.
 */
#include "service/core/timer_handler.h"

#include <set>
#include <vector>

namespace {

// The started handlers. Touched on the core thread only, like the handlers.
std::set<TimerHandlerBase*>& started() {
    // Allocated and never deleted, so the set outlives static destruction and a handler destroyed
    // late can still erase itself.
    static std::set<TimerHandlerBase*>* const s = new std::set<TimerHandlerBase*>;
    return *s;
}

}  // namespace

TimerHandlerBase::TimerHandlerBase() = default;

TimerHandlerBase::~TimerHandlerBase() {
    stop();
}

void TimerHandlerBase::start(std::uint32_t intervalMs) {
    Wexa::timer::CTimer* t = Wexa::timer::CTimer::Instance();
    t->UnRegisterListener(this);
    t->RegisterListener(this, intervalMs);
    started_ = true;
    started().insert(this);
}

void TimerHandlerBase::stop() {
    Wexa::timer::CTimer::Instance()->UnRegisterListener(this);
    // Only a started handler is in the set, so stopping a handler that was never started leaves
    // the set unchanged.
    if (started_) started().erase(this);
    started_ = false;
}

void TimerHandlerBase::stopAll() {
    // stop() changes the set.
    const std::vector<TimerHandlerBase*> all(started().begin(), started().end());
    for (TimerHandlerBase* h : all) h->stop();
}
