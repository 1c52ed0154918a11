/*
 * Turns XML data templates rooted at "tables" into three maps: table structures, view names per
 * owner table, and field sets, each keyed by interned name. Both LoadDataTemplate overloads only
 * obtain the XML and pass its root to LoadDataTemplateHelper, which takes a fresh template id and
 * sends each child to a parser by tag. "table" (main) and "tableext" (extension) elements with the
 * same name merge into one TableStruct, in either order, and the main element supplies the index
 * column. The Query methods copy entries out, and UnloadDataTemplate erases only table entries;
 * views and field sets stay.
 */
#include "base/datacenter/table_parser.h"

#include <atomic>

#include "base/datacenter/dc_error.h"
#include "platform/wexa/xml.h"
#include "platform/win/strings.h"

namespace Data {
namespace {

// Shared by every database of the process; the first template gets 1.
std::atomic<int> g_templateCounter{0};

NAME_ID intern(const std::u16string& s) {
    return internName(s.c_str());
}

// Compares every pair of columns and reports the later member of the first pair found. Example:
// names a, b, a stop at i=2, j=0 with repeated = a.
bool hasRepeat(const std::vector<ColumnStruct>& cols, NAME_ID& repeated) {
    for (size_t i = 0; i < cols.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (cols[j].name == cols[i].name) {
                repeated = cols[i].name;
                return true;
            }
    return false;
}

}  // namespace

int CTableParser::LoadDataTemplate(const char* data, int size) {
    QVXmlDocument doc;
    // Returns 0 on failure. The counter below hands out ids starting at 1, so 0 never names a
    // loaded template.
    if (!doc.loadFromString(data, size)) {
        const std::u16string text =
            data && size > 0 ? win::utf8ToUtf16(std::string_view(data, size)) : std::u16string();
        logLine(u"Failed to load template file: content=(" + text + u")");
        return 0;
    }
    logLine(u"Begin to load template file");
    return LoadDataTemplateHelper(doc.rootElement());
}

int CTableParser::LoadDataTemplate(const char16_t* path) {
    // A null path becomes an empty path, which then fails to load and is logged.
    const std::u16string p = path ? path : u"";
    QVXmlDocument doc;
    if (!doc.loadFromFile(p)) {
        logLine(u"Failed to load template file(" + p + u")");
        return 0;
    }
    logLine(u"Begin to load template file(" + p + u")");
    return LoadDataTemplateHelper(doc.rootElement());
}

int CTableParser::LoadDataTemplateHelper(const QVXmlElement* root) {
    if (!root || root->tag() != u"tables") {
        logLine(u"Failed to find xml root element(tables)");
        return 0;
    }
    // The id is drawn before any child is parsed, so a template whose children are all skipped
    // still uses up an id and returns nonzero.
    const int templateId = g_templateCounter.fetch_add(1) + 1;
    for (int i = 0; i < root->childCount(); ++i) {
        const QVXmlElement* e = root->child(i);
        const std::u16string& tag = e->tag();
        if (tag == u"view") {
            parseView(e);
        } else if (tag == u"fieldset") {
            parseFieldSet(e);
        } else if (tag == u"table" || tag == u"tableext") {
            parseTable(e, tag == u"table", templateId);
        } else {
            // An unknown tag only skips that element; the rest of the template is still parsed.
            logLine(u"Tag name(" + tag + u") is invalid, and continue next element.");
        }
    }
    return templateId;
}

void CTableParser::parseView(const QVXmlElement* e) {
    const std::u16string name = e->attribute(u"name");
    if (name.empty()) {
        logLine(u"Name of view is empty, skip it.");
        return;
    }
    const std::u16string owner = e->attribute(u"owner-table");
    if (owner.empty()) {
        logLine(u"owner-table of view is empty, skip it.");
        return;
    }
    const NAME_ID ownerId = intern(owner);
    const NAME_ID viewId = intern(name);
    // Views are grouped by owner table. The first view of an owner creates its list.
    auto it = views_.find(ownerId);
    if (it == views_.end()) {
        views_[ownerId].push_back(viewId);
        return;
    }
    // A view name repeated under the same owner is dropped. The same name under a different owner
    // is kept.
    for (NAME_ID v : it->second)
        if (v == viewId) {
            logLine(u"视图名字重复, skip it.");
            return;
        }
    it->second.push_back(viewId);
}

void CTableParser::parseFieldSet(const QVXmlElement* e) {
    const std::u16string name = e->attribute(u"name");
    if (name.empty()) {
        logLine(u"Name of fieldset is empty, skip it.");
        return;
    }
    const NAME_ID id = intern(name);
    // The first field set with a given name wins; later ones are logged and ignored.
    if (fieldSets_.count(id)) {
        logLine(u"fieldset, skip it.");
        return;
    }
    FieldSetStruct fs;
    fs.name = id;
    // A column error drops the whole field set, and nothing is stored.
    if (!ParseColum(e, fs.columns)) return;
    NAME_ID rep;
    if (hasRepeat(fs.columns, rep)) {
        logLine(u"Column(" + std::u16string(nameText(rep)) + u") already exists in fieldset.");
        return;
    }
    fieldSets_[id] = fs;
    logLine(u"Succeed in parsing fieldset(" + name + u")");
}

void CTableParser::parseTable(const QVXmlElement* e, bool isMain, int templateId) {
    const std::u16string name = e->attribute(u"name");
    // Extension tables keep index type 0 and an empty index column; only main tables set them.
    int32_t indexType = 0;
    std::u16string indexCol;
    if (isMain) {
        indexCol = e->attribute(u"index-col");
        if (indexCol.empty()) {
            logLine(u"Index name of main-table(" + name + u") is empty, skip it.");
            return;
        }
        const std::u16string type = e->attribute(u"index-type");
        // The index type must be exactly one of the three words. Anything else, or a missing
        // attribute, skips the table.
        if (type == u"hash_map") {
            indexType = INDEX_HASH_MAP;
        } else if (type == u"tiny_map") {
            indexType = INDEX_TINY_MAP;
        } else if (type == u"map") {
            indexType = INDEX_MAP;
        } else {
            logLine(u"Index type of main-table(" + name + u") is invalid, and skip it.");
            return;
        }
        logLine(u"Begin to parse main-table(" + name + u"), Index:" + indexCol + u", Type:" + type);
    } else {
        logLine(u"Begin to parse ext-table(" + name + u")");
    }
    // The name is checked only after the index attributes, so a nameless main table without
    // index-col is reported as an index problem.
    if (name.empty()) {
        logLine(u"Name of table is empty, skip it.");
        return;
    }
    const NAME_ID id = intern(name);
    TableStruct s;
    // Works on a copy of any existing entry. When this element fails, the stored entry is left
    // unchanged.
    if (auto it = tables_.find(id); it != tables_.end()) {
        s = it->second;
    } else {
        s.name = id;
    }
    if (isMain) {
        // A valid index column means a main table already loaded under this name, so a second main
        // element is refused.
        if (s.indexCol.valid()) {
            logLine(u"重复装载主表!!(" + name + u").");
            return;
        }
        s.indexType = indexType;
        s.indexCol = intern(indexCol);
        // The main table's template id replaces one set by an earlier extension. Unloading that
        // extension's template then leaves the merged table in place.
        s.templateId = templateId;
    } else if (s.templateId == 0) {
        s.templateId = templateId;
    }
    std::vector<ColumnStruct> own;
    if (!ParseColum(e, own)) return;
    bool invalid = false;
    if (isMain) {
        bool found = false;
        // The index column must be among this main element's own columns. Columns merged in
        // earlier from extensions do not count.
        for (const ColumnStruct& c : own) found = found || c.name == s.indexCol;
        if (!found) {
            logLine(u"Index col is inexistent in columns. so table is invalid");
            invalid = true;
        }
    }
    // This element's columns go in front. Example: ext (c, d) parsed first, then main (id, a),
    // gives id, a, c, d.
    s.columns.insert(s.columns.begin(), own.begin(), own.end());
    NAME_ID rep;
    // A column name shared between main and extension elements rejects this element as a whole.
    if (hasRepeat(s.columns, rep)) {
        logLine(u"Column(" + std::u16string(nameText(rep)) + u") already exists in table.");
        return;
    }
    // The duplicate check runs first, so a table with both faults logs the duplicate.
    if (invalid) return;
    tables_[id] = s;
    logLine(u"Succeed in parsing main-table(" + name + u")");
}

bool CTableParser::ParseColum(const QVXmlElement* element, std::vector<ColumnStruct>& columns) {
    // The output is cleared up front, and again on every failure, so the caller gets either all
    // columns or none.
    columns.clear();
    for (int i = 0; i < element->childCount(); ++i) {
        const QVXmlElement* c = element->child(i);
        // Children with other tags are skipped without a log.
        if (c->tag() != u"col") continue;
        const std::u16string name = c->attribute(u"name");
        if (name.empty()) {
            logLine(u"There is empty element in columns.");
            columns.clear();
            return false;
        }
        ColumnStruct col;
        col.name = intern(name);
        static const struct {
            const char16_t* word;
            int32_t code;
        } kTypes[] = {{u"string", COL_STRING}, {u"dword64", COL_DWORD64}, {u"dword", COL_DWORD},
                      {u"word", COL_WORD},     {u"byte", COL_BYTE},       {u"bool", COL_BOOL},
                      {u"blob", COL_BLOB},     {u"table", COL_TABLE}};
        const std::u16string type = c->attribute(u"type");
        // Words must match exactly. With no match col.type keeps the value ColumnStruct starts
        // with, and the check below rejects a type of 0.
        for (const auto& t : kTypes)
            if (type == t.word) col.type = t.code;
        if (col.type == 0) {
            logLine(u"Type(" + type + u") of Column is invalid.");
            columns.clear();
            return false;
        }
        // "virtual" is optional. Absent or "false" means stored, "true" means virtual, and any
        // other text fails the whole list.
        const std::u16string virt = c->attribute(u"virtual");
        if (virt == u"true") {
            col.isVirtual = 1;
        } else if (!virt.empty() && virt != u"false") {
            logLine(u"Virtual(" + virt + u") of Column is invalid.");
            columns.clear();
            return false;
        }
        columns.push_back(col);
    }
    return true;
}

bool CTableParser::QueryTableStruct(const NAME_ID& name, TableStruct& out) {
    auto it = tables_.find(name);
    if (it == tables_.end()) return false;
    // An entry built only from extensions has no index column, so it is reported as not found.
    if (!it->second.indexCol.valid()) {
        logLine(u"模版可能没有装载完全，表没有索引列，可能主表没有装载!!");
        return false;
    }
    // Only name, index column, index type and columns are copied; templateId is left out.
    out.name = it->second.name;
    out.indexCol = it->second.indexCol;
    out.indexType = it->second.indexType;
    out.columns = it->second.columns;
    return true;
}

bool CTableParser::QueryFieldSetStruct(const NAME_ID& name, FieldSetStruct& out) {
    auto it = fieldSets_.find(name);
    if (it == fieldSets_.end()) return false;
    out = it->second;
    return true;
}

void CTableParser::QueryViews(const NAME_ID& owner, std::vector<NAME_ID>& views) {
    views.clear();
    // An unknown owner leaves the output empty.
    if (auto it = views_.find(owner); it != views_.end()) views = it->second;
}

void CTableParser::UnloadDataTemplate(int templateId, std::vector<NAME_ID>& removed) {
    removed.clear();
    // erase returns the next iterator, so the walk continues safely. Removed names come out in
    // ascending key order.
    for (auto it = tables_.begin(); it != tables_.end();) {
        if (it->second.templateId == templateId) {
            removed.push_back(it->first);
            it = tables_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace Data
