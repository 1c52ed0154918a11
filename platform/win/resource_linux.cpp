/*
 * Keeps one process-wide list of resources embedded in loaded modules and looks them up by module,
 * type and name. A module is identified by its load base, which dladdr derives from any address
 * inside it. An anchor passed at registration and an address passed to a lookup therefore reach
 * the same key. Every access to the list holds g_lock, and type and name match through strcasecmp.
 */
#include "platform/win/resource.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>

#include <mutex>

namespace win {
namespace {

struct Entry {
    const void* module;  // load base of the module
    std::string type;
    std::string name;
    ResourceData data;
};

std::mutex g_lock;
// Created on first use and never destroyed, so calls made during static destruction still find a
// live list.
std::vector<Entry>& entries() {
    static auto* v = new std::vector<Entry>;
    return *v;
}

// Returns null when the address is null or lies in no loaded object.
const void* baseOf(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    return info.dli_fbase;
}

// A null name never matches.
bool same(const std::string& a, const char* b) {
    return b && strcasecmp(a.c_str(), b) == 0;
}

}  // namespace

void registerResource(const void* anchor, const char* type, const char* name, const void* data,
                      std::size_t size) {
    const void* base = baseOf(anchor);
    if (!base || !type || !name) return;
    std::lock_guard<std::mutex> g(g_lock);
    // Duplicate registrations are kept; lookups return the earliest.
    entries().push_back(Entry{base, type, name, ResourceData{data, size}});
}

void unregisterResources(const void* anchor) {
    const void* base = baseOf(anchor);
    std::lock_guard<std::mutex> g(g_lock);
    std::erase_if(entries(), [base](const Entry& e) { return e.module == base; });
}

bool findResource(const void* addressInModule, const char* type, const char* name,
                  ResourceData* out) {
    const void* base = baseOf(addressInModule);
    if (!base || !out) return false;
    std::lock_guard<std::mutex> g(g_lock);
    for (const Entry& e : entries()) {
        if (e.module == base && same(e.type, type) && same(e.name, name)) {
            *out = e.data;
            return true;
        }
    }
    return false;
}

bool findResourceOfModule(void* moduleHandle, const char* type, const char* name,
                          ResourceData* out) {
    // A null handle means the main program, reached through dlopen(nullptr).
    void* h = moduleHandle ? moduleHandle : dlopen(nullptr, RTLD_NOW);
    link_map* lm = nullptr;
    if (!h || dlinfo(h, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return false;
    // The module's dynamic section lies inside its image.
    return findResource(lm->l_ld, type, name, out);
}

std::vector<std::string> resourceNames(const void* addressInModule, const char* type) {
    std::vector<std::string> names;
    const void* base = baseOf(addressInModule);
    std::lock_guard<std::mutex> g(g_lock);
    for (const Entry& e : entries())
        if (e.module == base && same(e.type, type)) names.push_back(e.name);
    return names;
}

}  // namespace win
