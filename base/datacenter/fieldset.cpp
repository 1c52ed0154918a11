/*
 * Implements field sets, single named records whose columns are fixed on first use, stored as
 * copy-on-write versions. CFieldSetImpl owns the current CFieldSetDataImpl version. beginEdit
 * takes the edit lock, and the first set or remove of an edit copies that version, so readers
 * already holding the old one never see it change. endEdit posts the change signal and, after
 * releasing the lock, emits it with the new version. Each slot is a uintptr_t read by its column
 * type: a referenced string, blob or table edit, a pool-allocated 64-bit value, or a small integer
 * held inline, with two bitmaps recording which columns have a value and which changed in this
 * edit.
 */
#include <cstdarg>
#include <cstring>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/dc_error.h"
#include "base/datacenter/fieldset_impl.h"
#include "base/mempool/mempool.h"
#include "base/perflog/perfscope.h"

namespace Data {
namespace {

// Formats through formatMessage and cuts the text to 1023 units, keeping each item of a dump
// short.
std::u16string fmt(const char16_t* f, ...) {
    va_list ap;
    va_start(ap, f);
    std::u16string s = formatMessage(f, ap);
    va_end(ap);
    if (s.size() > 1023) s.resize(1023);
    return s;
}

// DWORD64 values live in a pool block, so a 64-bit value fits in a pointer-sized slot.
uint64_t* make64(uint64_t v) {
    auto* p = static_cast<uint64_t*>(mp_alloc(sizeof(uint64_t)));
    *p = v;
    return p;
}

// Adds or drops the hold a slot has on what it points to.
void holdSlot(int32_t type, uintptr_t v) {
    // DWORD64 slots take no hold here: copy duplicates their block, and dropSlot frees it, so each
    // block belongs to one version.
    if (!v) return;
    if (type == COL_STRING) reinterpret_cast<StringValue*>(v)->addRef();
    if (type == COL_BLOB) reinterpret_cast<BlobValue*>(v)->addRef();
    if (type == COL_TABLE) reinterpret_cast<ITableEdit*>(v)->AddRef();
}
// Called whenever a slot's content is replaced or its version dies; inline integer types need
// nothing.
void dropSlot(int32_t type, uintptr_t v) {
    if (!v) return;
    if (type == COL_STRING) reinterpret_cast<StringValue*>(v)->release();
    if (type == COL_BLOB) reinterpret_cast<BlobValue*>(v)->release();
    if (type == COL_DWORD64) mp_free(reinterpret_cast<void*>(v));
    if (type == COL_TABLE) reinterpret_cast<ITableEdit*>(v)->Release();
}

// Narrows a number to the column's width before it is stored inline: for WORD, 0x12345 keeps
// 0x2345; for BYTE, 0x1FF keeps 0xFF; for BOOL, 7 becomes 1.
uint32_t truncate(int32_t type, uint64_t v) {
    if (type == COL_WORD) return static_cast<uint16_t>(v);
    if (type == COL_BYTE) return static_cast<uint8_t>(v);
    if (type == COL_BOOL) return v ? 1 : 0;
    return static_cast<uint32_t>(v);
}

}  // namespace

// ---- data version ----

CFieldSetDataImpl::~CFieldSetDataImpl() {
    // Each slot is released according to its column type, taken from the owner, so the owner must
    // still be alive here.
    for (size_t i = 0; i < slots_.size(); ++i) dropSlot(owner_->columnType(i), slots_[i]);
}

void CFieldSetDataImpl::resize(size_t n) {
    slots_.assign(n, 0);
    // One bit per column in 32-bit words, rounded up: 33 columns need 2 words.
    values_.assign((n + 31) / 32, 0);
    changed_.assign((n + 31) / 32, 0);
}

CFieldSetDataImpl* CFieldSetDataImpl::copy() const {
    auto* c = new CFieldSetDataImpl(owner_);
    c->slots_ = slots_;
    c->values_ = values_;
    // The copy starts with no changes, so the new edit's changed bits cover only its own writes.
    c->changed_.assign(changed_.size(), 0);
    for (size_t i = 0; i < c->slots_.size(); ++i) {
        const int32_t t = owner_->columnType(i);
        // Pointers are shared by taking a reference, but the 64-bit block is duplicated because
        // store overwrites it in place.
        if (t == COL_DWORD64 && c->slots_[i])
            c->slots_[i] = reinterpret_cast<uintptr_t>(
                make64(*reinterpret_cast<const uint64_t*>(c->slots_[i])));
        else
            holdSlot(t, c->slots_[i]);
    }
    return c;
}

void CFieldSetDataImpl::AddRef() {
    ref_.fetch_add(1, std::memory_order_relaxed);
    // Each outside reference also holds the owning field set, so the owner, whose columns give
    // each slot its meaning, outlives the version.
    owner_->AddRef();
}

void CFieldSetDataImpl::Release() {
    // owner_ is read first because releaseOwn may delete this version.
    CFieldSetImpl* owner = owner_;
    releaseOwn();
    owner->Release();
}

int32_t CFieldSetDataImpl::releaseOwn() {
    const int32_t left = ref_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

int CFieldSetDataImpl::lookup(const NAME_ID& name, int32_t type, bool anyType) {
    // An uninitialised field set has no columns, and reads fail quietly without a report.
    if (!owner_->initialised()) return -1;
    int32_t t = 0;
    const int pos = owner_->findColumn(name, t);
    if (pos < 0) {
        Error::OutputError(u"访问数据中心时实体字段 %s 不存在！！", nameText(name));
        return -1;
    }
    if (!anyType && t != type) {
        Error::OutputError(u"访问数据中心时字段 %s 类型错误！！", nameText(name));
        return -1;
    }
    // A position beyond this version's slots is refused.
    return static_cast<size_t>(pos) < slots_.size() ? pos : -1;
}

bool CFieldSetDataImpl::hasValue(const NAME_ID& name) {
    // The type argument is ignored because anyType is true.
    const int p = lookup(name, 0, true);
    return p >= 0 && bit(values_, p);
}
bool CFieldSetDataImpl::isChanged(const NAME_ID& name) {
    const int p = lookup(name, 0, true);
    return p >= 0 && bit(changed_, p);
}
const char16_t* CFieldSetDataImpl::getString(const NAME_ID& name) {
    const int p = lookup(name, COL_STRING, false);
    // A missing column, a wrong type or an empty slot all read as an empty string; the numeric
    // getters read as 0 in the same cases.
    if (p < 0 || !slots_[p]) return u"";
    return reinterpret_cast<StringValue*>(slots_[p])->units;
}
uint64_t CFieldSetDataImpl::getDword64(const NAME_ID& name) {
    const int p = lookup(name, COL_DWORD64, false);
    if (p < 0 || !slots_[p]) return 0;
    return *reinterpret_cast<const uint64_t*>(slots_[p]);
}
uint32_t CFieldSetDataImpl::getDword(const NAME_ID& name) {
    const int p = lookup(name, COL_DWORD, false);
    return p < 0 ? 0 : static_cast<uint32_t>(slots_[p]);
}
uint16_t CFieldSetDataImpl::getWord(const NAME_ID& name) {
    const int p = lookup(name, COL_WORD, false);
    return p < 0 ? 0 : static_cast<uint16_t>(slots_[p]);
}
uint8_t CFieldSetDataImpl::getByte(const NAME_ID& name) {
    const int p = lookup(name, COL_BYTE, false);
    return p < 0 ? 0 : static_cast<uint8_t>(slots_[p]);
}
bool CFieldSetDataImpl::getBool(const NAME_ID& name) {
    const int p = lookup(name, COL_BOOL, false);
    return p >= 0 && slots_[p] != 0;
}
const void* CFieldSetDataImpl::getBlob(const NAME_ID& name, uint32_t* size) {
    if (size) *size = 0;
    const int p = lookup(name, COL_BLOB, false);
    if (p < 0 || !slots_[p]) return nullptr;
    auto* b = reinterpret_cast<BlobValue*>(slots_[p]);
    if (size) *size = b->size;
    return b->bytes;
}
comptr<ITable> CFieldSetDataImpl::getTable(const NAME_ID& name) {
    const int p = lookup(name, COL_TABLE, false);
    if (p < 0 || !slots_[p]) return {};
    // The slot holds an edit interface, and readers get the ITable behind it.
    return reinterpret_cast<ITableEdit*>(slots_[p])->getTable();
}
comptr<IFieldSet> CFieldSetDataImpl::getFieldSet() {
    return comptr<IFieldSet>(owner_);
}
NAME_ID CFieldSetDataImpl::getName() {
    return owner_->getName();
}

// Sets or clears the value bit and always marks the column changed: position 37 touches word 1,
// bit 5.
void CFieldSetDataImpl::mark(int pos, bool value) {
    if (value)
        values_[pos / 32] |= 1u << (pos % 32);
    else
        values_[pos / 32] &= ~(1u << (pos % 32));
    changed_[pos / 32] |= 1u << (pos % 32);
}

// Callers have passed prepareWrite under the edit lock, so this version belongs to the edit and
// may be changed in place.
bool CFieldSetDataImpl::store(int pos, int32_t type, const void* data, uint64_t number,
                              uint32_t size) {
    uintptr_t& slot = slots_[pos];
    bool same = false;
    switch (type) {
        case COL_STRING: {
            const auto* s = static_cast<const char16_t*>(data);
            uint32_t len = 0;
            while (s[len]) ++len;
            auto* held = reinterpret_cast<StringValue*>(slot);
            same = held && held->length == len && std::memcmp(held->units, s, len * 2) == 0;
            if (!same) {
                dropSlot(type, slot);
                slot = reinterpret_cast<uintptr_t>(StringValue::make(s, len));
            }
            break;
        }
        case COL_DWORD64: {
            auto* held = reinterpret_cast<uint64_t*>(slot);
            same = held && *held == number;
            // The block is written in place, whether it was just made or already held.
            if (!held) slot = reinterpret_cast<uintptr_t>(make64(number));
            *reinterpret_cast<uint64_t*>(slot) = number;
            break;
        }
        case COL_BLOB: {
            auto* held = reinterpret_cast<BlobValue*>(slot);
            // Blobs of equal size are compared by bytes; two empty blobs are equal without reading
            // data, which may be null.
            same = held && held->size == size &&
                   (size == 0 || std::memcmp(held->bytes, data, size) == 0);
            if (!same) {
                dropSlot(type, slot);
                slot = reinterpret_cast<uintptr_t>(BlobValue::make(data, size));
            }
            break;
        }
        case COL_TABLE: {
            // Tables are compared by identity, and a new one gains a reference before it replaces
            // the old one.
            same = slot == reinterpret_cast<uintptr_t>(data);
            if (!same) {
                dropSlot(type, slot);
                holdSlot(type, reinterpret_cast<uintptr_t>(data));
                slot = reinterpret_cast<uintptr_t>(data);
            }
            break;
        }
        default: {
            const uint32_t v = truncate(type, number);
            same = slot == v;
            slot = v;
            break;
        }
    }
    // Writing the value a column already has leaves both bitmaps alone, so endEdit sees no change;
    // the result is true either way.
    if (same && bit(values_, pos)) return true;
    mark(pos, true);
    return true;
}

bool CFieldSetDataImpl::removeAt(int pos, int32_t type) {
    // The slot is emptied even when the column had no value; false then tells the caller that
    // nothing was removed and no change was marked.
    dropSlot(type, slots_[pos]);
    slots_[pos] = 0;
    if (!bit(values_, pos)) return false;
    mark(pos, false);
    return true;
}

bool CFieldSetDataImpl::anyChanged() const {
    for (uint32_t w : changed_)
        if (w) return true;
    return false;
}

std::u16string CFieldSetDataImpl::itemsText() const {
    // Builds name=value pairs; columns without a value print NULL, and blobs print their address
    // and size.
    std::u16string items;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const char16_t* n = nameText(owner_->columnName(i));
        const uintptr_t v = slots_[i];
        if (!bit(values_, static_cast<int>(i))) {
            items += fmt(u"%s=NULL, ", n);
            continue;
        }
        switch (owner_->columnType(i)) {
            case COL_STRING:
                items += fmt(u"%s=%s, ", n, v ? reinterpret_cast<StringValue*>(v)->units : u"");
                break;
            case COL_DWORD64:
                items += fmt(
                    u"%s=%I64u, ", n,
                    static_cast<unsigned long long>(v ? *reinterpret_cast<const uint64_t*>(v) : 0));
                break;
            case COL_BLOB: {
                auto* b = reinterpret_cast<BlobValue*>(v);
                items +=
                    fmt(u"%s=ptr:0x%08x size:%d, ", n,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(b ? b->bytes : nullptr)),
                        b ? static_cast<int>(b->size) : 0);
                break;
            }
            default:
                items += fmt(u"%s=%u, ", n, static_cast<unsigned>(v));
                break;
        }
    }
    // Strips the trailing comma and space.
    if (items.size() > 2) items.resize(items.size() - 2);
    return items;
}

void CFieldSetDataImpl::dump() {
    if (!owner_->initialised()) return;
    // The address is cut to 32 bits to fit the %08X format.
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    Error::debugPrint(u"fieldset dump: name=%s, ptr=0x%08X(%u), ref=%d, %s",
                      nameText(owner_->getName()), addr, addr, refCount(), itemsText().c_str());
}

// ---- field set ----

CFieldSetImpl::CFieldSetImpl(const NAME_ID& name, CDatabaseContextImpl* context)
    : name_(name), data_(new CFieldSetDataImpl(this)), context_(context) {
    // The context stays referenced for the field set's lifetime and is released in the destructor.
    if (context_) context_->AddRef();
}

CFieldSetImpl::~CFieldSetImpl() {
    // Drops the field set's own reference; any count that remains means a version outlived its
    // owner, which is reported.
    const int32_t left = data_->releaseOwn();
    if (left > 0)
        Error::OutputError(u"CFieldSetImpl析构时发现m_pSetData引用计数错误, dwRef=%d", left);
    if (context_) context_->Release();
}

int CFieldSetImpl::findColumn(const NAME_ID& name, int32_t& type) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) {
            type = types_[i];
            return static_cast<int>(i);
        }
    return -1;
}

void CFieldSetImpl::initialise() {
    // Runs under the edit lock and checks again, so concurrent first uses set up the columns only
    // once.
    EditLockGuard g(lock_);
    if (initialised()) return;
    FieldSetStruct s;
    if (!context_ || !context_->queryFieldSetStruct(name_, s)) {
        Error::OutputError(u"fieldset%s延迟的初始化时发现fieldset结构信息不存在", nameText(name_));
        return;
    }
    for (const ColumnStruct& c : s.columns)
        if (c.type == 0 || !c.name.valid()) return;
    // Duplicate names are found by comparing every pair of columns.
    for (size_t i = 0; i < s.columns.size(); ++i)
        for (size_t j = i + 1; j < s.columns.size(); ++j)
            if (s.columns[i].name == s.columns[j].name) {
                Error::OutputError(u"创建fieldset%s时存在重复的字段！！", nameText(name_));
                return;
            }
    for (const ColumnStruct& c : s.columns) {
        names_.push_back(c.name);
        types_.push_back(static_cast<uint8_t>(c.type));
    }
    data_->resize(names_.size());
    // Published with release after names_, types_ and the slots are in place, pairing with the
    // acquire in initialised().
    initialised_.store(true, std::memory_order_release);
}

comptr<IFieldSetData> CFieldSetImpl::getData() {
    EditLockGuard g(lock_);
    return comptr<IFieldSetData>(data_);
}

bool CFieldSetImpl::prepareWrite() {
    // Writes are accepted only from the thread that holds the edit lock.
    if (!lock_.heldByMe()) {
        Error::OutputError(u"修改fieldset %s 未设置编辑模式！！", nameText(name_));
        return false;
    }
    // Only the first write of an edit copies; the old version loses the field set's reference but
    // lives on for any reader holding it.
    if (!dirty_) {
        CFieldSetDataImpl* next = data_->copy();
        data_->releaseOwn();
        data_ = next;
        dirty_ = true;
    }
    return true;
}

bool CFieldSetImpl::set(const NAME_ID& name, int32_t type, const void* data, uint64_t number,
                        uint32_t size) {
    if (!prepareWrite()) return false;
    int32_t t = 0;
    const int pos = findColumn(name, t);
    if (pos < 0) {
        Error::OutputError(u"修改数据中心时字段 %s 不存在！！", nameText(name));
        return false;
    }
    // The column type must match the setter exactly; integer widths are not converted.
    if (t != type) {
        Error::OutputError(u"修改数据中心时字段 %s 类型错误！！", nameText(name));
        return false;
    }
    return data_->store(pos, type, data, number, size);
}

bool CFieldSetImpl::setString(const NAME_ID& name, const char16_t* v) {
    // A null string is refused without a report.
    return v && set(name, COL_STRING, v, 0, 0);
}
bool CFieldSetImpl::setDword64(const NAME_ID& name, uint64_t v) {
    return set(name, COL_DWORD64, nullptr, v, 0);
}
bool CFieldSetImpl::setDword(const NAME_ID& name, uint32_t v) {
    return set(name, COL_DWORD, nullptr, v, 0);
}
bool CFieldSetImpl::setWord(const NAME_ID& name, uint16_t v) {
    return set(name, COL_WORD, nullptr, v, 0);
}
bool CFieldSetImpl::setByte(const NAME_ID& name, uint8_t v) {
    return set(name, COL_BYTE, nullptr, v, 0);
}
bool CFieldSetImpl::setBool(const NAME_ID& name, bool v) {
    return set(name, COL_BOOL, nullptr, v ? 1 : 0, 0);
}
bool CFieldSetImpl::setBlob(const NAME_ID& name, const void* data, uint32_t size) {
    // A null pointer is allowed only for an empty blob.
    if (!data && size) return false;
    return set(name, COL_BLOB, data, 0, size);
}
bool CFieldSetImpl::setTable(const NAME_ID& name, ITableEdit* table) {
    return table && set(name, COL_TABLE, table, 0, 0);
}

bool CFieldSetImpl::remove(const NAME_ID& name) {
    if (!prepareWrite()) return false;
    int32_t t = 0;
    const int pos = findColumn(name, t);
    if (pos < 0) {
        Error::OutputError(u"remove数据中心时字段 %s 不存在！！", nameText(name));
        return false;
    }
    return data_->removeAt(pos, t);
}

bool CFieldSetImpl::hasValue(const NAME_ID& n) {
    // Every read runs under the edit lock against the current version.
    return read([&](CFieldSetDataImpl* d) { return d->hasValue(n); });
}
const char16_t* CFieldSetImpl::getString(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getString(n); });
}
uint64_t CFieldSetImpl::getDword64(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getDword64(n); });
}
uint32_t CFieldSetImpl::getDword(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getDword(n); });
}
uint16_t CFieldSetImpl::getWord(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getWord(n); });
}
uint8_t CFieldSetImpl::getByte(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getByte(n); });
}
bool CFieldSetImpl::getBool(const NAME_ID& n) {
    return read([&](CFieldSetDataImpl* d) { return d->getBool(n); });
}
const void* CFieldSetImpl::getBlob(const NAME_ID& n, uint32_t* size) {
    return read([&](CFieldSetDataImpl* d) { return d->getBlob(n, size); });
}
comptr<ITableEdit> CFieldSetImpl::getTableEdit(const NAME_ID& n) {
    // Only the ITable is fetched under the lock; its edit interface is obtained after the lock is
    // released.
    comptr<ITable> t = read([&](CFieldSetDataImpl* d) { return d->getTable(n); });
    return t ? t->getTableEdit() : comptr<ITableEdit>();
}

void CFieldSetImpl::dump() {
    if (!initialised()) return;
    EditLockGuard g(lock_);
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    Error::debugPrint(u"fieldsetedit dump: name=%s, ptr=0x%08X(%u), ref=%d, fieldset-ref=%d, %s",
                      nameText(name_), addr, addr, refCount(), data_->refCount(),
                      data_->itemsText().c_str());
}

void CFieldSetImpl::beginEdit() {
    // The first edit initialises the columns; if that fails, the edit is not started and the lock
    // is not taken.
    if (!initialised()) initialise();
    if (!initialised()) return;
    // A depth above 1 means re-entry or an earlier edit that was never ended; the lock is still
    // taken, and the case is reported.
    if (lock_.lock() > 1)
        Error::OutputError(u"修改fieldset %s beginEdit重入或者上一次beginEdit未调用endEdit！！",
                           nameText(name_));
}

void CFieldSetImpl::endEdit() {
    if (!initialised()) return;
    if (!lock_.heldByMe()) {
        Error::OutputError(u"修改fieldset %s 未设置编辑模式！！", nameText(name_));
        return;
    }
    // A change counts only when this edit copied the version and at least one changed bit is set,
    // so identical writes emit nothing.
    const bool changed = dirty_ && data_->anyChanged();
    // Holds the finished version so the signal payload stays alive after the lock is released.
    comptr<IFieldSetData> version(data_);
    // The posted signal is queued before unlocking, while the direct signal is emitted afterwards,
    // so its slots run with no lock held.
    if (changed) postSignal(1, &sigChangedPosted_, nullptr, nullptr);
    // Clearing dirty_ makes the next edit's first write copy again, which leaves this version
    // unchanged for its holders.
    dirty_ = false;
    lock_.unlock();
    if (changed) {
        static const PerfScope::Ids ids = PerfScope::intern("DataCenter_SigChanged", "DataCenter");
        PerfScope scope(2, ids);
        sigChanged_.emit(version);
    }
}

void CFieldSetImpl::getColumns(std::vector<ColumnStruct>& columns) {
    columns.clear();
    // Reading the columns also triggers lazy initialisation; if that fails, the list stays empty.
    if (!initialised()) initialise();
    if (!initialised()) return;
    for (size_t i = 0; i < names_.size(); ++i)
        columns.push_back(ColumnStruct{names_[i], types_[i], 0});
}

}  // namespace Data
