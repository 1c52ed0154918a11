#pragma once
// Handlers by key, in registration order. The registry does not own them.
// A dispatch calls a copy of the key's list, so a handler may register or
// unregister (itself included) while it runs: the change applies from the
// next dispatch on.
#include <cstdint>
#include <list>
#include <map>

#include "plugins/dovadavov/core/wh_interfaces.h"

class WHHandlerRegistry {
public:
    WHHandlerRegistry() = default;
    virtual ~WHHandlerRegistry() = default;
    WHHandlerRegistry(const WHHandlerRegistry&) = delete;
    WHHandlerRegistry& operator=(const WHHandlerRegistry&) = delete;

    // Appends h to the key's list (a handler registered twice runs twice).
    void registerHandler(int key, IWHHandler* h);
    // Removes the first entry equal to h; nothing when absent.
    void unregisterHandler(int key, IWHHandler* h);
    // onComm on every handler of the key.
    void dispatch(int key, const JsonValue& value);
    // onServer(key, unpack) on every handler of the key.
    void dispatch(int key, ZQUnPack& unpack);

    std::size_t handlerCount(int key) const;

private:
    std::map<std::int32_t, std::list<IWHHandler*>> handlers_;
};
