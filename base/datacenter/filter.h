#pragma once
// Filters and query options over named columns. A filter knows no table; it
// is compiled against one table's column layout before rows are tested.
#include <cstdint>

#include "base/datacenter/name_id.h"
#include "base/datacenter/variant.h"
#include "base/kornel_api.h"

namespace Data {

enum ExprMode : int32_t { EXPR_NONE = 0, EXPR_AND = 1, EXPR_OR = 2 };

enum FilterOp : int32_t {
    OP_EQUAL = 0,
    OP_NOT_EQUAL = 1,
    OP_NULL = 2,
    OP_NOT_NULL = 3,
    OP_LESS = 4,
    OP_GREATER = 5,
    OP_MODIFIED = 6,
};

class CConditionExpr;
class CFilterOptionPrivate;

struct KORNEL_API CFilter {
    virtual ~CFilter();
    virtual const CConditionExpr* _private() const = 0;
};

// Copies are deep: each object owns its own expression.
class KORNEL_API CFilterAND : public CFilter {
public:
    CFilterAND();
    ~CFilterAND() override;
    CFilterAND(const CFilterAND& o);
    CFilterAND& operator=(const CFilterAND& o);

    CFilterAND& AND(const CFilter* other);
    CFilterAND& equal(const NAME_ID& column, const QVVariant& value);
    CFilterAND& notEqual(const NAME_ID& column, const QVVariant& value);
    CFilterAND& greater(const NAME_ID& column, const QVVariant& value);
    CFilterAND& less(const NAME_ID& column, const QVVariant& value);
    CFilterAND& null(const NAME_ID& column);
    CFilterAND& notNull(const NAME_ID& column);
    CFilterAND& modified(const NAME_ID& column);
    operator const CFilter*() const { return this; }
    const CConditionExpr* _private() const override;

private:
    CConditionExpr* expr_;
};

class KORNEL_API CFilterOR : public CFilter {
public:
    CFilterOR();
    ~CFilterOR() override;
    CFilterOR(const CFilterOR& o);
    CFilterOR& operator=(const CFilterOR& o);

    CFilterOR& push(const CFilter* other);
    operator const CFilter*() const { return this; }
    const CConditionExpr* _private() const override;

private:
    CConditionExpr* expr_;
};

class KORNEL_API CFilterOption {
public:
    CFilterOption();
    ~CFilterOption();
    CFilterOption(const CFilterOption& o);
    CFilterOption& operator=(const CFilterOption& o);

    // Nonzero direction sorts ascending; the first call for a column wins.
    CFilterOption& orderBy(const NAME_ID& column, int direction);
    CFilterOption& setLimit(unsigned long limit);
    operator const CFilterOption*() const { return this; }
    const CFilterOptionPrivate* _private() const { return p_; }

private:
    CFilterOptionPrivate* p_;
};

}  // namespace Data
