// The plug-in's exports.
#include "plugins/dovadavov/core/dovadavov_api.h"
#include "plugins/dovadavov/core/wh_object.h"

extern "C" {

// Each export only forwards to a static WHObject function, so the root's lifetime and its dispatch
// by kind live there.
DOVADAVOV_API void Init(void* context, WHHostCallback callback) {
    WHObject::initRoot(context, callback);
}

DOVADAVOV_API void SendData(int kind, const std::uint8_t* data, int length) {
    WHObject::receive(kind, data, length);
}

DOVADAVOV_API void UnInit() {
    WHObject::uninitRoot();
}

}  // extern "C"
