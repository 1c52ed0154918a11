#pragma once
// The URI catalog: name and route group of every protocol message the library
// knows by number (URI = command << 8 | service id). Read-only once built;
// look-ups on one object may run on any thread.
#include <cstddef>
#include <map>
#include <string>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoInfoMgr {
public:
    enum Route : int {
        ROUTE_NONE = 0,
        ROUTE_DEFAULT = 2,  // also the answer for an unknown URI
        ROUTE_SIGNAL_PROXY = 7,
        ROUTE_MEDIA_PROXY = 8,
        ROUTE_SERVICE_PROXY = 9,
    };

    ProtoInfoMgr();
    ~ProtoInfoMgr();
    ProtoInfoMgr(const ProtoInfoMgr&) = delete;
    ProtoInfoMgr& operator=(const ProtoInfoMgr&) = delete;

    // "" for a URI not in the catalog.
    std::string getProtoName(int uri) const;
    Route getProtoRoute(int uri) const;

    // Distinct URIs in the catalog, and rows in its data.
    std::size_t size() const;
    static std::size_t rowCount();

private:
    struct Entry {
        const char* name;
        Route route;
    };
    std::map<int, Entry> mCatalog;
};
