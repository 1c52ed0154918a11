#pragma once
// Attachment points for the data-center pieces built on top of tables:
// filters and ordering, views, field sets and table-data files. Until a piece
// installs its hooks the tables behave as if it had nothing to offer: a query
// with a filter or options adds nothing, getView and getFieldSet answer
// empty, and table-data files fail to load or save.
#include <cstdint>
#include <string>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "base/kornel_api.h"

namespace Data {

class CDatabaseContextImpl;
class CTableDataImpl;
class CTableEditImpl;
class CRowImpl;
class CViewDataBase;
struct CompiledFilter;

// One sort key resolved against a table layout.
struct SortKey {
    int32_t ascending;
    int32_t type;
    int32_t columnIndex;
    int32_t bitOffset;
};

struct FilterHooks {
    // Compiles a filter for a layout; null when it does not compile (the hook reports).
    CompiledFilter* (*compile)(const CFilter* filter, CTableDataImpl* table) = nullptr;
    void (*freeCompiled)(CompiledFilter* compiled) = nullptr;
    bool (*evaluate)(const CompiledFilter* compiled, CRowImpl* row) = nullptr;
    // Resolves the sort keys and the limit of options; false when they do not resolve.
    bool (*buildSortKeys)(const CFilterOption* option, CTableDataImpl* table,
                          std::vector<SortKey>& keys, uint32_t& limit) = nullptr;
    // Negative, zero or positive, as a orders before, with or after b.
    int (*compareRows)(CRowImpl* a, CRowImpl* b, const std::vector<SortKey>& keys) = nullptr;
};

struct ViewHooks {
    CViewDataBase* (*createViewData)(const NAME_ID& view, CTableDataImpl* table) = nullptr;
    IView* (*createView)(CTableEditImpl* table, CViewDataBase* data) = nullptr;
};

struct StoreHooks {
    IFieldSet* (*createFieldSet)(const NAME_ID& name, CDatabaseContextImpl* context) = nullptr;
    bool (*loadTableFromFile)(CDatabaseContextImpl* context, comptr<ITableEdit> table,
                              const char16_t* path) = nullptr;
    bool (*saveTableToFile)(CDatabaseContextImpl* context, comptr<ITable> table,
                            const char16_t* path) = nullptr;
};

// Module resources: finds resource name of the given type in the module at
// modulePath; false with a system error code when there is none.
struct ResourceHooks {
    bool (*find)(const std::u16string& modulePath, const char16_t* name, const char16_t* type,
                 std::string& data, uint32_t& error) = nullptr;
};

KORNEL_API void setFilterHooks(const FilterHooks& hooks);
KORNEL_API void setViewHooks(const ViewHooks& hooks);
KORNEL_API void setStoreHooks(const StoreHooks& hooks);
KORNEL_API void setResourceHooks(const ResourceHooks& hooks);
const FilterHooks& filterHooks();
const ViewHooks& viewHooks();
const StoreHooks& storeHooks();
const ResourceHooks& resourceHooks();

}  // namespace Data
