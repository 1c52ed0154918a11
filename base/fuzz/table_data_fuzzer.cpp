// The data center's files: table-data files read into a table of a fixed
// template (every column type, a nested table, a table nested in itself), and
// data templates themselves. A table that loads must save, and from then on
// load and save to the same rows.
//
// First byte % 4: 0 the rest is a data template; 1-3 the rest is a table-data
// file for table "fz.t", "fz.sub" or "fz.tree". Inputs over 64 KiB are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/datacenter/database_impl.h"
#include "platform/win/strings.h"
#include "testing/fuzz_support.h"

namespace {

const char kTemplate[] = R"(<tables>
  <table name="fz.t" index-col="k" index-type="map">
    <col name="k" type="dword"/><col name="s" type="string"/><col name="q" type="dword64"/>
    <col name="w" type="word"/><col name="b" type="byte"/><col name="f" type="bool"/>
    <col name="blob" type="blob"/><col name="fz.sub" type="table"/>
    <col name="calc" type="dword" virtual="true"/>
  </table>
  <tableext name="fz.t"><col name="x" type="string"/></tableext>
  <table name="fz.sub" index-col="y" index-type="hash_map">
    <col name="y" type="string"/><col name="n" type="dword"/>
  </table>
  <table name="fz.tree" index-col="id" index-type="tiny_map">
    <col name="id" type="word"/><col name="fz.tree" type="table"/>
  </table>
  <view name="fz.v" owner-table="fz.t"/>
  <fieldset name="fz.fs"><col name="s" type="string"/></fieldset>
</tables>)";

std::string scratch(const char* what) {
    return fuzzScratchPath("table_fuzz", std::string("_") + what + ".xml");
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

comptr<Data::IDatabase> freshDatabase(Data::CDatabaseImpl*& impl) {
    comptr<Data::IDatabase> db;
    impl = new Data::CDatabaseImpl(0);
    db.attach(impl);
    return db;
}

void fuzzTemplate(const std::string& text) {
    Data::CDatabaseImpl* impl = nullptr;
    comptr<Data::IDatabase> db = freshDatabase(impl);
    const int id = impl->context()->loadDataTemplate(text.data(), static_cast<int>(text.size()));
    if (id == 0) return;
    std::vector<NAME_ID> names;
    db->getTableNames(names);
    for (const NAME_ID& n : names) {
        Data::TableStruct s;
        if (impl->context()->queryTableStruct(n, s) && !s.indexCol.valid()) __builtin_trap();
        db->getTableEdit(n);
    }
    db->getFieldSetNames(names);
    for (const NAME_ID& n : names) db->getFieldSet(n);
    db->unloadDataTemplate(id);
}

// A file's lines in sorted order: rows of a hash-indexed table come out in
// whatever order the index keeps them.
std::vector<std::string> sortedLines(const std::string& path) {
    std::istringstream in(readAll(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Loads `from` into a fresh database with the fixed template, saves to `to`.
bool loadAndSave(const NAME_ID& name, const std::string& from, const std::string& to) {
    static const std::string tmpl = kTemplate;
    Data::CDatabaseImpl* impl = nullptr;
    comptr<Data::IDatabase> db = freshDatabase(impl);
    if (impl->context()->loadDataTemplate(tmpl.data(), static_cast<int>(tmpl.size())) == 0)
        __builtin_trap();
    if (!db->loadTableData(name, win::utf8ToUtf16(from).c_str())) return false;
    if (!db->saveTableData(name, win::utf8ToUtf16(to).c_str())) __builtin_trap();
    return true;
}

// A file read and saved says what the table holds; after one such round
// (values without a value read as 0, rows without their nested table left
// out) another round changes nothing.
void fuzzTableData(const std::string& text, const char16_t* table) {
    static const std::string in = scratch("in"), first = scratch("first"),
                             second = scratch("second"), third = scratch("third");
    std::ofstream(in, std::ios::binary | std::ios::trunc) << text;
    const NAME_ID name = Data::internName(table);
    if (!loadAndSave(name, in, first)) return;
    if (!loadAndSave(name, first, second) || !loadAndSave(name, second, third)) __builtin_trap();
    if (sortedLines(second) != sortedLines(third)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzLogFlush flush;
    if (size < 1 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char16_t* const kTables[] = {u"fz.t", u"fz.sub", u"fz.tree"};
    const unsigned mode = data[0] % 4;
    if (mode == 0)
        fuzzTemplate(text);
    else
        fuzzTableData(text, kTables[mode - 1]);
    return 0;
}
