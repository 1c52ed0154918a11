/*
 * CTableIndex maps a row key to a slot that holds a CRowImpl pointer, backed by one store chosen
 * at construction through kind_: an ordered map or a hash map keyed by integer or string, or a
 * tiny directory of sorted pair arrays. For kinds below kKindTiny, find, insert and remove pass
 * the key through withKeyed to the matching container, while tiny-store logic is written out
 * inline. Slots point into the store, and a tiny insert or remove shifts or reallocates pairs, so
 * a slot held across those calls can move. Tiny memory comes from mp_alloc; clear frees the
 * buckets and the destructor also frees the directory.
 */
#include <cstring>
#include <type_traits>

#include "base/datacenter/table_impl.h"

namespace Data {
namespace {
// Kinds: 0/1 ordered map (int/string), 2/3 hash map (int/string), 4 tiny_map.

uint32_t grownCapacity(uint32_t cap) {
    // Grows by about half, with a floor of 2: capacity 0 gives 1, raised to 2; 2 gives 4; 4 gives
    // 7.
    const uint32_t n = 3 * (cap + 1) / 2;
    return n < 2 ? 2 : n;
}
}  // namespace

// Hashes each UTF-16 code unit as two bytes, low byte first, using the 32-bit FNV offset basis and
// prime.
uint32_t CTableIndex::fnv1a(std::u16string_view s) {
    uint32_t h = 0x811C9DC5u;
    for (char16_t c : s) {
        h = (h ^ static_cast<uint8_t>(c & 0xFF)) * 16777619u;
        h = (h ^ static_cast<uint8_t>(c >> 8)) * 16777619u;
    }
    return h;
}

CTableIndex::CTableIndex(uint32_t keyKind, int32_t indexType) : indexType_(indexType) {
    // Only keyKind 2 counts as a string key; any other value is treated as an integer key.
    const bool str = keyKind == 2;
    switch (indexType) {
        case INDEX_MAP:
            kind_ = str ? 1 : 0;
            break;
        case INDEX_HASH_MAP:
            kind_ = str ? 3 : 2;
            break;
        default:
            // tiny_map keys by number; a string key is kept by content in a hash map.
            kind_ = str ? 3 : 4;
            break;
    }
    // Hash stores start with at least 8 buckets and rehash once the element count exceeds the
    // bucket count.
    if (kind_ == 2) {
        intHash_.max_load_factor(1.0f);
        intHash_.rehash(8);
    }
    if (kind_ == 3) {
        strHash_.max_load_factor(1.0f);
        strHash_.rehash(8);
    }
}

CTableIndex::~CTableIndex() {
    clear();
    // clear releases the buckets but keeps the directory, so the directory is freed here.
    if (tinyDir_) mp_free(tinyDir_);
}

int CTableIndex::type() const {
    // Any index type other than map or hash map reports 3, matching the tiny_map fallback in the
    // constructor.
    return indexType_ == INDEX_MAP ? 1 : indexType_ == INDEX_HASH_MAP ? 2 : 3;
}

size_t CTableIndex::count() const {
    switch (kind_) {
        case 0:
            return intMap_.size();
        case 1:
            return strMap_.size();
        case 2:
            return intHash_.size();
        case 3:
            return strHash_.size();
        default:
            // The tiny directory has no size of its own, so insert and remove keep tinyCount_ in
            // step.
            return tinyCount_;
    }
}

uint32_t CTableIndex::tinyPos(const TinyBucket& b, uint32_t key) const {
    // Both branches return the first position whose key is not below key, or count if none is.
    // With keys {3,7,9} and key 8, the result is 2. Buckets under 64 pairs are scanned linearly,
    // and larger ones use binary search.
    if (b.count < 64) {
        uint32_t i = 0;
        while (i < b.count && b.pairs[i].key < key) ++i;
        return i;
    }
    uint32_t lo = 0, hi = b.count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (b.pairs[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

CTableIndex::Slot CTableIndex::find(const ROW_KEY& key) {
    if (kind_ < kKindTiny)
        return withKeyed(key, [](auto& m, const auto& k) -> Slot {
            auto it = m.find(k);
            return it == m.end() ? nullptr : &it->second;
        });
    // The key is cut to 32 bits, and its low 12 bits pick the bucket, so 0x1234 goes to bucket
    // 0x234.
    const uint32_t ik = static_cast<uint32_t>(key.value);
    if (!tinyDir_) return nullptr;
    TinyBucket* b = tinyDir_[ik & 0xFFF];
    if (!b) return nullptr;
    const uint32_t p = tinyPos(*b, ik);
    return p < b->count && b->pairs[p].key == ik ? &b->pairs[p].row : nullptr;
}

std::pair<CTableIndex::Slot, bool> CTableIndex::insert(const ROW_KEY& key, CRowImpl* row) {
    if (kind_ < kKindTiny)
        return withKeyed(key, [row](auto& m, const auto& k) -> std::pair<Slot, bool> {
            if constexpr (std::is_same_v<std::decay_t<decltype(k)>, std::u16string_view>) {
                // String keys are copied into the pool only when they are new.
                if (auto it = m.find(k); it != m.end()) return {&it->second, false};
                auto r = m.emplace(PoolU16(k), row);
                return {&r.first->second, r.second};
            } else {
                auto r = m.emplace(k, row);
                return {&r.first->second, r.second};
            }
        });
    const uint32_t ik = static_cast<uint32_t>(key.value);
    if (!tinyDir_) {
        tinyDir_ = static_cast<TinyBucket**>(mp_alloc(sizeof(TinyBucket*) * kTinyDir));
        std::memset(tinyDir_, 0, sizeof(TinyBucket*) * kTinyDir);
    }
    // A reference is used so a newly allocated bucket is stored straight into the directory.
    TinyBucket*& b = tinyDir_[ik & 0xFFF];
    if (!b) {
        b = static_cast<TinyBucket*>(mp_alloc(sizeof(TinyBucket)));
        *b = TinyBucket{nullptr, 0, 0};
    }
    const uint32_t p = tinyPos(*b, ik);
    if (p < b->count && b->pairs[p].key == ik) return {&b->pairs[p].row, false};
    // A full or missing array is replaced by a larger zeroed one, and the existing pairs are
    // copied across before the old array is freed.
    if (!b->pairs || b->count == b->capacity) {
        const uint32_t cap = grownCapacity(b->capacity);
        auto* arr = static_cast<TinyPair*>(mp_alloc(sizeof(TinyPair) * cap));
        std::memset(arr, 0, sizeof(TinyPair) * cap);
        if (b->count) std::memcpy(arr, b->pairs, sizeof(TinyPair) * b->count);
        if (b->pairs) mp_free(b->pairs);
        b->pairs = arr;
        b->capacity = cap;
    }
    // Moves the tail right by one so the pairs stay sorted; when p equals count, nothing moves.
    std::memmove(b->pairs + p + 1, b->pairs + p, sizeof(TinyPair) * (b->count - p));
    b->pairs[p] = TinyPair{ik, row};
    ++b->count;
    ++tinyCount_;
    return {&b->pairs[p].row, true};
}

bool CTableIndex::remove(const ROW_KEY& key, CRowImpl*& row) {
    if (kind_ < kKindTiny)
        return withKeyed(key, [&row](auto& m, const auto& k) {
            auto it = m.find(k);
            if (it == m.end()) return false;
            row = it->second;
            m.erase(it);
            return true;
        });
    const uint32_t ik = static_cast<uint32_t>(key.value);
    if (!tinyDir_) return false;
    TinyBucket*& b = tinyDir_[ik & 0xFFF];
    if (!b) return false;
    const uint32_t p = tinyPos(*b, ik);
    if (p >= b->count || b->pairs[p].key != ik) return false;
    row = b->pairs[p].row;
    const uint32_t n = b->count;
    // Reallocates to exactly n-1 pairs when growth from n-1 would give less than the current
    // capacity. For n=3 and capacity 7, shrunk is 3, so a 2-pair array is made. For n=2 and
    // capacity 2, the pairs are compacted in place and the freed last pair is zeroed.
    const uint32_t shrunk = n - 1 < 2 ? 2 : 3 * (n - 1) / 2;
    if (shrunk < b->capacity && n - 1 > 0) {
        auto* arr = static_cast<TinyPair*>(mp_alloc(sizeof(TinyPair) * (n - 1)));
        std::memcpy(arr, b->pairs, sizeof(TinyPair) * p);
        std::memcpy(arr + p, b->pairs + p + 1, sizeof(TinyPair) * (n - 1 - p));
        mp_free(b->pairs);
        b->pairs = arr;
        b->capacity = n - 1;
    } else {
        std::memmove(b->pairs + p, b->pairs + p + 1, sizeof(TinyPair) * (n - 1 - p));
        b->pairs[n - 1] = TinyPair{0, nullptr};
    }
    --b->count;
    --tinyCount_;
    // Freeing an emptied bucket and nulling its entry lets find return early on that bucket.
    if (b->count == 0) {
        if (b->pairs) mp_free(b->pairs);
        mp_free(b);
        b = nullptr;
    }
    return true;
}

void CTableIndex::clear() {
    // Every store is cleared whatever the kind, while the directory array itself stays allocated.
    intMap_.clear();
    strMap_.clear();
    intHash_.clear();
    strHash_.clear();
    if (tinyDir_)
        for (uint32_t i = 0; i < kTinyDir; ++i)
            if (TinyBucket* b = tinyDir_[i]) {
                if (b->pairs) mp_free(b->pairs);
                mp_free(b);
                tinyDir_[i] = nullptr;
            }
    tinyCount_ = 0;
}

// Order follows the container: key order for ordered maps, no set order for hash maps, and bucket
// then key for the tiny store.
void CTableIndex::slots(std::vector<Slot>& out) {
    out.clear();
    out.reserve(count());
    switch (kind_) {
        case 0:
            for (auto& e : intMap_) out.push_back(&e.second);
            break;
        case 1:
            for (auto& e : strMap_) out.push_back(&e.second);
            break;
        case 2:
            for (auto& e : intHash_) out.push_back(&e.second);
            break;
        case 3:
            for (auto& e : strHash_) out.push_back(&e.second);
            break;
        default:
            if (tinyDir_)
                for (uint32_t i = 0; i < kTinyDir; ++i)
                    if (TinyBucket* b = tinyDir_[i])
                        for (uint32_t k = 0; k < b->count; ++k) out.push_back(&b->pairs[k].row);
    }
}

void CTableIndex::rows(std::vector<CRowImpl*>& out) {
    std::vector<Slot> s;
    slots(s);
    out.clear();
    out.reserve(s.size());
    for (Slot x : s) out.push_back(*x);
}

std::pair<uint32_t, uint32_t> CTableIndex::tinyBucket(uint32_t bucket) const {
    // Returns {capacity, count}, or {0,0} when there is no directory, the index is out of range,
    // or the bucket is empty.
    if (!tinyDir_ || bucket >= kTinyDir || !tinyDir_[bucket]) return {0, 0};
    return {tinyDir_[bucket]->capacity, tinyDir_[bucket]->count};
}

}  // namespace Data
