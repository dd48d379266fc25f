// Link frames per second: every frame the engine sends encoded, every answer kind decoded; and the
// link checksum beside zlib's CRC-32 on the same frame bytes, with the ratio printed.

#include "SxErrors.h"
#include "UsbDevice.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace SXEngine;

struct FrameRecipe {
    unsigned char marker, code, frameClass;
    std::vector<unsigned char> data;
    int lengthByte; // -1: the data count
};

// The frames of the command set, with representative data.
const std::vector<FrameRecipe>& Frames() {
    static const std::vector<FrameRecipe> frames = {
        {Link::kCommand, 0, 1, std::vector<unsigned char>(13, 7), -1},
        {Link::kCommand, 0, 1, std::vector<unsigned char>(17, 7), -1},
        {Link::kCommand, 1, 1, {1, 0, 0, 0, 2}, -1},
        {Link::kRequest, 2, 1, {}, -1},
        {Link::kCommand, 3, 1, {1}, -1},
        {Link::kRequest, 4, 1, {3, 0}, -1},
        {Link::kCommand, 5, 1, {3, 0, 5, 0}, -1},
        {Link::kRequest, 6, 1, {}, -1},
        {Link::kRequest, 7, 1, {1, 0}, -1},
        {Link::kRequest, 7, 1, {0}, -1},
        {Link::kRequest, 8, 1, {1}, -1},
        {Link::kRequest, 8, 1, {}, -1},
        {Link::kRequest, 9, 1, {}, -1},
        {Link::kRequest, 10, 1, {}, -1},
        {Link::kRequest, 11, 1, {}, -1},
        {Link::kRequest, 12, 1, {1, 0, 0, 0}, -1},
        {Link::kCommand, 13, 1, {1, 0, 0, 0}, -1},
        {Link::kCommand, 15, 1, {}, -1},
        {Link::kCommand, 16, 1, {}, -1},
        {Link::kRequest, 0, 0, {}, -1},
        {Link::kRequest, 1, 0, {}, -1},
        {Link::kRequest, 2, 0, {}, -1},
        {Link::kRequest, 4, 0, {}, -1},
        {Link::kCommand, 5, 0, {1}, -1},
        {Link::kCommand, 6, 0, {0}, -1},
        {Link::kCommand, 8, 0, {1}, -1},
        {Link::kCommand, 9, 0, {1}, -1},
        {Link::kCommand, 11, 0, {1}, -1},
        {Link::kCommand, 11, 0, {1, 0}, 1},
        {Link::kCommand, 15, 0, {1, 2}, -1},
        {Link::kRequest, 16, 0, {1}, -1},
        {Link::kRequest, 19, 0, {50}, -1},
        {Link::kCommand, 22, 0, {}, -1},
        {Link::kCommand, 23, 0, {}, -1},
    };
    return frames;
}

void BM_EncodeFrames(benchmark::State& state) {
    const auto& frames = Frames();
    unsigned char frame[Link::kMaxFrame];
    for (auto _ : state) {
        for (const FrameRecipe& recipe : frames) {
            unsigned int length =
                recipe.lengthByte < 0
                    ? Link::buildFrame(frame, recipe.marker, recipe.code, recipe.frameClass, recipe.data.data(),
                                       unsigned(recipe.data.size()))
                    : Link::buildFrame(frame, recipe.marker, recipe.code, recipe.frameClass, recipe.data.data(),
                                       unsigned(recipe.data.size()), uint8_t(recipe.lengthByte));
            benchmark::DoNotOptimize(length);
            benchmark::DoNotOptimize(frame[0]);
        }
        unsigned int length = Link::buildInkjetBufferFrame(frame, 5, 0x1234ABCD);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size() + 1));
    state.counters["frames/s"] =
        benchmark::Counter(double(state.iterations()) * double(frames.size() + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrames);

std::vector<unsigned char> Answer(unsigned int length) {
    std::vector<unsigned char> answer(length, 0x31);
    answer[4] = 0x30;
    answer[9] = 0; // ends the firmware text
    return answer;
}

void BM_DecodeAnswers(benchmark::State& state) {
    const auto word = Answer(12), dataId = Answer(13), newDoc = Answer(14), parameter = Answer(56), jam = Answer(32),
               photos = Answer(11), byte = Answer(9), voltage = Answer(10), firmware = Answer(40);
    unsigned int a = 0, b = 0;
    unsigned short s = 0;
    _AParameter record;
    _JamDocumentData jamRecord;
    char text[40];
    constexpr int kKinds = 9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Link::parseWord(word.data(), 12, &a));
        benchmark::DoNotOptimize(Link::parseDataId(dataId.data(), 13, &a, &b));
        benchmark::DoNotOptimize(Link::parseNewDocId(newDoc.data(), 14, &a, &s));
        benchmark::DoNotOptimize(Link::parseSorterParameter(parameter.data(), 56, &record));
        benchmark::DoNotOptimize(Link::parseJamData(jam.data(), 32, &jamRecord));
        benchmark::DoNotOptimize(Link::parsePhotos(photos.data(), 11, &a));
        benchmark::DoNotOptimize(Link::parseByte(byte.data(), 9, &a));
        benchmark::DoNotOptimize(Link::parseVoltage(voltage.data(), 10, &a));
        benchmark::DoNotOptimize(Link::parseFirmwareVersion(firmware.data(), 40, text, &a));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKinds);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * kKinds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAnswers);

// The checksummed part of every frame: bytes 1 to 5 + n.
const std::vector<std::vector<unsigned char>>& FrameBytes() {
    static const std::vector<std::vector<unsigned char>> bytes = [] {
        std::vector<std::vector<unsigned char>> all;
        unsigned char frame[Link::kMaxFrame];
        for (const FrameRecipe& recipe : Frames()) {
            unsigned int length = Link::buildFrame(frame, recipe.marker, recipe.code, recipe.frameClass, recipe.data.data(),
                                                   unsigned(recipe.data.size()));
            all.emplace_back(frame + 1, frame + length - 3);
        }
        return all;
    }();
    return bytes;
}

int64_t FrameByteCount() {
    int64_t total = 0;
    for (const auto& frame : FrameBytes())
        total += int64_t(frame.size());
    return total;
}

void BM_UcCrc16(benchmark::State& state) {
    const auto& frames = FrameBytes();
    for (auto _ : state)
        for (const auto& frame : frames)
            benchmark::DoNotOptimize(UC_CRC16(frame.data(), static_cast<unsigned short>(frame.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameByteCount());
}
BENCHMARK(BM_UcCrc16);

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& frames = FrameBytes();
    for (auto _ : state)
        for (const auto& frame : frames)
            benchmark::DoNotOptimize(crc32(0, frame.data(), uInt(frame.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameByteCount());
}
BENCHMARK(BM_ZlibCrc32);

// Console output as usual, plus the rates kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            auto frames = run.counters.find("frames/s");
            if (frames != run.counters.end())
                m_Rates[run.benchmark_name()] = frames->second.value;
            auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end())
                m_Rates[run.benchmark_name()] = bytes->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintSummary() const {
        for (const char* name : {"BM_EncodeFrames", "BM_DecodeAnswers"}) {
            auto found = m_Rates.find(name);
            if (found != m_Rates.end())
                std::printf("%s: %.1f million frames/s (target 2)%s\n", name, found->second / 1e6,
                            found->second >= 2e6 ? "" : "  BELOW TARGET");
        }
        auto ours = m_Rates.find("BM_UcCrc16"), zlib = m_Rates.find("BM_ZlibCrc32");
        if (ours != m_Rates.end() && zlib != m_Rates.end() && zlib->second > 0) {
            double ratio = ours->second / zlib->second;
            std::printf("UC_CRC16/crc32 on link frame bytes: %.2f (%.0f vs %.0f MB/s; target 0.25)%s\n", ratio,
                        ours->second / 1e6, zlib->second / 1e6, ratio >= 0.25 ? "" : "  BELOW TARGET");
        }
    }

private:
    std::map<std::string, double> m_Rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
