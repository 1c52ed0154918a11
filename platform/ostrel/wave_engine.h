#pragma once
// The host's player of short prompt sounds. No sound is ever played in this
// build: stop has nothing to stop and answers 0.
//
//   if (comptr<IZQWaveEngine> e = zqWaveEngine()) e->stop();
#include "base/commgr/unk.h"
#include "platform/ostrel/ostrel_api.h"

struct IZQWaveEngine : IUnk {
    virtual int stop() = 0;
};
ORV_DECLARE_IID(IZQWaveEngine);

// The process's one engine, with a reference for the caller.
OSTREL_API comptr<IZQWaveEngine> zqWaveEngine();
