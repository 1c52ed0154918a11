#include "protocol/link/proto_link_mgr.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "base/log/zellog.h"
#include "protocol/common/proto_log.h"

class ProtoLinkMgrImp {
public:
    void* m_hNerrit = nullptr;
    std::mutex lock;
    std::set<std::uint32_t> connIds;
};

ProtoLinkMgr* ProtoLinkMgr::s_pLinkMgr = nullptr;

namespace {

// Changes of any registry, counted process-wide (so that a registry made
// again at a freed one's address never matches an old count). Written under
// the registry's lock.
std::atomic<std::uint64_t> g_changes{1};

// Each thread's last id found live, with the count it was found at: the core
// thread asks about the same connection for every packet, and while nothing
// changed the answer stands without the lock.
struct LastLive {
    const ProtoLinkMgrImp* registry;
    std::uint64_t changes;
    std::uint32_t connId;
};
thread_local LastLive t_lastLive{nullptr, 0, 0};

// libnerrit.so beside libframlek.so, else by the standard search.
void* loadNerrit() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ProtoLinkMgr::getInstance), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        const auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + "libnerrit.so";
            if (void* h = dlopen(path.c_str(), RTLD_NOW)) return h;
        }
    }
    return dlopen("libnerrit.so", RTLD_NOW);
}
}  // namespace

ProtoLinkMgr::ProtoLinkMgr() : imp_(new ProtoLinkMgrImp) {
    g_changes.fetch_add(1, std::memory_order_release);
}
ProtoLinkMgr::~ProtoLinkMgr() {
    delete imp_;
    // A registry made later at the same address starts empty.
    g_changes.fetch_add(1, std::memory_order_release);
}

ProtoLinkMgr* ProtoLinkMgr::getInstance() {
    if (!s_pLinkMgr) s_pLinkMgr = new ProtoLinkMgr;
    return s_pLinkMgr;
}

void ProtoLinkMgr::release() {
    delete s_pLinkMgr;
    s_pLinkMgr = nullptr;
}

void ProtoLinkMgr::add(std::uint32_t connId) {
    std::lock_guard<std::mutex> g(imp_->lock);
    imp_->connIds.insert(connId);
    g_changes.fetch_add(1, std::memory_order_release);
}

void ProtoLinkMgr::remove(std::uint32_t connId) {
    std::lock_guard<std::mutex> g(imp_->lock);
    imp_->connIds.erase(connId);
    g_changes.fetch_add(1, std::memory_order_release);
}

bool ProtoLinkMgr::hasLink(std::uint32_t connId) {
    LastLive& last = t_lastLive;
    if (last.registry == imp_ && last.connId == connId &&
        last.changes == g_changes.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> g(imp_->lock);
    const bool live = imp_->connIds.count(connId) != 0;
    if (live) last = {imp_, g_changes.load(std::memory_order_relaxed), connId};
    return live;
}

bool ProtoLinkMgr::nerritLoaded() const {
    return imp_->m_hNerrit != nullptr;
}

void ProtoLinkMgr::startNerrit() {
    if (imp_->m_hNerrit) PLOG("[assert] - ", "ProtoLinkMgrImp::startNerrit, m_hNerrit != NULL.");
    void* h = loadNerrit();
    if (!h) {
        ZELLOG("ProtocolMgr", 1) << "ProtoLinkMgrImp::startNerrit, fail to load nerrit module";
        return;
    }
    using StartFn = int (*)();
    auto start = reinterpret_cast<StartFn>(dlsym(h, "NerritStart"));
    if (!start) {
        ZELLOG("ProtocolMgr", 1) << "ProtoLinkMgrImp::startNerrit, fail to start nerrit";
        dlclose(h);
        return;
    }
    start();
    imp_->m_hNerrit = h;
}

void ProtoLinkMgr::stopNerrit() {
    if (!imp_->m_hNerrit) {
        PLOG("[assert] - ", "ProtoLinkMgrImp::stopNerrit, m_hNerrit == NULL.");
        return;
    }
    using StopFn = int (*)();
    if (auto stop = reinterpret_cast<StopFn>(dlsym(imp_->m_hNerrit, "NerritStop"))) stop();
    dlclose(imp_->m_hNerrit);
    imp_->m_hNerrit = nullptr;
}
