// Decoding a 65-character E-13B document on 3 channels, and loading the waveform dictionary. No
// packaged library decodes head waveforms, so the figure is the time per document (target: under
// 1 ms). CMC-7 decoding is not part of the library yet.
#include "Decoder.h"
#include "MrlSynth/Dictionaries.h"
#include "MrlSynth/MrlSynth.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string DictionaryPath() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("mrlmicr-bench-" + std::to_string(::getpid()) + ".myd")).string();
        CDictionary dictionary;
        mrlsynth::AddE13BReferences(dictionary);
        dictionary.Save(file.c_str());
        std::atexit([] { std::filesystem::remove(DictionaryPath()); });
        return file;
    }();
    return path;
}

void BM_DecodeE13B(benchmark::State& state, micrmodel::Disturbance level) {
    const std::string text = micrmodel::RandomText(micrmodel::Font::E13B, 65, 77);
    mrlsynth::Waveform wave = mrlsynth::MakeLine(micrmodel::Font::E13B, text, level, 77);
    CMrlMicrDecoder decoder;
    decoder.SetDictionaryPathA(DictionaryPath().c_str());
    tagMRLMICR_INPUT input{};
    input.dwSize = sizeof input;
    input.lFont = 13;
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

BENCHMARK_CAPTURE(BM_DecodeE13B, clean, micrmodel::kClean)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DecodeE13B, moderate, micrmodel::kModerate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
