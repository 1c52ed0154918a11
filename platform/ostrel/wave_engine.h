#pragma once
// The host's wave engine, the player of short prompt sounds, which the
// classroom's message bar stops when it goes. No sound is ever played in this
// build: stop has nothing to stop, answers 0 and is counted, so that tests
// can see the calls.
//
//   comptr<IZQWaveEngine> engine = zqWaveEngine();
//   if (engine) engine->stop();   // the reference goes with `engine`
#include <cstdint>

#include "base/commgr/unk.h"
#include "platform/ostrel/ostrel_api.h"

struct IZQWaveEngine : IUnk {
    // Stops every sound the engine plays; 0 when it is done.
    virtual int stop() = 0;
};
ORV_DECLARE_IID(IZQWaveEngine);

// The process's one engine, as a counted reference; made on the first call,
// never destroyed. Any thread.
OSTREL_API comptr<IZQWaveEngine> zqWaveEngine();

// stop calls since the process started, and the references held now.
OSTREL_API std::uint64_t zqWaveEngineStopCalls();
OSTREL_API int zqWaveEngineReferences();
