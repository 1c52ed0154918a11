/*
 * Holds each table's shared state: a recursive edit lock, the column layout built from a table
 * structure, the pending row, the change journal, the views and the virtual-column callbacks.
 * Edits run between beginEditMode and endEditMode, under the edit lock. Each insert, change,
 * remove or clear goes to every view and is recorded in ChangeSignalSet's journal, batched by
 * kind. endEditMode flushes the pending row and leaves the lock. It then emits the journal as row
 * arrays on the requested signals and lets each view flush its own events.
 */
#include <algorithm>

#include "base/datacenter/database_impl.h"
#include "base/datacenter/dc_error.h"
#include "base/datacenter/view_impl.h"

namespace Data {

// Re-entry by the owning thread only raises depth_, so lock, lock, unlock leaves depth 1 with the
// mutex still held; depth_ is touched only by the thread holding m_.
int EditLock::lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (owner_.load(std::memory_order_acquire) == self) return ++depth_;
    m_.lock();
    // owner_ is set only after the mutex is taken and cleared before it is released, so it equals
    // a thread's id only while that thread holds the mutex.
    owner_.store(self, std::memory_order_release);
    depth_ = 1;
    return 1;
}

// Must be called by the owning thread; the mutex is released only when the depth returns to zero.
void EditLock::unlock() {
    if (--depth_ == 0) {
        owner_.store(std::thread::id(), std::memory_order_release);
        m_.unlock();
    }
}

void postSignal(int, void*, IRowArray*, IRowArray*) {}

// ---- ChangeSignalSet ----

ChangeSignalSet::~ChangeSignalSet() {
    // Batches that were never emitted still hold the references taken by record and recordCleared;
    // they are dropped here.
    for (EventBatch& b : journal_)
        for (auto& p : b.pairs) {
            if (p.first) p.first->Release();
            if (p.second) p.second->Release();
        }
}

// The flag is set under the edit lock, so a request from another thread cannot land in the middle
// of an edit; only events recorded after it are journaled for this signal.
RowArraySignal& ChangeSignalSet::request(int n, EditLock& lock) {
    EditLockGuard g(lock);
    requested_[n].store(1, std::memory_order_release);
    return signals_[n];
}

// Sets flag 8 or 9; either one makes wantsOld true, so later changes also keep the row's previous
// copy.
RowArrayPairSignal& ChangeSignalSet::requestPair(bool posted, EditLock& lock) {
    EditLockGuard g(lock);
    requested_[posted ? SIG_CHANGED_EX_POSTED : SIG_CHANGED_EX].store(1, std::memory_order_release);
    return posted ? changedExPosted_ : changedEx_;
}

// Drops the event unless its direct signal (n) or posted signal (n + 4) was requested; a change is
// also kept when only a ChangedEx signal wants it.
void ChangeSignalSet::record(CRowImpl* row, CRowImpl* old, RowEvent kind) {
    switch (kind) {
        case EVENT_INSERTED:
            if (!req(0) && !req(4)) return;
            break;
        case EVENT_CHANGED:
            if (!req(2) && !req(6) && !wantsOld()) return;
            break;
        case EVENT_REMOVED:
            if (!req(1) && !req(5)) return;
            break;
        default:
            return;
    }
    // Consecutive events of one kind share a batch, so insert, insert, change, insert gives three
    // batches, emitted in that order.
    if (journal_.empty() || journal_.back().kind != kind) journal_.push_back(EventBatch{kind, {}});
    row->AddRef();
    CRowImpl* keptOld = nullptr;
    // The previous copy is kept, with its own reference, only while a ChangedEx signal is
    // requested; otherwise the pair's second is null.
    if (old && wantsOld()) {
        keptOld = old;
        keptOld->AddRef();
    }
    journal_.back().pairs.emplace_back(row, keptOld);
}

void ChangeSignalSet::recordCleared(const std::vector<CRowImpl*>& rows) {
    if (!req(3) && !req(7)) return;
    // A clear always opens its own batch, even right after another clear, and keeps no previous
    // copies.
    journal_.push_back(EventBatch{EVENT_CLEARED, {}});
    journal_.back().pairs.reserve(rows.size());
    for (CRowImpl* r : rows) {
        r->AddRef();
        journal_.back().pairs.emplace_back(r, nullptr);
    }
}

// Runs after endEditMode has dropped its hold on the lock; the lock is taken only to swap the
// journal out, so handlers run on private batches and edits made meanwhile go to a fresh journal.
void ChangeSignalSet::emitJournal(CTableDataImpl* owner) {
    if (!owner) return;
    std::list<EventBatch, PoolAlloc<EventBatch>> batches;
    {
        EditLockGuard g(owner->editLock());
        batches.swap(journal_);
    }
    for (EventBatch& b : batches) {
        comptr<IRowArray> rows;
        rows.attach(new CRowArrayImpl(owner));
        comptr<IRowArray> olds;
        auto* rowsImpl = static_cast<CRowArrayImpl*>(rows.get());
        rowsImpl->reserve(static_cast<uint32_t>(b.pairs.size()));
        for (auto& p : b.pairs) {
            // adopt hands the journal's reference to the array; nulling the pointer keeps the
            // batch from counting it again.
            rowsImpl->adopt(p.first);
            p.first = nullptr;
            if (p.second) {
                if (!olds) olds.attach(new CRowArrayImpl(owner));
                static_cast<CRowArrayImpl*>(olds.get())->adopt(p.second);
                p.second = nullptr;
            }
        }
        // Rows changed before a ChangedEx signal was requested have no previous copy: three
        // changes with the request after the first give 3 rows but 2 old copies. The old array is
        // then dropped with a warning, and only single-array signals fire.
        if (olds && olds->size() != rows->size()) {
            Error::OutputWarning(
                u"在挂接ChangedListEx事件前表中已经有数据了，可能出现数据事件丢失");
            olds.reset();
        }
        // Maps the batch kind to its direct signal index; the posted variant is one + 4.
        int one = -1;
        switch (b.kind) {
            case EVENT_INSERTED:
                one = SIG_INSERTED;
                break;
            case EVENT_CHANGED:
                one = SIG_CHANGED;
                break;
            case EVENT_REMOVED:
                one = SIG_REMOVED;
                break;
            case EVENT_CLEARED:
                one = SIG_CLEARED;
                break;
        }
        if (one < 0) continue;
        if (req(one)) signals_[one].emit(rows);
        // A pair signal fires only for changes, and only when every row has a previous copy.
        if (b.kind == EVENT_CHANGED && req(SIG_CHANGED_EX) && olds) changedEx_.emit(rows, olds);
        if (req(one + 4)) postSignal(1, &signals_[one + 4], rows.get(), nullptr);
        if (b.kind == EVENT_CHANGED && req(SIG_CHANGED_EX_POSTED) && olds)
            postSignal(2, &changedExPosted_, rows.get(), olds.get());
    }
}

// ---- CTableDataImpl ----

CTableDataImpl::CTableDataImpl(const NAME_ID& table, CDatabaseContextImpl* context)
    : context_(context), name_(table) {
    static std::atomic<uint64_t> s_serial{0};
    // Relaxed ordering suffices since only uniqueness matters; adding one keeps serial 0 unused.
    serial_ = s_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    if (context_) context_->AddRef();
}

// Releases the pending references, the views created by getViewData, one reference per registered
// callback and the context.
CTableDataImpl::~CTableDataImpl() {
    if (pending_) pending_->Release();
    if (pendingOld_) pendingOld_->Release();
    for (CViewDataBase* v : views_) v->Release();
    for (IVirtualColumnCallback* cb : callbacks_) cb->Release();
    if (context_) context_->Release();
}

unsigned long CTableDataImpl::databaseId() const {
    return context_ ? context_->getDatabaseId() : 0;
}

namespace {
// Ranks types widest first (64, 32, 16, 8, 1 bits), then block pointers, so after the stable sort
// in initStructure alignment gaps appear only before the pointer columns; unknown types rank last.
uint32_t storageRank(int32_t type) {
    switch (type) {
        case COL_DWORD64:
            return 1;
        case COL_DWORD:
            return 2;
        case COL_WORD:
            return 3;
        case COL_BYTE:
            return 4;
        case COL_BOOL:
            return 5;
        case COL_STRING:
            return 6;
        case COL_BLOB:
            return 7;
        case COL_TABLE:
            return 8;
        default:
            return 0xFFFFFFFF;
    }
}

// Strings, blobs and tables hold block pointers, 64 bits wide here; so does
// a column of unknown type, which is laid out like them.
uint32_t widthOf(int32_t type) {
    switch (type) {
        case COL_DWORD64:
            return 64;
        case COL_DWORD:
            return 32;
        case COL_WORD:
            return 16;
        case COL_BYTE:
            return 8;
        case COL_BOOL:
            return 1;
        default:
            return 8 * sizeof(void*);
    }
}
}  // namespace

// Refuses a zero type, an invalid or repeated name, a missing or virtual key, a key that is not
// string, dword, word or byte, and any layout past 16-bit offsets. Any refusal leaves the layout
// unset. Example with 64-bit pointers: DWORD64 a, BOOL c, DWORD b, STRING d sort to a, b, c, d at
// bits 0, 64, 96, 128 and end at bit 192. areaSize is then 24 bytes and bitmapSize 4.
bool CTableDataImpl::initStructure(const TableStruct& s) {
    const ColumnStruct* key = nullptr;
    for (size_t i = 0; i < s.columns.size(); ++i) {
        const ColumnStruct& c = s.columns[i];
        if (c.type == 0 || !c.name.valid()) return false;
        for (size_t j = 0; j < i; ++j)
            if (s.columns[j].name == c.name) return false;
        if (c.name == s.indexCol) key = &c;
    }
    if (!key || key->isVirtual) return false;
    if (key->type != COL_STRING && key->type != COL_DWORD && key->type != COL_WORD &&
        key->type != COL_BYTE)
        return false;

    std::vector<ColumnStruct> stored;
    std::vector<ColumnStruct> virt;
    for (const ColumnStruct& c : s.columns) (c.isVirtual ? virt : stored).push_back(c);
    std::stable_sort(stored.begin(), stored.end(),
                     [](const ColumnStruct& a, const ColumnStruct& b) {
                         return storageRank(a.type) < storageRank(b.type);
                     });
    std::vector<COLUMN_DESC> descs;
    uint32_t pos = 0;
    for (const ColumnStruct& c : stored) {
        const uint32_t w = widthOf(c.type);
        // Rounds pos up to a multiple of the column's own width: pos 97 with width 64 gives offset
        // 128.
        const uint32_t off = (pos + w - 1) / w * w;
        // Offsets are 16-bit: a layout that passes bit 65535 is refused.
        if (off + w > 0x10000) return false;
        descs.push_back(
            COLUMN_DESC{c.name.id, static_cast<uint16_t>(off), static_cast<uint16_t>(c.type)});
        pos = off + w;
    }
    columns_ = std::move(descs);
    // areaSize is in bytes rounded up to whole 32-bit words; bitmapSize gives one bit per stored
    // column, also in whole words.
    areaSize_ = (pos + 31) / 32 * 4;
    bitmapSize_ = static_cast<uint32_t>((columns_.size() + 31) / 32 * 4);
    // The key is searched among the sorted columns because sorting moved it from its declared
    // position.
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].name == s.indexCol.id) {
            keyIndex_ = static_cast<int>(i);
            keyBitOffset_ = columns_[i].bitOffset;
            keyType_ = columns_[i].type;
        }
    keyName_ = s.indexCol;
    for (const ColumnStruct& c : virt) {
        virtualNames_.push_back(c.name);
        virtualTypes_.push_back(static_cast<uint8_t>(c.type));
    }
    // The release store pairs with the acquire in structureReady, so a thread that sees ready also
    // sees the layout written above.
    ready_.store(true, std::memory_order_release);
    checkViews(nullptr);
    return true;
}

// With only set, the named view is just checked against the context's declared views and reported
// if absent. Without it, each existing view is checked, and each declared one has its layout
// initialised.
void CTableDataImpl::checkViews(const NAME_ID* only) {
    std::vector<NAME_ID> declared;
    if (context_) context_->queryViews(name_, declared);
    auto isDeclared = [&](NAME_ID v) {
        return std::find(declared.begin(), declared.end(), v) != declared.end();
    };
    if (only) {
        if (!isDeclared(*only)) Error::OutputError(u"视图%s在模版中没有定义", nameText(*only));
        return;
    }
    for (CViewDataBase* v : views_) {
        const NAME_ID n = v->viewName();
        if (!isDeclared(n))
            Error::OutputError(u"视图%s在模版中没有定义", nameText(n));
        else
            v->initLayout();
    }
}

bool CTableDataImpl::findColumn(const NAME_ID& name, int& index, uint32_t& bitOffset,
                                int32_t& type) const {
    // lastFound_ caches the last hit found by scanning; a stale value only fails the name check
    // and falls back to the scan, so relaxed ordering is enough.
    const int last = lastFound_.load(std::memory_order_relaxed);
    int found = -1;
    if (last >= 0 && last < static_cast<int>(columns_.size()) && columns_[last].name == name.id) {
        found = last;
    } else {
        for (size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].name == name.id) {
                found = static_cast<int>(i);
                lastFound_.store(found, std::memory_order_relaxed);
                break;
            }
    }
    if (found < 0) return false;
    index = found;
    bitOffset = columns_[found].bitOffset;
    type = columns_[found].type;
    return true;
}

bool CTableDataImpl::findVirtualColumn(const NAME_ID& name, int& index, int32_t& type) const {
    for (size_t i = 0; i < virtualNames_.size(); ++i)
        if (virtualNames_[i] == name) {
            index = static_cast<int>(i);
            type = virtualTypes_[i];
            return true;
        }
    return false;
}

// Stored columns come in layout order, not declared order, then virtual ones; the third field is 0
// for stored and 1 for virtual.
void CTableDataImpl::getColumns(std::vector<ColumnStruct>& out) const {
    out.clear();
    for (const COLUMN_DESC& d : columns_)
        out.push_back(ColumnStruct{NAME_ID(static_cast<uint16_t>(d.name)), d.type, 0});
    for (size_t i = 0; i < virtualNames_.size(); ++i)
        out.push_back(ColumnStruct{virtualNames_[i], virtualTypes_[i], 1});
}

// Asks callbacks in set order, which is by pointer value; the first to answer true supplies the
// value.
bool CTableDataImpl::getVirtualValue(IRow* row, const NAME_ID& column, QVVariant& value) {
    std::lock_guard<std::mutex> g(callbackLock_);
    for (IVirtualColumnCallback* cb : callbacks_)
        if (cb->getVirtualValue(databaseId(), name_, row, column, value)) return true;
    return false;
}

void CTableDataImpl::addCallback(IVirtualColumnCallback* cb) {
    if (!cb) return;
    std::lock_guard<std::mutex> g(callbackLock_);
    // Only a newly inserted callback takes a reference, so registering one twice needs a single
    // removeCallback.
    if (callbacks_.insert(cb).second) cb->AddRef();
}

void CTableDataImpl::removeCallback(IVirtualColumnCallback* cb) {
    std::lock_guard<std::mutex> g(callbackLock_);
    if (callbacks_.erase(cb)) cb->Release();
}

void CTableDataImpl::beginEditMode() {
    // The lock is taken even on re-entry, so each beginEditMode needs its own endEditMode; a depth
    // above 1 is only reported.
    if (editLock_.lock() > 1)
        Error::OutputError(
            u"修改表 %s beginEditMode重入或者上一次beginEditMode未调用endEditMode！！",
            nameText(name_));
}

bool CTableDataImpl::isInEditMode() {
    // True whenever this thread holds the edit lock at any depth, including through an
    // EditLockGuard.
    if (editLock_.heldByMe()) return true;
    Error::OutputError(u"修改表 %s 未设置编辑模式！！", nameText(name_));
    return false;
}

bool CTableDataImpl::isEditLocked() {
    if (editLock_.heldByMe()) return true;
    Error::OutputError(u"表 %s 未锁定编辑锁！！", nameText(name_));
    return false;
}

void CTableDataImpl::endEditMode() {
    if (!editLock_.heldByMe()) {
        Error::OutputError(u"修改表 %s 未设置编辑模式！！", nameText(name_));
        return;
    }
    // The pending row is flushed while still locked so its event joins the journal. The journal is
    // emitted after this thread's depth drops by one. Views are copied, each with a reference,
    // under the lock, and flushEvents then runs outside it.
    flushPendingRow();
    editLock_.unlock();
    signals_.emitJournal(this);
    std::vector<CViewDataBase*> views;
    {
        EditLockGuard g(editLock_);
        views = views_;
        for (CViewDataBase* v : views) v->AddRef();
    }
    for (CViewDataBase* v : views) {
        v->flushEvents();
        v->Release();
    }
}

void CTableDataImpl::setPendingRow(CRowImpl* row) {
    // At most one row is pending; marking it inserted makes the flush report an insert.
    flushPendingRow();
    row->setState(ROW_INSERTED);
    row->AddRef();
    pending_ = row;
}

void CTableDataImpl::setPendingPair(CRowImpl* copy, CRowImpl* old) {
    copy->AddRef();
    pending_ = copy;
    pendingOld_ = old;
}

// The fields are cleared before notifying, so a re-entrant flush finds nothing. An inserted row
// becomes live and reports an insert. Any other row reports a change, with its previous copy, only
// when anyChanged is true.
void CTableDataImpl::flushPendingRow() {
    if (!pending_) return;
    CRowImpl* row = pending_;
    CRowImpl* old = pendingOld_;
    pending_ = nullptr;
    pendingOld_ = nullptr;
    if (row->state() == ROW_INSERTED) {
        row->setState(ROW_LIVE);
        notifyRowChange(row, nullptr, EVENT_INSERTED);
    } else if (row->anyChanged()) {
        notifyRowChange(row, old, EVENT_CHANGED);
    }
    row->Release();
    if (old) old->Release();
}

void CTableDataImpl::notifyRowRemoved(CRowImpl* row) {
    // Flushing first keeps the pending row's event ahead of the removal in the journal.
    flushPendingRow();
    row->setState(ROW_DETACHED);
    notifyRowChange(row, nullptr, EVENT_REMOVED);
}

void CTableDataImpl::notifyCleared(const std::vector<CRowImpl*>& rows) {
    flushPendingRow();
    // Views see the cleared rows before the journal takes its references to them.
    for (CViewDataBase* v : views_) v->onCleared(rows);
    signals_.recordCleared(rows);
}

void CTableDataImpl::notifyRowChange(CRowImpl* row, CRowImpl* old, RowEvent kind) {
    for (CViewDataBase* v : views_) v->onRowEvent(row, old, kind);
    signals_.record(row, old, kind);
}

CViewDataBase* CTableDataImpl::findViewData(const NAME_ID& view) {
    for (CViewDataBase* v : views_)
        if (v->viewName() == view) return v;
    return nullptr;
}

// Creates the view on first request; views_ holds its first reference until the destructor. Views
// created before initStructure are checked and laid out there.
CViewDataBase* CTableDataImpl::getViewData(const NAME_ID& view) {
    if (!view.valid()) return nullptr;
    if (CViewDataBase* v = findViewData(view)) return v;
    CViewDataBase* v = new CViewDataImpl(view, this);
    views_.push_back(v);
    if (structureReady()) checkViews(&view);
    return v;
}

}  // namespace Data
