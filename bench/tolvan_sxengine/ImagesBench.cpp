// Documents per second through libSxEngine.so's exports with images and code lines: a simulated
// Scryon X Plus on the shortest time scale feeds documents with an E-13B line; the application asks
// for front and rear G4 and a front grey JPEG at 200 dpi and the code line, answers every pocket
// decision from inside its message and releases every image set. Counters: documents per second
// and the milliseconds from a document's announcement to its code line, its images and its end.
// On this time scale every fixed wait is divided by 1000 and none bounds the rate; the engine's
// transfer thread does. It reads the sides one after the other (the simulated scanner's lines over
// the simulated bus, then their rotation), and the feeding rules hold the next document back while
// two or more reads wait for it ("SLOWING: Transfer Events") and, on a Plus at up to 250
// documents per minute, until the application's pocket decision (the pocket-first rule). At real
// speed the scanner's track timings (a document's length is known 60 ms plus its length after its
// feed, its images 40 ms after that) and the engine's status poll every 5 ms bound it; the
// transfer thread's 10 ms steps while it waits for a free image buffer add to it when the
// compression falls behind. The target is at least 200 documents a second.

#include "DeviceParameters.h"
#include "ScryonApi.h"
#include "ScryonXSim.h"
#include "cmn.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

using Result = uint64_t;

struct Engine {
    unsigned long (*devfunc101)(void*);
    unsigned long (*devfunc102)(void*);
    Result (*devfunc029)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*);
    Result (*devfunc027)(DWORD, DWORD*);
    Result (*devfunc031)(DWORD);
    Result (*devfunc034)(DWORD);
    Result (*devfunc019)(DWORD, uint32_t);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
    Result (*devfunc025)(DWORD, _DeviceParameters);
    Result (*devfunc026)(DWORD, _DeviceParameters*);
    Result (*devfunc039)(DWORD, char*, DWORD);
};

struct Sim {
    decltype(&ScryonXSim_DefaultConfig) DefaultConfig;
    decltype(&ScryonXSim_Attach) Attach;
    decltype(&ScryonXSim_DefaultDocument) DefaultDocument;
    decltype(&ScryonXSim_AddDocument) AddDocument;
    decltype(&ScryonXSim_Reset) Reset;
};

constexpr int kTimeScale = 1000;

std::atomic<DWORD> g_Device{0};
std::atomic<unsigned long> g_Completed{0};
std::atomic<unsigned long> g_CodeLines{0};
std::atomic<unsigned long> g_ImageSets{0};
std::atomic<unsigned long> g_ImageBytes{0};
std::atomic<unsigned long> g_Exceptions{0};
std::atomic<bool> g_Connected{false};
Engine g_Engine{};

using Clock = std::chrono::steady_clock;

// When each document was announced, and the sums of the times to its later messages.
struct Stages {
    std::mutex mutex;
    std::unordered_map<DWORD, Clock::time_point> announced;
    double toCodeLine = 0, toImages = 0, toEnd = 0;
    unsigned long codeLines = 0, images = 0, ends = 0;

    void Note(int id, DWORD doc) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        if (id == WMPAR_SORTER_NEW_DOCUMENT) {
            announced[doc] = now;
            return;
        }
        const auto at = announced.find(doc);
        if (at == announced.end())
            return;
        const double ms = std::chrono::duration<double, std::milli>(now - at->second).count();
        if (id == WMPAR_SORTER_MICR_AVAILABLE) {
            toCodeLine += ms;
            ++codeLines;
        } else if (id == WMPAR_IMAGES_READY) {
            toImages += ms;
            ++images;
        } else if (id == WMPAR_DOC_COMPLETED) {
            toEnd += ms;
            ++ends;
            announced.erase(at);
        }
    }
};
Stages g_Stages;

void Callback(int, char*, int id, void* data) {
    if (id == WMPAR_SORTER_CONNECTED) {
        g_Connected = true;
        return;
    }
    DWORD doc = 0;
    if (id == WMPAR_IMAGES_READY || id == WMPAR_COMPRESSED_IMG_FOR_DECISION) {
        if (data == nullptr)
            return;
        auto* images = static_cast<_ImagesStruct*>(data);
        doc = DWORD(images->DocNumber);
        unsigned long bytes = 0;
        for (int i = 0; i < SKAPI_IMAGE_SET_ENTRIES; ++i)
            bytes += images->Images[i].BufferLen;
        g_ImageBytes += bytes;
        ++g_ImageSets;
        cmnFreeImagesBuffer(images);
    } else if (data != nullptr && id != WMPAR_SNIPPETS_READY && id != WMPAR_MAGCARD) {
        std::memcpy(&doc, data, sizeof doc);
    }
    if (id == WMPAR_SORTER_MICR_AVAILABLE) {
        char line[256];
        if (g_Engine.devfunc039(g_Device.load(), line, sizeof line) == 0 && line[0] != '\0')
            ++g_CodeLines;
    } else if (id == WMPAR_SORTER_SET_ITEM_OUTPUT && data != nullptr) {
        g_Engine.devfunc037(g_Device.load(), doc, 1);
    } else if (id == WMPAR_DOC_COMPLETED) {
        ++g_Completed;
    } else if (id == WMPAR_SORTER_EXCEPTION) {
        ++g_Exceptions;
    }
    g_Stages.Note(id, doc);
}

template <typename Holds> bool WaitFor(Holds holds, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

DWORD State() {
    DWORD state = 0xFFFF;
    g_Engine.devfunc027(g_Device.load(), &state);
    return state;
}

// One engine and one connected scanner for the whole program.
class Bench {
public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    Sim sim{};
    uint32_t scanner = 0;
    std::string instance;

private:
    Bench() {
        char pattern[] = "/tmp/sx-images-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_Folder = pattern;
        std::ofstream(m_Folder / "scryonapi.conf") << "";
        setenv("HOME", m_Folder.c_str(), 1);
        setenv("PELLIX_SCRYONAPI_CONF", (m_Folder / "scryonapi.conf").c_str(), 1);
        instance = "SxImagesBench" + std::to_string(getpid());
        setenv("PELLIX_SXENGINE_INSTANCE", instance.c_str(), 1);
        setenv("PELLIX_TOLVAN_USB", "sim", 1);
        setenv("PELLIX_TOLVAN_LIBDIR", SCRYONXSIM_DIR, 1);
        setenv("PELLIX_TOLVAN_TIME_SCALE", std::to_string(kTimeScale).c_str(), 1);
        unsetenv("PELLIX_SCRYONX_SIM_SCENARIO");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        void* simLibrary = dlopen((std::string(SCRYONXSIM_DIR) + "/libScryonXSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        void* engine = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (simLibrary == nullptr || engine == nullptr)
            throw std::runtime_error(dlerror());
#define BIND(lib, target, name, symbol) target.name = reinterpret_cast<decltype(target.name)>(dlsym(lib, symbol))
        BIND(simLibrary, sim, DefaultConfig, "ScryonXSim_DefaultConfig");
        BIND(simLibrary, sim, Attach, "ScryonXSim_Attach");
        BIND(simLibrary, sim, DefaultDocument, "ScryonXSim_DefaultDocument");
        BIND(simLibrary, sim, AddDocument, "ScryonXSim_AddDocument");
        BIND(simLibrary, sim, Reset, "ScryonXSim_Reset");
        BIND(engine, g_Engine, devfunc101, "devfunc101");
        BIND(engine, g_Engine, devfunc102, "devfunc102");
        BIND(engine, g_Engine, devfunc029, "devfunc029");
        BIND(engine, g_Engine, devfunc027, "devfunc027");
        BIND(engine, g_Engine, devfunc031, "devfunc031");
        BIND(engine, g_Engine, devfunc034, "devfunc034");
        BIND(engine, g_Engine, devfunc019, "devfunc019");
        BIND(engine, g_Engine, devfunc037, "devfunc037");
        BIND(engine, g_Engine, devfunc025, "devfunc025");
        BIND(engine, g_Engine, devfunc026, "devfunc026");
        BIND(engine, g_Engine, devfunc039, "devfunc039");
#undef BIND
        ScryonXSimConfig config;
        sim.DefaultConfig(&config);
        config.model = SCRYONXSIM_MODEL_MSX_PLUS;
        std::snprintf(config.serial, sizeof config.serial, "%s", "SXIMGB0001");
        if (sim.Attach(&config, &scanner) != 1 || g_Engine.devfunc101(nullptr) != 1)
            throw std::runtime_error("no engine or scanner");
        DWORD id = 0;
        if (g_Engine.devfunc029(config.serial, &Callback, &id) != 0)
            throw std::runtime_error("StartUp failed");
        g_Device = id;
        if (!WaitFor([] { return g_Connected.load() && State() == 3; }))
            throw std::runtime_error("the scanner did not connect");
        g_Engine.devfunc019(id, 1);
        _DeviceParameters p{};
        if (g_Engine.devfunc026(id, &p) != 0)
            throw std::runtime_error("GetDeviceParameters failed");
        p.bPrintEnable = 0;
        p.bMICREnable = 1;
        p.nMICRFont = 1; // E-13B
        p.cRejectSymbol = '?';
        p.nMICRSpaces = 0;
        p.ImagePropertiesFront1 = _ImageProperties{1, 0, 200, 256, 5};  // G4
        p.ImagePropertiesFront2 = _ImageProperties{2, 0, 200, 256, 80}; // grey JPEG
        p.ImagePropertiesRear1 = _ImageProperties{1, 0, 200, 256, 5};
        if (g_Engine.devfunc025(id, p) != 0)
            throw std::runtime_error("SetDeviceParameters failed");
        if (g_Engine.devfunc031(id) != 0 || !WaitFor([] { return State() == 5; }))
            throw std::runtime_error("OnLine failed");
    }
    ~Bench() {
        g_Engine.devfunc102(nullptr);
        sim.Reset();
        sem_unlink(("/" + instance).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    std::filesystem::path m_Folder;
};

void BM_ImagesAndCodeLinesThroughTheExports(benchmark::State& state) {
    Bench& bench = Bench::Get();
    const int documents = int(state.range(0));
    ScryonXSimDocument document;
    bench.sim.DefaultDocument(&document);
    document.micr = "0123456789:;<=0123456789";
    document.micrFont = SCRYONXSIM_FONT_E13B;
    unsigned long total = 0;
    double seconds = 0;
    const unsigned long linesBefore = g_CodeLines.load(), setsBefore = g_ImageSets.load();
    const unsigned long bytesBefore = g_ImageBytes.load();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < documents; ++i) {
            document.seed = uint32_t(i + 1);
            bench.sim.AddDocument(bench.scanner, &document);
        }
        const unsigned long before = g_Completed.load();
        state.ResumeTiming();
        const auto started = Clock::now();
        if (g_Engine.devfunc034(g_Device.load()) != 0) {
            state.SkipWithError("StartFeeding failed");
            break;
        }
        if (!WaitFor([&] { return g_Completed.load() - before >= unsigned(documents) && State() == 5; })) {
            const std::string what = "the run did not end: " + std::to_string(g_Completed.load() - before) +
                                     " documents completed, " + std::to_string(g_Exceptions.load()) +
                                     " exceptions, state " + std::to_string(State());
            state.SkipWithError(what.c_str());
            break;
        }
        seconds += std::chrono::duration<double>(Clock::now() - started).count();
        total += unsigned(documents);
    }
    state.SetItemsProcessed(int64_t(total));
    if (seconds <= 0 || total == 0)
        return;
    const double rate = double(total) / seconds;
    state.counters["docs_per_second"] = rate;
    state.counters["code_lines_per_doc"] = double(g_CodeLines.load() - linesBefore) / double(total);
    state.counters["image_sets_per_doc"] = double(g_ImageSets.load() - setsBefore) / double(total);
    state.counters["image_kb_per_doc"] = double(g_ImageBytes.load() - bytesBefore) / 1024.0 / double(total);
    {
        std::lock_guard<std::mutex> lock(g_Stages.mutex);
        auto mean = [](double sum, unsigned long n) { return n != 0 ? sum / double(n) : 0.0; };
        state.counters["ms_to_code_line"] = mean(g_Stages.toCodeLine, g_Stages.codeLines);
        state.counters["ms_to_images"] = mean(g_Stages.toImages, g_Stages.images);
        state.counters["ms_to_end"] = mean(g_Stages.toEnd, g_Stages.ends);
    }
    std::printf("Documents per second through the exports with front and rear G4, a grey JPEG and an E-13B line: "
                "%.0f (target at least 200); bound by the transfer thread, which the feeding waits for, "
                "at real speed by the scanner's track timings and the 5 ms status poll\n",
                rate);
}
BENCHMARK(BM_ImagesAndCodeLinesThroughTheExports)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
