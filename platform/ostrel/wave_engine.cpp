/*
 * Provides one process-wide engine object whose reference counting and stop only move atomic
 * counters: Release never frees it, and stop plays nothing. QueryInterface hands out the same
 * object for both interface ids, adding a reference each time, and the free functions read the
 * counters for tests.
 */
#include "platform/ostrel/wave_engine.h"

#include <atomic>

namespace {

class WaveEngine final : public IZQWaveEngine {
public:
    void AddRef() override { ++refs_; }
    // Reaching zero frees nothing; the static object outlives every handle.
    void Release() override { --refs_; }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (!out) return false;
        if (sameIid(iid, iid_of<IZQWaveEngine>()) || sameIid(iid, iid_of<IUnk>())) {
            AddRef();
            *out = static_cast<IZQWaveEngine*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }

    int stop() override {
        ++stops_;
        return 0;
    }

    std::uint64_t stops() const { return stops_.load(); }
    int references() const { return refs_.load(); }

private:
    std::atomic<int> refs_{0};
    std::atomic<std::uint64_t> stops_{0};
};

WaveEngine& engine() {
    // Never destroyed: a bar may stop it while the process exits.
    static WaveEngine* const e = new WaveEngine;
    return *e;
}

}  // namespace

comptr<IZQWaveEngine> zqWaveEngine() {
    return comptr<IZQWaveEngine>(&engine());
}

std::uint64_t zqWaveEngineStopCalls() {
    return engine().stops();
}

int zqWaveEngineReferences() {
    return engine().references();
}
