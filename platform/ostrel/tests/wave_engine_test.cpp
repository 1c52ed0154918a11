// The wave engine stand-in: one process object whose operation only counts.
#include <gtest/gtest.h>

#include "platform/ostrel/wave_engine.h"

// Two handles share one engine and add one reference each. Leaving the scope gives both references
// back, and the single stop call is counted.
TEST(WaveEngine, OneCountedProcessObject) {
    const std::uint64_t before = zqWaveEngineStopCalls();
    const int refs = zqWaveEngineReferences();
    {
        comptr<IZQWaveEngine> a = zqWaveEngine();
        comptr<IZQWaveEngine> b = zqWaveEngine();
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(zqWaveEngineReferences(), refs + 2);
        EXPECT_EQ(a->stop(), 0);
        // The IUnk query must also give its reference back, or the final count would be one too
        // high.
        EXPECT_EQ(b.query<IUnk>().get() != nullptr, true);
    }
    EXPECT_EQ(zqWaveEngineStopCalls(), before + 1);
    EXPECT_EQ(zqWaveEngineReferences(), refs);
}
