#pragma once
// Field sets: a named single record with its own edit lock. Each edit's
// first change copies the current version, so versions handed out never
// change afterwards.
#include <atomic>
#include <vector>

#include "base/datacenter/table_impl.h"

namespace Data {

class CFieldSetImpl;

class KORNEL_API CFieldSetDataImpl final : public IFieldSetData {
public:
    explicit CFieldSetDataImpl(CFieldSetImpl* owner) : owner_(owner) {}
    // A version with the same values and a clear changed bitmap.
    CFieldSetDataImpl* copy() const;
    void resize(size_t columns);

    // References from outside also hold the field set.
    void AddRef() override;
    void Release() override;
    bool QueryInterface(const char* const&, void** out) override {
        if (out) *out = nullptr;
        return false;
    }
    IWeakRef* getWeakRef() override { return nullptr; }
    // The field set's own reference, which does not hold the field set.
    void addRefOwn() { ref_.fetch_add(1, std::memory_order_relaxed); }
    int32_t releaseOwn();
    int32_t refCount() const { return ref_.load(std::memory_order_relaxed); }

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
    void dump() override;
    comptr<IFieldSet> getFieldSet() override;
    NAME_ID getName() override;

    // Stores used by the field set under its edit lock.
    bool store(int pos, int32_t type, const void* data, uint64_t number, uint32_t size);
    bool removeAt(int pos, int32_t type);
    bool anyChanged() const;
    std::u16string itemsText() const;

private:
    friend class CFieldSetImpl;
    ~CFieldSetDataImpl();
    // Position of a readable column of that type; -1 after a report.
    int lookup(const NAME_ID& name, int32_t type, bool anyType);
    bool bit(const std::vector<uint32_t>& bits, int pos) const {
        return (bits[pos / 32] >> (pos % 32)) & 1u;
    }
    void mark(int pos, bool value);

    std::atomic<int32_t> ref_{1};
    std::vector<uintptr_t> slots_;
    std::vector<uint32_t> values_;
    std::vector<uint32_t> changed_;
    CFieldSetImpl* owner_;
};

class KORNEL_API CFieldSetImpl final : public RefCounted<IFieldSet> {
public:
    CFieldSetImpl(const NAME_ID& name, CDatabaseContextImpl* context);

    comptr<IFieldSetData> getData() override;
    bool setString(const NAME_ID& name, const char16_t* v) override;
    bool setDword64(const NAME_ID& name, uint64_t v) override;
    bool setDword(const NAME_ID& name, uint32_t v) override;
    bool setWord(const NAME_ID& name, uint16_t v) override;
    bool setByte(const NAME_ID& name, uint8_t v) override;
    bool setBool(const NAME_ID& name, bool v) override;
    bool setBlob(const NAME_ID& name, const void* data, uint32_t size) override;
    bool setTable(const NAME_ID& name, ITableEdit* table) override;
    bool remove(const NAME_ID& name) override;
    bool hasValue(const NAME_ID& name) override;
    const char16_t* getString(const NAME_ID& name) override;
    uint64_t getDword64(const NAME_ID& name) override;
    uint32_t getDword(const NAME_ID& name) override;
    uint16_t getWord(const NAME_ID& name) override;
    uint8_t getByte(const NAME_ID& name) override;
    bool getBool(const NAME_ID& name) override;
    const void* getBlob(const NAME_ID& name, uint32_t* size) override;
    comptr<ITableEdit> getTableEdit(const NAME_ID& name) override;
    void dump() override;
    void beginEdit() override;
    void endEdit() override;
    NAME_ID getName() override { return name_; }
    void getColumns(std::vector<ColumnStruct>& columns) override;
    FieldSetSignal& sigChanged() override { return sigChanged_; }
    FieldSetSignal& sigChangedPosted() override { return sigChangedPosted_; }

    bool initialised() const { return initialised_.load(std::memory_order_acquire); }
    // Position and type of a column; -1 when there is none.
    int findColumn(const NAME_ID& name, int32_t& type) const;
    NAME_ID columnName(size_t i) const { return names_[i]; }
    int32_t columnType(size_t i) const { return types_[i]; }
    size_t columnCount() const { return names_.size(); }
    int32_t refs() const { return refCount(); }

private:
    ~CFieldSetImpl() override;
    void initialise();
    // Checks the lock and makes the edit's own version; false after a report.
    bool prepareWrite();
    bool set(const NAME_ID& name, int32_t type, const void* data, uint64_t number, uint32_t size);
    template <typename F>
    auto read(F f) {
        EditLockGuard g(lock_);
        return f(data_);
    }

    EditLock lock_;
    NAME_ID name_;
    std::vector<uint8_t> types_;
    std::vector<NAME_ID> names_;
    CFieldSetDataImpl* data_;  // own reference
    bool dirty_ = false;
    std::atomic<bool> initialised_{false};
    CDatabaseContextImpl* context_;  // referenced
    FieldSetSignal sigChanged_;
    FieldSetSignal sigChangedPosted_;
};

}  // namespace Data
