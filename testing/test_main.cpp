// GoogleTest main shared by every test executable. Points HOME, TMPDIR and the
// XDG folders at a fresh temporary folder so that no test touches the real home,
// and removes it afterwards.
//
// Libraries read these folders while they are loaded, before main. The folder
// is set up from the executable's .preinit_array, which the dynamic loader runs
// after relocating every library and before any library's constructor. The C
// library's own constructor then makes the process's first environment array
// the environment again, so setenv() there would be lost: the variables are
// written into that array in place. ctest starts each test with all of them
// present (orv_tests); a program started without one of them runs itself again
// at once, before any library has started, with all of them in its environment.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
// In the sanitizer runtimes: called when a report ends the process.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

// Set only in the environment of the program run again: the scratch folder it
// takes over.
constexpr char kReady[] = "ORV_TEST_ENV_READY";

struct Scratch {
    std::string root;
    pid_t owner = 0;                   // a forked child that exits leaves the folder to its parent
    std::vector<std::string> entries;  // "NAME=value", referenced by the environment
};
Scratch* g_scratch = nullptr;  // set before any library starts; never freed

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::_Exit(2);
}

// The slot of NAME in a NULL-terminated environment array, or nullptr.
char** slotOf(char** env, const char* name) {
    const std::size_t n = std::strlen(name);
    for (char** p = env; *p; ++p)
        if (std::strncmp(*p, name, n) == 0 && (*p)[n] == '=') return p;
    return nullptr;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

// Registered before any library starts and with no module of its own, so it
// runs after every destructor and exit handler of the libraries: nothing they
// write at exit is left behind.
void removeScratch(void*) {
    if (getpid() == g_scratch->owner && !std::getenv("ORV_KEEP_SCRATCH"))
        nftw(g_scratch->root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void setUpScratch(int, char** argv, char** env) {
    g_scratch = new Scratch;
    Scratch& s = *g_scratch;
    char** ready = slotOf(env, kReady);
    if (ready) {
        // Run again: the folder and the variables are in place. Drop the marker,
        // so that the processes a test starts do not see it.
        s.root = *ready + sizeof kReady;
        do ready[0] = ready[1];
        while (*++ready);
    } else {
        s.root = "/tmp/orvtest.XXXXXX";
        if (!mkdtemp(s.root.data())) fail("mkdtemp");
    }
    const struct {
        const char* var;
        const char* sub;
    } dirs[] = {
        {"HOME", "/home"},
        {"TMPDIR", "/tmp"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_RUNTIME_DIR", "/run"},
        {"XDG_DOCUMENTS_DIR", "/home/Documents"},
        // A test may start helper processes: the scratch root is inherited by them.
        {"ORV_TEST_SCRATCH", ""},
    };
    bool allPresent = true;
    for (const auto& d : dirs) {
        const std::string path = s.root + d.sub;
        if (!ready && *d.sub && mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) fail("mkdir");
        s.entries.push_back(std::string(d.var) + "=" + path);
        allPresent = allPresent && slotOf(env, d.var);
    }
    if (!ready && chmod((s.root + "/run").c_str(), 0700) != 0) fail("chmod");

    if (!allPresent) {
        std::vector<char*> next;
        for (char** p = env; *p; ++p) {
            bool ours = false;
            for (const auto& d : dirs) ours = ours || slotOf(p, d.var) == p;
            if (!ours) next.push_back(*p);
        }
        for (std::string& e : s.entries) next.push_back(e.data());
        std::string marker = std::string(kReady) + "=" + s.root;
        next.push_back(marker.data());
        next.push_back(nullptr);
        execve("/proc/self/exe", argv, next.data());
        fail("execve");
    }
    for (std::size_t i = 0; i < std::size(dirs); ++i)
        *slotOf(env, dirs[i].var) = s.entries[i].data();
    s.owner = getpid();
    __cxa_atexit(removeScratch, nullptr, nullptr);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback([] { removeScratch(nullptr); });
}

__attribute__((section(".preinit_array"), used)) void (*const g_setUp)(int, char**,
                                                                       char**) = setUpScratch;

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
