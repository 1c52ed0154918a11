#pragma once
// Module resources, in place of FindResource, LoadResource and SizeofResource.
//
// Resources are embedded at build time (cmake/OrvResources.cmake:
// orv_resources(target TYPE "DATATEMPLATE" NAME "ROOM" FILE path)); the
// generated code registers them with the module that holds it when the module
// loads. Lookups go by module, type and name; type and name compare without
// regard to ASCII case, as Windows does. A numeric id is written "#123".
// The bytes stay valid while the module stays loaded.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

struct ResourceData {
    const void* data = nullptr;
    std::size_t size = 0;
};

// Called by the generated code: `anchor` is any address inside the module.
PLATWIN_API void registerResource(const void* anchor, const char* type, const char* name,
                                  const void* data, std::size_t size);
// Called when the module unloads.
PLATWIN_API void unregisterResources(const void* anchor);

// The module is named by an address inside it...
PLATWIN_API bool findResource(const void* addressInModule, const char* type, const char* name,
                              ResourceData* out);
// ... or by a handle from loadLibrary (null: the executable).
PLATWIN_API bool findResourceOfModule(void* moduleHandle, const char* type, const char* name,
                                      ResourceData* out);
// Names of one type in a module, in registration order.
PLATWIN_API std::vector<std::string> resourceNames(const void* addressInModule, const char* type);

}  // namespace win
