#pragma once
// Private parts of filters: the condition expression, its compiled form for
// one table layout, sort keys, and the row tests that use them.
#include <cstdint>
#include <map>
#include <vector>

#include "base/datacenter/filter.h"
#include "base/datacenter/table_impl.h"

namespace Data {

struct ConditionItem {
    int32_t op;
    NAME_ID column;
    QVVariant operand;
};

struct KORNEL_API ConditionNode {
    std::vector<ConditionItem> conditions;
    int32_t mode = EXPR_NONE;
    std::vector<ConditionNode> children;

    bool isSameAs(const ConditionNode& o) const;
};

// Answers whether a condition holds for the value stored at bitOffset.
using ValueComparator = bool (*)(uintptr_t operand, const uint8_t* area, uint32_t bitOffset);

struct CompiledCondition {
    ValueComparator comparator;
    int32_t op;
    int32_t columnIndex;
    uint32_t bitOffset;
    uintptr_t operand;
};

struct CompiledGroup {
    CompiledCondition* conditions;
    int32_t conditionCount;
    int32_t mode;
    CompiledGroup* children;
    int32_t childCount;
};

// One block: the root group first, then child groups, conditions and
// operand copies.
struct CompiledFilter {
    CompiledGroup root;
};

KORNEL_API void freeCompiled(CompiledFilter* c);

// A column layout: the descriptors in column order and a serial unique to
// this layout for the life of the process.
struct ColumnLayout {
    const COLUMN_DESC* columns;
    uint32_t count;
    uint64_t serial;
};
KORNEL_API ColumnLayout layoutOf(const CTableDataImpl* table);

class KORNEL_API CConditionExpr : public ConditionNode {
public:
    explicit CConditionExpr(int32_t mode) { this->mode = mode; }
    ~CConditionExpr();
    CConditionExpr(const CConditionExpr& o) : ConditionNode(o) {}
    CConditionExpr& operator=(const CConditionExpr& o);
    // Copies conditions, mode and children, never compiled forms.
    void assignFrom(const ConditionNode& o);

    void addCondition(int32_t op, const NAME_ID& column, const QVVariant& operand);
    void push(const CConditionExpr* other);
    // Cached per layout serial, failures included; null when it does not fit.
    const CompiledFilter* getCompiled(const ColumnLayout& layout) const;
    // A fresh form that the caller frees with freeCompiled; null when it does not fit.
    CompiledFilter* compile(const ColumnLayout& layout) const;
    bool isSameAs(const CConditionExpr* o) const { return o && ConditionNode::isSameAs(*o); }
    void dropCompiled() const;

private:
    mutable std::map<uint64_t, CompiledFilter*> cache_;
};

struct OrderItem {
    NAME_ID column;
    QVVariant direction;
};

struct SortKey {
    int32_t ascending;
    int32_t type;
    int32_t columnIndex;
    int32_t bitOffset;
};

class CFilterOptionPrivate {
public:
    std::vector<OrderItem> orders;
    uint32_t limit = 0xFFFFFFFF;

    bool buildSortKeys(const ColumnLayout& layout, std::vector<SortKey>& keys) const;
};

KORNEL_API bool evalCondition(const CompiledCondition& c, const uint8_t* area,
                              const uint32_t* valueBits, const uint32_t* changedBits);
KORNEL_API bool evalConditionGroup(const CompiledGroup& g, const uint8_t* area,
                                   const uint32_t* valueBits, const uint32_t* changedBits);
inline bool evalRow(const CompiledFilter* f, CRowImpl* row) {
    return evalConditionGroup(f->root, row->area(), row->valueBits(), row->changedBits());
}
// True when a goes before b.
KORNEL_API bool compareRows(CRowImpl* a, CRowImpl* b, const SortKey* keys, size_t count);
// Negative when a goes before b, positive when after, 0 when the keys tie.
KORNEL_API int orderRows(CRowImpl* a, CRowImpl* b, const SortKey* keys, size_t count);
// Keys on dword, word and byte columns have a rank: a number whose order is
// the key's order, so one key sorts without reading rows again.
inline bool rankable(const SortKey& k) {
    return k.type == COL_DWORD || k.type == COL_WORD || k.type == COL_BYTE;
}
KORNEL_API uint64_t rankKey(const SortKey& key, CRowImpl* row);

}  // namespace Data
