/*
 * CViewDataImpl is the ref-counted per-view state, owned by the table data. It records events in a
 * ChangeSignalSet and frees its compiled filter when destroyed. CViewImpl adds nothing but locking
 * and index mapping. Signals 0 to 3 are inserted, removed, changed and cleared, 4 to 7 are the
 * posted forms of the same, and the paired changed signal is chosen by the posted flag.
 */
#pragma once
// Views: the shared state a table keeps per view name, and the wrapper that
// each getView hands out. Every operation runs under the table's edit lock.
#include <vector>

#include "base/datacenter/filter_impl.h"
#include "base/datacenter/table_impl.h"

namespace Data {

class CViewDataImpl final : public RefCounted<CViewDataBase> {
public:
    // table_ is stored without a reference; the table owns this object.
    CViewDataImpl(const NAME_ID& name, CTableDataImpl* table) : name_(name), table_(table) {}

    NAME_ID viewName() override { return name_; }
    void initLayout() override;
    void onRowEvent(CRowImpl* row, CRowImpl* old, RowEvent kind) override;
    void onCleared(const std::vector<CRowImpl*>& rows) override;
    // Emits the journal recorded by onRowEvent and onCleared.
    void flushEvents() override { signals_.emitJournal(table_); }

    void setFilter(const CFilter* filter, CTableEditImpl* table);
    void setWatchColumns(const NAME_ID* columns, unsigned count);
    void setIgnoreColumns(const std::vector<NAME_ID>& columns);
    // Null, after a report, unless the caller holds the table's edit lock.
    const CompiledFilter* getCompiledFilter();
    ChangeSignalSet& signals() { return signals_; }
    CTableDataImpl* table() const { return table_; }

private:
    // Private, so the object is destroyed only through its reference count. The compiled filter
    // goes with it.
    ~CViewDataImpl() override { freeCompiled(compiled_); }
    void buildWatchMask();
    void buildIgnoreMask();
    bool maskHits(CRowImpl* row) const;

    NAME_ID name_;
    CTableDataImpl* table_;
    ChangeSignalSet signals_;
    // Starts at EXPR_NONE, so initLayout compiles nothing until a filter is set.
    CConditionExpr filter_{EXPR_NONE};
    CompiledFilter* compiled_ = nullptr;
    std::vector<NAME_ID> watch_;
    std::vector<uint32_t> mask_;  // one bit per table column; empty when none was built
    // Set by either mask builder and never cleared. Once set, a change is reported only if a
    // masked column changed.
    bool hasMask_ = false;
    std::vector<NAME_ID> ignore_;
};

class CViewImpl final : public RefCounted<IView> {
public:
    CViewImpl(CTableEditImpl* table, CViewDataImpl* data);

    void setFilter(const CFilter* filter) override;
    void setWatchColumns(const NAME_ID* columns, unsigned count) override;
    comptr<IRow> getRow(const ROW_KEY& key) override;
    // Goes through getRow, so a view without a compiled filter reports every key as absent.
    bool hasRow(const ROW_KEY& key) override { return static_cast<bool>(getRow(key)); }
    comptr<IRowArray> getRows() override;
    NAME_ID getName() override { return data_->viewName(); }
    comptr<ITable> getTable() override;
    RowArraySignal& sigInsertedList() override { return sig(0); }
    RowArraySignal& sigRemovedList() override { return sig(1); }
    RowArraySignal& sigChangedList() override { return sig(2); }
    RowArraySignal& sigClearedList() override { return sig(3); }
    RowArrayPairSignal& sigChangedListEx() override { return pair(false); }
    void setIgnoreColumns(const std::vector<NAME_ID>& columns) override;
    RowArraySignal& sigInsertedListPosted() override { return sig(4); }
    RowArraySignal& sigRemovedListPosted() override { return sig(5); }
    RowArraySignal& sigChangedListPosted() override { return sig(6); }
    RowArraySignal& sigClearedListPosted() override { return sig(7); }
    RowArrayPairSignal& sigChangedListExPosted() override { return pair(true); }

private:
    ~CViewImpl() override;
    // Signals are requested under the table's edit lock, which the set is given each time.
    RowArraySignal& sig(int n) { return data_->signals().request(n, data_->table()->editLock()); }
    RowArrayPairSignal& pair(bool posted) {
        return data_->signals().requestPair(posted, data_->table()->editLock());
    }

    CViewDataImpl* data_;    // owned by the table, which table_ keeps alive
    CTableEditImpl* table_;  // referenced
};

}  // namespace Data
