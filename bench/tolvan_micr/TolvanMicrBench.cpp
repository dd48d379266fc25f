// Milliseconds per code line of the MICR decoders, on lines of the shared waveform model: a
// 65-character E-13B line of 16,384 samples, printed clean, moderate or heavy, through the classic
// decoder and the MULTI decoder over the Scryon X (12 components) and Q:Mark (30 components,
// five-pass neighbours) sets; a 40-character CMC-7 line and a card of three full tracks. The label
// tells how many characters were read right. No well-known library does this work, so there is no
// ratio to print.

#include "Cmc7.h"
#include "MICRQuill.h"
#include "MagCard.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char* const kLevelNames[3] = {"clean", "moderate", "heavy"};

struct Line {
    std::string text;
    std::vector<double> wave;
};

const Line& E13BLine(int level) {
    static const Line lines[3] = {[] {
        Line line;
        micrwave::LineOptions options;
        options.seed = 65;
        line.text = micrwave::RandomE13BText(65, 65);
        line.wave = micrwave::E13BLine(line.text, options);
        return line;
    }(), [] {
        Line line;
        micrwave::LineOptions options;
        options.noise = micrwave::kModerate;
        options.seed = 65;
        line.text = micrwave::RandomE13BText(65, 65);
        line.wave = micrwave::E13BLine(line.text, options);
        return line;
    }(), [] {
        Line line;
        micrwave::LineOptions options;
        options.noise = micrwave::kHeavy;
        options.seed = 65;
        line.text = micrwave::RandomE13BText(65, 65);
        line.wave = micrwave::E13BLine(line.text, options);
        return line;
    }()};
    return lines[std::clamp(level, 0, 2)];
}

// The scanner's full waveform: the line padded with silence.
std::vector<double> Padded(const Line& line) {
    std::vector<double> wave = line.wave;
    wave.resize(std::max<size_t>(wave.size(), 16384), 0.0);
    return wave;
}

std::string Tally(const Line& line, const char* decoded, int level) {
    size_t right = 0;
    for (size_t i = 0; i < line.text.size() && decoded[i] != 0; ++i)
        right += decoded[i] == line.text[i];
    return std::string(kLevelNames[std::clamp(level, 0, 2)]) + ", " + std::to_string(right) + " of " +
           std::to_string(line.text.size()) + " right";
}

void Prepare() {
    static bool ready = [] {
        cmnDisableLog();
        unsigned int matrix, head, family;
        MQSetTrainingSetMULTI(0, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr);
        MQSetTrainingSetMULTI(2, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr);
        MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr);
        return true;
    }();
    (void)ready;
}

void E13BClassic(benchmark::State& state) {
    Prepare();
    const int level = int(state.range(0));
    const auto wave = Padded(E13BLine(level));
    char line[1000];
    for (auto _ : state) {
        auto samples = wave;
        benchmark::DoNotOptimize(MQDecodeMICR(samples.data(), unsigned(samples.size()), line, 1000, '!', 0,
                                              nullptr, nullptr, 0, 0, nullptr));
    }
    state.SetLabel(Tally(E13BLine(level), line, level));
}

void E13BMulti(benchmark::State& state) {
    Prepare();
    const unsigned int family = unsigned(state.range(0));
    const int level = int(state.range(1));
    const auto wave = Padded(E13BLine(level));
    char line[1000];
    for (auto _ : state) {
        auto samples = wave;
        benchmark::DoNotOptimize(MQDecodeMICRMsxPlusMULTI(samples.data(), unsigned(samples.size()), line,
                                                          1000, '!', 0, nullptr, nullptr, 0, 0, false, 0, 0,
                                                          1, 1, true, nullptr, family, 0, 0));
    }
    state.SetLabel(std::string(family == 2 ? "P 30, " : "P 12, ") + Tally(E13BLine(level), line, level));
}

void Cmc7(benchmark::State& state) {
    micrwave::LineOptions options;
    options.seed = 40;
    const auto wave = micrwave::Cmc7Line(micrwave::RandomCmc7Text(40, 40, 0.05), options);
    char line[1000];
    for (auto _ : state) {
        auto samples = wave;
        benchmark::DoNotOptimize(MQDecodeCMC7(samples.data(), unsigned(samples.size()), line, 1000, '!', 0,
                                              nullptr, nullptr, 2, 0));
    }
    state.counters["samples"] = double(wave.size());
}

void MagCardThreeTracks(benchmark::State& state) {
    std::vector<unsigned char> stream(266, 0);
    // Forward tracks of 79, 40 and 107 characters written bit by bit.
    const struct {
        int firstByte, bits, offset;
        std::string text;
    } tracks[3] = {{2, 7, 0x20, "%" + std::string(77, 'A') + "?"},
                   {90, 5, 0x30, ";" + std::string(38, '5') + "?"},
                   {178, 5, 0x30, ";" + std::string(105, '7') + "?"}};
    for (const auto& track : tracks) {
        int bit = 0, check = 0;
        auto put = [&](int data) {
            int ones = __builtin_popcount(unsigned(data));
            for (int k = 0; k < track.bits; ++k, ++bit) {
                int value = k < track.bits - 1 ? (data >> k) & 1 : ones % 2 == 0;
                if (value)
                    stream[size_t(track.firstByte + bit / 8)] |= uint8_t(0x80 >> (bit % 8));
            }
        };
        for (char c : track.text) {
            check ^= c - track.offset;
            put(c - track.offset);
        }
        put(check);
    }
    SXEngine::MagCard card;
    for (auto _ : state)
        benchmark::DoNotOptimize(card.SetBitStream(stream.data(), 266));
}

BENCHMARK(E13BClassic)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(E13BMulti)->ArgsProduct({{0, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
BENCHMARK(Cmc7)->Unit(benchmark::kMillisecond);
BENCHMARK(MagCardThreeTracks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
