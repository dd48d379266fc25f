// UTF-8 to wide characters: the layer's MultiByteToWideChar beside iconv on the same text (64 KiB
// of mixed Latin, accented, CJK and a few four-byte characters), one conversion each, and the
// layer's two-step use (length, then text). Prints the ratios at the end.

#include "MrlWin/MrlWin.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string& Text() {
    static const std::string text = [] {
        const std::string pieces[] = {"Pr\xc3\xbc"
                                      "fung der Codezeile ",
                                      "MICR E-13B ",
                                      "\xe6\x97\xa5\xe6\x9c\xac ",
                                      "caf\xc3\xa9 ",
                                      "\xf0\x9d\x84\x9e ",
                                      "0123456789 ",
                                      "Scheck Nr. 42 ",
                                      "\xc3\x85ngstr\xc3\xb6m "};
        std::string out;
        for (size_t i = 0; out.size() < 65536; ++i)
            out += pieces[(i * 7 + i / 3) % 8];
        return out;
    }();
    return text;
}

// One conversion into a buffer that is large enough, as iconv is given one.
void MrlWinUtf8ToWide(benchmark::State& state) {
    const std::string& text = Text();
    std::vector<wchar_t> wide(text.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            MultiByteToWideChar(0, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The usual two steps of a caller that sizes its buffer exactly: the length, then the text.
void MrlWinUtf8ToWideSized(benchmark::State& state) {
    const std::string& text = Text();
    std::vector<wchar_t> wide(text.size() + 1);
    for (auto _ : state) {
        const int length = MultiByteToWideChar(0, 0, text.c_str(), -1, nullptr, 0);
        benchmark::DoNotOptimize(MultiByteToWideChar(0, 0, text.c_str(), -1, wide.data(), length + 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void IconvUtf8ToWide(benchmark::State& state) {
    const std::string& text = Text();
    std::vector<wchar_t> wide(text.size() + 1);
    iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
    for (auto _ : state) {
        char* in = const_cast<char*>(text.data());
        size_t left = text.size();
        char* out = reinterpret_cast<char*>(wide.data());
        size_t room = wide.size() * sizeof(wchar_t);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(iconv(cd, &in, &left, &out, &room));
        benchmark::ClobberMemory();
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(MrlWinUtf8ToWide)->Unit(benchmark::kMicrosecond);
BENCHMARK(MrlWinUtf8ToWideSized)->Unit(benchmark::kMicrosecond);
BENCHMARK(IconvUtf8ToWide)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every plain run, for the ratio.
class RatioReporter : public RunTimesReporter {
public:
    void PrintRatio(const char* ours, const char* theirs) const {
        if (auto ratio = Ratio(ours, theirs))
            std::printf("%s / %s: iconv takes %.2f times as long\n", theirs, ours, *ratio);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("text: %zu bytes of UTF-8, %d wide characters\n", Text().size(),
                MultiByteToWideChar(0, 0, Text().c_str(), -1, nullptr, 0));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.PrintRatio("MrlWinUtf8ToWide", "IconvUtf8ToWide");
    reporter.PrintRatio("MrlWinUtf8ToWideSized", "IconvUtf8ToWide");
    benchmark::Shutdown();
    return 0;
}
