#include "base/datacenter/dc_hooks.h"

#include <mutex>

namespace Data {
namespace {
// Installed once at start by the pieces that provide them; copied out whole.
std::mutex g_m;
ResourceHooks g_res;
}  // namespace

void setResourceHooks(const ResourceHooks& h) {
    std::lock_guard<std::mutex> g(g_m);
    g_res = h;
}
const ResourceHooks& resourceHooks() {
    return g_res;
}

}  // namespace Data
