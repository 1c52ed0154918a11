#pragma once
// Data templates: XML documents that declare tables, extension columns, views
// and field sets. One parser per database context; the context's lock
// serialises every call.
#include <map>
#include <string>
#include <vector>

#include "base/datacenter/datacenter.h"

class QVXmlElement;

namespace Data {

class KORNEL_API CTableParser {
public:
    int LoadDataTemplate(const char* data, int size);
    int LoadDataTemplate(const char16_t* path);
    int LoadDataTemplateHelper(const QVXmlElement* root);
    bool ParseColum(const QVXmlElement* element, std::vector<ColumnStruct>& columns);
    bool QueryTableStruct(const NAME_ID& name, TableStruct& out);
    bool QueryFieldSetStruct(const NAME_ID& name, FieldSetStruct& out);
    void QueryViews(const NAME_ID& owner, std::vector<NAME_ID>& views);
    void UnloadDataTemplate(int templateId, std::vector<NAME_ID>& removed);

private:
    void parseTable(const QVXmlElement* e, bool isMain, int templateId);
    void parseView(const QVXmlElement* e);
    void parseFieldSet(const QVXmlElement* e);

    std::map<NAME_ID, TableStruct> tables_;
    std::map<NAME_ID, std::vector<NAME_ID>> views_;
    std::map<NAME_ID, FieldSetStruct> fieldSets_;
};

}  // namespace Data
