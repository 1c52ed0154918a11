#pragma once
// The host's wave engine: the sound player the classroom's bars stop when
// they go away. This build plays no sound; the engine only counts what it is
// asked, so that tests can see the calls.
//
//   comptr<IZQWaveEngine> engine = zqWaveEngine();
//   if (engine) engine->StopAll();   // the reference goes with `engine`
#include <cstdint>

#include "base/commgr/unk.h"
#include "platform/ostrel/ostrel_api.h"

struct IZQWaveEngine : IUnk {
    // Stops every sound the engine plays; 0 when it is done.
    virtual int StopAll() = 0;
};
ORV_DECLARE_IID(IZQWaveEngine);

// The process's one engine, as a counted reference; made on the first call,
// never destroyed. Any thread.
OSTREL_API comptr<IZQWaveEngine> zqWaveEngine();

// StopAll calls since the process started, and the references held now.
OSTREL_API std::uint64_t zqWaveEngineStopCalls();
OSTREL_API int zqWaveEngineReferences();
