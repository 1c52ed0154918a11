// Runs one loader scenario in a fresh process (the loader keeps its store for
// the life of the process). APPLICATION_ROOT_PATH names the folder to load
// the store from. Exit code 0 when every check held.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/commgr/commgr.h"

using namespace Kornel::com;

namespace {
// Number of failed checks; main turns it into the exit code.
int failures = 0;
// Prints the failing expression with file and line to stderr and carries on, so one run reports
// every failed check.
#define CHECK(x)                                                         \
    do {                                                                 \
        if (!(x)) {                                                      \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #x); \
            ++failures;                                                  \
        }                                                                \
    } while (0)

// RTLD_NOLOAD finds the fake store library only if the loader has already loaded it from
// APPLICATION_ROOT_PATH; this function never loads it. Each read returns only what was logged
// since the previous one, and dlclose drops the reference this dlopen took.
std::string storeLog() {
    void* m = dlopen((std::string(std::getenv("APPLICATION_ROOT_PATH")) + "/libmolvane.so").c_str(),
                     RTLD_NOW | RTLD_NOLOAD);
    if (!m) return "<not loaded>";
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(m, "fake_store_log"));
    std::string r = fn ? fn() : "<no log>";
    dlclose(m);
    return r;
}

// With no store to load, each call gives its failure value: false, -1, an empty string or a null
// object.
void noStore() {
    comptr<IUnk> out;
    CHECK(!coCreateComInstance("com.zq.qvcomroot", nullptr, out));
    CHECK(!coCreateComInstance("com.zq.comstore", nullptr, out));
    CHECK(!out);
    CHECK(!comMgr()->getComRoot("client"));
    CHECK(comMgr()->storeCall5(1, 2) == -1);
    CHECK(!comMgr()->storeCall6(1, 1));
    CHECK(comMgr()->storeCall8(1).empty());
    CHECK(!comMgr()->createService("test.level"));
}

void fakeStore() {
    IQVComMgr* mgr = comMgr();
    // Before the store is registered as a service, the calls find none.
    CHECK(mgr->storeCall5(2, 3) == -1);
    // Creating the com.zq.comstore service loads the store, and its log shows the store being made
    // and registered.
    CHECK(mgr->createService("com.zq.comstore"));
    CHECK(storeLog() == "store com.zq.comstore;registered com.zq.comstore;");

    // The fake store answers with fixed values: storeCall5(2, 3) gives 23 and storeCall8(9) gives
    // "v9".
    CHECK(mgr->storeCall5(2, 3) == 23);
    CHECK(mgr->storeCall6(4, 4));
    CHECK(mgr->storeCall7(4) == 5);
    CHECK(mgr->storeCall8(9) == "v9");
    mgr->storeCall1(1);
    mgr->storeCall2(2);
    mgr->storeCall3(3);
    mgr->storeCall4(4);
    CHECK(storeLog() == "call1 1;call2 2;call3 3;call4 4;");
    // On another thread storeCall7 and storeCall8 fail and storeCall2 logs nothing, while
    // storeCall5 and storeCall1 still work, so the next log read holds only call1 7.
    std::thread([&] {
        CHECK(mgr->storeCall7(4) == -1);
        CHECK(mgr->storeCall8(9).empty());
        mgr->storeCall2(2);
        CHECK(mgr->storeCall5(2, 3) == 23);  // any thread
        mgr->storeCall1(7);
    }).join();
    CHECK(storeLog() == "call1 7;");

    // The first getComRoot for "client" creates the root object and logs it; a second call returns
    // the same object, and "refused" gets none.
    comptr<IUnk> rootUnk = mgr->getComRoot("client");
    CHECK(rootUnk);
    CHECK(storeLog() == "create com.zq.qvcomroot;level client;");
    CHECK(mgr->getComRoot("client") == rootUnk);
    CHECK(!mgr->getComRoot("refused"));
    auto level = rootUnk.query<IQVComponentLevel>();
    CHECK(level && level->getLevel() == 3 && level->getName() == "client");
    auto misc = rootUnk.query<IQVComponentMiscInfo>();
    CHECK(misc && misc->componentInfoA() == u"A:client" && misc->componentInfoB() == u"B:client");
    CHECK(misc && misc->levelInfo() == 300);

    // A level-aware service comes out per client, cached until unregistered.
    CHECK(mgr->createService("test.level"));
    auto root = rootUnk.query<IQVComRoot>();
    comptr<IUnk> svc = mgr->getService("test.level");
    comptr<IUnk> inst = root->getService("test.level");
    // The instance from the client root is not the shared service and carries the client's level.
    CHECK(inst && inst != svc);
    auto instLevel = inst.query<IQVComponentLevel>();
    CHECK(instLevel && instLevel->getLevel() == 3 && instLevel->getName() == "client");
    CHECK(root->getService("test.level") == inst);
    CHECK(mgr->unregisterService("test.level"));
    // Unregistering the service also drops the instance the root had cached.
    CHECK(!root->getService("test.level"));

    comptr<IUnk> made;
    CHECK(root->createComInstance("com.zq.qvcomroot", nullptr, made) == S_OK && made);
    CHECK(root->createComInstance("com.zq.nothing", nullptr, made) == E_FAIL);
}
}  // namespace

int main(int argc, char** argv) {
    // Exit 2 means a missing or unknown scenario name, kept apart from 1 for failed checks.
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "nostore") == 0)
        noStore();
    else if (std::strcmp(argv[1], "fake") == 0)
        fakeStore();
    else
        return 2;
    return failures == 0 ? 0 : 1;
}
