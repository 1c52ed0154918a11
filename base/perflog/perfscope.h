#pragma once
// Scope guard of a named span: a begin event when constructed, an end event
// when destroyed, each only while the recorder's level is at least the
// guard's. The level is tested twice, so a level change while the guard
// lives can leave a begin without an end or the other way round.
//
//   static const PerfScope::Ids ids = PerfScope::intern("Module::work", "Module");
//   PerfScope scope(1, ids);
//
// or PERF_SCOPE(1, "Module::work", "Module"), which does the same.
#include <utility>

#include "base/perflog/perfrecord.h"

class PerfScope {
public:
    using Ids = std::pair<unsigned short, unsigned short>;  // name id, category id

    static Ids intern(const char* name, const char* category) {
        const unsigned short nameId = Perf::AddToStrTable(name);
        return {nameId, Perf::AddToStrTable(category)};
    }

    PerfScope(unsigned level, const Ids& ids)
        : level_(static_cast<unsigned short>(level)), nameId_(ids.first), categoryId_(ids.second) {
        if (Perf::GetPerfLogLevel() >= level_)
            Perf::Record(Perf::E_LOG_BEGIN, level_, nameId_, categoryId_);
    }
    ~PerfScope() {
        if (Perf::GetPerfLogLevel() >= level_)
            Perf::Record(Perf::E_LOG_END, level_, nameId_, categoryId_);
    }
    PerfScope(const PerfScope&) = delete;
    PerfScope& operator=(const PerfScope&) = delete;

private:
    unsigned short level_;
    unsigned short nameId_;
    unsigned short categoryId_;
};

#define PERF_SCOPE_CAT2(a, b) a##b
#define PERF_SCOPE_CAT(a, b) PERF_SCOPE_CAT2(a, b)
#define PERF_SCOPE(level, name, category)                                 \
    static const PerfScope::Ids PERF_SCOPE_CAT(perfScopeIds_, __LINE__) = \
        PerfScope::intern((name), (category));                            \
    PerfScope PERF_SCOPE_CAT(perfScope_, __LINE__)((level), PERF_SCOPE_CAT(perfScopeIds_, __LINE__))
