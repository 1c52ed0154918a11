/*
 * Writes a table's rows to XML and reads them back, using the column list that
 * context_->queryTableStruct returns for the table. A table without that structure cannot be saved
 * or loaded. Each stored column of a row becomes a "col" element with one attribute, named after
 * the column and holding its text form. A nested-table column instead holds a "table" child
 * written by recursion. Reading follows the same shape, converts each text by the column's
 * declared type, and inserts every row in its own edit-mode bracket.
 */
#include "base/datacenter/table_serializer.h"

#include <cstdio>
#include <memory>
#include <string>

#include "base/datacenter/database_impl.h"
#include "platform/wexa/xml.h"

namespace Data {
namespace {

// Widens each byte to one UTF-16 unit. This is only used on the ASCII output of std::to_string.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Leading blanks, an optional sign and the digits up to the first other
// character; clamped to the 64-bit range.
int64_t parseInteger(const std::u16string& s) {
    // Skips a space and the controls \t to \r. Trailing non-digits are ignored, so "12abc" gives
    // 12 and "" gives 0.
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || (s[i] >= u'\t' && s[i] <= u'\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    uint64_t v = 0;
    // A negative magnitude may reach 2^63, so INT64_MIN can be parsed. A positive one stops at
    // 2^63-1.
    const uint64_t cap = negative ? (1ull << 63) : (1ull << 63) - 1;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        const unsigned d = s[i] - u'0';
        // This tests for overflow before it can happen, and once at cap the value stays there.
        // Example: twenty 9s give INT64_MAX.
        v = v > (cap - d) / 10 ? cap : v * 10 + d;
    }
    // Negating in unsigned arithmetic turns a magnitude of 2^63 into INT64_MIN without signed
    // overflow.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// A dword reads back the unsigned values it was written with; negative text
// keeps its 32-bit pattern, larger text clamps to the type's top.
uint32_t parseDword(const std::u16string& s) {
    // Examples: "-1" gives 0xFFFFFFFF, "5000000000" gives 0xFFFFFFFF, "-3000000000" gives
    // 0x80000000.
    const int64_t v = parseInteger(s);
    if (v > 0xFFFFFFFFll) return 0xFFFFFFFFu;
    if (v < INT32_MIN) return static_cast<uint32_t>(INT32_MIN);
    return static_cast<uint32_t>(v);
}

unsigned hexDigit(char16_t c) {
    // Only the low byte of the code unit is tested. A non-hex character counts as 0.
    const unsigned b = c & 0xFF;
    if (b >= '0' && b <= '9') return b - '0';
    if (b >= 'a' && b <= 'f') return b - 'a' + 10;
    if (b >= 'A' && b <= 'F') return b - 'A' + 10;
    return 0;
}

std::u16string columnText(IRow* row, const ColumnStruct& c) {
    // A column without a value writes empty text. On reading that gives "" for strings and 0 for
    // numbers.
    if (!row->hasValue(c.name)) return {};
    switch (c.type) {
        case COL_STRING:
            return row->getString(c.name);
        case COL_DWORD64:
            // Printed as signed so the text fits parseInteger's range. Example: 0xFFFFFFFFFFFFFFFF
            // is written as "-1" and read back to the same bits.
            return ascii(std::to_string(static_cast<int64_t>(row->getDword64(c.name))));
        case COL_DWORD:
            return ascii(std::to_string(row->getDword(c.name)));
        case COL_WORD:
            return ascii(std::to_string(row->getWord(c.name)));
        case COL_BYTE:
            return ascii(std::to_string(row->getByte(c.name)));
        case COL_BOOL:
            return row->getBool(c.name) ? u"1" : u"0";
        case COL_BLOB: {
            uint32_t size = 0;
            const auto* b = static_cast<const uint8_t*>(row->getBlob(c.name, &size));
            static const char16_t kHex[] = u"0123456789abcdef";
            std::u16string out;
            // Two lowercase hex digits per byte, high nibble first. A null blob writes nothing.
            for (uint32_t i = 0; b && i < size; ++i) {
                out.push_back(kHex[b[i] >> 4]);
                out.push_back(kHex[b[i] & 15]);
            }
            return out;
        }
        default:
            return {};
    }
}

}  // namespace

bool CTableSerializer::SaveTableToFile(comptr<ITable> table, const char16_t* path) {
    if (!table || !path) return false;
    QVXmlDocument doc;
    QVXmlElement* root = doc.createElementByPath(u"table");
    if (!root) return false;
    TableStruct s;
    // The column list comes from the template, not from the table object. A table without a main
    // template fails before any writing.
    if (!context_->queryTableStruct(table->getName(), s)) return false;
    if (!WriteTable(table, s.columns, root)) return false;
    return doc.saveToFile(path);
}

bool CTableSerializer::WriteTable(comptr<ITable> table, const std::vector<ColumnStruct>& columns,
                                  QVXmlElement* element) {
    element->setAttribute(u"name", nameText(table->getName()));
    comptr<IRowArray> rows = table->getRowArray();
    for (int32_t i = 0; i < rows->size(); ++i) {
        auto row = std::make_unique<QVXmlElement>(u"row");
        // A row that fails is dropped, its element freed with the unique_ptr, and the table still
        // reports success.
        if (WriteRow(rows->getAt(i), columns, row.get())) element->addChild(row.release());
    }
    return true;
}

bool CTableSerializer::WriteRow(IRow* row, const std::vector<ColumnStruct>& columns,
                                QVXmlElement* element) {
    for (const ColumnStruct& c : columns) {
        // Virtual columns are never written, and ReadTable leaves them out of its type map too.
        if (c.isVirtual) continue;
        auto col = std::make_unique<QVXmlElement>(u"col");
        if (c.type == COL_TABLE) {
            if (!WriteTableColumn(row, c.name, col.get())) return false;
        } else if (c.type >= COL_STRING && c.type <= COL_BLOB) {
            col->setAttribute(nameText(c.name), columnText(row, c));
        }
        element->addChild(col.release());
    }
    return true;
}

bool CTableSerializer::WriteTableColumn(IRow* row, NAME_ID column, QVXmlElement* element) {
    comptr<ITable> nested = row->getTable(column);
    // A missing nested table fails the row, so the whole row is left out of the file.
    if (!nested) return false;
    auto table = std::make_unique<QVXmlElement>(u"table");
    TableStruct s;
    // The nested table's structure is looked up by the column's name, so the nested table must be
    // declared under that name.
    if (!context_->queryTableStruct(column, s) || !WriteTable(nested, s.columns, table.get()))
        return false;
    // Attribute name and value are both the column name. ReadTableColumn reads that value back as
    // the nested table's name.
    element->setAttribute(nameText(column), nameText(column));
    element->addChild(table.release());
    return true;
}

bool CTableSerializer::LoadTableFromFile(comptr<ITableEdit> table, const char16_t* path) {
    if (!table || !path) return false;
    QVXmlDocument doc;
    if (!doc.loadFromFile(path)) return false;
    TableStruct s;
    if (!context_->queryTableStruct(table->getName(), s)) return false;
    return ReadTable(table, s, doc.rootElement());
}

bool CTableSerializer::ReadTable(comptr<ITableEdit> table, const TableStruct& structure,
                                 const QVXmlElement* element) {
    // The file's root must carry this table's name. Otherwise nothing is read.
    if (!element || element->attribute(u"name") != nameText(table->getName())) return false;
    std::map<NAME_ID, int32_t> types;
    for (const ColumnStruct& c : structure.columns)
        if (!c.isVirtual) types[c.name] = c.type;
    for (int i = 0; i < element->childCount(); ++i) {
        // Each row gets its own edit-mode bracket. A row that fails is skipped and the others are
        // still inserted.
        table->beginEditMode();
        comptr<IRowEdit> row = table->newRow();
        if (row && ReadRow(row, types, element->child(i))) table->insertRow(row.get());
        row.reset();
        table->endEditMode();
    }
    return true;
}

bool CTableSerializer::ReadRow(comptr<IRowEdit> row, const std::map<NAME_ID, int32_t>& types,
                               const QVXmlElement* element) {
    for (int i = 0; i < element->childCount(); ++i) {
        const QVXmlElement* col = element->child(i);
        // Every "col" must have exactly one attribute. Any that doesn't rejects the whole row.
        if (col->attributeCount() != 1) return false;
        const NAME_ID name = internName(col->attributeName(0).c_str());
        auto it = types.find(name);
        // Columns unknown to the structure, or virtual, are skipped without failing the row.
        if (it == types.end()) continue;
        const std::u16string text = col->attribute(0);
        bool ok = true;
        switch (it->second) {
            case COL_STRING:
                ok = row->setString(name, text.c_str());
                break;
            case COL_DWORD64:
                ok = row->setDword64(name, static_cast<uint64_t>(parseInteger(text)));
                break;
            case COL_DWORD:
                ok = row->setDword(name, parseDword(text));
                break;
            case COL_WORD:
                // Narrowing keeps the low bits. Example: "70000" stores 4464 as a word, and "300"
                // stores 44 as a byte.
                ok = row->setWord(name, static_cast<uint16_t>(parseDword(text)));
                break;
            case COL_BYTE:
                ok = row->setByte(name, static_cast<uint8_t>(parseDword(text)));
                break;
            case COL_BOOL:
                ok = row->setBool(name, parseDword(text) != 0);
                break;
            case COL_BLOB: {
                // An odd final character is ignored. Example: "abc" gives the single byte 0xab.
                std::vector<uint8_t> bytes(text.size() / 2);
                for (size_t b = 0; b < bytes.size(); ++b)
                    bytes[b] = static_cast<uint8_t>(hexDigit(text[2 * b]) * 16 +
                                                    hexDigit(text[2 * b + 1]));
                ok = row->setBlob(name, bytes.data(), static_cast<uint32_t>(bytes.size()));
                break;
            }
            case COL_TABLE:
                ok = ReadTableColumn(row, col);
                break;
            default:
                break;
        }
        if (!ok) return false;
    }
    return true;
}

bool CTableSerializer::ReadTableColumn(comptr<IRowEdit> row, const QVXmlElement* element) {
    // A nested-table "col" needs exactly one child (the "table") and at least one attribute.
    if (element->childCount() != 1 || element->attributeCount() < 1) return false;
    const NAME_ID name = internName(element->attribute(0).c_str());
    // The nested table lives in this context's own database, the global one included.
    comptr<ITableEdit> nested;
    nested.attach(new CTableEditImpl(name, context_));
    TableStruct s;
    // On failure the new table is released through nested; it was never attached to the row.
    if (!context_->queryTableStruct(name, s)) return false;
    if (!ReadTable(nested, s, element->child(0))) return false;
    return row->setTable(name, nested.get());
}

}  // namespace Data
