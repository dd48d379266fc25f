// The log viewer's line parser against std::regex_replace with the same pattern on 100,000 record
// lines, with the ratio of the two; and a refresh of the table from a ring of 100,000 records.

#include "LineOfLogging.h"
#include "LogSources.h"
#include "Logging/MemoryLogger.h"
#include "LoggingTableViewController.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>

namespace {

constexpr uint32_t Records = 100000;

// Lines as the ring prints them: nested calls, texts of varied length, now and then a line that
// does not match (an empty text).
const std::vector<std::string> &Lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> made;
        std::mt19937 random(42);
        const char *texts[] = {
            "-> PellixDriverBase::GetTransportState()",
            "<- CPellixAPIClass::GetImageAddress(TransportFront, ImageColorTypeBitonal) returned "
            "PellixReturn_Success",
            "m_MsgQueue.PutMessage(UM_CheckPluginMsgQueue)", "Item 42 in pocket 3", ""};
        for (uint32_t i = 0; i < Records; ++i) {
            QDR::Logging::recordHeader header{};
            header.timePoint = 1706707507123456 + int64_t(i) * 250;
            header.recordNumber = 19300000 + i;
            header.threadId = 0x7f12b101c6c0 + (random() % 4) * 0x1000;
            header.indentLevel = uint16_t(random() % 8);
            std::string line = QDR::Logging::MemoryLogger::FormatRecordLine(header, texts[random() % 5]);
            line.pop_back();
            made.push_back(std::move(line));
        }
        return made;
    }();
    return lines;
}

void BM_HandParser(benchmark::State &state) {
    const auto &lines = Lines();
    for (auto _ : state) {
        for (const std::string &line : lines) {
            QDR::LogViewer::LineOfLogging parsed = QDR::LogViewer::LineOfLogging::FromText(line);
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Records);
}
BENCHMARK(BM_HandParser)->Unit(benchmark::kMillisecond);

void BM_RegexReplace(benchmark::State &state) {
    const auto &lines = Lines();
    const std::regex pattern(QDR::LogViewer::LinePattern);
    for (auto _ : state) {
        for (const std::string &line : lines) {
            QDR::LogViewer::LineOfLogging parsed;
            parsed.Raw = line;
            parsed.time = std::regex_replace(line, pattern, "$1");
            parsed.typeOfLogging = QDR::LogViewer::LeadingInteger(std::regex_replace(line, pattern, "$2"));
            parsed.threadId = std::regex_replace(line, pattern, "$3");
            parsed.logging = std::regex_replace(line, pattern, "$4");
            benchmark::DoNotOptimize(parsed);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Records);
}
BENCHMARK(BM_RegexReplace)->Unit(benchmark::kMillisecond)->Iterations(2);

// The viewer's Refresh: the ring printed, split and parsed into the table's rows.
class NoPrompts : public QDR::Tools::UiPrompts {
public:
    void Alert(const std::string &, const std::string &, const std::string &) override {}
    std::optional<std::string> AskSavePath(const std::string &) override { return std::nullopt; }
};

void BM_Refresh(benchmark::State &state) {
    pellix::test::TempHome home;
    pellix::test::ScopedRingName ring("PxViewBench");
    pellix::test::WriteFile(home.path() / "Quandor/Logging/Pellix/Pellix.ini",
                            "[Logging]\nName=" + ring.str() + "\nNumberOfRecords=" + std::to_string(Records) +
                                "\nLengthOfRecord=256\n");
    {
        QDR::LogViewer::CoreLog log;
        OpenSharedMemLoggingForPellix(log);
        for (uint32_t i = 0; i < Records; ++i)
            log.m_MemoryLogger.LogStr(
                1706707507123456 + i, 1000 + i, 0x7f12b101c6c0, uint16_t(i % 6),
                "-> CPellixAPIClass::GetImageAddress(TransportFront, ImageColorTypeBitonal)");
    }
    NoPrompts prompts;
    QDR::LogViewer::LoggingTableViewController table(prompts);
    if (table.numberOfRowsInTableView() != Records) {
        state.SkipWithError("the ring does not hold the records");
        return;
    }
    for (auto _ : state)
        table.RefreshLogging();
    state.SetItemsProcessed(int64_t(state.iterations()) * Records);
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_Seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        }
    }
    void PrintRatios() const {
        auto hand = m_Seconds.find("BM_HandParser");
        auto regex = m_Seconds.find("BM_RegexReplace/iterations:2");
        if (hand != m_Seconds.end() && regex != m_Seconds.end() && hand->second > 0)
            std::printf(
                "ratio std::regex_replace/hand parser on %u lines: %.1f (%.3f s vs %.3f s; target 20)\n",
                Records, regex->second / hand->second, regex->second, hand->second);
        auto refresh = m_Seconds.find("BM_Refresh/real_time");
        if (refresh != m_Seconds.end())
            std::printf("refresh of %u records: %.3f s (target below 0.5 s)\n", Records, refresh->second);
    }

private:
    std::map<std::string, double> m_Seconds;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
