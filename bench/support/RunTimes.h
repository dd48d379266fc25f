// A console reporter that also keeps the time per iteration of every plain run, by benchmark
// name, so that a benchmark can print its ratios against the library it is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

class RunTimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // How many times as long `theirs` took as `ours`, when both ran.
    std::optional<double> Ratio(const char* ours, const char* theirs) const {
        auto a = m_Times.find(ours), b = m_Times.find(theirs);
        if (a == m_Times.end() || b == m_Times.end() || a->second <= 0)
            return std::nullopt;
        return b->second / a->second;
    }

private:
    std::map<std::string, double> m_Times;
};
