// Items per second through the whole core with the Morrow plug-in, beside the simulated scanner
// plug-in on the same core and machine. The Morrow side is libPellix.so with the Morrow bundle and
// the scripted plug-in core in its drivers folder; each batch scripts its documents into the core,
// which hands them over on its scan thread at once (the scanner's own time line is zero). Without
// images each document is one front side with its code line; with images each is a front and a
// rear bitonal side of 30 KB, and ItemInPocket reads the code line and both images. The simulated
// scanner plug-in feeds without delay with its four images. The ratios are printed at the end,
// against the targets of 500 items per second without images and a ratio of 1 with them.
//
// The MR-T4 road itself runs beside them: the same core with the Morrow bundle and, in its drivers
// folder, the real plug-in core, the stand-in scanner driver, the transport on the simulated MR-T4
// and the pipeline. Each document is a personal check with an E-13B code line, read duplex bitonal
// at 200 dpi (ten code lines over and over, as ten checks of one account; the simulator draws a line
// once and reuses it); each side is filed as a G4 TIFF and read back, and ItemInPocket reads the code line
// and both images. The simulated MR-T4 keeps no time line of its own (the scanner's transport speed
// is not known), so the road's milliseconds per item are the software's own.

#include "CoreRoad.h"
#include "MRT4Sim.h"
#include "ScriptedCoreControl.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 100;
constexpr long ImageBytes = 30 * 1024;

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-morrow-road-" + std::to_string(getpid()));
    return root;
}

enum class Road { MorrowPlain, MorrowImages, Sim, MRT4 };

template <int Index> class Installation : public coreroad::Installation<Installation<Index>> {
    using Base = coreroad::Installation<Installation<Index>>;
    friend Base;

public:
    bool Prepare(Road road) {
        m_Road = road;
        if (road == Road::MorrowPlain)
            return Base::Prepare({});
        if (road == Road::MorrowImages)
            return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedRearImage1"});
        if (road == Road::MRT4)
            return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedRearImage1", "NeedMicr"});
        return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"});
    }

    bool FeedBatch() {
        if (m_Road == Road::MRT4) {
            for (long i = 0; i < BatchItems; ++i) {
                MRT4SimDocument document{};
                std::snprintf(document.codeLine, sizeof document.codeLine, ":021000021:%08ld<0987654321<", i % 10);
                if (m_AddDocument(&document) != 0)
                    return false;
            }
        } else if (m_Road != Road::Sim) {
            const std::string size = std::to_string(m_Road == Road::MorrowImages ? ImageBytes : 64);
            m_Control("reset", nullptr, 0);
            m_Control(m_Road == Road::MorrowImages ? "param 3 1" : "param 3 0", nullptr, 0);
            for (long i = 0; i < BatchItems; ++i) {
                m_Control(("side 0 1 " + size + " II*F <021000021<:123456:").c_str(), nullptr, 0);
                if (m_Road == Road::MorrowImages)
                    m_Control(("side 1 1 " + size + " II*R").c_str(), nullptr, 0);
            }
            m_Control("end 1", nullptr, 0);
        }
        return Base::Feed(BatchItems);
    }

private:
    bool Load() {
        if (m_Road == Road::MRT4)
            return LoadMRT4();
        if (m_Road == Road::Sim)
            return Base::Open(coreroad::SimScannerLibrary(Root() / "sim-lib", PELLIX_SHIPPED_LIBRARY,
                                                          SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA));
        const fs::path lib = Root() / ("morrow-lib-" + std::to_string(Index));
        const fs::path bundle = coreroad::PluginBundle(lib, "Morrow-MRT4", MORROW_BUNDLE, MORROW_PLUGIN_DATA);
        fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so", fs::copy_options::overwrite_existing);
        m_Control = coreroad::DoubleControl<ScriptedCore_Control_fn>(
            MORROW_CORE_DOUBLE, bundle / "drivers" / "MsdCorePellixPlugin.so", SCRIPTED_CORE_CONTROL_SYMBOL,
            "The scripted plug-in core");
        if (m_Control == nullptr)
            return false;
        m_Control("reset", nullptr, 0);
        m_Control("text 290 MRT4-BENCH", nullptr, 0);
        return Base::Open(lib / "libPellix.so");
    }

    bool LoadMRT4() {
        const fs::path lib = Root() / "mrt4-lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
        const fs::path drivers = bundle / "drivers";
        fs::create_directories(drivers / "Pixvo-turbo.framework");
        fs::create_directories(Root() / "pages");
        fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so", fs::copy_options::overwrite_existing);
        fs::copy_file(MORROW_BUNDLE, bundle / "Morrow-MRT4.plugin", fs::copy_options::overwrite_existing);
        fs::copy(MORROW_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* file : {"MsdCorePellixPlugin.so", "MsdCore.so", "MrlUSBLinux.so", "libMRT4Sim.so",
                                 "Pixvo-turbo.framework/Pixvo-turbo"})
            fs::copy_file(fs::path(MORROW_DRIVERS) / file, drivers / file, fs::copy_options::overwrite_existing);
        setenv("PELLIX_MORROW_USB", "sim", 1);
        setenv("PELLIX_MORROW_TIME_SCALE", "1000", 1);
        setenv("PELLIX_MORROW_TMPDIR", (Root() / "pages").c_str(), 1);
        setenv("PELLIX_MORROW_DEBUG_DIR", Root().c_str(), 1);
        void* sim = dlopen((drivers / "libMRT4Sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto attach = sim != nullptr ? reinterpret_cast<int (*)(const MRT4SimConfig*)>(dlsym(sim, "MRT4Sim_Attach"))
                                     : nullptr;
        m_AddDocument = sim != nullptr
                            ? reinterpret_cast<int (*)(const MRT4SimDocument*)>(dlsym(sim, "MRT4Sim_AddDocument"))
                            : nullptr;
        if (attach == nullptr || m_AddDocument == nullptr) {
            std::fprintf(stderr, "The simulated MR-T4 is not reachable.\n");
            return false;
        }
        attach(nullptr);
        return Base::Open(lib / "libPellix.so");
    }

    // The code line, and with images the front and rear bitonal ones.
    void ReadPocketedItem() {
        if (m_Road == Road::Sim)
            return Base::ReadPocketedItem();
        char micr[128] = "";
        this->GetMicrText(1, micr, sizeof micr);
        bool ok = micr[0] != '\0';
        if (m_Road == Road::MorrowImages)
            for (long side : {0L, 1L}) {
                long address = 0, count = 0;
                this->GetImageAddress(side, 0, &address);
                this->GetImageByteCount(side, 0, &count);
                ok = ok && address != 0 && count == ImageBytes;
            }
        if (m_Road == Road::MRT4)
            for (long side : {0L, 1L}) {
                long address = 0, count = 0;
                this->GetImageAddress(side, 0, &address);
                this->GetImageByteCount(side, 0, &count);
                ok = ok && address != 0 && count > 0;
            }
        if (!ok)
            this->ItemUnreadable(micr);
    }

    Road m_Road = Road::Sim;
    ScriptedCore_Control_fn m_Control = nullptr;
    int (*m_AddDocument)(const MRT4SimDocument*) = nullptr;
};

coreroad::ItemRates g_Rates;

template <int Index> void Measure(benchmark::State& state, Road road) {
    auto& installation = Installation<Index>::Get();
    if (!coreroad::Ready(state, installation, road) ||
        !coreroad::Finish(state, installation, coreroad::TimeBatches(state, installation), BatchItems, g_Rates, Index))
        return;
    state.SetLabel(road == Road::MorrowPlain    ? "code line only"
                   : road == Road::MorrowImages ? "code line, front and rear bitonal 30 KB images"
                   : road == Road::MRT4         ? "real plug-in core on the simulated MR-T4: code line, front and rear G4"
                                                : "code line, front and rear bitonal and grey images");
}

void BM_MorrowItems(benchmark::State& state) { Measure<0>(state, Road::MorrowPlain); }
void BM_MorrowItemsWithImages(benchmark::State& state) { Measure<1>(state, Road::MorrowImages); }
void BM_SimScannerItems(benchmark::State& state) { Measure<2>(state, Road::Sim); }
void BM_MRT4RoadItems(benchmark::State& state) { Measure<3>(state, Road::MRT4); }

BENCHMARK(BM_MorrowItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MorrowItemsWithImages)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MRT4RoadItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    const coreroad::Rings rings(Root() / "home", "PxBenchMorrowRoad");
    if (!coreroad::RunBenchmarks(argc, argv))
        return 1;
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    Installation<2>::Get().Close();
    Installation<3>::Get().Close();
    const double* mrt4 = g_Rates.Find(3);
    const double* plain = g_Rates.Find(0);
    const double* images = g_Rates.Find(1);
    const double* sim = g_Rates.Find(2);
    if (plain != nullptr)
        std::printf("Morrow over the scripted core, code line only: %.0f items per second, target at least 500: %s\n",
                    *plain, *plain >= 500 ? "met" : "missed");
    if (images != nullptr && sim != nullptr && *sim > 0)
        std::printf("Morrow with 30 KB front and rear images / SimScanner items per second: %.0f / %.0f = %.2f, "
                    "target at least 1: %s\n",
                    *images, *sim, *images / *sim, *images / *sim >= 1 ? "met" : "missed");
    if (mrt4 != nullptr && sim != nullptr && *sim > 0 && *mrt4 > 0) {
        std::printf("MR-T4 road (real plug-in core, stand-in driver, transport, simulated MR-T4, pipeline) / "
                    "SimScanner items per second: %.0f / %.0f = %.2f, target at least 1: %s\n",
                    *mrt4, *sim, *mrt4 / *sim, *mrt4 / *sim >= 1 ? "met" : "missed");
        std::printf("MR-T4 road: %.2f ms per item, all of it the software's own (the simulated scanner keeps no "
                    "time line); bounded by one document at a time on the plug-in core's scan thread: both sides "
                    "drawn, read over the transport, filed as G4 TIFF files and read back before the next feed "
                    "(MorrowPageRouteBench times the filing)\n",
                    1000.0 / *mrt4);
    }
    rings.Remove();
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
