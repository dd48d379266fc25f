// Milliseconds per code line of the VRK decoding as the KELD layer runs it (sampling definition,
// decode, code line), alone and after the raw MICR check of the QV decoder on the callback's copy:
// a 65-character line of each font in 32,718 raw samples of the 24x family, drawn by the MICR
// waveform model. The label tells how many characters were read right. No Debian library does this
// work, so there is no ratio to print.
#include "KeldState.h"
#include "LqMicrWaves.h"
#include "MagneticDecoder.h"
#include "ParamStore.h"
#include "QvDecoder.h"
#include "TestState.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kSamples = 32718;

lqwaves::Item MakeLine(micrmodel::Font font) {
    auto item = lqwaves::Generate(font, lqwaves::Family::k24x, lqwaves::Level::Clean, 65, 65);
    // The rest of the track reads the resting level; the line starts the series.
    item.words.resize(kSamples, 32768);
    return item;
}

void DecodeLine(benchmark::State& state, micrmodel::Font font, unsigned decoderFont) {
    const lqwaves::Item item = MakeLine(font);
    std::vector<uint16_t> words;
    char text[256] = {};
    for (auto _ : state) {
        words = item.words;
        VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(lqwaves::Family::k24x), 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), decoderFont, 0, 0);
        VRKDEC_GetCodelineString(2, '@', text);
        benchmark::DoNotOptimize(text);
    }
    size_t right = 0;
    for (size_t i = 0; i < item.text.size() && text[i]; ++i)
        right += item.text[i] == text[i];
    state.SetLabel(std::to_string(right) + "/" + std::to_string(item.text.size()) + " right");
}

void BM_VrkCmc7Line(benchmark::State& state) { DecodeLine(state, micrmodel::Font::CMC7, 1); }
void BM_VrkE13BLine(benchmark::State& state) { DecodeLine(state, micrmodel::Font::E13B, 2); }
void BM_VrkAutomaticE13BLine(benchmark::State& state) { DecodeLine(state, micrmodel::Font::E13B, 0); }

size_t Right(const std::string& printed, const char* read) {
    size_t right = 0;
    for (size_t i = 0; i < printed.size() && read[i]; ++i)
        right += printed[i] == read[i];
    return right;
}

// The callback's road: the check on a copy with its spare room, then (unless `checkOnly`) the VRK
// decoding.
void CheckAndDecodeLine(benchmark::State& state, micrmodel::Font font, bool checkOnly = false) {
    brm::test::ScannerState scanner;
    scanner.savedType = 200;
    scanner.initialised = 1;
    brm::test::SetScannerState(scanner);
    // The 24x's type, whose check resamples its samples to the density of the E-13B templates.
    brm::iRealScannerType = 240;
    brm::KELDSetParam(167, 240);
    brm::KELDSetParam(2, font == micrmodel::Font::CMC7 ? 0 : 1);
    const lqwaves::Item item = MakeLine(font);
    std::vector<uint16_t> copy, words;
    char line[100] = {}, confidence[100] = {}, text[256] = {};
    for (auto _ : state) {
        copy = item.words;
        copy.resize(item.words.size() + 2048, 0);
        MicrCheck(copy.data(), uint32_t(item.words.size() * 2), line, confidence);
        benchmark::DoNotOptimize(line);
        if (checkOnly)
            continue;
        words = item.words;
        VRKDEC_SamplesDef(3, 2, 0, 255, lqwaves::Density(lqwaves::Family::k24x), 1, 0.13);
        VRKDEC_Decode(words.data(), unsigned(words.size()), font == micrmodel::Font::CMC7 ? 1 : 2, 0, 0);
        VRKDEC_GetCodelineString(2, '@', text);
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(text);
    }
    const std::string vrk = checkOnly ? "" : ", VRK " + std::to_string(Right(item.text, text));
    state.SetLabel("QV " + std::to_string(Right(item.text, line)) + vrk + " of " + std::to_string(item.text.size()) +
                   " right");
}

void BM_CheckAndVrkCmc7Line(benchmark::State& state) { CheckAndDecodeLine(state, micrmodel::Font::CMC7); }
void BM_CheckAndVrkE13BLine(benchmark::State& state) { CheckAndDecodeLine(state, micrmodel::Font::E13B); }
void BM_CheckCmc7Line(benchmark::State& state) { CheckAndDecodeLine(state, micrmodel::Font::CMC7, true); }
void BM_CheckE13BLine(benchmark::State& state) { CheckAndDecodeLine(state, micrmodel::Font::E13B, true); }

BENCHMARK(BM_VrkCmc7Line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAndVrkCmc7Line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckAndVrkE13BLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckCmc7Line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckE13BLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VrkE13BLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VrkAutomaticE13BLine)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
