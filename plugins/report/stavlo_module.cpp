// The plug-in entry of libstavlo.so.
#include "plugins/component/qvqcomobject.h"
#include "plugins/report/stavlo_api.h"
#include "plugins/report/stavloentry.h"

namespace {
// The single entry maps the id "com.zq.stavlo" to a creator of StavloEntry; createComInstance
// resolves the requested id against this table.
const QVQComEntry kComponents[] = {{"com.zq.stavlo", &qvqCreateInstance<StavloEntry>}};
}  // namespace

extern "C" STAVLO_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    return qvqCreateComInstance(kComponents, id, outer, out);
}
