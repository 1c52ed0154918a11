/*
 * Gives write access to a row through CRowEditImpl and holds collections of rows and row edits.
 * Every setter first runs prepareWrite, which requires the table data to be in edit mode and
 * rejects changes to the key column once the row is no longer new. It then calls ensureOwnCopy, so
 * a live row is cloned before its first write, and the clone and the detached original are
 * registered as the table's pending pair. The array classes add a reference to each element they
 * store and release them all on clear and destruction.
 */
#include "base/datacenter/dc_error.h"
#include "base/datacenter/table_impl.h"

namespace Data {

// The row reference is taken over from the caller without an AddRef and is released in the
// destructor; only the table gains a reference here.
CRowEditImpl::CRowEditImpl(CRowImpl* row, CTableEditImpl* table, RowSlotRef place)
    : row_(row), table_(table), place_(place) {
    table_->AddRef();
}

CRowEditImpl::~CRowEditImpl() {
    row_->Release();
    table_->Release();
}

void CRowEditImpl::ensureOwnCopy() {
    CTableDataImpl* data = table_->data();
    // Rows that are not live, and the row that is already pending, are written in place.
    if (row_->state() != ROW_LIVE || row_ == data->pendingRow()) return;
    // Any earlier pending row is flushed before a new pair is registered.
    data->flushPendingRow();
    CRowImpl* copy = table_->cloneForEdit(place_, row_);
    CRowImpl* old = row_;
    // The original is marked detached, and row_ switches to the copy so all later writes go there.
    old->setState(ROW_DETACHED);
    row_ = copy;
    data->setPendingPair(copy, old);
}

// Edit mode, then the key column guard, then copy on write.
bool CRowEditImpl::prepareWrite(const NAME_ID& name, bool checkKey) {
    CTableDataImpl* data = table_->data();
    if (!data->isInEditMode()) return false;
    // The key column can only be set while the row is still new.
    if (checkKey && name == data->keyColumn() && row_->state() != ROW_NEW) {
        Error::OutputError(u"禁止修改已插入表 %s 的row索引字段！！", nameText(data->tableName()));
        return false;
    }
    ensureOwnCopy();
    return true;
}

bool CRowEditImpl::setString(const NAME_ID& name, const char16_t* v) {
    return prepareWrite(name, true) && row_->storeString(name, v);
}
bool CRowEditImpl::setDword64(const NAME_ID& name, uint64_t v) {
    return prepareWrite(name, true) && row_->storeNumber(name, COL_DWORD64, v);
}
bool CRowEditImpl::setDword(const NAME_ID& name, uint32_t v) {
    return prepareWrite(name, true) && row_->storeNumber(name, COL_DWORD, v);
}
bool CRowEditImpl::setWord(const NAME_ID& name, uint16_t v) {
    return prepareWrite(name, true) && row_->storeNumber(name, COL_WORD, v);
}
bool CRowEditImpl::setByte(const NAME_ID& name, uint8_t v) {
    return prepareWrite(name, true) && row_->storeNumber(name, COL_BYTE, v);
}
bool CRowEditImpl::setBool(const NAME_ID& name, bool v) {
    return prepareWrite(name, true) && row_->storeBool(name, v);
}
bool CRowEditImpl::setBlob(const NAME_ID& name, const void* data, uint32_t size) {
    return prepareWrite(name, true) && row_->storeBlob(name, data, size);
}
bool CRowEditImpl::setTable(const NAME_ID& name, ITableEdit* table) {
    // Table columns skip the key guard.
    return prepareWrite(name, false) && row_->storeTable(name, table);
}
bool CRowEditImpl::remove(const NAME_ID& name) {
    return prepareWrite(name, true) && row_->removeValue(name);
}

comptr<ITableEdit> CRowEditImpl::getTableEdit(const NAME_ID& name) {
    comptr<ITable> t = row_->getTable(name);
    return t ? t->getTableEdit() : comptr<ITableEdit>();
}

void CRowEditImpl::dump() {
    const auto addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
    Error::debugPrint(u"row-edit dump: table=%s, ptr=0x%08X(%u), ref=%d, row-ref=%d, %s",
                      nameText(table_->data()->tableName()), addr, addr, refCount(),
                      row_->refCount(), row_->itemsText().c_str());
}

// ---- row arrays ----

CRowArrayImpl::CRowArrayImpl(CTableDataImpl* table) : table_(table) {
    if (table_) table_->AddRef();
}

CRowArrayImpl::~CRowArrayImpl() {
    clear();
    if (table_) table_->Release();
}

void CRowArrayImpl::pushBack(IRow* row) {
    if (!row) return;
    row->AddRef();
    rows_.push_back(row);
}

void CRowArrayImpl::swap(IRowArray* other) {
    // A null or self swap does nothing; only the row lists are exchanged, not table_.
    if (!other || other == this) return;
    // Every IRowArray of the data center is a CRowArrayImpl.
    rows_.swap(static_cast<CRowArrayImpl*>(other)->rows_);
}

void CRowArrayImpl::clear() {
    for (IRow* r : rows_) r->Release();
    rows_.clear();
}

comptr<IRowArray> CRowArrayImpl::clone(bool withRows) {
    // The clone shares the table; with withRows each row gains one more reference through
    // pushBack.
    auto* c = new CRowArrayImpl(table_);
    if (withRows) {
        c->reserve(static_cast<uint32_t>(rows_.size()));
        for (IRow* r : rows_) c->pushBack(r);
    }
    comptr<IRowArray> out;
    // attach adopts the new array's initial reference instead of adding one.
    out.attach(c);
    return out;
}

NAME_ID CRowArrayImpl::getTableName() {
    // Arrays built without a table report an empty name.
    return table_ ? table_->tableName() : NAME_ID();
}

CRowEditArrayImpl::~CRowEditArrayImpl() {
    clear();
}

void CRowEditArrayImpl::pushBack(IRowEdit* e) {
    if (!e) return;
    e->AddRef();
    edits_.push_back(e);
}

void CRowEditArrayImpl::swap(IRowEditArray* other) {
    if (!other || other == this) return;
    edits_.swap(static_cast<CRowEditArrayImpl*>(other)->edits_);
}

void CRowEditArrayImpl::clear() {
    for (IRowEdit* e : edits_) e->Release();
    edits_.clear();
}

}  // namespace Data
