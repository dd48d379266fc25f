// Items per second through the whole core with the LQ plug-in, beside the simulated scanner
// plug-in on the same core and machine. The LQ side is the core and the LQ bundle as shipped with
// the scanner library's test double in the bundle's drivers folder; each batch scripts its
// documents into the double, each with a code line, and the application reads every item's code
// line (and its images, where it asked for them) in ItemInPocket. Two LQ installations run: one
// that asks for no image, and one that asks for the front and rear bitonal images, which the
// double writes as 30 KB TIFFs into the plug-in's image areas. The simulated scanner plug-in feeds
// without delay with its four images. The ratios are printed at the end, against the targets of
// 500 items per second without images and at least half the simulated plug-in's rate.
//
// The double answers at once, so what is measured is the software: each item's scan on the
// plug-in's feeding thread, the three-step hand-shake through the plug-in's message thread and the
// core's driver thread, the core's events to the application, and for the second installation the
// two image deliveries and the clearing of what the images took before the next scan.

#include "BrmDoubleControl.h"
#include "CoreRoad.h"
#include "PellixDLL/PellixAPI.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 100;
constexpr unsigned ImageBytes = 30000;

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-lq-bench-" + std::to_string(getpid()));
    return root;
}

enum class Scanner { LQ, LQImages, Sim };

template <int Index> class Installation : public coreroad::Installation<Installation<Index>> {
    using Base = coreroad::Installation<Installation<Index>>;
    friend Base;

public:
    bool Prepare(Scanner scanner) {
        m_Scanner = scanner;
        if (scanner == Scanner::LQImages)
            return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedRearImage1"});
        if (scanner == Scanner::Sim)
            return Base::Prepare(
                {"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"});
        return Base::Prepare({});
    }

    bool FeedBatch() {
        if (m_Scanner != Scanner::Sim) {
            for (long i = 0; i < BatchItems; ++i)
                m_Control(("scan 0 ;" + std::to_string(1000 + i) + "; <021000021< :123456789:").c_str(), nullptr, 0);
            m_Control("clear", nullptr, 0);
        }
        return Base::Feed(BatchItems);
    }

private:
    bool Load() {
        const fs::path lib = Root() / ("lib" + std::to_string(Index));
        if (m_Scanner == Scanner::Sim) {
            coreroad::SimScannerBundle(lib, SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA);
        } else {
            const fs::path bundle =
                coreroad::PluginBundle(lib, "Brenmar-LQSeries", BRENMAR_BUNDLE, BRENMAR_PLUGIN_DATA);
            m_Control = coreroad::DoubleControl<BrmDouble_Control_fn>(
                BRENMAR_DOUBLE, bundle / "drivers" / "libBRMAPI.so", BRM_DOUBLE_CONTROL_SYMBOL,
                "The scanner library's double");
            if (m_Control == nullptr)
                return false;
            m_Control("reset", nullptr, 0);
            for (const std::string& line : {std::string("type 240"), std::string("info BRENMAR|RE240|F1.07"),
                                            std::string("serial RE24055555"), std::string("result KELDStatus 1"),
                                            std::string("result BRMScan -212")})
                m_Control(line.c_str(), nullptr, 0);
            if (m_Scanner == Scanner::LQImages)
                for (const char* target : {"0", "1"})
                    m_Control(("image " + std::string(target) + " tiff " + std::to_string(ImageBytes)).c_str(), nullptr, 0);
        }
        fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so", fs::copy_options::overwrite_existing);
        return Base::Open(lib / "libPellix.so");
    }

    void BeforeEnable() {
        if (m_Scanner != Scanner::Sim)
            this->SetDriverOption(const_cast<char*>("Misc"), const_cast<char*>("UseBatchMode"),
                                  const_cast<char*>("false"));
    }

    // The code line and the images the scanner delivers: none, the bitonal ones of the given size,
    // or all four.
    void ReadPocketedItem() {
        char micr[128] = "";
        this->GetMicrText(1, micr, sizeof micr);
        bool ok = micr[0] != '\0';
        const bool images = m_Scanner != Scanner::LQ;
        for (long side : {0L, 1L}) {
            for (long colorType : {0L, 1L}) {
                if (!images || (m_Scanner == Scanner::LQImages && colorType == 1))
                    continue;
                long address = 0, count = 0;
                this->GetImageAddress(side, colorType, &address);
                this->GetImageByteCount(side, colorType, &count);
                ok = ok && address != 0 && count > 0;
                if (m_Scanner == Scanner::LQImages)
                    ok = ok && count == static_cast<long>(ImageBytes);
            }
        }
        if (!ok)
            Base::ItemUnreadable(micr);
    }

    Scanner m_Scanner = Scanner::LQ;
    BrmDouble_Control_fn m_Control = nullptr;
};

coreroad::ItemRates g_Rates;

template <int Index> void Measure(benchmark::State& state, Scanner scanner, const char* label) {
    auto& installation = Installation<Index>::Get();
    if (!coreroad::Ready(state, installation, scanner))
        return;
    const auto times = coreroad::TimeBatches(state, installation);
    if (!coreroad::Finish(state, installation, times, BatchItems, g_Rates, Index))
        return;
    state.SetLabel(label);
    if (times.batches > 0)
        state.counters["ms_per_item"] = times.seconds * 1000.0 / static_cast<double>(times.batches * BatchItems);
}

void BM_LQItems(benchmark::State& state) { Measure<0>(state, Scanner::LQ, "code line, no images"); }
void BM_LQItemsWithImages(benchmark::State& state) {
    Measure<1>(state, Scanner::LQImages, "code line, 30 KB front and rear bitonal images");
}
void BM_SimScannerItems(benchmark::State& state) {
    Measure<2>(state, Scanner::Sim, "code line, front and rear bitonal and grey images");
}

BENCHMARK(BM_LQItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LQItemsWithImages)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    const coreroad::Rings rings(Root() / "home", "PxBenchLQ");

    if (!coreroad::RunBenchmarks(argc, argv))
        return 1;
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    Installation<2>::Get().Close();
    const double* lq = g_Rates.Find(0);
    const double* images = g_Rates.Find(1);
    const double* sim = g_Rates.Find(2);
    if (sim != nullptr && *sim > 0) {
        if (lq != nullptr) {
            std::printf("LQ plug-in / SimScanner items per second, no images: %.0f / %.0f = %.2f\n", *lq, *sim,
                        *lq / *sim);
            std::printf("LQ plug-in without images: %.0f items per second, target at least 500 and half the "
                        "simulated plug-in's: %s\n",
                        *lq, *lq >= 500 && *lq >= *sim / 2 ? "met" : "missed");
        }
        if (images != nullptr)
            std::printf("LQ plug-in / SimScanner items per second, 30 KB front and rear images: %.0f / %.0f = %.2f\n",
                        *images, *sim, *images / *sim);
    }
    rings.Remove();
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
