// Milliseconds per item of the optical CMC-7 read (`FindCMC7MicrMem`) on a grey front image of
// 6 x 2.67 inches with a 40-character code line, at 300 dpi (1800 x 800) and 600 dpi (3600 x 1600),
// drawn with the noisy set's print and scan disturbances; and of the QV rules on a reading set that
// ends in their longest walk. The label tells how many characters were read right. No Debian library
// reads CMC-7 or merges code lines, so there is no ratio to print.
#include "Cmc7Reader.h"
#include "Cmc7Render.h"
#include "MicrWaveModel.h"
#include "ParamStore.h"
#include "TestState.h"
#include "Verify.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

void Initialise() {
    static bool once = [] {
        brm::test::ScannerState state;
        state.savedType = 240;
        state.reportedType = 240;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        brm::KELDSetParam(167, 240);
        return true;
    }();
    (void)once;
}

void ReadPage(benchmark::State& state, int dpi) {
    Initialise();
    const std::string text = micrmodel::RandomText(micrmodel::Font::CMC7, 40, 17, 0.05);
    cmc7test::Layout layout;
    layout.dpi = dpi;
    layout.widthInches = 6.0;
    layout.heightInches = 800.0 / 300;
    layout.noise = cmc7test::PrintNoise();
    std::vector<uint8_t> record = cmc7test::Record(cmc7test::Render(text, layout));
    char line[80], confidence[80];
    for (auto _ : state) {
        FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence);
        benchmark::DoNotOptimize(line);
    }
    state.SetLabel(std::to_string(cmc7test::CharactersRight(text, line)) + "/" +
                   std::to_string(cmc7test::WithoutBlanks(text).size()) + " right");
}

void BM_FindCmc7MicrMem300(benchmark::State& state) { ReadPage(state, 300); }
void BM_FindCmc7MicrMem600(benchmark::State& state) { ReadPage(state, 600); }

// Every slot doubtful in both tries, the VRK line unusable, the optical line shifted by one place
// with low confidences here and there: the first pass fails and the second walks the whole line.
void BM_VerifyMicrQvWorst(benchmark::State& state) {
    Initialise();
    const std::string qv = ":123456789:<12345678901<;0000012345;";
    std::string k(qv.size(), '6'), optical = "@" + qv, q(optical.size(), '3');
    for (size_t i = 3; i < q.size(); i += 7)
        q[i] = '1';
    char magnetic[101], o[256], c[256], result[256];
    for (auto _ : state) {
        std::snprintf(cSAMagneticMicr, sizeof cSAMagneticMicr, "%s", qv.c_str());
        std::snprintf(cSAMagMicrConfidence, sizeof cSAMagMicrConfidence, "%s", k.c_str());
        std::snprintf(cSAMagneticMicr2, sizeof cSAMagneticMicr2, "%s", qv.c_str());
        std::snprintf(cSAMagMicrConfidence2, sizeof cSAMagMicrConfidence2, "%s", k.c_str());
        std::snprintf(szSAVRKMICR, sizeof szSAVRKMICR, "@@@@");
        std::snprintf(o, sizeof o, "%s", optical.c_str());
        std::snprintf(c, sizeof c, "%s", q.c_str());
        VerifyMicr(magnetic, o, c, result, 5);
        benchmark::DoNotOptimize(result);
    }
}

BENCHMARK(BM_FindCmc7MicrMem300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindCmc7MicrMem600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyMicrQvWorst)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
