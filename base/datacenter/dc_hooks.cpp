#include "base/datacenter/dc_hooks.h"

#include <mutex>

namespace Data {
namespace {
// Installed once at start by the pieces that provide them; copied out whole.
std::mutex g_m;
StoreHooks g_store;
ResourceHooks g_res;
}  // namespace

void setStoreHooks(const StoreHooks& h) {
    std::lock_guard<std::mutex> g(g_m);
    g_store = h;
}
void setResourceHooks(const ResourceHooks& h) {
    std::lock_guard<std::mutex> g(g_m);
    g_res = h;
}
const StoreHooks& storeHooks() {
    return g_store;
}
const ResourceHooks& resourceHooks() {
    return g_res;
}

}  // namespace Data
