/*
 * Provides the editable table: it owns the table data and, once the structure is known, the key
 * index of rows. The structure loads lazily in ensureReady, triggered by beginEditMode, newRow and
 * the structure getters; row readers answer empty until then. Inserts, removals and clears require
 * edit mode, which holds the data's edit lock. Each of them bumps generation_, so earlier row
 * edits stop trusting their remembered slot, and cloneForEdit looks the key up again. Queries
 * compile the filter outside the lock, then walk the index under it, optionally bounded to a key
 * range, then sorted or limited.
 */
#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/dc_error.h"
#include "base/datacenter/view_impl.h"
#include "platform/win/debugout.h"

namespace Data {

CTableEditImpl::CTableEditImpl(const NAME_ID& table, CDatabaseContextImpl* context)
    : data_(new CTableDataImpl(table, context)), face_(this) {}

// Detaches every row and drops the index's reference on it; holders elsewhere keep their rows
// alive but detached. The data object is released after that.
CTableEditImpl::~CTableEditImpl() {
    if (index_) {
        std::vector<CRowImpl*> rows;
        index_->rows(rows);
        index_->clear();
        for (CRowImpl* r : rows) {
            r->setState(ROW_DETACHED);
            r->Release();
        }
        delete index_;
    }
    data_->Release();
}

// Double-checked: the acquire load skips the lock once ready, and the second check under the edit
// lock lets one thread build the index. On failure ready_ stays false, so the next call retries
// and reports again.
bool CTableEditImpl::ensureReady() {
    if (ready_.load(std::memory_order_acquire)) return true;
    EditLockGuard g(data_->editLock());
    if (ready_.load(std::memory_order_acquire)) return true;
    TableStruct s;
    if (!data_->context() || !data_->context()->queryTableStruct(data_->tableName(), s)) {
        Error::OutputError(u"表%s延迟的初始化时发现表结构信息不存在", nameText(data_->tableName()));
        return false;
    }
    const bool ok = createIndex(s);
    ready_.store(ok, std::memory_order_release);
    return ok;
}

// Kind 2 for string keys and 1 for number keys is the same code checkKeyKind expects in
// ROW_KEY.kind; the call fails if an index already exists.
bool CTableEditImpl::createIndex(const TableStruct& s) {
    if (index_ || !data_->initStructure(s)) return false;
    uint32_t kind;
    switch (data_->keyType()) {
        case COL_STRING:
            kind = 2;
            break;
        case COL_DWORD:
        case COL_WORD:
        case COL_BYTE:
            kind = 1;
            break;
        default:
            return false;
    }
    index_ = new CTableIndex(kind, s.indexType);
    return true;
}

bool CTableEditImpl::checkKeyKind(uint32_t kind) {
    const int32_t t = data_->keyType();
    const bool ok = (t == COL_STRING && kind == 2) ||
                    ((t == COL_DWORD || t == COL_WORD || t == COL_BYTE) && kind == 1);
    if (!ok) Error::OutputError(u"操作表 %s key类型错误！！", nameText(data_->tableName()));
    return ok;
}

comptr<ITable> CTableEditImpl::getTable() {
    // The face shares this object's reference count, so the returned ITable keeps the whole table
    // alive.
    return comptr<ITable>(&face_);
}

void CTableEditImpl::beginEditMode() {
    // If the structure cannot be loaded, edit mode is not entered and later edits fail their
    // isInEditMode check.
    if (ensureReady()) data_->beginEditMode();
}

void CTableEditImpl::endEditMode() {
    // A table that never became ready was never locked, so there is nothing to leave.
    if (ready()) data_->endEditMode();
}

namespace {
// The edit's first reference passes to the result without another being added.
comptr<IRowEdit> adoptEdit(CRowEditImpl* e) {
    comptr<IRowEdit> r;
    r.attach(e);
    return r;
}
}  // namespace

comptr<IRowEdit> CTableEditImpl::getRowEdit(const ROW_KEY& key) {
    if (!ready() || !checkKeyKind(key.kind)) return {};
    EditLockGuard g(data_->editLock());
    CTableIndex::Slot s = index_->find(key);
    if (!s) return {};
    (*s)->AddRef();
    // The added reference is taken over by the edit; the slot and current generation let a later
    // write replace the row in place.
    return adoptEdit(new CRowEditImpl(*s, this, RowSlotRef{generation_, s}));
}

bool CTableEditImpl::hasRow(const ROW_KEY& key) {
    if (!ready() || !checkKeyKind(key.kind)) return false;
    EditLockGuard g(data_->editLock());
    return index_->find(key) != nullptr;
}

comptr<IRowEdit> CTableEditImpl::newRow() {
    if (!ensureReady()) return {};
    // The row stays outside the index until insertRow; generation 0 and a null slot mark that.
    return adoptEdit(new CRowEditImpl(CRowImpl::create(data_), this, RowSlotRef{0, nullptr}));
}

// Inserting an empty slot first makes one lookup both find an existing row and reserve the place
// for a new one. The edit mode check also ensures the lock is held. A new row ends with three
// references: the index's from create, the edit's, and the pending one from setPendingRow.
std::pair<bool, comptr<IRowEdit>> CTableEditImpl::getOrInsertRow(const ROW_KEY& key) {
    if (!ready() || !checkKeyKind(key.kind) || !data_->isInEditMode()) return {false, {}};
    auto [slot, inserted] = index_->insert(key, nullptr);
    if (!inserted) {
        (*slot)->AddRef();
        return {false, adoptEdit(new CRowEditImpl(*slot, this, RowSlotRef{generation_, slot}))};
    }
    // Bumped before the edit is built, so this edit's slot is current while older edits must look
    // their key up again.
    ++generation_;
    CRowImpl* row = CRowImpl::create(data_);
    row->setIndexKey(key);
    *slot = row;  // the index keeps the first reference
    row->AddRef();
    auto edit = adoptEdit(new CRowEditImpl(row, this, RowSlotRef{generation_, slot}));
    data_->setPendingRow(row);
    return {true, edit};
}

bool CTableEditImpl::insertRow(IRowEdit* e) {
    if (!ready() || !e) return false;
    CRowImpl* row = static_cast<CRowEditImpl*>(e)->row();
    // Only a new row of this same table can be inserted; its key is read from its own key column.
    if (row->state() != ROW_NEW || row->tableData() != data_) return false;
    if (!data_->isInEditMode()) return false;
    ROW_KEY key;
    if (!row->getIndexKey(key)) {
        Error::OutputError(u"向表 %s 插入row时key不能为空！！", nameText(data_->tableName()));
        return false;
    }
    auto [slot, inserted] = index_->insert(key, row);
    // A duplicate key changes nothing.
    if (!inserted) return false;
    ++generation_;
    // This reference belongs to the index; the edit keeps its own.
    row->AddRef();
    data_->setPendingRow(row);
    return true;
}

bool CTableEditImpl::removeRow(const ROW_KEY& key) {
    if (!ready() || !checkKeyKind(key.kind) || !data_->isInEditMode()) return false;
    CRowImpl* row = nullptr;
    // The index hands back its reference; the row is detached and reported first, so the journal
    // and views can take their own before it is dropped.
    if (!index_->remove(key, row)) return false;
    ++generation_;
    data_->notifyRowRemoved(row);
    row->Release();
    return true;
}

// The index is emptied before notification, then each row is detached and its index reference
// dropped. Without an index the clear is still reported, with an empty list.
void CTableEditImpl::clear() {
    if (!data_->isInEditMode()) return;
    std::vector<CRowImpl*> rows;
    if (index_) {
        index_->rows(rows);
        index_->clear();
    }
    ++generation_;
    data_->notifyCleared(rows);
    for (CRowImpl* r : rows) {
        r->setState(ROW_DETACHED);
        r->Release();
    }
}

comptr<IRowEditArray> CTableEditImpl::getRowEditArray() {
    auto* arr = new CRowEditArrayImpl;
    comptr<IRowEditArray> out;
    out.attach(arr);
    // An empty array, not null, is returned while the table is not ready.
    if (!ready()) return out;
    EditLockGuard g(data_->editLock());
    std::vector<CTableIndex::Slot> slots;
    index_->slots(slots);
    arr->reserve(static_cast<uint32_t>(slots.size()));
    for (CTableIndex::Slot s : slots) {
        (*s)->AddRef();
        arr->adopt(new CRowEditImpl(*s, this, RowSlotRef{generation_, s}));
    }
    return out;
}

comptr<IRowEditArray> CTableEditImpl::queryRowEditArray(const CFilter* filter,
                                                        const CFilterOption* option) {
    auto* arr = new CRowEditArrayImpl;
    comptr<IRowEditArray> out;
    out.attach(arr);
    if (ready()) queryRows(filter, option, nullptr, arr);
    return out;
}

uint32_t CTableEditImpl::getRowCount() {
    if (!ready()) return 0;
    EditLockGuard g(data_->editLock());
    return static_cast<uint32_t>(index_->count());
}

void CTableEditImpl::addVirtualColumnCallback(IVirtualColumnCallback* cb) {
    data_->addCallback(cb);
}

void CTableEditImpl::removeVirtualColumnCallback(IVirtualColumnCallback* cb) {
    data_->removeCallback(cb);
}

NAME_ID CTableEditImpl::getName() {
    return data_->tableName();
}

NAME_ID CTableEditImpl::getKeyColumn() {
    // Structure getters trigger lazy loading, unlike the row readers.
    return ensureReady() ? data_->keyColumn() : NAME_ID();
}

int CTableEditImpl::getIndexType() {
    return ensureReady() ? index_->type() : 0;
}

void CTableEditImpl::getColumns(std::vector<ColumnStruct>& columns) {
    columns.clear();
    if (ensureReady()) data_->getColumns(columns);
}

// Text is built under the lock and written after it; each line is the row number and the row's
// items, cut to 4095 code units.
void CTableEditImpl::dump() {
    if (!ready()) return;
    std::u16string text;
    {
        EditLockGuard g(data_->editLock());
        std::vector<CRowImpl*> rows;
        index_->rows(rows);
        unsigned i = 0;
        for (CRowImpl* r : rows) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%u", i++);
            std::u16string line;
            for (const char* c = buf; *c; ++c) line.push_back(static_cast<char16_t>(*c));
            line += u". " + r->itemsText() + u"\r\n";
            if (line.size() > 4095) line.resize(4095);
            text += line;
        }
    }
    // Only the low 32 bits of the address are printed.
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    Error::debugPrint(u"table dump: table=%s, ptr=0x%08X(%u), ref=%d", nameText(data_->tableName()),
                      addr, addr, refCount());
    const std::u16string rule(74, u'=');
    win::outputDebugStringW(u"content begin " + rule + u"\r\n" + text + u"content end " + rule +
                            u"\r\n\r\n");
}

comptr<IRow> CTableEditImpl::getRow(const ROW_KEY& key) {
    if (!ready() || !checkKeyKind(key.kind)) return {};
    EditLockGuard g(data_->editLock());
    CTableIndex::Slot s = index_->find(key);
    return s ? comptr<IRow>(*s) : comptr<IRow>();
}

comptr<IRowArray> CTableEditImpl::getRowArray() {
    auto* arr = new CRowArrayImpl(data_);
    comptr<IRowArray> out;
    out.attach(arr);
    if (!ready()) return out;
    EditLockGuard g(data_->editLock());
    std::vector<CRowImpl*> rows;
    index_->rows(rows);
    arr->reserve(static_cast<uint32_t>(rows.size()));
    for (CRowImpl* r : rows) arr->pushBack(r);
    return out;
}

comptr<IRowArray> CTableEditImpl::queryRowArray(const CFilter* filter,
                                                const CFilterOption* option) {
    auto* arr = new CRowArrayImpl(data_);
    comptr<IRowArray> out;
    out.attach(arr);
    if (ready()) queryRows(filter, option, arr, nullptr);
    return out;
}

comptr<IView> CTableEditImpl::getView(const NAME_ID& name) {
    if (!name.valid()) return {};
    EditLockGuard g(data_->editLock());
    // Each call wraps the view data in a new CViewImpl; getViewData creates the data on first use.
    CViewDataBase* v = data_->findViewData(name);
    if (!v) v = data_->getViewData(name);
    if (!v) return {};
    comptr<IView> out;
    out.attach(new CViewImpl(this, static_cast<CViewDataImpl*>(v)));
    return out;
}

bool CTableEditImpl::matchRow(const ROW_KEY& key, const CompiledFilter* filter) {
    return static_cast<bool>(getRowIfMatch(key, filter));
}

comptr<IRow> CTableEditImpl::getRowIfMatch(const ROW_KEY& key, const CompiledFilter* filter) {
    if (!ready() || !checkKeyKind(key.kind)) return {};
    EditLockGuard g(data_->editLock());
    CTableIndex::Slot s = index_->find(key);
    if (!s) return {};
    // With a compiled filter, the row is returned only if it evaluates true.
    if (filter && !evalRow(filter, *s)) return {};
    return comptr<IRow>(*s);
}

comptr<IRowArray> CTableEditImpl::queryRowsLocked(const CompiledFilter* filter) {
    // Takes no lock itself, so the caller must already hold it; otherwise an error is reported and
    // null returned.
    if (!data_->isEditLocked()) return {};
    auto* arr = new CRowArrayImpl(data_);
    comptr<IRowArray> out;
    out.attach(arr);
    if (!ready()) return out;
    arr->reserve(1024);
    std::vector<CRowImpl*> rows;
    index_->rows(rows);
    for (CRowImpl* r : rows)
        if (!filter || evalRow(filter, r)) arr->pushBack(r);
    return out;
}

// Copy on write. While the remembered slot's generation matches, the copy replaces the row there,
// with the index's reference moved from the old row to the copy. Otherwise the key is looked up
// again and place refreshed. A slot holding another row is reported but overwritten; a row gone
// from the index is reported, and the copy returned unindexed.
CRowImpl* CTableEditImpl::cloneForEdit(RowSlotRef& place, CRowImpl* row) {
    const NAME_ID name = data_->tableName();
    if (place.slot && place.generation == generation_) {
        CRowImpl* copy = row->makeRowCopy();
        (*place.slot)->Release();
        *place.slot = copy;
        copy->AddRef();
        return copy;
    }
    ROW_KEY key;
    CTableIndex::Slot s = nullptr;
    if (row->getIndexKey(key)) s = index_->find(key);
    CRowImpl* copy = row->makeRowCopy();
    if (s) {
        if (*s != row) Error::OutputError(u"表%s正在编辑中的行已经被悄悄替换了", nameText(name));
        (*s)->Release();
        *s = copy;
        copy->AddRef();
        place = RowSlotRef{generation_, s};
    } else {
        Error::OutputError(u"表%s正在编辑中的行已经被删除掉了", nameText(name));
    }
    return copy;
}

// Fills rows, edits or both with matching rows in the requested order, up to the option's limit. A
// filter that fails to compile, or sort keys that fail to build, leave the output empty.
void CTableEditImpl::queryRows(const CFilter* filter, const CFilterOption* option,
                               CRowArrayImpl* rows, CRowEditArrayImpl* edits) {
    // Compiled and resolved before the lock is taken.
    const ColumnLayout layout = layoutOf(data_);
    CompiledFilter* compiled = nullptr;
    if (filter) {
        compiled = filter->_private()->compile(layout);
        if (!compiled) return;
    }
    // Frees the compiled filter on every return below.
    std::unique_ptr<CompiledFilter, void (*)(CompiledFilter*)> own(compiled, &freeCompiled);
    uint32_t limit = 0xFFFFFFFF;
    std::vector<SortKey> keys;
    if (option) {
        if (!option->_private()->buildSortKeys(layout, keys)) return;
        limit = option->_private()->limit;
    }
    EditLockGuard g(data_->editLock());
    // A single ascending key on the key column of an INDEX_MAP index is taken to match walk order,
    // so no sort is needed.
    const bool noSort =
        keys.empty() || (keys.size() == 1 && index_->type() == INDEX_MAP && keys[0].ascending &&
                         keys[0].columnIndex == data_->keyIndex());
    auto passes = [&](CTableIndex::Slot s) { return !compiled || evalRow(compiled, *s); };
    auto append = [&](CTableIndex::Slot s) {
        if (rows) rows->pushBack(*s);
        if (edits) {
            (*s)->AddRef();
            edits->adopt(new CRowEditImpl(*s, this, RowSlotRef{generation_, s}));
        }
    };
    if (limit == 0) return;
    // Conditions of a plain AND on the number key of an ordered map bound
    // the walk to a range of keys; every row in it is still tested in full.
    uint32_t lo = 0, hi = 0xFFFFFFFF;
    bool ranged = false;
    const int keyCol = data_->keyIndex();
    if (compiled && index_->type() == INDEX_MAP && compiled->root.mode == EXPR_AND &&
        compiled->root.childCount == 0 && keyCol >= 0 &&
        static_cast<uint32_t>(keyCol) < layout.count) {
        const uint16_t keyType = layout.columns[keyCol].type;
        const bool numeric = keyType == COL_DWORD || keyType == COL_WORD || keyType == COL_BYTE;
        // Only EQUAL, LESS and GREATER narrow the range, with the operand cut to 32 bits. key > 3
        // AND key < 10 give lo 4, hi 9; key = 5 AND key > 7 give lo 8, hi 5, an empty range. Less
        // than 0 or greater than the largest 32-bit value matches nothing, so the query returns at
        // once.
        for (int32_t i = 0; numeric && i < compiled->root.conditionCount; ++i) {
            const CompiledCondition& c = compiled->root.conditions[i];
            if (c.columnIndex != keyCol) continue;
            const auto v = static_cast<uint32_t>(c.operand);
            if (c.op == OP_EQUAL) {
                lo = std::max(lo, v);
                hi = std::min(hi, v);
            } else if (c.op == OP_LESS) {
                if (v == 0) return;
                hi = std::min(hi, v - 1);
            } else if (c.op == OP_GREATER) {
                if (v == 0xFFFFFFFF) return;
                lo = std::max(lo, v + 1);
            } else {
                continue;
            }
            ranged = true;
        }
    }
    auto walk = [&](auto&& f) {
        // Falls back to the full walk when no range was found or the index cannot walk one.
        if (!ranged || !index_->forEachSlotInRange(lo, hi, f)) index_->forEachSlot(f);
    };
    if (noSort) {
        if (rows) rows->reserve(1024);
        if (edits) edits->reserve(1024);
        uint32_t added = 0;
        // Rows are appended in walk order until limit matches are in.
        walk([&](CTableIndex::Slot s) {
            if (!passes(s)) return true;
            append(s);
            return ++added < limit;
        });
        return;
    }
    // Equal rows keep the walk's order, so a limited query gives the first
    // rows of the full sort. A small limit keeps only a heap of `limit`
    // entries, the worst on top.
    struct Cand {
        uint64_t rank;
        uint32_t seq;
        CTableIndex::Slot slot;
    };
    // A single rankable key is reduced to one 64-bit rank per row, so comparisons avoid orderRows.
    const bool ranked = keys.size() == 1 && rankable(keys[0]);
    const size_t total = index_->count();
    const bool bounded = limit < total;
    std::vector<Cand> cand;
    // The reserve guesses 1024 when a filter makes the result size unknown.
    cand.reserve(bounded ? limit : (compiled ? 1024 : total));
    auto sortSlots = [&](auto before) {
        uint32_t seq = 0;
        walk([&](CTableIndex::Slot s) {
            const uint32_t n = seq++;
            if (!passes(s)) return true;
            Cand c{0, n, s};
            if (ranked) c.rank = rankKey(keys[0], *s);
            if (!bounded || cand.size() < limit) {
                cand.push_back(c);
                // Example with limit 2 over ranks 5, 1, 3: the heap holds 5, then 5 and 1 with 5
                // on top; 3 then displaces 5, and sort_heap yields 1, 3.
                if (bounded) std::push_heap(cand.begin(), cand.end(), before);
            } else if (before(c, cand.front())) {
                std::pop_heap(cand.begin(), cand.end(), before);
                cand.back() = c;
                std::push_heap(cand.begin(), cand.end(), before);
            }
            return true;
        });
        if (bounded)
            std::sort_heap(cand.begin(), cand.end(), before);
        else
            std::sort(cand.begin(), cand.end(), before);
    };
    if (ranked)
        sortSlots([](const Cand& a, const Cand& b) {
            // Ties fall back to seq, the walk position, keeping the order stable.
            return a.rank != b.rank ? a.rank < b.rank : a.seq < b.seq;
        });
    else
        sortSlots([&](const Cand& a, const Cand& b) {
            const int c = orderRows(*a.slot, *b.slot, keys.data(), keys.size());
            return c != 0 ? c < 0 : a.seq < b.seq;
        });
    if (rows) rows->reserve(static_cast<uint32_t>(cand.size()));
    if (edits) edits->reserve(static_cast<uint32_t>(cand.size()));
    for (const Cand& c : cand) append(c.slot);
}

}  // namespace Data
