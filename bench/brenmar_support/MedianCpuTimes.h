// A console reporter that keeps each benchmark's processor time per iteration, the machine being
// shared; with repetitions the median stands for it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class MedianCpuTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_median[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_single[name] = run.GetAdjustedCPUTime();
        }
    }
    // In the benchmark's time unit.
    std::optional<double> Time(const std::string& name) const {
        if (auto m = m_median.find(name); m != m_median.end())
            return m->second;
        if (auto m = m_single.find(name); m != m_single.end())
            return m->second;
        return std::nullopt;
    }
    // How many times as long `theirs` took as `ours`, when both ran.
    std::optional<double> Ratio(const std::string& ours, const std::string& theirs) const {
        const auto a = Time(ours), b = Time(theirs);
        if (!a || !b || *a <= 0)
            return std::nullopt;
        return *b / *a;
    }

private:
    std::map<std::string, double> m_median, m_single;
};
