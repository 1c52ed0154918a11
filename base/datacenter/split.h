#pragma once
// Splits a row array into consecutive groups by an if / else-if / else chain
// of filters and, optionally, by runs of equal values of one column.
#include <vector>

#include "base/datacenter/datacenter.h"
#include "base/datacenter/filter.h"

namespace Data {

class CSplitDataPrivate;

class KORNEL_API CSplitData {
public:
    struct GROUP {
        int id = 0;
        comptr<IRowArray> rows;
    };

    CSplitData();
    ~CSplitData();
    CSplitData(const CSplitData& o);
    CSplitData& operator=(const CSplitData& o);

    void setSplitBy(const NAME_ID& column);
    void addIf(const CFilter* filter, int number);
    void addElseIf(const CFilter* filter, int number);
    void addElse(int number);
    // 1 on success, 0 when the chain is broken or the split column is missing.
    int split(IRowArray* rows, std::vector<GROUP>& groups);
    const CSplitDataPrivate* _private() const { return p_; }

private:
    CSplitDataPrivate* p_;
};

}  // namespace Data
