// Decoding 65-character E-13B and CMC-7 documents on 3 channels, and loading the waveform dictionary.
// No packaged library decodes head waveforms, so the figure is the time per document (target: under
// 1 ms).
#include "Decoder.h"
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/MrlSynth.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The dictionary in a file of this process, removed when the program ends.
struct TemporaryDictionary {
    std::string path;
    TemporaryDictionary() {
        path = (std::filesystem::temp_directory_path() / ("mrlmicr-bench-" + std::to_string(::getpid()) + ".myd")).string();
        CDictionary dictionary;
        mrlsynth::AddE13BReferences(dictionary);
        dictionary.Save(path.c_str());
    }
    ~TemporaryDictionary() { std::filesystem::remove(path); }
};

const std::string& DictionaryPath() {
    static const TemporaryDictionary dictionary;
    return dictionary.path;
}

void BM_Decode(benchmark::State& state, micrmodel::Font font, micrmodel::Disturbance level) {
    const std::string text = micrmodel::RandomText(font, 65, 77);
    mrlsynth::Waveform wave = mrlsynth::MakeLine(font, text, level, 77);
    CMrlMicrDecoder decoder;
    decoder.SetDictionaryPathA(DictionaryPath().c_str());
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof input;
    input.lFont = font == micrmodel::Font::E13B ? 13 : 7;
    input.lDataLength = static_cast<long>(wave.samples.size());
    input.lMicroMeterPerSample = mrlsynth::kMicroMeterPerSample;
    input.lChannel = wave.channels;
    input.pData = wave.samples.data();
    long failures = 0;
    for (auto _ : state)
        failures += decoder.Decode(&input) != 0;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_LoadDictionary(benchmark::State& state) {
    CDictionary dictionary;
    for (auto _ : state) {
        dictionary.Clear();
        dictionary.Load(DictionaryPath().c_str());
        benchmark::DoNotOptimize(dictionary.GetCharDataCount(0));
    }
}

BENCHMARK_CAPTURE(BM_Decode, e13b_clean, micrmodel::Font::E13B, micrmodel::kClean)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, e13b_moderate, micrmodel::Font::E13B, micrmodel::kModerate)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, cmc7_clean, micrmodel::Font::CMC7, micrmodel::kClean)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, cmc7_moderate, micrmodel::Font::CMC7, micrmodel::kModerate)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
