// What the road benchmarks share: one installation of the core loaded with dlopen, driven through
// its exports, its events counted, and each pocketed item read as an application would (its code
// line and its four images); the simulated scanner plug-in's layout to compare against; and the
// logging rings a run makes, named and removed again.
#pragma once

#include "PellixDLL/PellixAPI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace coreroad {

namespace fs = std::filesystem;

inline void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The plug-in bundle `name` in `lib`: the plug-in file `plugin` as <name>.plugin and its `data` as
// PluginData; returns the bundle's path.
inline fs::path PluginBundle(const fs::path& lib, const std::string& name, const fs::path& plugin,
                             const fs::path& data) {
    const fs::path bundle = lib / "Scanner_Plug-ins" / name;
    fs::create_directories(bundle);
    fs::copy_file(plugin, bundle / (name + ".plugin"), fs::copy_options::overwrite_existing);
    fs::copy(data, bundle / "PluginData", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return bundle;
}

// The control function `symbol` of the test double `file` put at `path`, loaded by that path so
// that it is the one instance the bundle loads too; null, with a message naming `what`, when it
// cannot be reached.
template <class Control>
Control DoubleControl(const fs::path& file, const fs::path& path, const char* symbol, const char* what) {
    fs::create_directories(path.parent_path());
    fs::copy_file(file, path, fs::copy_options::overwrite_existing);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto control = handle != nullptr ? reinterpret_cast<Control>(dlsym(handle, symbol)) : nullptr;
    if (control == nullptr) {
        const char* error = dlerror();
        std::fprintf(stderr, "%s is not reachable: %s\n", what, error != nullptr ? error : symbol);
    }
    return control;
}

// Puts the simulated scanner plug-in into `lib`, feeding without delay from a hopper that does not
// run dry.
inline void SimScannerBundle(const fs::path& lib, const fs::path& plugin, const fs::path& data) {
    const fs::path bundle = PluginBundle(lib, "SimScanner", plugin, data);
    const fs::path ini = bundle / "PluginData" / "SimDevice.ini";
    std::stringstream text;
    text << std::ifstream(ini).rdbuf();
    std::string content = text.str();
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"FeedIntervalMs", "0"}, {"ItemsInHopper", "1000000"}}) {
        const size_t at = content.find("\n" + key + "=");
        if (at != std::string::npos)
            content.replace(at + 1, content.find('\n', at + 1) - at - 1, key + "=" + value);
    }
    WriteText(ini, content);
}

// The core and the simulated scanner plug-in in `lib`; returns the core's path there.
inline fs::path SimScannerLibrary(const fs::path& lib, const fs::path& core, const fs::path& plugin,
                                  const fs::path& data) {
    SimScannerBundle(lib, plugin, data);
    fs::copy_file(core, lib / "libPellix.so", fs::copy_options::overwrite_existing);
    return lib / "libPellix.so";
}

// The exports of the core the benchmarks drive.
struct CoreExports {
    // Resolves them all from `library`; false, with a message, when one is missing.
    bool ResolveExports(void* library) {
        bool ok = true;
        auto resolve = [&](const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            ok = ok && function != nullptr;
        };
        resolve("Pellix_SetMsgHandler", SetMsgHandler);
        resolve("Pellix_StartUp", StartUp);
        resolve("Pellix_ShutDown", ShutDown);
        resolve("Pellix_EnableOptions", EnableOptions);
        resolve("Pellix_StartFeeding", StartFeeding);
        resolve("Pellix_SetGenericOption", SetGenericOption);
        resolve("Pellix_SetTargetLogicalPocket", SetTargetLogicalPocket);
        resolve("Pellix_GetMicrText", GetMicrText);
        resolve("Pellix_GetImageAddress", GetImageAddress);
        resolve("Pellix_GetImageByteCount", GetImageByteCount);
        resolve("Pellix_CallPassthroughMethod", CallPassthroughMethod);
        resolve("Pellix_SetDriverOption", SetDriverOption);
        if (!ok)
            std::fprintf(stderr, "An export of the core is missing.\n");
        return ok;
    }

    decltype(&Pellix_SetMsgHandler) SetMsgHandler = nullptr;
    decltype(&Pellix_StartUp) StartUp = nullptr;
    decltype(&Pellix_ShutDown) ShutDown = nullptr;
    decltype(&Pellix_EnableOptions) EnableOptions = nullptr;
    decltype(&Pellix_StartFeeding) StartFeeding = nullptr;
    decltype(&Pellix_SetGenericOption) SetGenericOption = nullptr;
    decltype(&Pellix_SetTargetLogicalPocket) SetTargetLogicalPocket = nullptr;
    decltype(&Pellix_GetMicrText) GetMicrText = nullptr;
    decltype(&Pellix_GetImageAddress) GetImageAddress = nullptr;
    decltype(&Pellix_GetImageByteCount) GetImageByteCount = nullptr;
    decltype(&Pellix_CallPassthroughMethod) CallPassthroughMethod = nullptr;
    decltype(&Pellix_SetDriverOption) SetDriverOption = nullptr;
};

// The logging and IQA rings of one run under a private HOME; Remove() unlinks them.
class Rings {
public:
    Rings(const fs::path& home, const std::string& prefix)
        : m_Ring(prefix + std::to_string(getpid())), m_IqaRing(prefix + "Iqa" + std::to_string(getpid())) {
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("PELLIX_IQA_LOG_NAME", m_IqaRing.c_str(), 1);
        WriteText(home / "Quandor/Logging/Pellix/Pellix.ini", "[Logging]\nName=" + m_Ring + "\n");
    }

    void Remove() const {
        for (const std::string& name : {"Global\\" + m_Ring, m_Ring, "Global\\" + m_Ring + "Lk", m_IqaRing})
            shm_unlink(name.c_str());
        sem_unlink((m_IqaRing + "Semaphore").c_str());
    }

private:
    std::string m_Ring;
    std::string m_IqaRing;
};

// One installation of the core. `Self` (one class per installation, so that each has its own event
// handler) gives `static Self& Get()` and `bool Load()`, which prepares the scanner and calls Open();
// it may give its own BeforeEnable() (settings made before EnableOptions), ReadPocketedItem() and
// EventSeen().
template <class Self> class Installation : public CoreExports {
public:
    // One installation per benchmark class, for the whole program.
    static Self& Get() {
        static Self installation;
        return installation;
    }

    // Starts the transport with the given optional devices up to ReadyToFeed.
    bool Prepare(const std::vector<const char*>& optionalDevices) {
        if (m_Running)
            return true;
        if (m_Library == nullptr && !static_cast<Self*>(this)->Load())
            return false;
        const long changeOptions = Count(3);
        if (StartUp() != 0 || !WaitFor(3, changeOptions + 1)) {
            std::fprintf(stderr, "The transport did not reach ChangeOptions.\n");
            return false;
        }
        for (const char* key : optionalDevices)
            SetGenericOption(const_cast<char*>("OptionalDevices"), const_cast<char*>(key), const_cast<char*>("true"));
        static_cast<Self*>(this)->BeforeEnable();
        const long ready = Count(5);
        if (EnableOptions() != 0 || !WaitFor(5, ready + 1)) {
            std::fprintf(stderr, "The transport did not reach ReadyToFeed.\n");
            return false;
        }
        m_Running = true;
        return true;
    }

    // Feeds `items` documents and waits until the track is clear with all of them pocketed.
    bool Feed(long items) {
        const long cleared = Count(17);
        const long pocketed = Count(14);
        if (StartFeeding(0, items) != 0)
            return false;
        if (!WaitFor(17, cleared + 1))
            return false;
        if (Count(14) != pocketed + items) {
            std::fprintf(stderr, "%ld of %ld items reached their pockets.\n", Count(14) - pocketed, items);
            return false;
        }
        return true;
    }

    bool ItemsRead() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ItemsOk;
    }

    void Close() {
        if (m_Running) {
            const long down = Count(10);
            m_Running = false;
            if (ShutDown() == 0)
                WaitFor(10, down + 1);
        }
        if (m_Library != nullptr) {
            SetMsgHandler(nullptr);
            auto dllShutDown = reinterpret_cast<decltype(&Pellix_DLLShutDown)>(dlsym(m_Library, "Pellix_DLLShutDown"));
            if (dllShutDown != nullptr)
                dllShutDown();
            m_Library = nullptr;
        }
    }

protected:
    void BeforeEnable() {}
    // Called as each event reaches the handler and again once the handler is done with it.
    void EventSeen(long /*id*/, bool /*done*/) {}

    // What an application reads of each item: its code line and its four images.
    void ReadPocketedItem() {
        char micr[128] = "";
        GetMicrText(1, micr, sizeof micr);
        bool ok = micr[0] != '\0';
        for (long side : {0L, 1L}) {
            for (long colorType : {0L, 1L}) {
                long address = 0, count = 0;
                GetImageAddress(side, colorType, &address);
                GetImageByteCount(side, colorType, &count);
                ok = ok && address != 0 && count > 0;
            }
        }
        if (!ok)
            ItemUnreadable(micr);
    }

    // Marks the run as having had an item without its code line or an image.
    void ItemUnreadable(const char* micr) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_ItemsOk)
            std::fprintf(stderr, "An item lacks its code line or an image (code line \"%s\").\n", micr);
        m_ItemsOk = false;
    }


    // Loads the core at `library`, resolves its exports and takes its events.
    bool Open(const fs::path& library) {
        m_Library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_Library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        if (!ResolveExports(m_Library)) {
            m_Library = nullptr;
            return false;
        }
        SetMsgHandler(&Handler);
        return true;
    }

private:
    static void Handler(long id, unsigned long) {
        Self& self = Self::Get();
        self.EventSeen(id, false);
        if (id == 13)
            self.SetTargetLogicalPocket(1);
        if (id == 14)
            self.ReadPocketedItem();
        self.EventSeen(id, true);
        Installation& base = self;
        {
            std::lock_guard<std::mutex> lock(base.m_Mutex);
            ++base.m_Counts[id];
        }
        base.m_Changed.notify_all();
    }

    long Count(long id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Counts[id];
    }
    bool WaitFor(long id, long value) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Counts[id] >= value; });
    }

    void* m_Library = nullptr;
    bool m_Running = false;
    bool m_ItemsOk = true;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::map<long, long> m_Counts;
};

// Feeds one batch per iteration of `state` through `installation.FeedBatch()`: how many batches
// it fed in how many seconds; not finished (and the state skipped) when a batch did not finish.
struct BatchTimes {
    bool finished = true;
    long batches = 0;
    double seconds = 0;
};

template <class Feeder> BatchTimes TimeBatches(benchmark::State& state, Feeder& installation) {
    BatchTimes times;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!installation.FeedBatch()) {
            state.SkipWithError("a batch did not finish");
            times.finished = false;
            return times;
        }
        ++times.batches;
    }
    times.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return times;
}

// Items per second of each installation, recorded as its benchmark ends and compared in main.
class ItemRates {
public:
    void Record(int index, double items, double seconds) {
        if (seconds <= 0)
            return;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Rates[index] = items / seconds;
    }
    // The rate recorded for `index`, or nullptr.
    const double* Find(int index) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Rates.find(index);
        return it == m_Rates.end() ? nullptr : &it->second;
    }

private:
    mutable std::mutex m_Mutex;
    std::map<int, double> m_Rates;
};

// Readies `installation` with `arg` (what its Prepare takes) for a benchmark; false, with the
// state skipped, when the transport did not reach ReadyToFeed.
template <class Road, class Arg> bool Ready(benchmark::State& state, Road& installation, const Arg& arg) {
    if (installation.Prepare(arg))
        return true;
    state.SkipWithError("the transport did not reach ReadyToFeed");
    return false;
}

// Closes a run of `times`, in batches of `batchItems`: false when a batch did not finish; else the
// state is skipped when an item was not readable in its pocket event, the items are counted and
// their rate is recorded under `index`.
template <class Road>
bool Finish(benchmark::State& state, const Road& installation, const BatchTimes& times, long batchItems,
            ItemRates& rates, int index) {
    if (!times.finished)
        return false;
    if (!installation.ItemsRead())
        state.SkipWithError("an item was not readable in its pocket event");
    state.SetItemsProcessed(times.batches * batchItems);
    rates.Record(index, static_cast<double>(times.batches * batchItems), times.seconds);
    return true;
}

// Runs the benchmarks the command line names; false when it has arguments they do not know.
inline bool RunBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

} // namespace coreroad
