/*
 * Checks that comptr counts references correctly, using a probe that only tallies AddRef and
 * Release. Also checks that interface ids are compared by their text, not by their address.
 */
#include "base/commgr/unk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Probe never frees itself, so it can live on the stack and its count can still be read after
// every pointer to it is gone.
struct Probe : IUnk {
    int refs = 0;
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    bool QueryInterface(const char* const& iid, void** out) override {
        if (sameIid(iid, iid_of<IUnk>())) {
            AddRef();
            *out = static_cast<IUnk*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }
};

TEST(Comptr, CountsReferences) {
    Probe p;
    {
        comptr<IUnk> a(&p);
        EXPECT_EQ(p.refs, 1);
        comptr<IUnk> b = a;
        EXPECT_EQ(p.refs, 2);
        // A move hands over the reference without changing the count, while query adds one and
        // assigning null releases one.
        comptr<IUnk> c = std::move(b);
        EXPECT_EQ(p.refs, 2);
        auto q = a.query<IUnk>();
        EXPECT_EQ(p.refs, 3);
        a = nullptr;
        EXPECT_EQ(p.refs, 2);
    }
    EXPECT_EQ(p.refs, 0);
}

TEST(Iid, ComparedByContent) {
    const std::string built = std::string("IUnk") + "_UUID";
    EXPECT_TRUE(sameIid(built.c_str(), iid_of<IUnk>()));
    EXPECT_FALSE(sameIid("IUnk_UUI", iid_of<IUnk>()));
    EXPECT_EQ(iid_of<IUnk>(), iid_of<IUnk>());
}

}  // namespace
