/*
 * Loads libmolvane.so from the binary directory and from the fakestore directory beside it, and
 * checks both modules' createComInstance the same way. Each must answer the store identifier with
 * an object that is an IQVComStore, return E_FAIL for another id and E_POINTER for a null out,
 * give a client a level of at least 0, and refuse an unknown component.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/commgr/commgr.h"
#include "platform/win/library.h"
#include "testing/test_paths.h"

namespace {

using CreateFn = HRESULT (*)(const char*, IUnk*, IUnk**);

// Both stores answer the store identifier with an object that is a store,
// and refuse everything else.
TEST(MolvaneStore, AnswersTheStoreIdentifier) {
    // SCOPED_TRACE names the directory in any failure, because the two modules run through the
    // same assertions.
    for (const std::string& dir : {orvtest::binDir(), orvtest::binDir() + "/../fakestore"}) {
        SCOPED_TRACE(dir);
        void* m = win::loadLibrary(dir + "/libmolvane.so");
        ASSERT_NE(m, nullptr) << win::lastLibraryErrorText();
        auto create = reinterpret_cast<CreateFn>(win::getProcAddress(m, "createComInstance"));
        ASSERT_NE(create, nullptr);
        IUnk* obj = reinterpret_cast<IUnk*>(1);
        // A valid out does not help a wrong identifier.
        EXPECT_EQ(create("com.zq.other", nullptr, &obj), E_FAIL);
        EXPECT_EQ(create("com.zq.comstore", nullptr, nullptr), E_POINTER);
        ASSERT_EQ(create("com.zq.comstore", nullptr, &obj), S_OK);
        comptr<IUnk> u;
        // u adopts the reference createComInstance gave, so the store is released at the end of
        // each pass of the loop.
        u.attach(obj);
        auto store = u.query<IQVComStore>();
        ASSERT_TRUE(store);
        int level = -1;
        EXPECT_TRUE(store->getComponentLevel("client", &level));
        EXPECT_GE(level, 0);
        comptr<IUnk> none;
        EXPECT_FALSE(store->createComponent("com.zq.unknown", nullptr, none));
        EXPECT_FALSE(none);
    }
}

}  // namespace
