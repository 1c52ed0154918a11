#include "platform/ostrel/wave_engine.h"

#include <atomic>

namespace {

class WaveEngine : public IZQWaveEngine {
public:
    void AddRef() override { ++refs_; }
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
    int stop() override { return 0; }

private:
    // The engine lives as long as the process; the count is kept for callers
    // that look.
    std::atomic<long> refs_{0};
};

}  // namespace

comptr<IZQWaveEngine> zqWaveEngine() {
    static WaveEngine engine;
    comptr<IZQWaveEngine> r;
    engine.AddRef();
    r.attach(&engine);
    return r;
}
