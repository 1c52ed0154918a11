/*
 * Implements the storage behind a data-center row: reference-counted string and blob value blocks,
 * a per-row list of typed attributes, and CRowImpl itself, whose column values live in one pool
 * block right after the object. Each column has a bit offset into that area and a position in two
 * bitmaps. One bitmap records that a value is present, the other that it changed while the row is
 * live. Setters go through lookupTyped, compare with the current value, and only then replace it
 * and call markStored. Getters return zero, false, u"" or null when the column is missing or has
 * another type, and attribute access is serialized by the table's attrLock mutex.
 */
#include <algorithm>
#include <cstring>

#include "base/datacenter/dc_error.h"
#include "base/datacenter/filter_impl.h"
#include "base/datacenter/table_impl.h"

namespace Data {

// ---- value blocks ----

StringValue* StringValue::make(const char16_t* s, uint32_t len) {
    // The block holds the header up to units plus len UTF-16 units and a terminator, so len 3
    // allocates offsetof plus 8 bytes; the count starts at 1 for the caller.
    auto* v = static_cast<StringValue*>(mp_alloc(offsetof(StringValue, units) + (len + 1) * 2));
    // The block comes from mp_alloc, not new, so the atomic counter has to be constructed in place
    // before it is used.
    new (&v->ref) std::atomic<int32_t>(1);
    v->length = len;
    std::memcpy(v->units, s, len * 2);
    v->units[len] = 0;
    return v;
}

void StringValue::release() {
    // fetch_sub returns the old count, so only the call that drops it from 1 to 0 frees the block;
    // acq_rel makes earlier writes by other holders visible before the free.
    if (ref.fetch_sub(1, std::memory_order_acq_rel) == 1) mp_free(this);
}

BlobValue* BlobValue::make(const void* data, uint32_t size) {
    // One spare byte is allocated beyond size, so a zero-size blob still gets a block; the copy is
    // skipped when size is 0, so data may then be null.
    auto* v = static_cast<BlobValue*>(mp_alloc(offsetof(BlobValue, bytes) + size + 1));
    new (&v->ref) std::atomic<int32_t>(1);
    v->size = size;
    if (size) std::memcpy(v->bytes, data, size);
    return v;
}

void BlobValue::release() {
    // Same last-reference rule as StringValue::release.
    if (ref.fetch_sub(1, std::memory_order_acq_rel) == 1) mp_free(this);
}

// ---- attributes ----

RowAttrList* RowAttrList::make() {
    // Allocated from the pool and constructed in place; release undoes this with an explicit
    // destructor call and mp_free.
    void* p = mp_alloc(sizeof(RowAttrList));
    return new (p) RowAttrList;
}

void RowAttrList::freeValue(Entry& e) {
    // Strings and 64-bit values are pool blocks owned by the entry, objects hold one reference,
    // and the narrower types sit inline in value. So only the first two kinds are freed, and only
    // objects are released.
    if ((e.type == ATTR_STRING || e.type == ATTR_DWORD64) && e.value)
        mp_free(reinterpret_cast<void*>(e.value));
    if (e.type == ATTR_OBJECT && e.value) reinterpret_cast<IUnk*>(e.value)->Release();
    // Cleared so that a second freeValue on the same entry does nothing.
    e.value = 0;
}

void RowAttrList::release() {
    // Only the holder that drops the last reference tears the list down.
    if (ref.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (list) {
        for (uint32_t i = 0; i < list->count; ++i) freeValue(list->entries[i]);
        mp_free(list);
    }
    this->~RowAttrList();
    mp_free(this);
}

RowAttrList::Entry* RowAttrList::find(NAME_ID name) {
    // Linear scan; while no list exists every lookup misses.
    if (!list) return nullptr;
    for (uint32_t i = 0; i < list->count; ++i)
        if (list->entries[i].name == name) return &list->entries[i];
    return nullptr;
}

namespace {
// Entry slots are left uninitialized; callers fill all count slots themselves.
RowAttrList::List* newList(uint32_t count) {
    auto* l = static_cast<RowAttrList::List*>(
        mp_alloc(offsetof(RowAttrList::List, entries) + sizeof(RowAttrList::Entry) * count));
    l->count = count;
    return l;
}
}  // namespace

RowAttrList::Entry* RowAttrList::append(NAME_ID name, uint8_t type) {
    // Each append reallocates the list one entry larger and copies the old entries, so any Entry
    // pointer obtained earlier from find or append is invalid afterwards.
    const uint32_t n = list ? list->count : 0;
    List* l = newList(n + 1);
    if (n) std::memcpy(l->entries, list->entries, sizeof(Entry) * n);
    if (list) mp_free(list);
    list = l;
    // The new entry starts with value 0; the caller stores the real value through the returned
    // pointer.
    l->entries[n] = Entry{type, name, 0};
    return &l->entries[n];
}

bool RowAttrList::erase(NAME_ID name) {
    Entry* e = find(name);
    if (!e) return false;
    // The value is freed before the slot is dropped, since the rebuilt list no longer refers to
    // it.
    freeValue(*e);
    const uint32_t n = list->count;
    const uint32_t at = static_cast<uint32_t>(e - list->entries);
    List* l = nullptr;
    // The other entries are copied in order: for 3 entries and at 1, the new list holds old
    // entries 0 and 2. Erasing the only entry leaves list null, which find treats as empty.
    if (n > 1) {
        l = newList(n - 1);
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (i != at) l->entries[k++] = list->entries[i];
    }
    mp_free(list);
    list = l;
    return true;
}

// ---- rows ----

// The value area follows the object in one block.
static_assert(sizeof(CRowImpl) % 8 == 0);

// The row holds a table reference for its whole life because the table describes its columns,
// offsets and bitmap sizes.
CRowImpl::CRowImpl(CTableDataImpl* table) : table_(table) {
    table_->AddRef();
}

CRowImpl* CRowImpl::create(CTableDataImpl* table, bool withoutAttributes) {
    // The area after the object is the value area followed by two bitmaps of bitmapSize bytes
    // each; all of it starts at zero, meaning no value present and nothing changed.
    const size_t extra = table->areaSize() + 2 * table->bitmapSize();
    void* p = mp_alloc(sizeof(CRowImpl) + extra);
    auto* row = new (p) CRowImpl(table);
    std::memset(row->area(), 0, extra);
    // withoutAttributes lets makeRowCopy skip a fresh list, since it shares the source row's list
    // instead.
    if (!withoutAttributes) row->attrs_ = RowAttrList::make();
    return row;
}

CRowImpl* CRowImpl::makeRowCopy() {
    CRowImpl* c = create(table_, true);
    // Copies the value area and the first bitmap after it, but not the second bitmap, which keeps
    // the zeros written by create.
    std::memcpy(c->area(), area(), table_->areaSize() + table_->bitmapSize());
    // The copied slots are raw pointers that both rows will release on destruction, so each
    // string, blob and nested table gains a reference here.
    for (uint32_t i = 0; i < table_->columnCount(); ++i) {
        const COLUMN_DESC& d = table_->column(i);
        // Only pointer-typed columns are read; p stays 0 for other types and for empty slots.
        const uintptr_t p = (d.type == COL_STRING || d.type == COL_BLOB || d.type == COL_TABLE)
                                ? readPtr(d.bitOffset)
                                : 0;
        if (!p) continue;
        if (d.type == COL_STRING) reinterpret_cast<StringValue*>(p)->addRef();
        if (d.type == COL_BLOB) reinterpret_cast<BlobValue*>(p)->addRef();
        if (d.type == COL_TABLE) reinterpret_cast<ITableEdit*>(p)->AddRef();
    }
    // The attribute list is shared by reference rather than copied.
    c->attrs_ = attrs_;
    if (attrs_) attrs_->addRef();
    c->state_ = state_;
    return c;
}

void CRowImpl::releaseValues() {
    for (uint32_t i = 0; i < table_->columnCount(); ++i) {
        const COLUMN_DESC& d = table_->column(i);
        // Only pointer-typed columns hold references; numeric and bool values sit inline in the
        // area.
        if (d.type != COL_STRING && d.type != COL_BLOB && d.type != COL_TABLE) continue;
        const uintptr_t p = readPtr(d.bitOffset);
        if (!p) continue;
        if (d.type == COL_STRING) reinterpret_cast<StringValue*>(p)->release();
        if (d.type == COL_BLOB) reinterpret_cast<BlobValue*>(p)->release();
        if (d.type == COL_TABLE) reinterpret_cast<ITableEdit*>(p)->Release();
    }
}

CRowImpl::~CRowImpl() {
    releaseValues();
    // Clears the area after releasing so no stale pointer remains in the block before it is freed.
    std::memset(area(), 0, table_->areaSize() + 2 * table_->bitmapSize());
    if (attrs_) attrs_->release();
    table_->Release();
}

// Rows are built with mp_alloc and placement new, so they are torn down with an explicit
// destructor call and mp_free rather than delete.
void CRowImpl::destroy() {
    this->~CRowImpl();
    mp_free(this);
}

// off is a bit offset; byte-sized and wider types use off/8 as a byte index, and memcpy avoids
// unaligned loads.
uint64_t CRowImpl::readUnits(uint32_t off, int32_t type) {
    const uint8_t* a = area();
    switch (type) {
        case COL_DWORD64: {
            uint64_t v;
            std::memcpy(&v, a + off / 8, 8);
            return v;
        }
        case COL_DWORD: {
            uint32_t v;
            std::memcpy(&v, a + off / 8, 4);
            return v;
        }
        case COL_WORD: {
            uint16_t v;
            std::memcpy(&v, a + off / 8, 2);
            return v;
        }
        case COL_BYTE:
            return a[off / 8];
        case COL_BOOL: {
            uint32_t w;
            // Bools are bits inside 32-bit words: off 37 reads the word at byte 4 and returns bit
            // 5.
            std::memcpy(&w, a + off / 32 * 4, 4);
            return (w >> (off % 32)) & 1u;
        }
        default:
            // Every other type is a pointer-sized slot.
            return readPtr(off);
    }
}

void CRowImpl::writeUnits(uint32_t off, int32_t type, uint64_t v) {
    uint8_t* a = area();
    switch (type) {
        case COL_DWORD64:
            std::memcpy(a + off / 8, &v, 8);
            break;
        case COL_DWORD: {
            const uint32_t x = static_cast<uint32_t>(v);
            std::memcpy(a + off / 8, &x, 4);
            break;
        }
        case COL_WORD: {
            const uint16_t x = static_cast<uint16_t>(v);
            std::memcpy(a + off / 8, &x, 2);
            break;
        }
        case COL_BYTE:
            a[off / 8] = static_cast<uint8_t>(v);
            break;
        case COL_BOOL: {
            uint32_t w;
            std::memcpy(&w, a + off / 32 * 4, 4);
            // Read-modify-write on the containing word, so neighbouring bool columns keep their
            // bits.
            w = v ? (w | (1u << (off % 32))) : (w & ~(1u << (off % 32)));
            std::memcpy(a + off / 32 * 4, &w, 4);
            break;
        }
        default:
            writePtr(off, static_cast<uintptr_t>(v));
    }
}

uintptr_t CRowImpl::readPtr(uint32_t off) {
    uintptr_t p;
    std::memcpy(&p, area() + off / 8, sizeof p);
    return p;
}

void CRowImpl::writePtr(uint32_t off, uintptr_t p) {
    std::memcpy(area() + off / 8, &p, sizeof p);
}

bool CRowImpl::anyChanged() {
    const uint32_t* b = changedBits();
    // bitmapSize is in bytes, so the bitmap is scanned as 32-bit words.
    for (uint32_t i = 0; i < table_->bitmapSize() / 4; ++i)
        if (b[i]) return true;
    return false;
}

// On success pos is the column's position in the bitmaps and off its bit offset. A missing column
// and a type mismatch are both reported and return false, so the caller falls back to its default
// result.
bool CRowImpl::lookupTyped(const NAME_ID& name, int32_t type, int& pos, uint32_t& off) {
    int32_t t = 0;
    if (!table_->findColumn(name, pos, off, t)) {
        Error::OutputError(u"访问数据中心时实体字段 %s 不存在！！", nameText(name));
        return false;
    }
    if (t != type) {
        Error::OutputError(u"访问数据中心时字段 %s 类型错误！！", nameText(name));
        return false;
    }
    return true;
}

bool CRowImpl::getIndexKey(ROW_KEY& key) {
    // The key is reset first, so callers see an empty key on every false return.
    key = ROW_KEY{};
    // False when the table has no key column or this row holds no value for it.
    if (table_->keyIndex() < 0 || !valueBit(table_->keyIndex())) return false;
    const uint32_t off = table_->keyBitOffset();
    switch (table_->keyType()) {
        case COL_STRING: {
            auto* s = reinterpret_cast<StringValue*>(readPtr(off));
            // A present key whose string pointer is null yields an empty-string key.
            key = ROW_KEY::string(s ? s->units : u"");
            return true;
        }
        case COL_DWORD:
        case COL_WORD:
        case COL_BYTE:
            // Dword, word and byte keys all become 32-bit integer keys.
            key = ROW_KEY::integer(static_cast<uint32_t>(readUnits(off, table_->keyType())));
            return true;
        default:
            return false;
    }
}

bool CRowImpl::setIndexKey(const ROW_KEY& key) {
    const NAME_ID k = table_->keyColumn();
    switch (table_->keyType()) {
        case COL_STRING:
            // Goes through the normal store path, so on a live row the key column is also recorded
            // as changed.
            return storeString(k, key.text() ? key.text() : u"");
        case COL_DWORD:
        case COL_WORD:
        case COL_BYTE:
            return storeNumber(k, table_->keyType(), static_cast<uint32_t>(key.value));
        default:
            return false;
    }
}

void CRowImpl::markStored(bool changed, int pos) {
    // Storing an equal value into a column that already has one records nothing. Storing into an
    // absent column always marks it present, even when the value equals the zeroed slot.
    if (!changed && valueBit(pos)) return;
    valueBits()[pos / 32] |= 1u << (pos % 32);
    // Changes are tracked only for live rows; other rows only gain the value bit.
    if (state_ == ROW_LIVE) {
        changedBits()[pos / 32] |= 1u << (pos % 32);
        // A position can be appended more than once; getChangedColumns removes the duplicates.
        changed_.push_back(static_cast<uint32_t>(pos));
    }
}

bool CRowImpl::storeString(const NAME_ID& name, const char16_t* v) {
    int pos;
    uint32_t off;
    if (!lookupTyped(name, COL_STRING, pos, off)) return false;
    // A null string is stored as the empty string.
    if (!v) v = u"";
    const uint32_t len = static_cast<uint32_t>(std::char_traits<char16_t>::length(v));
    auto* cur = reinterpret_cast<StringValue*>(readPtr(off));
    // Equal content keeps the existing block, so storing "ab" over "ab" allocates nothing.
    const bool same = cur && cur->length == len && std::memcmp(cur->units, v, len * 2) == 0;
    if (!same) {
        // The row's own reference to the old block is dropped before the new block takes the slot.
        if (cur) cur->release();
        writePtr(off, reinterpret_cast<uintptr_t>(StringValue::make(v, len)));
    }
    markStored(!same, pos);
    return true;
}

bool CRowImpl::storeNumber(const NAME_ID& name, int32_t type, uint64_t v) {
    int pos;
    uint32_t off;
    if (!lookupTyped(name, type, pos, off)) return false;
    const bool same = readUnits(off, type) == v;
    // Writes only on a difference, in the column's own width.
    if (!same) writeUnits(off, type, v);
    markStored(!same, pos);
    return true;
}

bool CRowImpl::storeBool(const NAME_ID& name, bool v) {
    return storeNumber(name, COL_BOOL, v ? 1 : 0);
}

bool CRowImpl::storeBlob(const NAME_ID& name, const void* data, uint32_t size) {
    int pos;
    uint32_t off;
    if (!lookupTyped(name, COL_BLOB, pos, off)) return false;
    // A null data pointer stores an empty blob whatever size says.
    if (!data) size = 0;
    auto* cur = reinterpret_cast<BlobValue*>(readPtr(off));
    // Two empty blobs count as equal without calling memcmp.
    const bool same =
        cur && cur->size == size && (size == 0 || std::memcmp(cur->bytes, data, size) == 0);
    if (!same) {
        if (cur) cur->release();
        writePtr(off, reinterpret_cast<uintptr_t>(BlobValue::make(data, size)));
    }
    markStored(!same, pos);
    return true;
}

bool CRowImpl::storeTable(const NAME_ID& name, ITableEdit* t) {
    int pos;
    uint32_t off;
    if (!lookupTyped(name, COL_TABLE, pos, off)) return false;
    auto* cur = reinterpret_cast<ITableEdit*>(readPtr(off));
    const bool same = cur == t;
    if (!same) {
        // The new table gains its reference before the old one is released; when both are the same
        // pointer nothing changes.
        if (t) t->AddRef();
        if (cur) cur->Release();
        writePtr(off, reinterpret_cast<uintptr_t>(t));
    }
    markStored(!same, pos);
    return true;
}

bool CRowImpl::removeValue(const NAME_ID& name) {
    int pos;
    uint32_t off;
    int32_t type;
    if (!table_->findColumn(name, pos, off, type)) {
        Error::OutputError(u"remove数据中心时字段 %s 不存在！！", nameText(name));
        return false;
    }
    // Removing an absent value returns false and marks nothing.
    if (!valueBit(pos)) return false;
    if (type == COL_STRING || type == COL_BLOB || type == COL_TABLE) {
        const uintptr_t p = readPtr(off);
        if (p && type == COL_STRING) reinterpret_cast<StringValue*>(p)->release();
        if (p && type == COL_BLOB) reinterpret_cast<BlobValue*>(p)->release();
        if (p && type == COL_TABLE) reinterpret_cast<ITableEdit*>(p)->Release();
    }
    // Zeroes the slot in the column's own width, which clears a pointer slot, or only the column's
    // own bit for bools.
    writeUnits(off, type, 0);
    valueBits()[pos / 32] &= ~(1u << (pos % 32));
    // For live rows the removal sets the changed bit only.
    if (state_ == ROW_LIVE) changedBits()[pos / 32] |= 1u << (pos % 32);
    return true;
}

// ---- getters ----

bool CRowImpl::hasValue(const NAME_ID& name) {
    int pos;
    uint32_t off;
    int32_t type;
    if (!table_->findColumn(name, pos, off, type)) {
        Error::OutputError(u"访问数据中心时实体字段 %s 不存在！！", nameText(name));
        return false;
    }
    // Reports presence only, not whether the value changed.
    return valueBit(pos);
}

bool CRowImpl::isChanged(const NAME_ID& name) {
    int pos;
    uint32_t off;
    int32_t type;
    if (!table_->findColumn(name, pos, off, type)) {
        Error::OutputError(u"访问数据中心时实体字段 %s 不存在！！", nameText(name));
        return false;
    }
    return changedBit(pos);
}

const char16_t* CRowImpl::getString(const NAME_ID& name) {
    int pos;
    uint32_t off;
    // A missing or mistyped column reads as the empty string, as does a present column whose slot
    // is null.
    if (!lookupTyped(name, COL_STRING, pos, off)) return u"";
    auto* s = reinterpret_cast<StringValue*>(readPtr(off));
    return s ? s->units : u"";
}

uint64_t CRowImpl::getDword64(const NAME_ID& name) {
    int pos;
    uint32_t off;
    return lookupTyped(name, COL_DWORD64, pos, off) ? readUnits(off, COL_DWORD64) : 0;
}

uint32_t CRowImpl::getDword(const NAME_ID& name) {
    int pos;
    uint32_t off;
    return lookupTyped(name, COL_DWORD, pos, off) ? static_cast<uint32_t>(readUnits(off, COL_DWORD))
                                                  : 0;
}

uint16_t CRowImpl::getWord(const NAME_ID& name) {
    int pos;
    uint32_t off;
    return lookupTyped(name, COL_WORD, pos, off) ? static_cast<uint16_t>(readUnits(off, COL_WORD))
                                                 : 0;
}

uint8_t CRowImpl::getByte(const NAME_ID& name) {
    int pos;
    uint32_t off;
    return lookupTyped(name, COL_BYTE, pos, off) ? static_cast<uint8_t>(readUnits(off, COL_BYTE))
                                                 : 0;
}

bool CRowImpl::getBool(const NAME_ID& name) {
    int pos;
    uint32_t off;
    return lookupTyped(name, COL_BOOL, pos, off) && readUnits(off, COL_BOOL) != 0;
}

const void* CRowImpl::getBlob(const NAME_ID& name, uint32_t* size) {
    // size is cleared first, so every failure path reports 0.
    if (size) *size = 0;
    int pos;
    uint32_t off;
    if (!lookupTyped(name, COL_BLOB, pos, off)) return nullptr;
    auto* b = reinterpret_cast<BlobValue*>(readPtr(off));
    if (!b) return nullptr;
    if (size) *size = b->size;
    return b->bytes;
}

comptr<ITable> CRowImpl::getTable(const NAME_ID& name) {
    int pos;
    uint32_t off;
    if (!lookupTyped(name, COL_TABLE, pos, off)) return {};
    auto* t = reinterpret_cast<ITableEdit*>(readPtr(off));
    // The slot holds an ITableEdit; readers get its ITable face.
    return t ? t->getTable() : comptr<ITable>();
}

bool CRowImpl::match(const CFilter* filter) {
    if (!filter) return false;
    // The filter is compiled against this row's table layout; a null filter or a failed compile
    // counts as no match.
    const CompiledFilter* c = filter->_private()->getCompiled(layoutOf(table_));
    return c && evalRow(c, this);
}

QVVariant CRowImpl::getVirtual(const NAME_ID& name) {
    QVVariant v;
    int idx;
    int32_t type;
    // The column must be declared virtual on the table, and its value then comes from the table's
    // callback; either failure returns an empty variant.
    if (!table_->findVirtualColumn(name, idx, type)) {
        Error::OutputError(u"访问数据中心时虚拟字段 %s 不存在！！", nameText(name));
        return v;
    }
    if (!table_->getVirtualValue(this, name, v))
        Error::OutputError(u"访问数据中心时虚拟字段 %s 未被回调函数处理！！", nameText(name));
    return v;
}

bool CRowImpl::getChangedColumns(std::vector<NAME_ID>& names) {
    // Returns false without touching names when no change was recorded.
    if (changed_.empty()) return false;
    for (uint32_t pos : changed_) {
        const NAME_ID n(static_cast<uint16_t>(table_->column(pos).name));
        // names may already hold entries; only new names are added, and the list is re-sorted by
        // id after each insertion so it stays ordered.
        if (std::find(names.begin(), names.end(), n) == names.end()) {
            names.push_back(n);
            std::sort(names.begin(), names.end(), [](NAME_ID a, NAME_ID b) { return a.id < b.id; });
        }
    }
    return true;
}

// ---- dump ----

namespace {
std::u16string fmt(const char16_t* f, ...) {
    va_list ap;
    va_start(ap, f);
    std::u16string s = formatMessage(f, ap);
    va_end(ap);
    // Each formatted piece is capped at 1023 units.
    if (s.size() > 1023) s.resize(1023);
    return s;
}
}  // namespace

std::u16string CRowImpl::itemsText() {
    std::u16string items;
    for (uint32_t i = 0; i < table_->columnCount(); ++i) {
        const COLUMN_DESC& d = table_->column(i);
        const char16_t* n = nameText(NAME_ID(static_cast<uint16_t>(d.name)));
        // Columns without a value print as NULL, whatever their slot contains.
        if (!valueBit(static_cast<int>(i))) {
            items += fmt(u"%s=NULL, ", n);
            continue;
        }
        switch (d.type) {
            case COL_STRING: {
                auto* s = reinterpret_cast<StringValue*>(readPtr(d.bitOffset));
                items += fmt(u"%s=%s, ", n, s ? s->units : u"");
                break;
            }
            case COL_DWORD64:
                items += fmt(u"%s=%I64u, ", n,
                             static_cast<unsigned long long>(readUnits(d.bitOffset, d.type)));
                break;
            case COL_DWORD:
            case COL_WORD:
            case COL_BYTE:
                items += fmt(u"%s=%u, ", n, static_cast<unsigned>(readUnits(d.bitOffset, d.type)));
                break;
            case COL_BOOL:
                items += fmt(u"%s=%s, ", n, readUnits(d.bitOffset, d.type) ? u"true" : u"false");
                break;
            case COL_BLOB: {
                auto* b = reinterpret_cast<BlobValue*>(readPtr(d.bitOffset));
                // 32-bit field in the design: the low 32 bits of the address.
                items +=
                    fmt(u"%s=ptr:0x%08x size:%d, ", n,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(b ? b->bytes : nullptr)),
                        b ? static_cast<int>(b->size) : 0);
                break;
            }
            case COL_TABLE: {
                auto* t = reinterpret_cast<ITableEdit*>(readPtr(d.bitOffset));
                // Prints the address of the ITable interface, truncated to 32 bits like the blob
                // address.
                comptr<ITable> face = t ? t->getTable() : comptr<ITable>();
                items += fmt(u"%s=0x%08x, ", n,
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(face.get())));
                break;
            }
            default:
                break;
        }
    }
    // Drops the trailing ", " separator after the last item.
    if (items.size() > 2) items.resize(items.size() - 2);
    return items;
}

void CRowImpl::dump() {
    // The address is truncated to 32 bits and printed both in hex and in decimal.
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    Error::debugPrint(u"row dump: table=%s, ptr=0x%08X(%u), ref=%d, %s",
                      nameText(table_->tableName()), addr, addr, refCount(), itemsText().c_str());
}

// ---- attributes of the row ----

RowAttrList::Entry* CRowImpl::attrOfType(const NAME_ID& name, uint8_t type, bool& wrongType) {
    // An absent attribute returns null with wrongType false; a present one of another type is
    // reported and returns null with wrongType true.
    wrongType = false;
    RowAttrList::Entry* e = attrs_ ? attrs_->find(name) : nullptr;
    if (e && e->type != type) {
        wrongType = true;
        Error::OutputError(u"访问数据中心时属性 %s 类型错误！！", nameText(name));
        return nullptr;
    }
    return e;
}

bool CRowImpl::hasAttr(const NAME_ID& name) {
    // The table's attrLock guards the attribute reads and writes of its rows.
    std::lock_guard<std::mutex> g(table_->attrLock());
    return attrs_ && attrs_->find(name);
}

const char16_t* CRowImpl::getAttrString(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_STRING, wrong);
    if (!e) return u"";
    // A string set from a null pointer is stored as value 0 and comes back here as a null pointer,
    // not u"".
    return reinterpret_cast<const char16_t*>(e->value);
}

uint64_t CRowImpl::getAttrDword64(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_DWORD64, wrong);
    // 64-bit attributes live in a separate 8-byte pool block that value points to.
    return e && e->value ? *reinterpret_cast<uint64_t*>(e->value) : 0;
}

uint32_t CRowImpl::getAttrDword(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_DWORD, wrong);
    // Narrow types are stored inline in value and truncated on read.
    return e ? static_cast<uint32_t>(e->value) : 0;
}

uint16_t CRowImpl::getAttrWord(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_WORD, wrong);
    return e ? static_cast<uint16_t>(e->value) : 0;
}

uint8_t CRowImpl::getAttrByte(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_BYTE, wrong);
    return e ? static_cast<uint8_t>(e->value) : 0;
}

bool CRowImpl::getAttrBool(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_BOOL, wrong);
    return e && e->value != 0;
}

comptr<IUnk> CRowImpl::getAttrObject(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    bool wrong;
    RowAttrList::Entry* e = attrOfType(name, RowAttrList::ATTR_OBJECT, wrong);
    return e ? comptr<IUnk>(reinterpret_cast<IUnk*>(e->value)) : comptr<IUnk>();
}

// Takes ownership of value (a pool block or a referenced object) on success.
bool CRowImpl::setAttr(const NAME_ID& name, uint8_t type, uintptr_t value) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    // The list is created on first write, so rows made without attributes can still receive them.
    if (!attrs_) attrs_ = RowAttrList::make();
    RowAttrList::Entry* e = attrs_->find(name);
    // On a type clash the passed value is freed through a temporary entry, so ownership is still
    // consumed and nothing is kept.
    if (e && e->type != type) {
        Error::OutputError(u"写入数据中心时属性 %s 类型错误！！", nameText(name));
        RowAttrList::Entry tmp{type, name, value};
        RowAttrList::freeValue(tmp);
        return false;
    }
    // Overwriting an existing attribute frees its old value first; a new name appends an entry,
    // which may move the list.
    if (e)
        RowAttrList::freeValue(*e);
    else
        e = attrs_->append(name, type);
    e->value = value;
    return true;
}

bool CRowImpl::setAttrString(const NAME_ID& name, const char16_t* v) {
    uintptr_t p = 0;
    if (v) {
        const size_t n = std::char_traits<char16_t>::length(v);
        // Copies the string with its terminator into a pool block that the attribute then owns.
        auto* copy = static_cast<char16_t*>(mp_alloc((n + 1) * 2));
        std::memcpy(copy, v, (n + 1) * 2);
        p = reinterpret_cast<uintptr_t>(copy);
    }
    return setAttr(name, RowAttrList::ATTR_STRING, p);
}

bool CRowImpl::setAttrDword64(const NAME_ID& name, uint64_t v) {
    // value is a uintptr_t, which can be narrower than 64 bits, so the number goes into its own
    // 8-byte block.
    auto* b = static_cast<uint64_t*>(mp_alloc(8));
    *b = v;
    return setAttr(name, RowAttrList::ATTR_DWORD64, reinterpret_cast<uintptr_t>(b));
}
bool CRowImpl::setAttrDword(const NAME_ID& name, uint32_t v) {
    return setAttr(name, RowAttrList::ATTR_DWORD, v);
}
bool CRowImpl::setAttrWord(const NAME_ID& name, uint16_t v) {
    return setAttr(name, RowAttrList::ATTR_WORD, v);
}
bool CRowImpl::setAttrByte(const NAME_ID& name, uint8_t v) {
    return setAttr(name, RowAttrList::ATTR_BYTE, v);
}
bool CRowImpl::setAttrBool(const NAME_ID& name, bool v) {
    return setAttr(name, RowAttrList::ATTR_BOOL, v ? 1 : 0);
}
bool CRowImpl::setAttrObject(const NAME_ID& name, IUnk* v) {
    // A null object is rejected; otherwise the reference added here is the one setAttr takes over,
    // or releases on a type clash.
    if (!v) return false;
    v->AddRef();
    return setAttr(name, RowAttrList::ATTR_OBJECT, reinterpret_cast<uintptr_t>(v));
}

bool CRowImpl::removeAttr(const NAME_ID& name) {
    std::lock_guard<std::mutex> g(table_->attrLock());
    // False when the row has no list or the name is absent.
    return attrs_ && attrs_->erase(name);
}

}  // namespace Data
