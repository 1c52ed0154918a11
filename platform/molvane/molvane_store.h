#pragma once
// Shared by the store and the fake store of the tests.
#include <dlfcn.h>

#include "base/commgr/commgr.h"

namespace molvane {

// kornel's exported createComInstance, found among the loaded modules by its
// soname (never by a search) for kornel's own component ids.
inline HRESULT kornelCreate(const char* id, IUnk* outer, IUnk** out) {
    void* kornel = ::dlopen("libkornel.so", RTLD_NOW | RTLD_NOLOAD);
    if (!kornel) return E_FAIL;
    using Fn = HRESULT (*)(const char*, IUnk*, IUnk**);
    auto fn = reinterpret_cast<Fn>(::dlsym(kornel, "createComInstance"));
    const HRESULT hr = fn ? fn(id, outer, out) : E_FAIL;
    ::dlclose(kornel);
    return hr;
}

}  // namespace molvane
