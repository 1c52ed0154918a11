/*
 * Compiles a tree of filter conditions against one table's column layout, then tests and orders
 * rows with the result. CFilterAND, CFilterOR and CFilterOption build either a CConditionExpr tree
 * of ConditionNode groups or a list of sort orders. getCompiled sizes one pool block with
 * nodeSize, lays the root group, child groups, conditions and operand copies into it through
 * Compiler, and caches the block by layout serial. Each condition resolves its column to an index
 * and a bit offset, and each comparing operator resolves to a ValueComparator specialised by
 * column type and operator. evalConditionGroup walks the groups against a row's value area, value
 * bits and changed bits. buildSortKeys, orderRows and rankKey order rows by the option's columns.
 */
#include "base/datacenter/filter.h"

#include <cstring>
#include <string_view>

#include "base/datacenter/dc_error.h"
#include "base/datacenter/filter_impl.h"
#include "base/mempool/mempool.h"

namespace Data {
namespace {

// ---- comparators ----

uint32_t read32(const uint8_t* a, uint32_t off, int32_t type) {
    // Reads a dword, word or byte column at a byte-aligned bit offset: off/8 gives the byte,
    // memcpy carries no alignment requirement, and every type other than dword and word reads a
    // single byte.
    switch (type) {
        case COL_DWORD: {
            uint32_t v;
            std::memcpy(&v, a + off / 8, 4);
            return v;
        }
        case COL_WORD: {
            uint16_t v;
            std::memcpy(&v, a + off / 8, 2);
            return v;
        }
        default:
            return a[off / 8];
    }
}
uint64_t read64(const uint8_t* a, uint32_t off) {
    uint64_t v;
    std::memcpy(&v, a + off / 8, 8);
    return v;
}
bool readBit(const uint8_t* a, uint32_t off) {
    uint32_t w;
    // Bool columns are single bits. The 32-bit word holding bit off starts at byte off/32*4, and
    // the bit within it is off%32; for example, off 37 reads the word at byte 4 and shifts right
    // by 5.
    std::memcpy(&w, a + off / 32 * 4, 4);
    return (w >> (off % 32)) & 1u;
}
std::u16string_view readText(const uint8_t* a, uint32_t off) {
    uintptr_t p;
    // A string column holds a pointer to a StringValue, and a null pointer reads as an empty view,
    // so an unset string compares below any nonempty text.
    std::memcpy(&p, a + off / 8, sizeof p);
    if (!p) return {};
    const auto* s = reinterpret_cast<const StringValue*>(p);
    return {s->units, s->length};
}
// Three-way result of a stored value against an operand, unsigned throughout.
template <typename T>
int cmp3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
// Folds compare's sign to -1, 0 or 1, so text results combine with numeric ones in orderRows' c *
// dir.
int cmpText(std::u16string_view a, std::u16string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// A string or 64-bit operand arrives as a pointer to the copy fillCondition made in the block,
// while 32-bit, word, byte and bool operands sit by value in the uintptr_t itself.
template <int32_t Type>
int cmpValue(uintptr_t operand, const uint8_t* a, uint32_t off) {
    if constexpr (Type == COL_STRING)
        return cmpText(readText(a, off), reinterpret_cast<const char16_t*>(operand));
    else if constexpr (Type == COL_DWORD64)
        return cmp3(read64(a, off), *reinterpret_cast<const uint64_t*>(operand));
    else if constexpr (Type == COL_BOOL)
        return cmp3<uint32_t>(readBit(a, off), static_cast<uint32_t>(operand));
    else
        return cmp3(read32(a, off, Type), static_cast<uint32_t>(operand));
}

// Type and Op are template parameters, so each type/operator pair becomes its own function with no
// runtime dispatch; the default branch serves OP_GREATER, the only other Op that comparatorFor
// instantiates.
template <int32_t Type, int32_t Op>
bool compareOp(uintptr_t operand, const uint8_t* a, uint32_t off) {
    const int c = cmpValue<Type>(operand, a, off);
    switch (Op) {
        case OP_EQUAL:
            return c == 0;
        case OP_NOT_EQUAL:
            return c != 0;
        case OP_LESS:
            return c < 0;
        default:
            return c > 0;
    }
}

// Gives null for OP_NULL, OP_NOT_NULL, OP_MODIFIED and any unknown op; in evalCondition a null
// comparator makes EQUAL, LESS and GREATER fail and NOT_EQUAL pass only on a missing value.
template <int32_t Type>
ValueComparator comparatorFor(int32_t op) {
    switch (op) {
        case OP_EQUAL:
            return &compareOp<Type, OP_EQUAL>;
        case OP_NOT_EQUAL:
            return &compareOp<Type, OP_NOT_EQUAL>;
        case OP_LESS:
            return &compareOp<Type, OP_LESS>;
        case OP_GREATER:
            return &compareOp<Type, OP_GREATER>;
        default:
            return nullptr;
    }
}

// Any column type outside these six yields null, and fillCondition stores that null as is.
ValueComparator pickComparator(int32_t type, int32_t op) {
    switch (type) {
        case COL_STRING:
            return comparatorFor<COL_STRING>(op);
        case COL_DWORD64:
            return comparatorFor<COL_DWORD64>(op);
        case COL_DWORD:
            return comparatorFor<COL_DWORD>(op);
        case COL_WORD:
            return comparatorFor<COL_WORD>(op);
        case COL_BYTE:
            return comparatorFor<COL_BYTE>(op);
        case COL_BOOL:
            return comparatorFor<COL_BOOL>(op);
        default:
            return nullptr;
    }
}

// These operators look only at a column's presence or change bit, never its content, so they must
// come with an empty operand and get no comparator.
bool needsNoOperand(int32_t op) {
    return op == OP_NULL || op == OP_NOT_NULL || op == OP_MODIFIED;
}

// ---- compile ----

constexpr size_t round8(size_t n) {
    // Every record in the compiled block starts on an 8-byte boundary: 13 rounds to 16, and 16
    // stays 16.
    return (n + 7) / 8 * 8;
}
// Counts UTF-16 units including the terminator, so u"ab" gives 3 and the copied operand stays
// null-terminated.
size_t textUnits(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n + 1;
}

// Block bytes for one operand copy: a string takes its units times two rounded to 8 (u"ab" gives
// 6, then 8), a 64-bit integer takes 8, and every other kind takes 0 because it travels inside the
// operand field.
size_t operandSize(const QVVariant& v) {
    if (v.type == VT_STRING) return round8(textUnits(v.toString()) * sizeof(char16_t));
    if (v.type == VT_INT64 || v.type == VT_UINT64) return 8;
    return 0;
}

// Room for a node's own records below its group record.
size_t nodeSize(const ConditionNode& n) {
    size_t s = 0;
    // A node with children reserves room only for its child groups and their subtrees, and fill
    // likewise compiles none of its own conditions; the two must claim the same total, since take
    // writes into whatever compileNode allocated.
    if (!n.children.empty()) {
        s += n.children.size() * round8(sizeof(CompiledGroup));
        for (const ConditionNode& c : n.children) s += nodeSize(c);
    } else {
        s += n.conditions.size() * round8(sizeof(CompiledCondition));
        for (const ConditionItem& c : n.conditions) s += operandSize(c.operand);
    }
    return s;
}

// Bump allocator over the zeroed block: next_ walks forward through the space compileNode sized,
// in the order fill and fillCondition claim it.
class Compiler {
public:
    Compiler(uint8_t* block, const ColumnLayout& l) : next_(block), layout_(l) {}

    template <typename T>
    T* take(size_t count, size_t each) {
        // Hands out count records of each bytes, rounding each record to 8 bytes, and relies on
        // compileNode having sized the block for every claim.
        T* p = reinterpret_cast<T*>(next_);
        next_ += count * round8(each);
        return p;
    }

    // Fills depth first, but claims a node's whole child array before filling any child, so
    // siblings stay contiguous for indexing by i. A leaf with no conditions keeps the zeroed
    // counts and evaluates as true.
    bool fill(CompiledGroup& g, const ConditionNode& n) {
        g.mode = n.mode;
        if (!n.children.empty()) {
            g.childCount = static_cast<int32_t>(n.children.size());
            g.children = take<CompiledGroup>(n.children.size(), sizeof(CompiledGroup));
            for (size_t i = 0; i < n.children.size(); ++i)
                if (!fill(g.children[i], n.children[i])) return false;
            return true;
        }
        if (n.conditions.empty()) return true;
        g.conditionCount = static_cast<int32_t>(n.conditions.size());
        g.conditions = take<CompiledCondition>(n.conditions.size(), sizeof(CompiledCondition));
        for (size_t i = 0; i < n.conditions.size(); ++i)
            if (!fillCondition(g.conditions[i], n.conditions[i])) return false;
        return true;
    }

private:
    bool fillCondition(CompiledCondition& cc, const ConditionItem& item) {
        const COLUMN_DESC* col = nullptr;
        int index = 0;
        // Linear scan of the layout by name id, in which the first matching column wins and its
        // position becomes columnIndex.
        for (uint32_t i = 0; i < layout_.count; ++i)
            if (layout_.columns[i].name == item.column.id) {
                col = &layout_.columns[i];
                index = static_cast<int>(i);
                break;
            }
        if (!col) {
            Error::OutputError(u"筛选条件指定了不存在的列%s！！", nameText(item.column));
            return false;
        }
        const int32_t type = col->type;
        const QVVariant& v = item.operand;
        bool ok = false;
        uintptr_t operand = 0;
        // Accepts only an operand kind that matches the column type. A string needs a string
        // column, a 64-bit integer needs dword64, and a 32-bit integer needs dword, word or byte,
        // or bool when its value is 0 or 1. A bool needs a bool column, and anything else fails.
        // String and 64-bit values are copied into the block, so the compiled form holds its own
        // copy.
        switch (v.type) {
            case VT_EMPTY:
                ok = needsNoOperand(item.op);
                break;
            case VT_STRING:
                if ((ok = type == COL_STRING)) {
                    const size_t units = textUnits(v.toString());
                    auto* dst = take<char16_t>(1, units * sizeof(char16_t));
                    std::memcpy(dst, v.toString(), units * sizeof(char16_t));
                    operand = reinterpret_cast<uintptr_t>(dst);
                }
                break;
            case VT_INT64:
            case VT_UINT64:
                if ((ok = type == COL_DWORD64)) {
                    auto* dst = take<uint64_t>(1, 8);
                    *dst = v.toUInt64();
                    operand = reinterpret_cast<uintptr_t>(dst);
                }
                break;
            case VT_INT:
            case VT_UINT:
                ok = type == COL_DWORD || type == COL_WORD || type == COL_BYTE ||
                     (type == COL_BOOL && v.toUInt32() <= 1);
                operand = v.toUInt32();
                break;
            case VT_BOOL:
                ok = type == COL_BOOL;
                operand = v.toBool() ? 1 : 0;
                break;
            default:
                break;
        }
        // A comparing operator needs an operand; a value test takes none.
        if (ok && needsNoOperand(item.op) != (v.type == VT_EMPTY)) ok = false;
        // Reports the column by name and fails, leaving cleanup of the partly filled block to
        // compileNode.
        if (!ok) {
            Error::OutputError(u"筛选条件指定了%s字段类型错误！！", nameText(item.column));
            return false;
        }
        cc.op = item.op;
        cc.columnIndex = index;
        cc.bitOffset = col->bitOffset;
        cc.operand = operand;
        // Value tests carry no comparator because evalCondition answers them from the bit sets
        // alone.
        cc.comparator = needsNoOperand(item.op) ? nullptr : pickComparator(type, item.op);
        return true;
    }

    uint8_t* next_;
    ColumnLayout layout_;
};

CompiledFilter* compileNode(const ConditionNode& n, const ColumnLayout& layout) {
    // The block is the root group plus nodeSize. Zeroing it makes unclaimed counts and pointers
    // read as 0, and taking the root first places it at the block start, where
    // CompiledFilter::root lies. A failed fill frees the block and returns null.
    const size_t size = round8(sizeof(CompiledGroup)) + nodeSize(n);
    auto* block = static_cast<uint8_t*>(mp_alloc(size));
    std::memset(block, 0, size);
    auto* f = reinterpret_cast<CompiledFilter*>(block);
    Compiler c(block, layout);
    c.take<CompiledGroup>(1, sizeof(CompiledGroup));
    if (!c.fill(f->root, n)) {
        mp_free(block);
        return nullptr;
    }
    return f;
}

}  // namespace

// Null is a no-op, which matters because getCompiled caches failed compiles as null.
void freeCompiled(CompiledFilter* c) {
    if (c) mp_free(c);
}

// A table with no columns gives a null descriptor pointer and a count of 0, so any condition
// naming a column fails to compile against it.
ColumnLayout layoutOf(const CTableDataImpl* t) {
    return ColumnLayout{t->columnCount() ? &t->column(0) : nullptr, t->columnCount(),
                        t->layoutSerial()};
}

// ---- expression ----

bool ConditionNode::isSameAs(const ConditionNode& o) const {
    // Leaf conditions are compared by count and by finding each of ours somewhere in o, in any
    // order, with equal op, column and operand; children must match position by position.
    if (this == &o) return true;
    if (mode != o.mode) return false;
    if (children.empty() != o.children.empty()) return false;
    if (children.empty()) {
        if (conditions.size() != o.conditions.size()) return false;
        for (const ConditionItem& a : conditions) {
            bool found = false;
            for (const ConditionItem& b : o.conditions)
                if (a.op == b.op && a.column == b.column && a.operand.isEqual(b.operand)) {
                    found = true;
                    break;
                }
            if (!found) return false;
        }
        return true;
    }
    if (children.size() != o.children.size()) return false;
    for (size_t i = 0; i < children.size(); ++i)
        if (!children[i].isSameAs(o.children[i])) return false;
    return true;
}

CConditionExpr::~CConditionExpr() {
    dropCompiled();
}

// Copies the tree only; each object keeps its own cache, and the old compiled forms are dropped
// inside assignFrom.
CConditionExpr& CConditionExpr::operator=(const CConditionExpr& o) {
    if (this != &o) assignFrom(o);
    return *this;
}

void CConditionExpr::assignFrom(const ConditionNode& o) {
    if (this == &o) return;
    dropCompiled();
    // The compiled forms describe the old tree and are freed first. Copying o into a local before
    // swapping keeps the source intact even when o is part of this very tree, such as one of its
    // children.
    ConditionNode copy = o;
    conditions.swap(copy.conditions);
    children.swap(copy.children);
    mode = copy.mode;
}

void CConditionExpr::dropCompiled() const {
    // Frees every cached form, including failures stored as null, which freeCompiled ignores.
    for (auto& [serial, c] : cache_) freeCompiled(c);
    cache_.clear();
}

void CConditionExpr::addCondition(int32_t op, const NAME_ID& column, const QVVariant& operand) {
    // Once children exist, new conditions go into the first child; after push splits an AND
    // expression, that child holds its earlier conditions. A repeat of the same column and
    // operator is ignored even if its operand differs, and the cache is then left as is.
    std::vector<ConditionItem>& target = children.empty() ? conditions : children[0].conditions;
    for (const ConditionItem& c : target)
        if (c.column == column && c.op == op) return;
    target.push_back(ConditionItem{op, column, operand});
    dropCompiled();
}

void CConditionExpr::push(const CConditionExpr* other) {
    if (!other || other == this) return;
    ConditionNode copy = *other;  // slices off the cache
    // OR adds the other expression as one more alternative. AND first moves its own conditions
    // into a child of the same mode, because a node with children compiles only its children, then
    // appends the other. Any other mode adds nothing but still drops the cache.
    if (mode == EXPR_OR) {
        children.push_back(std::move(copy));
    } else if (mode == EXPR_AND) {
        if (children.empty()) {
            ConditionNode own;
            own.mode = mode;
            own.conditions.swap(conditions);
            children.push_back(std::move(own));
        }
        children.push_back(std::move(copy));
    }
    dropCompiled();
}

const CompiledFilter* CConditionExpr::getCompiled(const ColumnLayout& layout) const {
    // A failed compile is cached as null too, so a bad filter is not recompiled for this layout
    // until the expression changes.
    if (auto it = cache_.find(layout.serial); it != cache_.end()) return it->second;
    CompiledFilter* c = compile(layout);
    cache_.emplace(layout.serial, c);
    return c;
}

CompiledFilter* CConditionExpr::compile(const ColumnLayout& layout) const {
    return compileNode(*this, layout);
}

// ---- sort keys ----

bool CFilterOptionPrivate::buildSortKeys(const ColumnLayout& layout,
                                         std::vector<SortKey>& keys) const {
    keys.clear();
    keys.reserve(orders.size());
    for (const OrderItem& o : orders) {
        const COLUMN_DESC* col = nullptr;
        int index = 0;
        for (uint32_t i = 0; i < layout.count; ++i)
            if (layout.columns[i].name == o.column.id) {
                col = &layout.columns[i];
                index = static_cast<int>(i);
                break;
            }
        if (!col) {
            Error::OutputError(u"指定了不存在的排序列%s！！", nameText(o.column));
            return false;
        }
        // Only column types numerically between COL_STRING and COL_BOOL are accepted as sort keys.
        if (col->type < COL_STRING || col->type > COL_BOOL) {
            Error::OutputError(u"列%s的字段类型不支持排序！！", nameText(o.column));
            return false;
        }
        // Any nonzero direction sorts ascending, and the key keeps the column's index and bit
        // offset so orderRows needs no further lookup.
        keys.push_back(SortKey{o.direction.toUInt64() != 0 ? 1 : 0, col->type, index,
                               static_cast<int32_t>(col->bitOffset)});
    }
    return true;
}

// ---- row tests ----

bool evalCondition(const CompiledCondition& c, const uint8_t* area, const uint32_t* valueBits,
                   const uint32_t* changedBits) {
    // Bit pos of valueBits tells whether the row has a value in column pos; column 37, for
    // example, reads bit 5 of word 1. A missing value fails EQUAL, LESS and GREATER but passes
    // NOT_EQUAL, and MODIFIED reads changedBits the same way.
    const int pos = c.columnIndex;
    const bool has = (valueBits[pos / 32] >> (pos % 32)) & 1u;
    switch (c.op) {
        case OP_EQUAL:
        case OP_LESS:
        case OP_GREATER:
            return has && c.comparator && c.comparator(c.operand, area, c.bitOffset);
        case OP_NOT_EQUAL:
            return !has || (c.comparator && c.comparator(c.operand, area, c.bitOffset));
        case OP_NULL:
            return !has;
        case OP_NOT_NULL:
            return has;
        case OP_MODIFIED:
            return (changedBits[pos / 32] >> (pos % 32)) & 1u;
        default:
            return false;
    }
}

bool evalConditionGroup(const CompiledGroup& g, const uint8_t* area, const uint32_t* valueBits,
                        const uint32_t* changedBits) {
    // An empty group matches every row, so a filter with no conditions selects all rows.
    if (g.childCount == 0 && g.conditionCount == 0) return true;
    // Every mode other than EXPR_AND, including EXPR_NONE, evaluates as OR here.
    const bool isAnd = g.mode == EXPR_AND;
    // AND stops at the first false, OR at the first true.
    if (g.childCount > 0) {
        for (int32_t i = 0; i < g.childCount; ++i)
            if (evalConditionGroup(g.children[i], area, valueBits, changedBits) != isAnd)
                return !isAnd;
        return isAnd;
    }
    for (int32_t i = 0; i < g.conditionCount; ++i)
        if (evalCondition(g.conditions[i], area, valueBits, changedBits) != isAnd) return !isAnd;
    return isAnd;
}

// Walks the keys until one differs, and rows that both lack a key's value tie on it. A row lacking
// the value sorts first when ascending and last when descending; ascending with only b valued, for
// example, returns -1.
int orderRows(CRowImpl* a, CRowImpl* b, const SortKey* keys, size_t count) {
    const uint8_t* aa = a->area();
    const uint8_t* ba = b->area();
    for (size_t i = 0; i < count; ++i) {
        const SortKey& k = keys[i];
        const bool ha = a->valueBit(k.columnIndex);
        const bool hb = b->valueBit(k.columnIndex);
        if (!ha && !hb) continue;
        const int dir = k.ascending != 0 ? 1 : -1;
        if (!ha) return -dir;
        if (!hb) return dir;
        const auto off = static_cast<uint32_t>(k.bitOffset);
        int c = 0;
        switch (k.type) {
            case COL_STRING:
                c = cmpText(readText(aa, off), readText(ba, off));
                break;
            case COL_DWORD64:
                c = cmp3(read64(aa, off), read64(ba, off));
                break;
            case COL_BOOL:
                c = cmp3<int>(readBit(aa, off), readBit(ba, off));
                break;
            default:
                c = cmp3(read32(aa, off, k.type), read32(ba, off, k.type));
                break;
        }
        // Multiplying the three-way result by dir reverses the order for descending keys.
        if (c != 0) return c * dir;
    }
    return 0;
}

bool compareRows(CRowImpl* a, CRowImpl* b, const SortKey* keys, size_t count) {
    return orderRows(a, b, keys, count) < 0;
}

uint64_t rankKey(const SortKey& k, CRowImpl* row) {
    // Rows without a value rank below every value; descending flips the lot.
    const uint64_t v =
        row->valueBit(k.columnIndex)
            ? uint64_t{read32(row->area(), static_cast<uint32_t>(k.bitOffset), k.type)} + 1
            : 0;
    // The added 1 keeps 0 free for missing values, and the complement reverses order for
    // descending keys. Values 0 and 5 rank 1 and 6 ascending but ~1 and ~6 descending, and a
    // missing value ranks ~0, last, matching orderRows.
    return k.ascending != 0 ? v : ~v;
}

// ---- public filter objects ----

CFilter::~CFilter() = default;

// Each filter owns its expression and deletes it; copying builds a new expression from the other's
// tree.
CFilterAND::CFilterAND() : expr_(new CConditionExpr(EXPR_AND)) {}
CFilterAND::~CFilterAND() {
    delete expr_;
}
CFilterAND::CFilterAND(const CFilterAND& o) : CFilter(), expr_(new CConditionExpr(*o.expr_)) {}
CFilterAND& CFilterAND::operator=(const CFilterAND& o) {
    // Self-assignment reaches assignFrom, whose identity check returns before anything is dropped.
    expr_->assignFrom(*o.expr_);
    return *this;
}
CFilterAND& CFilterAND::AND(const CFilter* other) {
    // Merges the other filter's tree as a new child; a null filter, or this same filter, changes
    // nothing.
    if (other) expr_->push(other->_private());
    return *this;
}
CFilterAND& CFilterAND::equal(const NAME_ID& c, const QVVariant& v) {
    expr_->addCondition(OP_EQUAL, c, v);
    return *this;
}
CFilterAND& CFilterAND::notEqual(const NAME_ID& c, const QVVariant& v) {
    expr_->addCondition(OP_NOT_EQUAL, c, v);
    return *this;
}
CFilterAND& CFilterAND::greater(const NAME_ID& c, const QVVariant& v) {
    expr_->addCondition(OP_GREATER, c, v);
    return *this;
}
CFilterAND& CFilterAND::less(const NAME_ID& c, const QVVariant& v) {
    expr_->addCondition(OP_LESS, c, v);
    return *this;
}
CFilterAND& CFilterAND::null(const NAME_ID& c) {
    // Value tests pass an empty variant, which fillCondition requires for these operators.
    expr_->addCondition(OP_NULL, c, QVVariant());
    return *this;
}
CFilterAND& CFilterAND::notNull(const NAME_ID& c) {
    expr_->addCondition(OP_NOT_NULL, c, QVVariant());
    return *this;
}
CFilterAND& CFilterAND::modified(const NAME_ID& c) {
    expr_->addCondition(OP_MODIFIED, c, QVVariant());
    return *this;
}
const CConditionExpr* CFilterAND::_private() const {
    return expr_;
}

CFilterOR::CFilterOR() : expr_(new CConditionExpr(EXPR_OR)) {}
CFilterOR::~CFilterOR() {
    delete expr_;
}
CFilterOR::CFilterOR(const CFilterOR& o) : CFilter(), expr_(new CConditionExpr(*o.expr_)) {}
CFilterOR& CFilterOR::operator=(const CFilterOR& o) {
    expr_->assignFrom(*o.expr_);
    return *this;
}
CFilterOR& CFilterOR::push(const CFilter* other) {
    if (other) expr_->push(other->_private());
    return *this;
}
const CConditionExpr* CFilterOR::_private() const {
    return expr_;
}

CFilterOption::CFilterOption() : p_(new CFilterOptionPrivate) {}
CFilterOption::~CFilterOption() {
    delete p_;
}
CFilterOption::CFilterOption(const CFilterOption& o) : p_(new CFilterOptionPrivate(*o.p_)) {}
CFilterOption& CFilterOption::operator=(const CFilterOption& o) {
    if (this != &o) *p_ = *o.p_;
    return *this;
}
CFilterOption& CFilterOption::orderBy(const NAME_ID& column, int direction) {
    // A column that is already ordered keeps its first direction.
    for (const OrderItem& o : p_->orders)
        if (o.column == column) return *this;
    p_->orders.push_back(OrderItem{column, QVVariant(direction)});
    return *this;
}
CFilterOption& CFilterOption::setLimit(unsigned long limit) {
    // Limits above 0xFFFFFFFF clamp to 0xFFFFFFFF, the same value the private part starts with.
    p_->limit = limit > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(limit);
    return *this;
}

}  // namespace Data
