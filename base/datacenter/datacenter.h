/*
 * Declares the data center's public interfaces. A database hands out tables and field sets by
 * NAME_ID. Each table has a read face and an edit face that reach each other. Rows likewise have
 * read and write faces, collected in arrays. Views filter one table, and field sets publish their
 * values as IFieldSetData objects. Rows are addressed by ROW_KEY, which holds either an integer or
 * a string key, and the free functions at the end manage the process registry of databases by id.
 */
#pragma once
// Public faces of the data center: databases, tables, rows, row edits and row
// arrays. Every object is an IUnk handed out as comptr<T>; QueryInterface
// answers false for every identifier. Column, table and view names are
// NAME_IDs of the name dictionary. Misuse is reported through Data::Error and
// answered with an empty pointer, false or 0; nothing throws.
//
// Edit mode: a thread changes a table only between beginEditMode and
// endEditMode of the table's edit face (the table's edit lock is held that
// long). Reads take the lock briefly. Change signals fire after the lock was
// left, on the thread that ended the edit.
#include <cstdint>
#include <utility>
#include <vector>

#include "base/commgr/unk.h"
#include "base/datacenter/dc_signal.h"
#include "base/datacenter/name_id.h"
#include "base/datacenter/variant.h"
#include "base/kornel_api.h"

// Key of a keyed table operation. Kind 1: integer (value is the key);
// kind 2: string (value points to a NUL-terminated UTF-16 string that the
// caller keeps alive for the call); kind 0: no key. The value is pointer
// wide on 64-bit.
struct ROW_KEY {
    // Holds either the integer key or the address of the caller's string, as kind says; uintptr_t
    // is wide enough for both.
    uintptr_t value = 0;
    uint32_t kind = 0;

    // integer(42) gives {42, 1}; the 32-bit value is zero-extended into value.
    static ROW_KEY integer(uint32_t v) { return ROW_KEY{v, 1}; }
    static ROW_KEY string(const char16_t* s) { return ROW_KEY{reinterpret_cast<uintptr_t>(s), 2}; }
    // Only meaningful for kind 2; for other kinds it turns the integer into a pointer.
    const char16_t* text() const { return reinterpret_cast<const char16_t*>(value); }
};

namespace Data {

// Column type codes.
enum ColumnType : int32_t {
    // These values are stored in ColumnStruct::type as int32_t. A COL_TABLE column holds a nested
    // table, read through getTable or getTableEdit and written with setTable.
    COL_STRING = 1,
    COL_DWORD64 = 2,
    COL_DWORD = 3,
    COL_WORD = 4,
    COL_BYTE = 5,
    COL_BOOL = 6,
    COL_BLOB = 7,
    COL_TABLE = 9,
};

// Values kept in TableStruct::indexType and returned by ITableEdit::getIndexType.
enum IndexType : int32_t { INDEX_NONE = 0, INDEX_MAP = 1, INDEX_HASH_MAP = 2, INDEX_TINY_MAP = 3 };

// Stored in a single byte.
enum RowState : uint8_t { ROW_NEW = 0, ROW_INSERTED = 1, ROW_LIVE = 2, ROW_DETACHED = 3 };

enum RowEvent : int32_t {
    EVENT_INSERTED = 0,
    EVENT_CHANGED = 1,
    EVENT_REMOVED = 2,
    EVENT_CLEARED = 3
};

// isVirtual is an int used as a flag; nonzero marks a virtual column.
struct ColumnStruct {
    NAME_ID name;
    int32_t type = 0;
    int32_t isVirtual = 0;
};

// Shape of a table as the parser reports it through queryTableStruct. indexCol names the key
// column, indexType holds one IndexType value, and templateId records which loaded template
// defined the table.
struct TableStruct {
    NAME_ID name;
    NAME_ID indexCol;
    int32_t indexType = 0;
    std::vector<ColumnStruct> columns;
    int32_t templateId = 0;
};

// The column list of a field set; unlike TableStruct it has no key column or index.
struct FieldSetStruct {
    NAME_ID name;
    std::vector<ColumnStruct> columns;
};

// Filters and query options; their builders and compiled forms live with the
// filter code.
struct CFilter;
class CFilterOption;

struct ITable;
struct ITableEdit;
struct IRowArray;

struct IView;
struct IFieldSet;

// Read face of a row. Typed getters take a column NAME_ID, and getBlob returns the data pointer
// and writes its byte count through size. The Attr methods read and write values named by NAME_ID
// and are writable even on this read face. isChanged and getChangedColumns report changed columns.
struct IRow : IUnk {
    virtual bool hasValue(const NAME_ID& name) = 0;
    virtual const char16_t* getString(const NAME_ID& name) = 0;
    virtual uint64_t getDword64(const NAME_ID& name) = 0;
    virtual uint32_t getDword(const NAME_ID& name) = 0;
    virtual uint16_t getWord(const NAME_ID& name) = 0;
    virtual uint8_t getByte(const NAME_ID& name) = 0;
    virtual bool getBool(const NAME_ID& name) = 0;
    virtual const void* getBlob(const NAME_ID& name, uint32_t* size) = 0;
    // Nested table of a COL_TABLE column, returned as a read face.
    virtual comptr<ITable> getTable(const NAME_ID& name) = 0;
    virtual bool isChanged(const NAME_ID& name) = 0;
    // Tests this row against a compiled filter; this header only declares the filter type.
    virtual bool match(const CFilter* filter) = 0;
    virtual void dump() = 0;
    virtual QVVariant getVirtual(const NAME_ID& name) = 0;
    virtual bool hasAttr(const NAME_ID& name) = 0;
    virtual const char16_t* getAttrString(const NAME_ID& name) = 0;
    virtual uint64_t getAttrDword64(const NAME_ID& name) = 0;
    virtual uint32_t getAttrDword(const NAME_ID& name) = 0;
    virtual uint16_t getAttrWord(const NAME_ID& name) = 0;
    virtual uint8_t getAttrByte(const NAME_ID& name) = 0;
    virtual bool getAttrBool(const NAME_ID& name) = 0;
    virtual comptr<IUnk> getAttrObject(const NAME_ID& name) = 0;
    virtual bool setAttrString(const NAME_ID& name, const char16_t* v) = 0;
    virtual bool setAttrDword64(const NAME_ID& name, uint64_t v) = 0;
    virtual bool setAttrDword(const NAME_ID& name, uint32_t v) = 0;
    virtual bool setAttrWord(const NAME_ID& name, uint16_t v) = 0;
    virtual bool setAttrByte(const NAME_ID& name, uint8_t v) = 0;
    virtual bool setAttrBool(const NAME_ID& name, bool v) = 0;
    virtual bool setAttrObject(const NAME_ID& name, IUnk* v) = 0;
    virtual bool removeAttr(const NAME_ID& name) = 0;
    virtual bool getChangedColumns(std::vector<NAME_ID>& names) = 0;
};

// Write face of a row. Its setters pair with IRow's getters, remove clears one column's value, and
// setTable takes the edit face of a nested table.
struct IRowEdit : IUnk {
    virtual bool setString(const NAME_ID& name, const char16_t* v) = 0;
    virtual bool setDword64(const NAME_ID& name, uint64_t v) = 0;
    virtual bool setDword(const NAME_ID& name, uint32_t v) = 0;
    virtual bool setWord(const NAME_ID& name, uint16_t v) = 0;
    virtual bool setByte(const NAME_ID& name, uint8_t v) = 0;
    virtual bool setBool(const NAME_ID& name, bool v) = 0;
    virtual bool setBlob(const NAME_ID& name, const void* data, uint32_t size) = 0;
    virtual bool setTable(const NAME_ID& name, ITableEdit* table) = 0;
    virtual bool remove(const NAME_ID& name) = 0;
    virtual bool hasValue(const NAME_ID& name) = 0;
    virtual const char16_t* getString(const NAME_ID& name) = 0;
    virtual uint64_t getDword64(const NAME_ID& name) = 0;
    virtual uint32_t getDword(const NAME_ID& name) = 0;
    virtual uint16_t getWord(const NAME_ID& name) = 0;
    virtual uint8_t getByte(const NAME_ID& name) = 0;
    virtual bool getBool(const NAME_ID& name) = 0;
    virtual const void* getBlob(const NAME_ID& name, uint32_t* size) = 0;
    virtual comptr<ITableEdit> getTableEdit(const NAME_ID& name) = 0;
    virtual void dump() = 0;
    virtual bool hasAttr(const NAME_ID& name) = 0;
    virtual const char16_t* getAttrString(const NAME_ID& name) = 0;
    virtual uint64_t getAttrDword64(const NAME_ID& name) = 0;
    virtual uint32_t getAttrDword(const NAME_ID& name) = 0;
    virtual uint16_t getAttrWord(const NAME_ID& name) = 0;
    virtual uint8_t getAttrByte(const NAME_ID& name) = 0;
    virtual bool getAttrBool(const NAME_ID& name) = 0;
    virtual comptr<IUnk> getAttrObject(const NAME_ID& name) = 0;
    virtual bool setAttrString(const NAME_ID& name, const char16_t* v) = 0;
    virtual bool setAttrDword64(const NAME_ID& name, uint64_t v) = 0;
    virtual bool setAttrDword(const NAME_ID& name, uint32_t v) = 0;
    virtual bool setAttrWord(const NAME_ID& name, uint16_t v) = 0;
    virtual bool setAttrByte(const NAME_ID& name, uint8_t v) = 0;
    virtual bool setAttrBool(const NAME_ID& name, bool v) = 0;
    virtual bool setAttrObject(const NAME_ID& name, IUnk* v) = 0;
    virtual bool removeAttr(const NAME_ID& name) = 0;
};

// Ordered rows of one table, which getTableName names. getAt, front and back return raw pointers.
// clone returns an owned array, copying the rows only when withRows is true.
struct IRowArray : IUnk {
    virtual int32_t size() = 0;
    virtual IRow* getAt(int32_t index) = 0;  // borrowed; null outside 0..size()-1
    virtual void pushBack(IRow* row) = 0;
    virtual IRow* front() = 0;
    virtual IRow* back() = 0;
    virtual void reserve(uint32_t count) = 0;
    // Exchanges contents with another array.
    virtual void swap(IRowArray* other) = 0;
    virtual void clear() = 0;
    virtual bool empty() = 0;
    virtual comptr<IRowArray> clone(bool withRows) = 0;
    virtual NAME_ID getTableName() = 0;
};

// The IRowArray contract for edit faces, without clone or getTableName.
struct IRowEditArray : IUnk {
    virtual int32_t size() = 0;
    virtual IRowEdit* getAt(int32_t index) = 0;  // borrowed; null outside 0..size()-1
    virtual void pushBack(IRowEdit* row) = 0;
    virtual IRowEdit* front() = 0;
    virtual IRowEdit* back() = 0;
    virtual void reserve(uint32_t count) = 0;
    virtual void swap(IRowEditArray* other) = 0;
    virtual void clear() = 0;
    virtual bool empty() = 0;
};

using RowArraySignal = Signal<void(comptr<IRowArray>)>;
using RowArrayPairSignal = Signal<void(comptr<IRowArray>, comptr<IRowArray>)>;

// Computes virtual columns for the owner of a table.
struct IVirtualColumnCallback : IUnk {
    // Asked for the value of column in row of table, inside the database numbered databaseId; the
    // value is written to value.
    virtual bool getVirtualValue(unsigned long databaseId, const NAME_ID& table, IRow* row,
                                 const NAME_ID& column, QVVariant& value) = 0;
};

// Read face of a table. Each change signal hands listeners the affected rows as one array, and the
// Ex variants pass two arrays. The Posted variants are separate signal objects from the direct
// ones.
struct ITable : IUnk {
    // Looks a row up by a kind 1 or kind 2 key.
    virtual comptr<IRow> getRow(const ROW_KEY& key) = 0;
    virtual bool hasRow(const ROW_KEY& key) = 0;
    virtual comptr<IRowArray> getRowArray() = 0;
    // The meaning of filter and option belongs to the filter code; the result is a new array.
    virtual comptr<IRowArray> queryRowArray(const CFilter* filter, const CFilterOption* option) = 0;
    virtual comptr<ITableEdit> getTableEdit() = 0;
    virtual comptr<IView> getView(const NAME_ID& name) = 0;
    virtual NAME_ID getName() = 0;
    virtual void dump() = 0;
    virtual RowArraySignal& sigInsertedList() = 0;
    virtual RowArraySignal& sigRemovedList() = 0;
    virtual RowArraySignal& sigChangedList() = 0;
    virtual RowArraySignal& sigClearedList() = 0;
    virtual RowArrayPairSignal& sigChangedListEx() = 0;
    virtual RowArraySignal& sigInsertedListPosted() = 0;
    virtual RowArraySignal& sigRemovedListPosted() = 0;
    virtual RowArraySignal& sigChangedListPosted() = 0;
    virtual RowArraySignal& sigClearedListPosted() = 0;
    virtual RowArrayPairSignal& sigChangedListExPosted() = 0;
};

// Edit face. Changes go through it only between beginEditMode and endEditMode, on one thread.
struct ITableEdit : IUnk {
    virtual comptr<ITable> getTable() = 0;
    virtual void beginEditMode() = 0;
    virtual void endEditMode() = 0;
    virtual comptr<IRowEdit> getRowEdit(const ROW_KEY& key) = 0;
    virtual bool hasRow(const ROW_KEY& key) = 0;
    virtual comptr<IRowEdit> newRow() = 0;
    virtual std::pair<bool, comptr<IRowEdit>> getOrInsertRow(const ROW_KEY& key) = 0;
    virtual bool insertRow(IRowEdit* row) = 0;
    virtual bool removeRow(const ROW_KEY& key) = 0;
    virtual void clear() = 0;
    virtual comptr<IRowEditArray> getRowEditArray() = 0;
    virtual comptr<IRowEditArray> queryRowEditArray(const CFilter* filter,
                                                    const CFilterOption* option) = 0;
    // Row count as an unsigned 32-bit value.
    virtual uint32_t getRowCount() = 0;
    // Registers a virtual column callback; removeVirtualColumnCallback takes the same pointer.
    virtual void addVirtualColumnCallback(IVirtualColumnCallback* cb) = 0;
    virtual void removeVirtualColumnCallback(IVirtualColumnCallback* cb) = 0;
    virtual NAME_ID getName() = 0;
    virtual NAME_ID getKeyColumn() = 0;
    virtual int getIndexType() = 0;
    virtual void getColumns(std::vector<ColumnStruct>& columns) = 0;
    virtual void dump() = 0;
};

// A named, filtered window on one table with change signals of its own.
// Posted signals are handed out but never emitted.
struct IView : IUnk {
    virtual void setFilter(const CFilter* filter) = 0;
    // Takes a pointer to count column names; setIgnoreColumns takes a vector instead.
    virtual void setWatchColumns(const NAME_ID* columns, unsigned count) = 0;
    virtual comptr<IRow> getRow(const ROW_KEY& key) = 0;
    virtual bool hasRow(const ROW_KEY& key) = 0;
    virtual comptr<IRowArray> getRows() = 0;
    virtual NAME_ID getName() = 0;
    virtual comptr<ITable> getTable() = 0;
    virtual RowArraySignal& sigInsertedList() = 0;
    virtual RowArraySignal& sigRemovedList() = 0;
    virtual RowArraySignal& sigChangedList() = 0;
    virtual RowArraySignal& sigClearedList() = 0;
    virtual RowArrayPairSignal& sigChangedListEx() = 0;
    virtual void setIgnoreColumns(const std::vector<NAME_ID>& columns) = 0;
    virtual RowArraySignal& sigInsertedListPosted() = 0;
    virtual RowArraySignal& sigRemovedListPosted() = 0;
    virtual RowArraySignal& sigChangedListPosted() = 0;
    virtual RowArraySignal& sigClearedListPosted() = 0;
    virtual RowArrayPairSignal& sigChangedListExPosted() = 0;
};

struct IFieldSet;

// One immutable version of a field set's values. Every reference to a
// version also keeps its field set alive.
struct IFieldSetData : IUnk {
    virtual bool hasValue(const NAME_ID& name) = 0;
    virtual const char16_t* getString(const NAME_ID& name) = 0;
    virtual uint64_t getDword64(const NAME_ID& name) = 0;
    virtual uint32_t getDword(const NAME_ID& name) = 0;
    virtual uint16_t getWord(const NAME_ID& name) = 0;
    virtual uint8_t getByte(const NAME_ID& name) = 0;
    virtual bool getBool(const NAME_ID& name) = 0;
    virtual const void* getBlob(const NAME_ID& name, uint32_t* size) = 0;
    virtual comptr<ITable> getTable(const NAME_ID& name) = 0;
    virtual bool isChanged(const NAME_ID& name) = 0;
    virtual void dump() = 0;
    virtual comptr<IFieldSet> getFieldSet() = 0;
    virtual NAME_ID getName() = 0;
};

using FieldSetSignal = Signal<void(comptr<IFieldSetData>)>;

// A named single record, changed between beginEdit and endEdit on one thread.
struct IFieldSet : IUnk {
    // Returns the current values as an IFieldSetData. The setters and getters mirror IRowEdit's,
    // and both change signals pass an IFieldSetData to listeners.
    virtual comptr<IFieldSetData> getData() = 0;
    virtual bool setString(const NAME_ID& name, const char16_t* v) = 0;
    virtual bool setDword64(const NAME_ID& name, uint64_t v) = 0;
    virtual bool setDword(const NAME_ID& name, uint32_t v) = 0;
    virtual bool setWord(const NAME_ID& name, uint16_t v) = 0;
    virtual bool setByte(const NAME_ID& name, uint8_t v) = 0;
    virtual bool setBool(const NAME_ID& name, bool v) = 0;
    virtual bool setBlob(const NAME_ID& name, const void* data, uint32_t size) = 0;
    virtual bool setTable(const NAME_ID& name, ITableEdit* table) = 0;
    virtual bool remove(const NAME_ID& name) = 0;
    virtual bool hasValue(const NAME_ID& name) = 0;
    virtual const char16_t* getString(const NAME_ID& name) = 0;
    virtual uint64_t getDword64(const NAME_ID& name) = 0;
    virtual uint32_t getDword(const NAME_ID& name) = 0;
    virtual uint16_t getWord(const NAME_ID& name) = 0;
    virtual uint8_t getByte(const NAME_ID& name) = 0;
    virtual bool getBool(const NAME_ID& name) = 0;
    virtual const void* getBlob(const NAME_ID& name, uint32_t* size) = 0;
    virtual comptr<ITableEdit> getTableEdit(const NAME_ID& name) = 0;
    virtual void dump() = 0;
    virtual void beginEdit() = 0;
    virtual void endEdit() = 0;
    virtual NAME_ID getName() = 0;
    virtual void getColumns(std::vector<ColumnStruct>& columns) = 0;
    virtual FieldSetSignal& sigChanged() = 0;
    virtual FieldSetSignal& sigChangedPosted() = 0;
};

using DatabaseSignal = Signal<void(unsigned long)>;

// Tables and field sets are made on first request and kept until dropped. getTable returns the
// read face of the edit that getTableEdit returns, while createTableEdit makes an unregistered
// edit. Name lists are merged into the caller's vector, sorted by NAME_ID id.
// loadDataTemplateFromRes searches the module of its caller.
struct IDatabase : IUnk {
    virtual comptr<ITable> getTable(const NAME_ID& name) = 0;
    virtual comptr<ITableEdit> getTableEdit(const NAME_ID& name) = 0;
    virtual comptr<IFieldSet> getFieldSet(const NAME_ID& name) = 0;
    virtual void dropTable(const NAME_ID& name) = 0;
    virtual void dropFieldSet(const NAME_ID& name) = 0;
    virtual comptr<ITableEdit> createTableEdit(const NAME_ID& name) = 0;
    virtual int loadDataTemplate(const char16_t* path) = 0;
    virtual int loadDataTemplateFromRes(const char16_t* name) = 0;
    // Also drops from the database every table that the context reports the template removed.
    virtual void unloadDataTemplate(int templateId) = 0;
    virtual comptr<ITable> loadTableData(const NAME_ID& name, const char16_t* path) = 0;
    virtual bool saveTableData(const NAME_ID& name, const char16_t* path) = 0;
    virtual void getTableNames(std::vector<NAME_ID>& names) = 0;
    virtual void getFieldSetNames(std::vector<NAME_ID>& names) = 0;
    // Emitted by every resource template load attempt with its result, or 0 on failure.
    virtual DatabaseSignal& sigTemplateLoaded() = 0;
};

// Returns empty for id 0 or an id already in use; sigDatabaseCreated fires in either case.
KORNEL_API comptr<IDatabase> createDatabase(unsigned long id);
// Finds a database by its primary id or by the id bound with bindAnotherDatabaseId.
KORNEL_API comptr<IDatabase> queryDatabase(unsigned long id);
// Unregisters the database; holders of a comptr keep the object alive.
KORNEL_API void dropDatabase(unsigned long id);
// A separate database with id 0, which queryDatabase never finds.
KORNEL_API comptr<IDatabase> getGlobalDatabase();
// Adds an alternate id. When id is itself an entry's alternate id, that entry's primary id is
// replaced with anotherId instead.
KORNEL_API void bindAnotherDatabaseId(unsigned long id, unsigned long anotherId);
// Registry-wide signal carrying every id passed to createDatabase.
KORNEL_API DatabaseSignal& sigDatabaseCreated();

}  // namespace Data
