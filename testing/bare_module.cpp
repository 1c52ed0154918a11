// The module without entries of fake_linkora.h: it has none of the entries
// the libraries look up first (getTranspt, getMorvane, NerritStart), and
// counts the release entries called on it.
#include "testing/fake_linkora.h"

#define BARE_API __attribute__((visibility("default")))

namespace {
orvtest::BareModuleCalls g_calls;
}

extern "C" BARE_API orvtest::BareModuleCalls* orvtestBareModuleCalls() {
    return &g_calls;
}

extern "C" BARE_API int NerritStop() {
    ++g_calls.nerritStop;
    return 0;
}

extern "C" BARE_API void releaseMorvane() {
    ++g_calls.releaseMorvane;
}

extern "C" BARE_API void releaseTranspt() {
    ++g_calls.releaseTranspt;
}
