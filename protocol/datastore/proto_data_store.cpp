/*
 * Implements the role store as a singleton made on first use, whose ProtoDataStoreImp pairs the
 * map with a ProtoCritSection. The map operations lock nothing themselves.
 */
#include "protocol/datastore/proto_data_store.h"

#include <atomic>
#include <mutex>

#include "protocol/common/proto_lock.h"

class ProtoDataStoreImp {
public:
    using RoleMap = QVMap<unsigned int, ProtoDataStore::URolerMap>;

    ProtoCritSection* lock = new ProtoCritSection("ProtoDataStoreImp");
    RoleMap roles;

    ProtoDataStoreImp() = default;
    ~ProtoDataStoreImp() { delete lock; }
    ProtoDataStoreImp(const ProtoDataStoreImp&) = delete;
    ProtoDataStoreImp& operator=(const ProtoDataStoreImp&) = delete;
};

namespace {
// Creation and release are guarded, so a first getInstance racing another
// is harmless; use after release is still the caller's fault.
std::atomic<ProtoDataStore*> g_instance{nullptr};
std::mutex& instanceMutex() {
    static std::mutex* m = new std::mutex;  // never destroyed: release may run at exit
    return *m;
}
}  // namespace

ProtoDataStore::ProtoDataStore() : mImp(new ProtoDataStoreImp) {}

ProtoDataStore::~ProtoDataStore() {
    delete mImp;
}

ProtoDataStore* ProtoDataStore::getInstance() {
    // Fast path: this acquire load pairs with the release store below, so a pointer seen here
    // points at a fully built store.
    if (ProtoDataStore* s = g_instance.load(std::memory_order_acquire)) return s;
    std::lock_guard<std::mutex> g(instanceMutex());
    // Checked again under the mutex, since another thread may have made the store after the first
    // load.
    ProtoDataStore* s = g_instance.load(std::memory_order_relaxed);
    if (!s) {
        s = new ProtoDataStore;
        g_instance.store(s, std::memory_order_release);
    }
    return s;
}

void ProtoDataStore::release() {
    std::lock_guard<std::mutex> g(instanceMutex());
    delete g_instance.exchange(nullptr, std::memory_order_acq_rel);
}

void ProtoDataStore::beginEdit() {
    mImp->lock->lock();
}

void ProtoDataStore::endEdit() {
    mImp->lock->unlock();
}

ProtoDataStore::URolerMap& ProtoDataStore::getURolers(unsigned int sid) {
    return mImp->roles[sid];
}

void ProtoDataStore::removeURolers(unsigned int sid) {
    mImp->roles.erase(sid);
}

void ProtoDataStore::rebind(unsigned int newSid, unsigned int oldSid) {
    if (newSid == oldSid) return;
    auto old = mImp->roles.find(oldSid);
    if (old == mImp->roles.end()) return;
    // operator[] creates newSid's entry when absent. Inserting does not invalidate old, which is
    // erased after its content is moved out.
    mImp->roles[newSid] = std::move(old->second);
    mImp->roles.erase(old);
}

// getInstance here creates the store if none exists yet, so taking the lock can build it.
ProtoDataStoreLock::ProtoDataStoreLock() {
    ProtoDataStore::getInstance()->beginEdit();
}

ProtoDataStoreLock::~ProtoDataStoreLock() {
    ProtoDataStore::getInstance()->endEdit();
}
