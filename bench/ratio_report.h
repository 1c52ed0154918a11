#pragma once
// A console reporter that keeps every run's figures, so that a benchmark can
// print, after its runs, the ratios it is judged by: one side against its
// floor or peer measured in the same process.
//
//   benchbase::RatioReporter r;
//   benchmark::RunSpecifiedBenchmarks(&r);
//   r.ratio("sox, plain", "BM_StackThroughput/bytes:200/pb:0/env:0",
//           "BM_FloorThroughput/bytes:200/pb:0/env:0", 0.7);
//
// Runs are found by the start of their names; a run that is missing (left
// out by a filter, or skipped with an error) prints "n/a". With
// --benchmark_repetitions the medians are compared (on a shared machine,
// add --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchbase {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            Figures f;
            const auto items = r.counters.find("items_per_second");
            f.itemsPerSecond = items == r.counters.end() ? 0 : double(items->second);
            f.secondsPerIteration =
                r.iterations ? r.real_accumulated_time / static_cast<double>(r.iterations) : 0;
            f.median = median;
            Figures& kept = figures_[r.run_name.str()];
            if (median || !kept.median) kept = f;
        }
    }

    // Items per second of `side` over those of `floor`; the goal is a lower bound.
    void ratio(const char* label, const std::string& side, const std::string& floor,
               double goal) const {
        const Figures* a = find(side);
        const Figures* b = find(floor);
        if (!a || !b || b->itemsPerSecond <= 0) {
            std::printf("ratio %-44s n/a (goal >= %.2fx)\n", label, goal);
            return;
        }
        const double x = a->itemsPerSecond / b->itemsPerSecond;
        std::printf("ratio %-44s %.2fx (goal >= %.2fx) %s\n", label, x, goal,
                    x >= goal ? "met" : "NOT MET");
    }

    // Microseconds of `run` minus those of `base`, per iteration, over `per`;
    // the goal is an upper bound.
    void costPer(const char* label, const std::string& run, const std::string& base, double per,
                 double goalUs) const {
        const Figures* a = find(run);
        const Figures* b = base.empty() ? nullptr : find(base);
        if (!a || (!base.empty() && !b)) {
            std::printf("cost  %-44s n/a (goal <= %.2f us)\n", label, goalUs);
            return;
        }
        const double us = (a->secondsPerIteration - (b ? b->secondsPerIteration : 0)) * 1e6 / per;
        std::printf("cost  %-44s %.2f us (goal <= %.2f us) %s\n", label, us, goalUs,
                    us <= goalUs ? "met" : "NOT MET");
    }

private:
    struct Figures {
        double itemsPerSecond = 0;
        double secondsPerIteration = 0;
        bool median = false;
    };

    const Figures* find(const std::string& prefix) const {
        for (const auto& [name, f] : figures_)
            if (name.compare(0, prefix.size(), prefix) == 0 &&
                (name.size() == prefix.size() || name[prefix.size()] == '/'))
                return &f;
        return nullptr;
    }

    std::map<std::string, Figures> figures_;
};

}  // namespace benchbase
