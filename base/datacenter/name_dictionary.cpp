/*
 * Interns UTF-16 names process-wide and hands out 16-bit ids in arrival order. Names hash into
 * 32768 buckets whose heads, together with each entry's next link, form chains of ids. Entries
 * live in up to 256 pages of 256, each page allocated when its first id is assigned. Inserts run
 * under the mutex, while lookups and query_name read without it, relying on every entry being
 * fully written before the release stores of its bucket head and of the count.
 */
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/datacenter/name_id.h"
#include "base/mempool/mempool.h"

namespace {

// The hash is masked with 0x7FFF to pick one of these 32768 buckets. 256 pages of 256 give 65536
// slots, of which ids up to 0xFFFE are assigned, since 0xFFFF marks both an empty chain and no
// name.
constexpr uint32_t kBuckets = 32768;
constexpr uint32_t kPages = 256;
constexpr uint32_t kPageSize = 256;

struct NameEntry {
    uint32_t length;  // widened from 16 bits: long names keep their real length
    uint16_t next;
    const char16_t* text;
};

// Never destroyed: identifiers and texts stay valid for the life of the process.
struct NameDictionary {
    std::atomic<uint32_t> count{0};
    std::atomic<uint16_t>* buckets;
    std::atomic<NameEntry*>* pages;
    std::mutex lock;

    NameDictionary() {
        buckets =
            static_cast<std::atomic<uint16_t>*>(mp_alloc(sizeof(std::atomic<uint16_t>) * kBuckets));
        // Every bucket starts at 0xFFFF, the empty-chain marker.
        for (uint32_t i = 0; i < kBuckets; ++i) new (&buckets[i]) std::atomic<uint16_t>(0xFFFF);
        pages = static_cast<std::atomic<NameEntry*>*>(
            mp_alloc(sizeof(std::atomic<NameEntry*>) * kPages));
        for (uint32_t i = 0; i < kPages; ++i) new (&pages[i]) std::atomic<NameEntry*>(nullptr);
    }

    const NameEntry& entry(uint16_t id) const {
        // Id 300, for example, reads page 1, slot 44.
        return pages[id / kPageSize].load(std::memory_order_acquire)[id % kPageSize];
    }

    uint16_t lookup(const char16_t* name, size_t len, uint32_t bucket) const {
        uint16_t id = buckets[bucket].load(std::memory_order_acquire);
        while (id != 0xFFFF) {
            const NameEntry& e = entry(id);
            // The length check runs first so memcmp stays inside the stored text, and comparing
            // len+1 units includes the terminator.
            if (e.length == len && std::memcmp(e.text, name, (len + 1) * sizeof(char16_t)) == 0)
                return id;
            id = e.next;
        }
        return 0xFFFF;
    }

    uint16_t insert(const char16_t* name, size_t len, uint32_t bucket) {
        const uint32_t id = count.load(std::memory_order_relaxed);
        // Once 65535 names exist, further inserts return 0xFFFF, the same value as no name.
        if (id >= 0xFFFF) return 0xFFFF;
        // The first id of each page allocates the page and publishes it before any entry in it is
        // linked.
        if (id % kPageSize == 0) {
            auto* page = static_cast<NameEntry*>(mp_alloc(sizeof(NameEntry) * kPageSize));
            for (uint32_t i = 0; i < kPageSize; ++i) page[i] = NameEntry{0, 0xFFFF, nullptr};
            pages[id / kPageSize].store(page, std::memory_order_release);
        }
        NameEntry* page = pages[id / kPageSize].load(std::memory_order_relaxed);
        auto* copy = static_cast<char16_t*>(mp_alloc((len + 1) * sizeof(char16_t)));
        std::memcpy(copy, name, (len + 1) * sizeof(char16_t));
        NameEntry& e = page[id % kPageSize];
        e.length = static_cast<uint32_t>(len);
        e.text = copy;
        e.next = buckets[bucket].load(std::memory_order_relaxed);
        // The entry is complete before this release store makes it the chain head, so an unlocked
        // reader that sees the new head also sees the text.
        buckets[bucket].store(static_cast<uint16_t>(id), std::memory_order_release);
        // The count rises last, so query_name never returns a slot that is not yet filled.
        count.store(id + 1, std::memory_order_release);
        return static_cast<uint16_t>(id);
    }
};

NameDictionary& dict() {
    static NameDictionary* d = new NameDictionary;
    return *d;
}

size_t u16length(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

const char16_t kEmpty[1] = {0};

}  // namespace

namespace Data {
uint32_t nameHash(const char16_t* name) {
    uint32_t h = 1315423911u;
    for (; *name; ++name) h ^= (h << 5) + (h >> 2) + static_cast<uint32_t>(*name);
    return h;
}
}  // namespace Data

extern "C" {

unsigned short insert_name_id(const unsigned short* raw) {
    NameDictionary& d = dict();
    const auto* name = reinterpret_cast<const char16_t*>(raw);
    // Null or empty names get 0xFFFF and are never stored.
    if (!name || !*name) return 0xFFFF;
    const size_t len = u16length(name);
    const uint32_t bucket = Data::nameHash(name) & 0x7FFF;
    // The lock covers lookup and insert together, so two threads adding the same name get one id.
    std::lock_guard<std::mutex> g(d.lock);
    uint16_t id = d.lookup(name, len, bucket);
    if (id == 0xFFFF) id = d.insert(name, len, bucket);
    return id;
}

const unsigned short* query_name(unsigned short id) {
    NameDictionary& d = dict();
    // Ids at or past the count, 0xFFFF included, get the shared empty string instead of a null
    // pointer.
    if (id >= d.count.load(std::memory_order_acquire))
        return reinterpret_cast<const unsigned short*>(kEmpty);
    return reinterpret_cast<const unsigned short*>(d.entry(id).text);
}

unsigned short query_name_id(const unsigned short* raw) {
    NameDictionary& d = dict();
    const auto* name = reinterpret_cast<const char16_t*>(raw);
    if (!name || !*name) return 0xFFFF;
    return d.lookup(name, u16length(name), Data::nameHash(name) & 0x7FFF);
}
}
