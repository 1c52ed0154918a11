/*
 * Gives each test a fresh numbered application root under TMPDIR with links to the three libraries
 * per layout, and points APPLICATION_ROOT_PATH at it. The fixture opens the fake linkora and the
 * bare module itself to read their recorded state. A log filter and an override of the reporter's
 * entry collect every statement and report into mutex-guarded lists, which the accessors copy or
 * drain, filtering to libquirel.so. SetUp installs the filter before building the root. TearDown
 * releases the library and pumps leftover tasks before removing the filter and closing handles.
 */
#include "login/tests/quirel_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "base/log/zellog.h"
#include "base/unireport/uni_reporter.h"
#include "login/zel_proto.h"
#include "platform/win/msgloop.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

namespace quireltest {
namespace {

namespace fs = std::filesystem;

std::mutex g_mutex;
std::vector<Logged> g_logged;
std::vector<Reported> g_reported;

// Runs on whichever thread logs, hence the lock. A null message becomes empty text and a null
// module file an empty name; the UTF-16 text is stored as UTF-8.
void tap(unsigned short level, const char* moduleFile, const char* module,
         const unsigned short* message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logged.push_back({module, win::utf16ToUtf8(message ? win::asU16(message) : u""), level,
                        moduleFile ? moduleFile : ""});
}

std::string bareModule() {
    return orvtest::binDir() + "/../fakes/liborvtest_bare_module.so";
}

}  // namespace

void recordReport(const std::string& module, const CZelLogStream& s, int level, int code,
                  const std::string& kind) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reported.push_back({module, win::utf16ToUtf8(s.text()), level, code, kind});
}

void QuirelTest::SetUp() {
    clearStatements();
    ZelSetLogFilter(tap);
    script().reset();
    makeRoot({});
}

// Release comes first, while the fixture still holds the fakes open, and the pump runs tasks
// queued by the release. Only after that are the filter removed and the handles closed.
void QuirelTest::TearDown() {
    ZelProto_Release();
    pump();
    ZelSetLogFilter(nullptr);
    closeHandles();
    unsetenv("APPLICATION_ROOT_PATH");
    script().reset();
}

// The pointers into the fakes are cleared with the handles, since they point into libraries that
// may be unloaded.
void QuirelTest::closeHandles() {
    if (fakeHandle_) dlclose(fakeHandle_);
    if (bareHandle_) dlclose(bareHandle_);
    fakeHandle_ = bareHandle_ = nullptr;
    fake_ = nullptr;
    bare_ = nullptr;
}

void QuirelTest::makeRoot(const RootLayout& layout) {
    closeHandles();
    static std::atomic<int> serial{0};
    // TMPDIR must be set. The serial gives every root a new folder, so create_symlink never meets
    // a name left by an earlier test in the process.
    root_ = std::string(std::getenv("TMPDIR")) + "/approot" + std::to_string(++serial) + "/";
    fs::create_directories(root_);
    const struct {
        Module kind;
        const char* name;
        std::string real;
    } entries[] = {
        {layout.linkora, "liblinkora.so", orvtest::binDir() + "/../fakes/linkora/liblinkora.so"},
        {layout.morvane, "libmorvane.so", orvtest::binDir() + "/libmorvane.so"},
        {layout.nerrit, "libnerrit.so", orvtest::binDir() + "/libnerrit.so"},
    };
    // missing leaves no file, so loading that name fails; bare links to the module without
    // entries; real links to the build's library.
    for (const auto& e : entries) {
        if (e.kind == Module::missing) continue;
        fs::create_symlink(e.kind == Module::real ? e.real : bareModule(), root_ + e.name);
    }
    setenv("APPLICATION_ROOT_PATH", root_.c_str(), 1);

    // Held for the whole test, so the fakes' state outlives the library's
    // own handles.
    if (layout.linkora == Module::real) {
        // Opens the same file the library will load. dlopen returns the already loaded copy, so
        // fake_ sees the state the library's calls change.
        fakeHandle_ = dlopen((root_ + "liblinkora.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(fakeHandle_, nullptr) << dlerror();
        auto get = reinterpret_cast<orvtest::FakeLinkoraFn>(
            dlsym(fakeHandle_, orvtest::kFakeLinkoraEntry));
        ASSERT_NE(get, nullptr);
        fake_ = get();
        fake_->reset();
    }
    // Opened whatever the layout, so bareCalls() is always valid; its counters are zeroed for the
    // test.
    bareHandle_ = dlopen(bareModule().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(bareHandle_, nullptr) << dlerror();
    bare_ = reinterpret_cast<orvtest::BareModuleCallsFn>(
        dlsym(bareHandle_, orvtest::kBareModuleEntry))();
    *bare_ = {};
}

// Creates no links and opens no fake, so fake() is null afterwards.
void QuirelTest::useRoot(const std::string& folder) {
    closeHandles();
    root_ = folder;
    setenv("APPLICATION_ROOT_PATH", root_.c_str(), 1);
}

int QuirelTest::pump() {
    return win::MessageLoop::ensureCurrent().pump();
}

std::vector<Logged> QuirelTest::logged() const {
    std::vector<Logged> out;
    // Moving out is safe: allLogged returned a copy taken under the lock.
    for (Logged& l : allLogged())
        if (l.moduleFile == "libquirel.so") out.push_back(std::move(l));
    return out;
}

std::vector<Logged> QuirelTest::allLogged() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_logged;
}

std::vector<Reported> QuirelTest::reported() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reported;
}

// Drains both lists, reports included, so the next call sees only newer statements.
std::vector<std::string> QuirelTest::takeLogTexts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> texts;
    for (const Logged& l : g_logged)
        if (l.moduleFile == "libquirel.so") texts.push_back(l.text);
    g_logged.clear();
    g_reported.clear();
    return texts;
}

void QuirelTest::clearStatements() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_logged.clear();
    g_reported.clear();
}

}  // namespace quireltest

// The test program's own definition of the reporter's entry. An executable's
// definitions come first in the dynamic linker's lookup, so libquirel.so's
// calls land here: the tests see each report, and nothing is posted to the
// cloud log.
namespace zelunp {
void api_uplogW(std::string module, CZelLogStream& text, LOGLevel level, int code,
                std::string type) {
    quireltest::recordReport(module, text, level, code, type);
}
}  // namespace zelunp
