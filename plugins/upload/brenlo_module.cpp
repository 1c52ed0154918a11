// The plug-in entry of libbrenlo.so.
#include "plugins/component/qvqcomobject.h"
#include "plugins/upload/brenlo_api.h"
#include "plugins/upload/brenloentry.h"

namespace {
// The one component this library makes: its id and the factory building a BrenloEntry.
const QVQComEntry kComponents[] = {{"com.zq.brenlo", &qvqCreateInstance<BrenloEntry>}};
}  // namespace

// Passes the id and pointers to qvqCreateComInstance with that table and returns its code.
extern "C" BRENLO_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    return qvqCreateComInstance(kComponents, id, outer, out);
}
