// A console reporter that also keeps the time per iteration of every run, by benchmark name (with
// its arguments, "BM_Name/8"), so that a benchmark can print its ratios against the library it is
// compared with. A benchmark run in repetitions is kept by the median of its repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median)
                m_Medians[name] = true;
            if (median || (run.run_type == Run::RT_Iteration && !m_Medians[name]))
                m_Times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times as long `theirs` took as `ours`, when both ran.
    std::optional<double> Ratio(const std::string& ours, const std::string& theirs) const {
        auto a = m_Times.find(ours), b = m_Times.find(theirs);
        if (a == m_Times.end() || b == m_Times.end() || a->second <= 0)
            return std::nullopt;
        return b->second / a->second;
    }

private:
    std::map<std::string, double> m_Times;
    std::map<std::string, bool> m_Medians;
};
