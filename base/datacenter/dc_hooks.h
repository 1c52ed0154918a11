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

KORNEL_API void setStoreHooks(const StoreHooks& hooks);
KORNEL_API void setResourceHooks(const ResourceHooks& hooks);
const StoreHooks& storeHooks();
const ResourceHooks& resourceHooks();

}  // namespace Data
