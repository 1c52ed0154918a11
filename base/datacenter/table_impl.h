/*
 * Declares how the table internals own one another: CTableEditImpl owns a CTableDataImpl and a
 * CTableIndex, and the index holds one reference per row. Row edits, row arrays and the journal
 * each hold their own references. A row is a variable-size object whose value area, value bitmap
 * and changed bitmap follow it in memory, sized by the table data's layout. Editing a live row
 * swaps a copy into the index slot the edit remembers, guarded by the table's generation counter.
 */
#pragma once
// Internals of tables: table data with its layout, edit lock, pending row and
// change journal; rows and their values; the row index; row edits; the table
// object; row arrays. Not exported; other libraries see datacenter.h only.
#include <atomic>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "base/datacenter/pool_alloc.h"
#include "base/kornel_api.h"

namespace Data {

class CDatabaseContextImpl;
class CTableDataImpl;
class CTableEditImpl;
class CRowImpl;
struct CompiledFilter;

template <typename T>
using PoolVector = std::vector<T, PoolAlloc<T>>;

// Recursive lock that knows its owner and depth.
class EditLock {
public:
    // Returns the calling thread's depth after entering.
    int lock();
    void unlock();
    bool heldByMe() const {
        return owner_.load(std::memory_order_acquire) == std::this_thread::get_id();
    }

private:
    std::mutex m_;
    // Read without the mutex by heldByMe; holds the default id while no thread owns the lock.
    std::atomic<std::thread::id> owner_{};
    // Touched only by the thread holding m_.
    int depth_ = 0;
};

// Since the lock is recursive, a guard inside edit mode only deepens the depth and then restores
// it.
class EditLockGuard {
public:
    explicit EditLockGuard(EditLock& l) : l_(l) { l_.lock(); }
    ~EditLockGuard() { l_.unlock(); }
    EditLockGuard(const EditLockGuard&) = delete;
    EditLockGuard& operator=(const EditLockGuard&) = delete;

private:
    EditLock& l_;
};

// Reference-counted base of every data-center object. QueryInterface answers
// false: objects are reached through typed operations only.
template <typename Base>
class RefCounted : public Base {
public:
    void AddRef() override { ref_.fetch_add(1, std::memory_order_relaxed); }
    // The acq_rel decrement makes earlier writes by other holders visible to the thread that
    // destroys the object.
    void Release() override {
        if (ref_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }
    bool QueryInterface(const char* const&, void** out) override {
        if (out) *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }
    int32_t refCount() const { return ref_.load(std::memory_order_relaxed); }

protected:
    virtual ~RefCounted() = default;
    // Virtual so CRowImpl, which keeps storage past the C++ object, can free itself its own way.
    virtual void destroy() { delete this; }
    // Starts at 1: the creator holds the first reference and passes it on with attach or adopt.
    std::atomic<int32_t> ref_{1};
};

struct COLUMN_DESC {
    uint32_t name;  // NAME_ID, zero-extended
    // Offset in bits from the start of the row's value area, aligned to the column's width.
    uint16_t bitOffset;
    uint16_t type;
};

// Shared, counted string block: count, length (32-bit), units, terminator.
struct StringValue {
    std::atomic<int32_t> ref;
    uint32_t length;
    // The one-element array stands for the trailing run of units that follows the header in the
    // block.
    char16_t units[1];

    static StringValue* make(const char16_t* s, uint32_t len);
    void addRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    void release();
};

struct BlobValue {
    std::atomic<int32_t> ref;
    uint32_t size;
    uint8_t bytes[1];

    static BlobValue* make(const void* data, uint32_t size);
    void addRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    void release();
};

// Attributes shared by a row and all its copies.
struct RowAttrList {
    enum : uint8_t {
        ATTR_STRING = 1,
        ATTR_DWORD64 = 2,
        ATTR_DWORD = 3,
        ATTR_WORD = 4,
        ATTR_BYTE = 5,
        ATTR_BOOL = 6,
        ATTR_OBJECT = 8
    };
    struct Entry {
        uint8_t type;
        NAME_ID name;
        uintptr_t value;
    };
    struct List {
        uint32_t count;
        // Trailing array of count entries.
        Entry entries[1];
    };
    std::atomic<int32_t> ref{1};
    List* list = nullptr;

    static RowAttrList* make();
    void addRef() { ref.fetch_add(1, std::memory_order_relaxed); }
    void release();
    Entry* find(NAME_ID name);
    static void freeValue(Entry& e);
    Entry* append(NAME_ID name, uint8_t type);
    bool erase(NAME_ID name);
};

// Posting step for the posted signals: hands over and delivers nothing.
void postSignal(int argCount, void* signal, IRowArray* a, IRowArray* b);

// Journal and the ten change signals of a table (or view).
class KORNEL_API ChangeSignalSet {
public:
    // Indices into requested_: 0 to 3 are the direct list signals and 4 to 7 their posted variants
    // (n + 4), all in signals_; 8 and 9 are the two pair signals.
    enum {
        SIG_INSERTED = 0,
        SIG_REMOVED = 1,
        SIG_CHANGED = 2,
        SIG_CLEARED = 3,
        SIG_CHANGED_EX = 8,
        SIG_CHANGED_EX_POSTED = 9
    };

    ChangeSignalSet() = default;
    ~ChangeSignalSet();
    ChangeSignalSet(const ChangeSignalSet&) = delete;
    ChangeSignalSet& operator=(const ChangeSignalSet&) = delete;

    RowArraySignal& request(int n, EditLock& lock);
    RowArrayPairSignal& requestPair(bool posted, EditLock& lock);
    void record(CRowImpl* row, CRowImpl* old, RowEvent kind);
    void recordCleared(const std::vector<CRowImpl*>& rows);
    void emitJournal(CTableDataImpl* owner);
    bool journalEmpty() const { return journal_.empty(); }

private:
    // A run of consecutive events of one kind; each pair is a row and its previous copy or null,
    // each holding a journal reference.
    struct EventBatch {
        RowEvent kind;
        PoolVector<std::pair<CRowImpl*, CRowImpl*>> pairs;
    };
    bool req(int n) const { return requested_[n].load(std::memory_order_acquire) != 0; }
    bool wantsOld() const { return req(SIG_CHANGED_EX) || req(SIG_CHANGED_EX_POSTED); }

    std::list<EventBatch, PoolAlloc<EventBatch>> journal_;
    // One flag per signal, set by request or requestPair; no code here clears one.
    std::atomic<uint8_t> requested_[10] = {};
    RowArraySignal signals_[8];
    RowArrayPairSignal changedEx_;
    RowArrayPairSignal changedExPosted_;
};

// What a table calls on each of its views (CViewDataImpl).
class CViewDataBase : public IUnk {
public:
    virtual NAME_ID viewName() = 0;
    virtual void initLayout() = 0;
    // old is null except for changes that kept a previous copy.
    virtual void onRowEvent(CRowImpl* row, CRowImpl* old, RowEvent kind) = 0;
    virtual void onCleared(const std::vector<CRowImpl*>& rows) = 0;
    // Called by endEditMode after the table's journal has been emitted, outside the edit lock.
    virtual void flushEvents() = 0;
};

// Holds one table's layout and edit state. Shared by the table object, its rows and its views.
class KORNEL_API CTableDataImpl final : public RefCounted<IUnk> {
public:
    CTableDataImpl(const NAME_ID& table, CDatabaseContextImpl* context);

    bool initStructure(const TableStruct& s);
    bool structureReady() const { return ready_.load(std::memory_order_acquire); }
    bool findColumn(const NAME_ID& name, int& index, uint32_t& bitOffset, int32_t& type) const;
    bool findVirtualColumn(const NAME_ID& name, int& index, int32_t& type) const;
    void getColumns(std::vector<ColumnStruct>& out) const;
    bool getVirtualValue(IRow* row, const NAME_ID& column, QVVariant& value);
    void addCallback(IVirtualColumnCallback* cb);
    void removeCallback(IVirtualColumnCallback* cb);

    void beginEditMode();
    void endEditMode();
    bool isInEditMode();
    bool isEditLocked();
    EditLock& editLock() { return editLock_; }
    std::mutex& attrLock() { return attrLock_; }

    void setPendingRow(CRowImpl* row);
    void flushPendingRow();
    void notifyRowRemoved(CRowImpl* row);
    void notifyCleared(const std::vector<CRowImpl*>& rows);
    // The copy becomes pending; the caller's reference on old passes here.
    void setPendingPair(CRowImpl* copy, CRowImpl* old);
    // Null when nothing is pending; a flush clears it.
    CRowImpl* pendingRow() const { return pending_; }

    CViewDataBase* getViewData(const NAME_ID& view);
    CViewDataBase* findViewData(const NAME_ID& view);
    ChangeSignalSet& signals() { return signals_; }

    NAME_ID tableName() const { return name_; }
    NAME_ID keyColumn() const { return keyName_; }
    int keyIndex() const { return keyIndex_; }
    uint32_t keyBitOffset() const { return keyBitOffset_; }
    int32_t keyType() const { return keyType_; }
    uint32_t areaSize() const { return areaSize_; }
    uint32_t bitmapSize() const { return bitmapSize_; }
    uint32_t columnCount() const { return static_cast<uint32_t>(columns_.size()); }
    const COLUMN_DESC& column(uint32_t i) const { return columns_[i]; }
    CDatabaseContextImpl* context() const { return context_; }
    // Unique for the process's life, so caches never mistake a new layout for a freed one.
    uint64_t layoutSerial() const { return serial_; }
    unsigned long databaseId() const;

private:
    ~CTableDataImpl() override;
    void notifyRowChange(CRowImpl* row, CRowImpl* old, RowEvent kind);
    void checkViews(const NAME_ID* only);

    std::atomic<bool> ready_{false};
    EditLock editLock_;
    std::mutex attrLock_;
    CDatabaseContextImpl* context_;
    NAME_ID name_;
    NAME_ID keyName_;
    // -1 until initStructure finds the key among the sorted columns.
    int keyIndex_ = -1;
    uint32_t keyBitOffset_ = 0xFFFFFFFF;
    int32_t keyType_ = 0;
    // Mutable because findColumn is const and still updates the cache.
    mutable std::atomic<int32_t> lastFound_{-1};
    std::vector<COLUMN_DESC> columns_;
    uint32_t areaSize_ = 0;
    uint32_t bitmapSize_ = 0;
    std::vector<uint8_t> virtualTypes_;
    std::vector<NAME_ID> virtualNames_;
    std::mutex callbackLock_;
    std::set<IVirtualColumnCallback*> callbacks_;
    ChangeSignalSet signals_;
    CRowImpl* pendingOld_ = nullptr;  // referenced
    CRowImpl* pending_ = nullptr;     // referenced, so a copy outside the index stays alive
    // Each holds the reference taken when getViewData created it.
    std::vector<CViewDataBase*> views_;
    uint64_t serial_;
};

// A table row; its column values live in memory just past the object.
class KORNEL_API CRowImpl final : public RefCounted<IRow> {
public:
    static CRowImpl* create(CTableDataImpl* table, bool withoutAttributes = false);
    CRowImpl* makeRowCopy();

    RowState state() const { return static_cast<RowState>(state_); }
    void setState(int s) {
        if (s >= ROW_INSERTED && s <= ROW_DETACHED) state_ = static_cast<uint8_t>(s);
    }
    CTableDataImpl* tableData() const { return table_; }
    bool getIndexKey(ROW_KEY& key);
    bool setIndexKey(const ROW_KEY& key);

    uint8_t* area() { return reinterpret_cast<uint8_t*>(this) + sizeof(CRowImpl); }
    // The accessors assume the allocation runs past the object by areaSize plus twice bitmapSize
    // bytes. With 4 stored columns and a 24-byte area, valueBits starts at byte 24 and changedBits
    // at byte 28.
    uint32_t* valueBits() { return reinterpret_cast<uint32_t*>(area() + table_->areaSize()); }
    uint32_t* changedBits() {
        return reinterpret_cast<uint32_t*>(area() + table_->areaSize() + table_->bitmapSize());
    }
    // pos is a column index: pos 33 reads bit 1 of word 1.
    bool valueBit(int pos) { return (valueBits()[pos / 32] >> (pos % 32)) & 1u; }
    bool changedBit(int pos) { return (changedBits()[pos / 32] >> (pos % 32)) & 1u; }
    bool anyChanged();

    // Column lookup with a type check, reporting as the getters do.
    bool lookupTyped(const NAME_ID& name, int32_t type, int& pos, uint32_t& off);
    // Typed stores; false when the column is missing or of another type.
    bool storeString(const NAME_ID& name, const char16_t* v);
    bool storeNumber(const NAME_ID& name, int32_t type, uint64_t v);
    bool storeBool(const NAME_ID& name, bool v);
    bool storeBlob(const NAME_ID& name, const void* data, uint32_t size);
    bool storeTable(const NAME_ID& name, ITableEdit* t);
    bool removeValue(const NAME_ID& name);
    std::u16string itemsText();

    // IRow
    bool hasValue(const NAME_ID& name) override;
    const char16_t* getString(const NAME_ID& name) override;
    uint64_t getDword64(const NAME_ID& name) override;
    uint32_t getDword(const NAME_ID& name) override;
    uint16_t getWord(const NAME_ID& name) override;
    uint8_t getByte(const NAME_ID& name) override;
    bool getBool(const NAME_ID& name) override;
    const void* getBlob(const NAME_ID& name, uint32_t* size) override;
    comptr<ITable> getTable(const NAME_ID& name) override;
    bool isChanged(const NAME_ID& name) override;
    bool match(const CFilter* filter) override;
    void dump() override;
    QVVariant getVirtual(const NAME_ID& name) override;
    bool hasAttr(const NAME_ID& name) override;
    const char16_t* getAttrString(const NAME_ID& name) override;
    uint64_t getAttrDword64(const NAME_ID& name) override;
    uint32_t getAttrDword(const NAME_ID& name) override;
    uint16_t getAttrWord(const NAME_ID& name) override;
    uint8_t getAttrByte(const NAME_ID& name) override;
    bool getAttrBool(const NAME_ID& name) override;
    comptr<IUnk> getAttrObject(const NAME_ID& name) override;
    bool setAttrString(const NAME_ID& name, const char16_t* v) override;
    bool setAttrDword64(const NAME_ID& name, uint64_t v) override;
    bool setAttrDword(const NAME_ID& name, uint32_t v) override;
    bool setAttrWord(const NAME_ID& name, uint16_t v) override;
    bool setAttrByte(const NAME_ID& name, uint8_t v) override;
    bool setAttrBool(const NAME_ID& name, bool v) override;
    bool setAttrObject(const NAME_ID& name, IUnk* v) override;
    bool removeAttr(const NAME_ID& name) override;
    bool getChangedColumns(std::vector<NAME_ID>& names) override;

private:
    explicit CRowImpl(CTableDataImpl* table);
    ~CRowImpl() override;
    void destroy() override;
    void markStored(bool changed, int pos);
    uint64_t readUnits(uint32_t off, int32_t type);
    void writeUnits(uint32_t off, int32_t type, uint64_t v);
    uintptr_t readPtr(uint32_t off);
    void writePtr(uint32_t off, uintptr_t p);
    void releaseValues();
    bool setAttr(const NAME_ID& name, uint8_t type, uintptr_t value);
    RowAttrList::Entry* attrOfType(const NAME_ID& name, uint8_t type, bool& wrongType);

    // Shared with the row's copies, so attributes set through one show through all.
    RowAttrList* attrs_ = nullptr;
    CTableDataImpl* table_;
    uint8_t state_ = ROW_NEW;
    PoolVector<uint32_t> changed_;
};

// Key-to-row map of one table; every call is made under the table's edit lock.
class KORNEL_API CTableIndex {
public:
    using Slot = CRowImpl**;
    // keyKind is 1 for number keys and 2 for string keys, as createIndex passes it.
    CTableIndex(uint32_t keyKind, int32_t indexType);
    ~CTableIndex();
    CTableIndex(const CTableIndex&) = delete;
    CTableIndex& operator=(const CTableIndex&) = delete;

    // Null when absent; otherwise a slot whose row can be replaced in place.
    Slot find(const ROW_KEY& key);
    std::pair<Slot, bool> insert(const ROW_KEY& key, CRowImpl* row);
    // Hands the removed row and the index's reference on it to the caller.
    bool remove(const ROW_KEY& key, CRowImpl*& row);
    void clear();
    void rows(std::vector<CRowImpl*>& out);
    void slots(std::vector<Slot>& out);
    // Visits the slots in the order slots() lists them until f answers false.
    template <typename F>
    void forEachSlot(F&& f);
    // The same for the keys lo..hi of an ordered map by number; false, and
    // nothing visited, for other kinds.
    template <typename F>
    bool forEachSlotInRange(uint32_t lo, uint32_t hi, F&& f);
    size_t count() const;
    int type() const;

    // tiny_map introspection: capacity and count of a bucket (0, 0 when absent).
    std::pair<uint32_t, uint32_t> tinyBucket(uint32_t bucket) const;

    // 32-bit FNV-1a over the UTF-16LE bytes, without the terminator.
    static uint32_t fnv1a(std::u16string_view s);

private:
    using PoolU16 = std::basic_string<char16_t, std::char_traits<char16_t>, PoolAlloc<char16_t>>;
    struct StrLess {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const { return a < b; }
    };
    struct StrHash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return fnv1a(s); }
    };
    struct StrEq {
        using is_transparent = void;
        bool operator()(std::u16string_view a, std::u16string_view b) const { return a == b; }
    };
    using IntMap = std::map<uint32_t, CRowImpl*, std::less<uint32_t>,
                            PoolAlloc<std::pair<const uint32_t, CRowImpl*>>>;
    using StrMap =
        std::map<PoolU16, CRowImpl*, StrLess, PoolAlloc<std::pair<const PoolU16, CRowImpl*>>>;
    using IntHash =
        std::unordered_map<uint32_t, CRowImpl*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                           PoolAlloc<std::pair<const uint32_t, CRowImpl*>>>;
    using StrHashMap = std::unordered_map<PoolU16, CRowImpl*, StrHash, StrEq,
                                          PoolAlloc<std::pair<const PoolU16, CRowImpl*>>>;
    struct TinyPair {
        uint32_t key;
        CRowImpl* row;
    };
    // A buffer of capacity pairs, of which count are in use; tinyPos locates a key within it.
    struct TinyBucket {
        TinyPair* pairs;
        uint32_t count;
        uint32_t capacity;
    };
    uint32_t tinyPos(const TinyBucket& b, uint32_t key) const;
    // Number of bucket pointers in tinyDir_; forEachSlot visits them in directory order.
    static constexpr uint32_t kTinyDir = 4096;
    // kind_ value of the tiny_map; forEachSlot's default branch also takes any kind_ above 3.
    static constexpr uint32_t kKindTiny = 4;

    // Runs f(container, key) on the keyed container of this index (every kind
    // but tiny_map), with the key in the form that container looks up by.
    template <typename F>
    decltype(auto) withKeyed(const ROW_KEY& key, F&& f);

    // 0 number map, 1 string map, 2 number hash, 3 string hash, 4 tiny_map; only the matching
    // container is used.
    uint32_t kind_;
    int32_t indexType_;
    IntMap intMap_;
    StrMap strMap_;
    IntHash intHash_;
    StrHashMap strHash_;
    TinyBucket** tinyDir_ = nullptr;
    uint32_t tinyCount_ = 0;
};

// Visits the slots of [it, end) until f answers false.
template <typename It, typename F>
void walkSlots(It it, It end, F& f) {
    // Passes &it->second, so a slot is the address of the row pointer inside the container's node.
    for (; it != end; ++it)
        if (!f(&it->second)) return;
}

template <typename F>
decltype(auto) CTableIndex::withKeyed(const ROW_KEY& key, F&& f) {
    // Number keys are cut to 32 bits; a string key is empty when the key is not a string or has no
    // text.
    const uint32_t ik = static_cast<uint32_t>(key.value);
    const std::u16string_view sk =
        key.kind == 2 && key.text() ? std::u16string_view(key.text()) : std::u16string_view();
    switch (kind_) {
        case 0:
            return f(intMap_, ik);
        case 1:
            return f(strMap_, sk);
        case 2:
            return f(intHash_, ik);
        default:
            return f(strHash_, sk);
    }
}

template <typename F>
bool CTableIndex::forEachSlotInRange(uint32_t lo, uint32_t hi, F&& f) {
    // Only the ordered number map (kind 0) walks ranges. When lo > hi nothing is visited but true
    // is still returned, so queryRows does not fall back to a full walk and the result is empty.
    if (kind_ != 0) return false;
    if (lo <= hi) walkSlots(intMap_.lower_bound(lo), intMap_.upper_bound(hi), f);
    return true;
}

template <typename F>
void CTableIndex::forEachSlot(F&& f) {
    auto walk = [&](auto& m) { walkSlots(m.begin(), m.end(), f); };
    switch (kind_) {
        case 0:
            walk(intMap_);
            break;
        case 1:
            walk(strMap_);
            break;
        case 2:
            walk(intHash_);
            break;
        case 3:
            walk(strHash_);
            break;
        default:
            // Buckets are visited by directory position, pairs in stored order.
            if (tinyDir_)
                for (uint32_t i = 0; i < kTinyDir; ++i)
                    if (TinyBucket* b = tinyDir_[i])
                        for (uint32_t k = 0; k < b->count; ++k)
                            if (!f(&b->pairs[k].row)) return;
    }
}

// cloneForEdit trusts the slot only while the generation still matches the table's. Rows outside
// the index carry generation 0 and no slot, which never matches because the table's generation
// starts at 1.
struct RowSlotRef {
    uint32_t generation = 0;
    CTableIndex::Slot slot = nullptr;
};

// Write handle on one row; reads pass straight to the row it holds.
class KORNEL_API CRowEditImpl final : public RefCounted<IRowEdit> {
public:
    CRowEditImpl(CRowImpl* row, CTableEditImpl* table,
                 RowSlotRef place);  // takes the row's reference
    CRowImpl* row() const { return row_; }

    bool setString(const NAME_ID& name, const char16_t* v) override;
    bool setDword64(const NAME_ID& name, uint64_t v) override;
    bool setDword(const NAME_ID& name, uint32_t v) override;
    bool setWord(const NAME_ID& name, uint16_t v) override;
    bool setByte(const NAME_ID& name, uint8_t v) override;
    bool setBool(const NAME_ID& name, bool v) override;
    bool setBlob(const NAME_ID& name, const void* data, uint32_t size) override;
    bool setTable(const NAME_ID& name, ITableEdit* table) override;
    bool remove(const NAME_ID& name) override;
    bool hasValue(const NAME_ID& name) override { return row_->hasValue(name); }
    const char16_t* getString(const NAME_ID& name) override { return row_->getString(name); }
    uint64_t getDword64(const NAME_ID& name) override { return row_->getDword64(name); }
    uint32_t getDword(const NAME_ID& name) override { return row_->getDword(name); }
    uint16_t getWord(const NAME_ID& name) override { return row_->getWord(name); }
    uint8_t getByte(const NAME_ID& name) override { return row_->getByte(name); }
    bool getBool(const NAME_ID& name) override { return row_->getBool(name); }
    const void* getBlob(const NAME_ID& name, uint32_t* size) override {
        return row_->getBlob(name, size);
    }
    comptr<ITableEdit> getTableEdit(const NAME_ID& name) override;
    void dump() override;
    bool hasAttr(const NAME_ID& n) override { return row_->hasAttr(n); }
    const char16_t* getAttrString(const NAME_ID& n) override { return row_->getAttrString(n); }
    uint64_t getAttrDword64(const NAME_ID& n) override { return row_->getAttrDword64(n); }
    uint32_t getAttrDword(const NAME_ID& n) override { return row_->getAttrDword(n); }
    uint16_t getAttrWord(const NAME_ID& n) override { return row_->getAttrWord(n); }
    uint8_t getAttrByte(const NAME_ID& n) override { return row_->getAttrByte(n); }
    bool getAttrBool(const NAME_ID& n) override { return row_->getAttrBool(n); }
    comptr<IUnk> getAttrObject(const NAME_ID& n) override { return row_->getAttrObject(n); }
    bool setAttrString(const NAME_ID& n, const char16_t* v) override {
        return row_->setAttrString(n, v);
    }
    bool setAttrDword64(const NAME_ID& n, uint64_t v) override {
        return row_->setAttrDword64(n, v);
    }
    bool setAttrDword(const NAME_ID& n, uint32_t v) override { return row_->setAttrDword(n, v); }
    bool setAttrWord(const NAME_ID& n, uint16_t v) override { return row_->setAttrWord(n, v); }
    bool setAttrByte(const NAME_ID& n, uint8_t v) override { return row_->setAttrByte(n, v); }
    bool setAttrBool(const NAME_ID& n, bool v) override { return row_->setAttrBool(n, v); }
    bool setAttrObject(const NAME_ID& n, IUnk* v) override { return row_->setAttrObject(n, v); }
    bool removeAttr(const NAME_ID& n) override { return row_->removeAttr(n); }

private:
    ~CRowEditImpl() override;
    bool prepareWrite(const NAME_ID& name, bool checkKey);
    void ensureOwnCopy();

    CRowImpl* row_;
    CTableEditImpl* table_;
    // Where the row sat in the index when the edit was created, refreshed by cloneForEdit.
    RowSlotRef place_;
};

class KORNEL_API CRowArrayImpl final : public RefCounted<IRowArray> {
public:
    explicit CRowArrayImpl(CTableDataImpl* table);
    // Appends a row whose reference passes to the array.
    void adopt(IRow* row) { rows_.push_back(row); }

    int32_t size() override { return static_cast<int32_t>(rows_.size()); }
    IRow* getAt(int32_t i) override { return i >= 0 && i < size() ? rows_[i] : nullptr; }
    void pushBack(IRow* row) override;
    IRow* front() override { return rows_.empty() ? nullptr : rows_.front(); }
    IRow* back() override { return rows_.empty() ? nullptr : rows_.back(); }
    void reserve(uint32_t n) override { rows_.reserve(n); }
    void swap(IRowArray* other) override;
    void clear() override;
    bool empty() override { return rows_.empty(); }
    comptr<IRowArray> clone(bool withRows) override;
    NAME_ID getTableName() override;

private:
    ~CRowArrayImpl() override;
    PoolVector<IRow*> rows_;
    CTableDataImpl* table_;
};

class KORNEL_API CRowEditArrayImpl final : public RefCounted<IRowEditArray> {
public:
    // As with CRowArrayImpl::adopt, the edit's reference passes to the array.
    void adopt(IRowEdit* e) { edits_.push_back(e); }
    int32_t size() override { return static_cast<int32_t>(edits_.size()); }
    IRowEdit* getAt(int32_t i) override { return i >= 0 && i < size() ? edits_[i] : nullptr; }
    void pushBack(IRowEdit* e) override;
    IRowEdit* front() override { return edits_.empty() ? nullptr : edits_.front(); }
    IRowEdit* back() override { return edits_.empty() ? nullptr : edits_.back(); }
    void reserve(uint32_t n) override { edits_.reserve(n); }
    void swap(IRowEditArray* other) override;
    void clear() override;
    bool empty() override { return edits_.empty(); }

private:
    ~CRowEditArrayImpl() override;
    PoolVector<IRowEdit*> edits_;
};

class KORNEL_API CTableEditImpl final : public RefCounted<ITableEdit> {
public:
    CTableEditImpl(const NAME_ID& table, CDatabaseContextImpl* context);

    comptr<ITable> getTable() override;
    void beginEditMode() override;
    void endEditMode() override;
    comptr<IRowEdit> getRowEdit(const ROW_KEY& key) override;
    bool hasRow(const ROW_KEY& key) override;
    comptr<IRowEdit> newRow() override;
    std::pair<bool, comptr<IRowEdit>> getOrInsertRow(const ROW_KEY& key) override;
    bool insertRow(IRowEdit* row) override;
    bool removeRow(const ROW_KEY& key) override;
    void clear() override;
    comptr<IRowEditArray> getRowEditArray() override;
    comptr<IRowEditArray> queryRowEditArray(const CFilter* filter,
                                            const CFilterOption* option) override;
    uint32_t getRowCount() override;
    void addVirtualColumnCallback(IVirtualColumnCallback* cb) override;
    void removeVirtualColumnCallback(IVirtualColumnCallback* cb) override;
    NAME_ID getName() override;
    NAME_ID getKeyColumn() override;
    int getIndexType() override;
    void getColumns(std::vector<ColumnStruct>& columns) override;
    void dump() override;

    // Read face.
    comptr<IRow> getRow(const ROW_KEY& key);
    comptr<IRowArray> getRowArray();
    comptr<IRowArray> queryRowArray(const CFilter* filter, const CFilterOption* option);
    comptr<IView> getView(const NAME_ID& name);

    // Services for views.
    bool matchRow(const ROW_KEY& key, const CompiledFilter* filter);
    comptr<IRow> getRowIfMatch(const ROW_KEY& key, const CompiledFilter* filter);
    // The caller must already hold the edit lock.
    comptr<IRowArray> queryRowsLocked(const CompiledFilter* filter);

    // Copy on write of a Live row; the copy's first reference goes to the caller.
    CRowImpl* cloneForEdit(RowSlotRef& place, CRowImpl* row);
    CTableDataImpl* data() const { return data_; }
    uint32_t generation() const { return generation_; }
    bool ready() const { return ready_.load(std::memory_order_acquire); }

private:
    // Embedded read face with no count of its own; AddRef and Release go to the owner, so any
    // ITable from getTable keeps the whole table alive.
    class CTableImpl final : public ITable {
    public:
        explicit CTableImpl(CTableEditImpl* o) : o_(o) {}
        void AddRef() override { o_->AddRef(); }
        void Release() override { o_->Release(); }
        bool QueryInterface(const char* const&, void** out) override {
            if (out) *out = nullptr;
            return false;
        }
        IWeakRef* getWeakRef() override { return nullptr; }
        comptr<IRow> getRow(const ROW_KEY& k) override { return o_->getRow(k); }
        bool hasRow(const ROW_KEY& k) override { return o_->hasRow(k); }
        comptr<IRowArray> getRowArray() override { return o_->getRowArray(); }
        comptr<IRowArray> queryRowArray(const CFilter* f, const CFilterOption* o) override {
            return o_->queryRowArray(f, o);
        }
        comptr<ITableEdit> getTableEdit() override { return comptr<ITableEdit>(o_); }
        comptr<IView> getView(const NAME_ID& n) override { return o_->getView(n); }
        NAME_ID getName() override { return o_->getName(); }
        void dump() override { o_->dump(); }
        RowArraySignal& sigInsertedList() override { return sig(0); }
        RowArraySignal& sigRemovedList() override { return sig(1); }
        RowArraySignal& sigChangedList() override { return sig(2); }
        RowArraySignal& sigClearedList() override { return sig(3); }
        RowArrayPairSignal& sigChangedListEx() override { return pair(false); }
        RowArraySignal& sigInsertedListPosted() override { return sig(4); }
        RowArraySignal& sigRemovedListPosted() override { return sig(5); }
        RowArraySignal& sigChangedListPosted() override { return sig(6); }
        RowArraySignal& sigClearedListPosted() override { return sig(7); }
        RowArrayPairSignal& sigChangedListExPosted() override { return pair(true); }

    private:
        RowArraySignal& sig(int n) {
            // Requesting a signal through the face turns journaling on for it; events before the
            // first request are not kept.
            return o_->data_->signals().request(n, o_->data_->editLock());
        }
        RowArrayPairSignal& pair(bool posted) {
            return o_->data_->signals().requestPair(posted, o_->data_->editLock());
        }
        CTableEditImpl* o_;
    };

    ~CTableEditImpl() override;
    bool ensureReady();
    bool createIndex(const TableStruct& s);
    bool checkKeyKind(uint32_t kind);
    void queryRows(const CFilter* filter, const CFilterOption* option, CRowArrayImpl* rows,
                   CRowEditArrayImpl* edits);

    // Null until ensureReady succeeds; deleted by the destructor.
    CTableIndex* index_ = nullptr;
    // Bumped by every insert, remove and clear; starts at 1 so the 0 given to unindexed rows never
    // matches.
    uint32_t generation_ = 1;
    CTableDataImpl* data_;
    // Set only by ensureReady after the index is built; the acquire read means a true value also
    // shows index_ and the layout.
    std::atomic<bool> ready_{false};
    CTableImpl face_;
};

}  // namespace Data
