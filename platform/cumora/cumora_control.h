#pragma once
// What tests see of libcumora.so's engine: the calls it received, scripted
// return codes, the device lists it reports, the rates of its synthetic
// media, and a way to raise engine events and frames on the engine's own
// threads. Reached through the library's export `cumoraControl` (dlsym), so
// tests talk to the very engine the binding loaded.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/cumora/velmor_engine.h"

class CumoraControl {
public:
    struct Call {
        std::string name;
        std::string args;  // comma-separated, as the engine received them
    };
    struct Counters {
        std::uint64_t videoFramesPushed = 0;
        std::uint32_t lastVideoTimeStamp = 0;
        int lastVideoStrides[3] = {0, 0, 0};
        std::uint64_t lastVideoChecksum = 0;  // sum of the first row's Y bytes
        std::uint64_t audioFramesPushed = 0;
        std::uint64_t audioBytesPushed = 0;
        std::uint64_t captureFramesDelivered = 0;
        std::uint64_t renderFramesDelivered = 0;
    };

    // Back to the defaults: no journal, no scripts, two microphones, two
    // speakers, one camera, 15 frames a second, statistics every 1000 ms.
    // Only while the engine is not initialised.
    virtual void reset() = 0;
    virtual std::vector<Call> calls() const = 0;
    virtual void clearCalls() = 0;
    // The next call of `operation` returns `code` (queued, one per call).
    virtual void scriptCode(const std::string& operation, int code) = 0;

    virtual void setInputDevices(const std::vector<Velmor::AudioDeviceInfo>& devices) = 0;
    virtual void setOutputDevices(const std::vector<Velmor::AudioDeviceInfo>& devices) = 0;
    virtual void setVideoDevices(const std::vector<Velmor::VideoDeviceInfo>& devices) = 0;

    // Periods of the synthetic frames and of the volume, quality and
    // statistics reports while in a channel; 0 turns them off.
    virtual void setIntervals(int frameMs, int statsMs) = 0;
    // Remote users whose (synthetic) video arrives while in a channel.
    virtual void setRemoteUsers(const std::vector<std::string>& uids) = 0;

    // Runs on the event thread (async); flushEvents waits until everything
    // posted before it has run.
    virtual void postEvent(std::function<void(Velmor::IVelmorEventHandler&)> event) = 0;
    virtual void flushEvents() = 0;
    // Runs on the frame thread and waits for it.
    virtual void runOnFrameThread(std::function<void(Velmor::IVideoFrameObserver&)> task) = 0;

    virtual Counters counters() const = 0;
    virtual bool isInited() const = 0;
    virtual bool inChannel() const = 0;

    // The moving test pattern the engine shows: frame `n` of size w x h.
    virtual void fillPattern(Velmor::VideoFrame& frame, std::uint64_t n) = 0;

protected:
    ~CumoraControl() = default;
};

using CumoraControlFn = CumoraControl* (*)();
