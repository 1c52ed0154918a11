#pragma once
// Table-data files: a table's rows as XML, root "table" named after the
// table, one "row" per row and one "col" per stored column.
#include <map>
#include <vector>

#include "base/datacenter/datacenter.h"

class QVXmlElement;

namespace Data {

class CDatabaseContextImpl;

class KORNEL_API CTableSerializer {
public:
    explicit CTableSerializer(CDatabaseContextImpl* context) : context_(context) {}

    bool LoadTableFromFile(comptr<ITableEdit> table, const char16_t* path);
    bool SaveTableToFile(comptr<ITable> table, const char16_t* path);
    bool ReadTable(comptr<ITableEdit> table, const TableStruct& structure,
                   const QVXmlElement* element);
    bool ReadRow(comptr<IRowEdit> row, const std::map<NAME_ID, int32_t>& types,
                 const QVXmlElement* element);
    bool ReadTableColumn(comptr<IRowEdit> row, const QVXmlElement* element);
    bool WriteTable(comptr<ITable> table, const std::vector<ColumnStruct>& columns,
                    QVXmlElement* element);
    bool WriteRow(IRow* row, const std::vector<ColumnStruct>& columns, QVXmlElement* element);
    bool WriteTableColumn(IRow* row, NAME_ID column, QVXmlElement* element);

private:
    CDatabaseContextImpl* context_;  // owns this serializer
};

}  // namespace Data
