/*
 * Maps each key to an ordered list of handler pointers. Host JSON commands go to onComm, and
 * server packets go to onServer of each handler under the key.
 */
#include "plugins/dovadavov/core/wh_handler_registry.h"

#include <algorithm>

#include "wbcommon/json_value.h"

void WHHandlerRegistry::registerHandler(int key, IWHHandler* h) {
    handlers_[key].push_back(h);
}

void WHHandlerRegistry::unregisterHandler(int key, IWHHandler* h) {
    const auto it = handlers_.find(key);
    if (it == handlers_.end()) return;
    const auto at = std::find(it->second.begin(), it->second.end(), h);
    if (at != it->second.end()) it->second.erase(at);
}

void WHHandlerRegistry::dispatch(int key, const JsonValue& value) {
    const auto it = handlers_.find(key);
    if (it == handlers_.end()) return;
    // The copy keeps the loop valid when a handler unregisters during the call. Null entries are
    // skipped.
    const std::list<IWHHandler*> copy = it->second;
    for (IWHHandler* h : copy)
        if (h) h->onComm(value);
}

void WHHandlerRegistry::dispatch(int key, ZQUnPack& unpack) {
    const auto it = handlers_.find(key);
    if (it == handlers_.end()) return;
    // Every handler of the key receives the same unpack object.
    const std::list<IWHHandler*> copy = it->second;
    for (IWHHandler* h : copy)
        if (h) h->onServer(key, unpack);
}

std::size_t WHHandlerRegistry::handlerCount(int key) const {
    const auto it = handlers_.find(key);
    return it == handlers_.end() ? 0 : it->second.size();
}
