/*
 * Splits an ordered row array into consecutive groups. CSplitData keeps an if / else-if / else
 * chain of filter expressions, each with a group number, and optionally a split column. split
 * compiles the chain against the first row's table layout and gives each row the number of the
 * first branch that matches, falling back to the else number. A new group starts whenever that
 * number differs from the last group's or the split column's value differs from the previous
 * row's. Groups are runs in row order, so the same number can own several groups.
 */
#include "base/datacenter/split.h"

#include <memory>
#include <string_view>

#include "base/datacenter/filter_impl.h"

namespace Data {

struct SplitEntry {
    int number;
    CConditionExpr expr;
};

class CSplitDataPrivate {
public:
    std::vector<SplitEntry> entries;
    NAME_ID splitBy;
};

CSplitData::CSplitData() : p_(new CSplitDataPrivate) {}
CSplitData::~CSplitData() {
    delete p_;
}
// Copies duplicate the private chain, so two CSplitData objects never share entries.
CSplitData::CSplitData(const CSplitData& o) : p_(new CSplitDataPrivate(*o.p_)) {}
CSplitData& CSplitData::operator=(const CSplitData& o) {
    if (this != &o) *p_ = *o.p_;
    return *this;
}

void CSplitData::setSplitBy(const NAME_ID& column) {
    p_->splitBy = column;
}

void CSplitData::addIf(const CFilter* filter, int number) {
    // An if is accepted only as the first entry; null filters are ignored.
    if (!filter || !p_->entries.empty()) return;
    p_->entries.push_back(SplitEntry{number, *filter->_private()});
}

void CSplitData::addElseIf(const CFilter* filter, int number) {
    // An else-if is accepted only after an if.
    if (!filter || p_->entries.empty()) return;
    p_->entries.push_back(SplitEntry{number, *filter->_private()});
}

void CSplitData::addElse(int number) {
    if (p_->entries.empty()) return;
    // The else branch stores an empty expression; it is never compiled and only supplies the
    // fallback number.
    p_->entries.push_back(SplitEntry{number, CConditionExpr(EXPR_NONE)});
}

int CSplitData::split(IRowArray* rows, std::vector<GROUP>& groups) {
    groups.clear();
    const std::vector<SplitEntry>& entries = p_->entries;
    // Without branches every row gets group 0.
    if (!entries.empty() && (entries.size() < 2 || entries.back().expr.mode != EXPR_NONE)) return 0;
    // Null or empty input succeeds with no groups.
    if (!rows || rows->empty()) return 1;
    auto* first = static_cast<CRowImpl*>(rows->getAt(0));
    CTableDataImpl* table = first->tableData();
    int32_t splitType = 0;
    if (p_->splitBy.valid()) {
        int index;
        uint32_t off;
        // A split column missing from the first row's table fails the whole split.
        if (!table->findColumn(p_->splitBy, index, off, splitType)) return 0;
    }
    const ColumnLayout layout = layoutOf(table);
    using Owned = std::unique_ptr<CompiledFilter, void (*)(CompiledFilter*)>;
    std::vector<Owned> compiled;
    // Every entry but the last is compiled; unique_ptr frees each one with freeCompiled when split
    // returns.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        compiled.emplace_back(entries[i].expr.compile(layout), &freeCompiled);

    QVVariant previous;
    const NAME_ID col = p_->splitBy;
    for (int32_t i = 0; i < rows->size(); ++i) {
        IRow* row = rows->getAt(i);
        auto* impl = static_cast<CRowImpl*>(row);
        // Rows that match no branch take the else number; with no chain it is 0.
        int number = entries.empty() ? 0 : entries.back().number;
        for (size_t e = 0; e < compiled.size(); ++e)
            if (compiled[e] && evalRow(compiled[e].get(), impl)) {
                number = entries[e].number;
                break;
            }
        bool changed = false;
        // Only column types in the COL_STRING to COL_BOOL range are compared; the default branch
        // reads the remaining in-range types as bool.
        if (splitType >= COL_STRING && splitType <= COL_BOOL) {
            // previous is empty for the first row, so that row never counts as a change.
            const bool had = previous.type != VT_EMPTY;
            switch (splitType) {
                case COL_STRING: {
                    const char16_t* s = row->getString(col);
                    if (!s) s = u"";
                    const char16_t* p = previous.toString();
                    changed = had && std::u16string_view(p ? p : u"") != std::u16string_view(s);
                    previous.assign(VT_STRING, s);
                    break;
                }
                case COL_DWORD64: {
                    const uint64_t v = row->getDword64(col);
                    changed = had && previous.toUInt64() != v;
                    previous.setUInt64(v);
                    break;
                }
                case COL_DWORD: {
                    const uint32_t v = row->getDword(col);
                    changed = had && previous.toUInt32() != v;
                    previous.setUInt(v);
                    break;
                }
                case COL_WORD:
                case COL_BYTE: {
                    const uint32_t v =
                        splitType == COL_WORD ? row->getWord(col) : row->getByte(col);
                    changed = had && previous.toUInt32() != v;
                    previous.setInt(static_cast<int>(v));
                    break;
                }
                default: {
                    const bool v = row->getBool(col);
                    changed = had && previous.toBool() != v;
                    previous.setBool(v);
                    break;
                }
            }
        }
        // A row joins the last group when its number matches and the split value did not change.
        // For example, numbers 1, 1, 2, 1 give groups 1 [r0, r1], 2 [r2] and 1 [r3].
        if (!changed && !groups.empty() && groups.back().id == number) {
            groups.back().rows->pushBack(row);
            continue;
        }
        GROUP g;
        g.id = number;
        // Each new group gets its own array tied to the table, and pushBack adds a reference to
        // the row.
        g.rows.attach(new CRowArrayImpl(table));
        g.rows->pushBack(row);
        groups.push_back(g);
    }
    return 1;
}

}  // namespace Data
