/*
 * Checks process and module queries against the running test binary. It covers the command line
 * and the pieces of the executable path, mapping an address to the image that holds it, the module
 * list, and the file name behind a dlopen handle or a null handle.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/win/module.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace {

int localSymbol = 0;

TEST(Process, CommandLineMatchesArguments) {
    const auto& args = win::commandLineArgs();
    ASSERT_FALSE(args.empty());
    std::u16string joined;
    // The arguments joined with single spaces must equal commandLine exactly.
    for (const auto& a : args) joined += (joined.empty() ? u"" : u" ") + a;
    EXPECT_EQ(win::commandLine(), joined);
    EXPECT_EQ(win::executableName(), "platwin_tests");
    EXPECT_EQ(win::executableFolder() + win::executableName(), win::executablePath());
}

TEST(Module, AddressesFindTheirImage) {
    EXPECT_EQ(win::moduleFileOfAddress(&localSymbol), "platwin_tests");
    EXPECT_EQ(win::moduleFileOfAddress(reinterpret_cast<const void*>(&win::commandLine)),
              "libplatwin.so");
    // A null address lies in no image and yields an empty name.
    EXPECT_EQ(win::moduleFileOfAddress(nullptr), "");
    const auto list = win::moduleList();
    ASSERT_GE(list.size(), 2u);
    // The executable comes first in the module list.
    EXPECT_EQ(list.front().path, win::executablePath());
    bool found = false;
    for (const auto& m : list) found |= win::baseName(m.path) == "libplatwin.so";
    EXPECT_TRUE(found);
}

TEST(Module, FileNameOfHandle) {
    void* h = dlopen((orvtest::binDir() + "/libplatwin.so").c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(win::baseName(win::moduleFileName(h)), "libplatwin.so");
    dlclose(h);
    // A null handle names the executable itself.
    EXPECT_EQ(win::moduleFileName(nullptr), win::executablePath());
}

}  // namespace
