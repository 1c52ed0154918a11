/*
 * CViewDataImpl keeps one view's filter, its compiled form and a column mask, and turns the
 * table's row events into signals recorded in its ChangeSignalSet. CViewImpl is the handle that
 * callers get; it takes the table's edit lock around each call and passes it to the data object.
 * initLayout compiles against the table layout once it is known. The set* methods compile or build
 * masks at once only if the structure is already ready. Queries need a compiled filter, which
 * getCompiledFilter gives out only under the edit lock.
 */
#include "base/datacenter/view_impl.h"

#include <algorithm>

#include "base/datacenter/dc_error.h"

namespace Data {

// ---- view data ----

void CViewDataImpl::initLayout() {
    if (filter_.mode != EXPR_NONE) {
        freeCompiled(compiled_);
        // Any old compiled form is freed before recompiling against the current column layout.
        compiled_ = filter_.compile(layoutOf(table_));
    }
    if (!watch_.empty()) buildWatchMask();
    // Both masks are written into mask_. When both lists are set, the ignore mask is built last
    // and is the one kept.
    if (!ignore_.empty()) buildIgnoreMask();
}

void CViewDataImpl::buildWatchMask() {
    const uint32_t n = table_->columnCount();
    // One bit per column, 32 per word. Example: 40 columns use 2 words, and column 35 sets word 1,
    // bit 3.
    mask_.assign((n + 31) / 32, 0);
    hasMask_ = true;
    for (uint32_t i = 0; i < n; ++i)
        if (std::find(watch_.begin(), watch_.end(), NAME_ID(table_->column(i).name)) !=
            watch_.end())
            mask_[i / 32] |= 1u << (i % 32);
}

void CViewDataImpl::buildIgnoreMask() {
    const uint32_t n = table_->columnCount();
    mask_.assign((n + 31) / 32, 0);
    hasMask_ = true;
    // The reverse of the watch mask: every column not in the ignore list gets a bit.
    for (uint32_t i = 0; i < n; ++i)
        if (std::find(ignore_.begin(), ignore_.end(), NAME_ID(table_->column(i).name)) ==
            ignore_.end())
            mask_[i / 32] |= 1u << (i % 32);
}

bool CViewDataImpl::maskHits(CRowImpl* row) const {
    const uint32_t* changed = row->changedBits();
    // Reads the row's change bits for mask_.size() words. Any shared bit means a masked column
    // changed.
    for (size_t w = 0; w < mask_.size(); ++w)
        if (mask_[w] & changed[w]) return true;
    return false;
}

void CViewDataImpl::onRowEvent(CRowImpl* row, CRowImpl* old, RowEvent kind) {
    // A view with neither a filter nor a mask records nothing.
    if (!compiled_ && !hasMask_) return;
    switch (kind) {
        case EVENT_INSERTED:
        case EVENT_REMOVED:
            // Inserts and removals are filtered by the condition only; the mask is not checked for
            // them.
            if (!compiled_ || evalRow(compiled_, row)) signals_.record(row, nullptr, kind);
            return;
        case EVENT_CHANGED:
            break;
        default:
            return;
    }
    if (!compiled_) {
        if (maskHits(row)) signals_.record(row, old, EVENT_CHANGED);
        return;
    }
    // A null old row counts as not matching. A change that moves a row across the filter is
    // recorded as a removal or insertion, and a change outside the filter on both sides is
    // dropped.
    const bool oldIn = old && evalRow(compiled_, old);
    const bool newIn = evalRow(compiled_, row);
    if (oldIn && newIn) {
        // Only a row that stays inside the filter is reported as changed, and only if a masked
        // column changed.
        if (!hasMask_ || maskHits(row)) signals_.record(row, old, EVENT_CHANGED);
    } else if (oldIn) {
        signals_.record(row, nullptr, EVENT_REMOVED);
    } else if (newIn) {
        signals_.record(row, nullptr, EVENT_INSERTED);
    }
}

void CViewDataImpl::onCleared(const std::vector<CRowImpl*>& rows) {
    if (!compiled_ && !hasMask_) return;
    if (!compiled_) {
        signals_.recordCleared(rows);
        return;
    }
    std::vector<CRowImpl*> in;
    // With a filter, only rows that match it are reported as cleared.
    for (CRowImpl* r : rows)
        if (evalRow(compiled_, r)) in.push_back(r);
    signals_.recordCleared(in);
}

void CViewDataImpl::setFilter(const CFilter* filter, CTableEditImpl* table) {
    if (!filter) return;
    comptr<IRowArray> oldRows, newRows;
    {
        EditLockGuard g(table_->editLock());
        const CConditionExpr* expr = filter->_private();
        // Reapplying an identical condition changes nothing and emits nothing.
        if (filter_.isSameAs(expr)) return;
        filter_.assignFrom(*expr);
        if (table_->structureReady()) {
            CompiledFilter* old = compiled_;
            compiled_ = filter_.compile(layoutOf(table_));
            if (old) {
                // The old rows are queried with the old filter before it is freed, and the new
                // rows with the new one.
                oldRows.reset(table->queryRowsLocked(old).get());
                freeCompiled(old);
            }
            if (compiled_) newRows.reset(table->queryRowsLocked(compiled_).get());
        } else {
            freeCompiled(compiled_);
            // Without a ready structure only the condition is stored, and initLayout compiles it
            // later.
            compiled_ = nullptr;
        }
        EditLock& lock = table_->editLock();
        // The +4 index picks the posted copy of a signal, matching CViewImpl's sig(n) and sig(n +
        // 4). Rows that leave are posted as cleared and rows that enter as inserted.
        RowArraySignal& clearedPosted = signals_.request(ChangeSignalSet::SIG_CLEARED + 4, lock);
        RowArraySignal& insertedPosted = signals_.request(ChangeSignalSet::SIG_INSERTED + 4, lock);
        if (oldRows) postSignal(1, &clearedPosted, oldRows.get(), nullptr);
        if (newRows) postSignal(1, &insertedPosted, newRows.get(), nullptr);
        // The direct signals are obtained while still locked, so the emits below only look them
        // up.
        signals_.request(ChangeSignalSet::SIG_CLEARED, lock);
        signals_.request(ChangeSignalSet::SIG_INSERTED, lock);
    }
    // Straight to the listeners, outside the lock; not recorded.
    EditLock& lock = table_->editLock();
    if (oldRows) signals_.request(ChangeSignalSet::SIG_CLEARED, lock).emit(oldRows);
    if (newRows) signals_.request(ChangeSignalSet::SIG_INSERTED, lock).emit(newRows);
}

void CViewDataImpl::setWatchColumns(const NAME_ID* columns, unsigned count) {
    // A null list is refused unless count is 0. Any duplicate in the input rejects the whole call.
    if (!columns && count) return;
    for (unsigned i = 0; i < count; ++i)
        for (unsigned j = i + 1; j < count; ++j)
            if (columns[i] == columns[j]) return;
    // Appends to earlier watch columns without checking them for repeats.
    watch_.insert(watch_.end(), columns, columns + count);
    // Before the structure is ready the mask is left to initLayout.
    if (table_->structureReady()) buildWatchMask();
}

void CViewDataImpl::setIgnoreColumns(const std::vector<NAME_ID>& columns) {
    // Appends without checking for duplicates.
    ignore_.insert(ignore_.end(), columns.begin(), columns.end());
    if (table_->structureReady()) buildIgnoreMask();
}

const CompiledFilter* CViewDataImpl::getCompiledFilter() {
    if (!table_->editLock().heldByMe()) {
        Error::OutputError(u"表 %s 未锁定编辑锁！！", nameText(table_->tableName()));
        return nullptr;
    }
    // This is also null when no filter is compiled.
    return compiled_;
}

// ---- view wrapper ----

CViewImpl::CViewImpl(CTableEditImpl* table, CViewDataImpl* data) : data_(data), table_(table) {
    // Keeps the table, and through it data_, alive for the handle's lifetime.
    table_->AddRef();
}

CViewImpl::~CViewImpl() {
    table_->Release();
}

void CViewImpl::setFilter(const CFilter* filter) {
    // No lock here, because CViewDataImpl::setFilter takes it itself and emits after releasing it.
    data_->setFilter(filter, table_);
}

void CViewImpl::setWatchColumns(const NAME_ID* columns, unsigned count) {
    EditLockGuard g(data_->table()->editLock());
    data_->setWatchColumns(columns, count);
}

void CViewImpl::setIgnoreColumns(const std::vector<NAME_ID>& columns) {
    EditLockGuard g(data_->table()->editLock());
    data_->setIgnoreColumns(columns);
}

comptr<IRow> CViewImpl::getRow(const ROW_KEY& key) {
    EditLockGuard g(data_->table()->editLock());
    const CompiledFilter* f = data_->getCompiledFilter();
    // Without a compiled filter, getRow returns nothing even for a key present in the table.
    if (!f) return {};
    return table_->getRowIfMatch(key, f);
}

comptr<IRowArray> CViewImpl::getRows() {
    EditLockGuard g(data_->table()->editLock());
    const CompiledFilter* f = data_->getCompiledFilter();
    if (f) return table_->queryRowsLocked(f);
    comptr<IRowArray> out;
    // Without a filter the result is an empty array bound to the table.
    out.attach(new CRowArrayImpl(data_->table()));
    return out;
}

comptr<ITable> CViewImpl::getTable() {
    return table_->getTable();
}

}  // namespace Data
