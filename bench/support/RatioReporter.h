#pragma once
// A console reporter that keeps the time of every benchmark of the run (the
// median, when the run has --benchmark_repetitions) and, after the table,
// prints ratios between them: speed is reported against a baseline measured
// in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorlance::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        print_ratios();
    }

protected:
    virtual void print_ratios() = 0;

    // The time of a benchmark of this run, 0 when it did not run.
    double time_of(const std::string& name) const {
        const auto found = times_.find(name);
        return found == times_.end() ? 0.0 : found->second;
    }

    // "ratio <label>: <a / b>" when both ran.
    void print_ratio(const std::string& label, const std::string& a, const std::string& b) const {
        const double ta = time_of(a);
        const double tb = time_of(b);
        if (ta > 0 && tb > 0) std::printf("ratio %s: %.2f\n", label.c_str(), ta / tb);
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace vorlance::bench
