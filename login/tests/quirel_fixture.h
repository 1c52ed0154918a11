#pragma once
// The login library's test bed: a scratch application root per test, with
// the scripted fake linkora, the login-core stand-in and the network module
// linked into it (or a module without entries in their place), the
// library's log statements as the logger sees them and as the reporter
// receives them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/morvane/morvane_script.h"
#include "testing/fake_linkora.h"

namespace quireltest {

// One statement of libquirel.so as the logger received it.
struct Logged {
    std::string module;
    std::string text;
    unsigned level = 0;
    std::string moduleFile;  // the library that wrote it
};

// One statement as the unified reporter received it.
struct Reported {
    std::string module;
    std::string text;
    int level = 0;
    int code = 0;
    std::string kind;
};

// What the scratch root holds under the three names the library loads.
enum class Module { real, bare, missing };
struct RootLayout {
    Module linkora = Module::real;  // real: the scripted fake
    Module morvane = Module::real;
    Module nerrit = Module::real;
};

class QuirelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the root with one of that layout (before ZelProto_Init).
    void makeRoot(const RootLayout& layout);
    // Points the root at a folder of the caller's (the real linkora's).
    void useRoot(const std::string& folder);

    // Dispatches what this thread's message loop has queued.
    static int pump();

    // libquirel.so's statements; allLogged() holds every library's.
    std::vector<Logged> logged() const;
    std::vector<Logged> allLogged() const;
    std::vector<Reported> reported() const;
    // The texts of the library's statements, in order, and forgetting them.
    std::vector<std::string> takeLogTexts();
    void clearStatements();

    orvtest::FakeLinkora* fake() const { return fake_; }
    orvtest::BareModuleCalls* bareCalls() const { return bare_; }
    const std::string& root() const { return root_; }
    static morvane::Script& script() { return morvane::Script::instance(); }

private:
    void closeHandles();

    std::string root_;
    void* fakeHandle_ = nullptr;
    void* bareHandle_ = nullptr;
    orvtest::FakeLinkora* fake_ = nullptr;
    orvtest::BareModuleCalls* bare_ = nullptr;
};

}  // namespace quireltest
