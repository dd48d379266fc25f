// Time per code line of the MICR decoders: a 65-character E-13B line of 16,384 samples through the
// classic decoder and the MULTI decoder over the Scryon X (12 components) and Q:Mark (30 components,
// five-pass neighbours) sets, a 40-character CMC-7 line and a card of three full tracks. No
// well-known library does this work, so there is no ratio to print.

#include "Cmc7.h"
#include "MICRQuill.h"
#include "MagCard.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::vector<double> E13BLine() {
    static const std::vector<double> wave = [] {
        micrwave::LineOptions options;
        options.noise = micrwave::kModerate;
        options.seed = 65;
        std::string text = micrwave::RandomE13BText(65, 65, 0.05);
        std::vector<double> line = micrwave::E13BLine(text, options);
        // Padded with silence to the scanner's full waveform.
        line.resize(16384, 0.0);
        return line;
    }();
    return wave;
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
    const auto wave = E13BLine();
    char line[1000];
    for (auto _ : state) {
        auto samples = wave;
        benchmark::DoNotOptimize(MQDecodeMICR(samples.data(), unsigned(samples.size()), line, 1000, '!', 0,
                                              nullptr, nullptr, 2, 0, nullptr));
    }
    state.SetLabel(line);
}

void E13BMulti(benchmark::State& state) {
    Prepare();
    const auto wave = E13BLine();
    const unsigned int family = unsigned(state.range(0));
    char line[1000];
    for (auto _ : state) {
        auto samples = wave;
        benchmark::DoNotOptimize(MQDecodeMICRMsxPlusMULTI(samples.data(), unsigned(samples.size()), line,
                                                          1000, '!', 0, nullptr, nullptr, 2, 0, false, 0, 0,
                                                          1, 1, true, nullptr, family, 0, 0));
    }
    state.SetLabel(family == 2 ? "P 30" : "P 12");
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

BENCHMARK(E13BClassic)->Unit(benchmark::kMicrosecond);
BENCHMARK(E13BMulti)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Cmc7)->Unit(benchmark::kMicrosecond);
BENCHMARK(MagCardThreeTracks)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
