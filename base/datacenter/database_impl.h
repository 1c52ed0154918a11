/*
 * Declares a database and the context it shares with its tables and field sets. The context holds
 * a template parser behind a recursive lock and a serializer for table files. The database keeps
 * lazily built maps of table edits and field sets by NAME_ID, a one-entry cache of the last table
 * hit, and a template-load signal. Each table edit and field set is constructed with the
 * database's context pointer.
 */
#pragma once
// Databases and their contexts. Lock order: a database's lock before its
// context's lock, and before a table's edit lock.
#include <map>
#include <mutex>
#include <vector>

#include "base/datacenter/table_impl.h"
#include "base/datacenter/table_parser.h"
#include "base/datacenter/table_serializer.h"

namespace Data {

// What a database shares with its tables and field sets; outlives the
// database while any of them holds it.
class KORNEL_API CDatabaseContextImpl final : public RefCounted<IUnk> {
public:
    // The serializer is handed this context while the context is still being built; it is
    // constructed after id_, lock_ and parser_ because of member order.
    explicit CDatabaseContextImpl(unsigned long id) : id_(id), serializer_(this) {}

    unsigned long getDatabaseId() const { return id_; }
    int loadDataTemplate(const char* data, int size);
    int loadDataTemplate(const char16_t* path);
    bool queryTableStruct(const NAME_ID& name, TableStruct& out);
    bool queryFieldSetStruct(const NAME_ID& name, FieldSetStruct& out);
    void queryViews(const NAME_ID& owner, std::vector<NAME_ID>& views);
    void unloadDataTemplate(int templateId, std::vector<NAME_ID>& removed);
    bool loadTableData(comptr<ITableEdit> table, const char16_t* path);
    bool saveTableData(comptr<ITable> table, const char16_t* path);

private:
    unsigned long id_;
    // Guards parser_ only; serializer calls run without it.
    std::recursive_mutex lock_;
    CTableParser parser_;
    CTableSerializer serializer_;
};

class KORNEL_API CDatabaseImpl final : public RefCounted<IDatabase> {
public:
    explicit CDatabaseImpl(unsigned long id);

    comptr<ITable> getTable(const NAME_ID& name) override;
    comptr<ITableEdit> getTableEdit(const NAME_ID& name) override;
    comptr<IFieldSet> getFieldSet(const NAME_ID& name) override;
    void dropTable(const NAME_ID& name) override;
    void dropFieldSet(const NAME_ID& name) override;
    comptr<ITableEdit> createTableEdit(const NAME_ID& name) override;
    int loadDataTemplate(const char16_t* path) override;
    int loadDataTemplateFromRes(const char16_t* name) override;
    void unloadDataTemplate(int templateId) override;
    comptr<ITable> loadTableData(const NAME_ID& name, const char16_t* path) override;
    bool saveTableData(const NAME_ID& name, const char16_t* path) override;
    void getTableNames(std::vector<NAME_ID>& names) override;
    void getFieldSetNames(std::vector<NAME_ID>& names) override;
    DatabaseSignal& sigTemplateLoaded() override { return templateSignal_; }

    CDatabaseContextImpl* context() const { return context_; }
    // Loads a resource template from the module that holds address caller.
    int loadTemplateFromModuleOf(const void* caller, const char16_t* name);

private:
    // Private, so the object is destroyed only through Release.
    ~CDatabaseImpl() override;

    std::recursive_mutex lock_;
    // An owned reference, created in the constructor and released in the destructor. Each table
    // edit and field set is built with this same pointer.
    CDatabaseContextImpl* context_;
    NAME_ID cachedName_;
    // Borrowed pointer to the tables_ entry named cachedName_, or null when nothing is cached.
    ITableEdit* cachedTable_ = nullptr;
    std::map<NAME_ID, comptr<ITableEdit>> tables_;
    std::map<NAME_ID, comptr<IFieldSet>> fieldSets_;
    DatabaseSignal templateSignal_;
};

}  // namespace Data
