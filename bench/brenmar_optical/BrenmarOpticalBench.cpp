// Milliseconds per item of the optical E-13B reader on a 1700 x 700 record of a check front at
// 200 dpi (and the same document at 300 dpi, 2550 x 1050, reduced to 200 dpi on loading) carrying a
// 45-character code line drawn from the font's geometry. The label tells how many characters were
// read right (counted from the line's right end). A line of digits in the same places shows the
// cost when every box is read by the first pass. No Debian library reads E-13B, so there is no
// ratio to print.
#include "E13bLines.h"
#include "E13bReader.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string kLine = "<123456< :012345678: 9876=54321< 4567  ;0001234567;";
// The same places with digits only, which the drawn glyphs let the first pass read.
const std::string kDigits = "3123456 4 1012345678 49876054321 54567  900012345679";

void ReadItem(benchmark::State& state, int dpi, const std::string& text = kLine) {
    e13blines::Settings settings;
    settings.dpi = dpi;
    const std::vector<uint8_t> record = e13blines::Render(text, settings);
    const KELDMemImage* image = reinterpret_cast<const KELDMemImage*>(record.data());
    char line[256] = {}, confidence[256] = {};
    for (auto _ : state) {
        const int result = FindE13BMicrMem(image, line, confidence);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(line);
    }
    const std::string read = line;
    size_t right = 0;
    for (size_t k = 1; k <= text.size() && k <= read.size(); ++k)
        right += text[text.size() - k] == read[read.size() - k] && text[text.size() - k] != ' ';
    state.SetLabel(std::to_string(right) + " characters right");
}

void BM_FindE13BMicrMem200Dpi(benchmark::State& state) { ReadItem(state, 200); }
void BM_FindE13BMicrMem300Dpi(benchmark::State& state) { ReadItem(state, 300); }
void BM_FindE13BMicrMemDigits200Dpi(benchmark::State& state) { ReadItem(state, 200, kDigits); }

BENCHMARK(BM_FindE13BMicrMem200Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindE13BMicrMem300Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindE13BMicrMemDigits200Dpi)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
