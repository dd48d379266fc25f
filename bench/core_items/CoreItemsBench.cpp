// Items per second through the whole core: an application loads libPellix.so, enables its options
// and feeds batches of items from the scripted test plug-in. Every item goes the whole road (new
// item, upstream data, pocket decision, images, finish, pocket event, completion); the application
// chooses a pocket in SetItemOutput and reads the code line (and the images) in ItemInPocket.
// Measured without images and with one 30 KB front and one 30 KB rear image per item.

#include "PellixDLL/PellixAPI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 200;
constexpr size_t ImageBytes = 30 * 1024;

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Scenario(bool images) {
    const std::string image = "@bytes:" + std::to_string(ImageBytes);
    std::string steps =
        "[DeviceConfiguration]\n"
        "Xml=<DeviceConfiguration><General><Make>Bench</Make><Model>Items</Model><MainHopperPresent>true"
        "</MainHopperPresent><MicrReaderCount>1</MicrReaderCount><PocketCount>2</PocketCount></General>"
        "<MicrReader1><Fonts>E13B</Fonts></MicrReader1><BitonalImages><Locations>Upstream</Locations>"
        "</BitonalImages></DeviceConfiguration>\n"
        "[On StartFeeding]\n"
        "Step=State|7\n"
        "Step=Repeat|${arg3}\n"
        "Step=NewItem|${arg1}|${item}\n"
        "Step=Wait|ItemCreated|${arg1}|${item}\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber>"
        "<MICR1>&lt;01234${item}&lt;</MICR1></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n";
    if (images)
        steps += "Step=NewImage|${arg1}|" + image +
                 "|@size|<NewImage><ItemNumber>${item}</ItemNumber><Side>Front</Side><ColorType>Bitonal</ColorType>"
                 "</NewImage>\n"
                 "Step=NewImage|${arg1}|" +
                 image +
                 "|@size|<NewImage><ItemNumber>${item}</ItemNumber><Side>Rear</Side><ColorType>Bitonal</ColorType>"
                 "</NewImage>\n";
    steps += "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
             "Step=EndRepeat\n"
             "Step=FeedingStopped|${arg1}|${arg2}|0\n"
             "Step=State|6\n"
             "Step=DeviceIsIdle|${arg1}\n";
    return steps;
}

// One installation for the whole program: a copy of the core with the scripted scanner beside it,
// in a HOME of its own.
class Installation {
public:
    static Installation& Get() {
        static Installation installation;
        return installation;
    }

    // Brings the transport to ReadyToFeed with the scanner delivering images or not.
    bool Prepare(bool images) {
        if (m_Library == nullptr)
            return false;
        if (m_Running && m_Images == images)
            return true;
        if (m_Running && !Stop()) {
            std::fprintf(stderr, "The transport did not shut down.\n");
            return false;
        }
        WriteText(m_Bundle.string() + ".scenario", Scenario(images));
        m_Images = images;
        long changeOptions = Count(m_ChangeOptions);
        if (long result = StartUp(); result != 0 || !WaitFor(m_ChangeOptions, changeOptions + 1)) {
            std::fprintf(stderr, "StartUp answered %ld; the transport did not reach ChangeOptions.\n", result);
            return false;
        }
        std::vector<char> buffer(4096, '\0');
        GetGenericOptionFileName(buffer.data(), static_cast<long>(buffer.size()));
        WriteText(buffer.data(), "[OptionalDevices]\nNeedImaging=true\nNeedFrontImage1=true\nNeedRearImage1=true\n");
        long ready = Count(m_ReadyToFeed);
        if (long result = EnableOptions(); result != 0 || !WaitFor(m_ReadyToFeed, ready + 1)) {
            std::fprintf(stderr, "EnableOptions answered %ld; the transport did not reach ReadyToFeed.\n", result);
            return false;
        }
        m_Running = true;
        return true;
    }

    // Feeds one batch and waits until its last item has left the track.
    bool FeedBatch() {
        long cleared = Count(m_TrackIsClear);
        if (StartFeeding(0, BatchItems) != 0)
            return false;
        return WaitFor(m_TrackIsClear, cleared + 1);
    }

    bool ImagesRead() const { return m_ImagesOk.load(); }

    // Takes the transport and the instance down and removes what the run left on disk and in
    // shared memory. Done before exit: at exit the plug-in the core drives is already gone.
    void Close() {
        if (m_Running)
            Stop();
        m_Running = false;
        if (m_Library != nullptr) {
            SetMsgHandler(nullptr);
            auto dllShutDown = reinterpret_cast<decltype(&Pellix_DLLShutDown)>(dlsym(m_Library, "Pellix_DLLShutDown"));
            if (dllShutDown != nullptr)
                dllShutDown();
            m_Library = nullptr;
        }
        for (const std::string& name : {"Global\\" + m_Ring, m_Ring, "Global\\" + m_Ring + "Lk"})
            shm_unlink(name.c_str());
        std::error_code error;
        fs::remove_all(m_Root, error);
    }

private:
    Installation() {
        m_Root = fs::temp_directory_path() / ("pellix-core-items-" + std::to_string(getpid()));
        fs::path home = m_Root / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        m_Ring = "PxBenchItems" + std::to_string(getpid());
        WriteText(home / "Quandor/Logging/Pellix/Pellix.ini", "[Logging]\nName=" + m_Ring + "\n");
        fs::path lib = m_Root / "lib";
        m_Bundle = lib / "Scanner_Plug-ins" / "Bench" / "BenchScanner.plugin";
        fs::create_directories(m_Bundle.parent_path());
        fs::copy_file(SCRIPTED_FULL, m_Bundle);
        fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so");
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_Library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return;
        }
        Resolve("Pellix_SetMsgHandler", SetMsgHandler);
        Resolve("Pellix_StartUp", StartUp);
        Resolve("Pellix_ShutDown", ShutDown);
        Resolve("Pellix_EnableOptions", EnableOptions);
        Resolve("Pellix_StartFeeding", StartFeeding);
        Resolve("Pellix_GetGenericOptionFileName", GetGenericOptionFileName);
        Resolve("Pellix_SetTargetLogicalPocket", SetTargetLogicalPocket);
        Resolve("Pellix_GetMicrText", GetMicrText);
        Resolve("Pellix_GetImageAddress", GetImageAddress);
        Resolve("Pellix_GetImageByteCount", GetImageByteCount);
        SetMsgHandler(&Handler);
    }

    template <typename F> void Resolve(const char* name, F& function) {
        function = reinterpret_cast<F>(dlsym(m_Library, name));
        if (function == nullptr) {
            std::fprintf(stderr, "%s is missing\n", name);
            m_Library = nullptr;
        }
    }

    bool Stop() {
        long down = Count(m_ShutDown);
        m_Running = false;
        return ShutDown() == 0 && WaitFor(m_ShutDown, down + 1);
    }

    static void Handler(long id, unsigned long) {
        Installation& self = Get();
        switch (id) {
        case 3:
            self.Bump(self.m_ChangeOptions);
            break;
        case 5:
            self.Bump(self.m_ReadyToFeed);
            break;
        case 10:
            self.Bump(self.m_ShutDown);
            break;
        case 13:
            self.SetTargetLogicalPocket(1);
            break;
        case 14:
            self.ReadPocketedItem();
            break;
        case 17:
            self.Bump(self.m_TrackIsClear);
            break;
        default:
            break;
        }
    }

    void ReadPocketedItem() {
        char micr[64];
        GetMicrText(1, micr, sizeof micr);
        if (!m_Images)
            return;
        for (long side : {0L, 1L}) {
            long address = 0;
            long count = 0;
            GetImageAddress(side, 0, &address);
            GetImageByteCount(side, 0, &count);
            const auto* bytes = reinterpret_cast<const unsigned char*>(address);
            if (bytes == nullptr || count != static_cast<long>(ImageBytes) || bytes[count - 1] != ((count - 1) & 0xFF))
                m_ImagesOk = false;
        }
    }

    void Bump(long& counter) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++counter;
        }
        m_Changed.notify_all();
    }
    long Count(const long& counter) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return counter;
    }
    bool WaitFor(const long& counter, long value) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return counter >= value; });
    }

    fs::path m_Root;
    fs::path m_Bundle;
    std::string m_Ring;
    void* m_Library = nullptr;
    bool m_Running = false;
    bool m_Images = false;
    std::atomic<bool> m_ImagesOk{true};

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    long m_ChangeOptions = 0;
    long m_ReadyToFeed = 0;
    long m_TrackIsClear = 0;
    long m_ShutDown = 0;

    decltype(&Pellix_SetMsgHandler) SetMsgHandler = nullptr;
    decltype(&Pellix_StartUp) StartUp = nullptr;
    decltype(&Pellix_ShutDown) ShutDown = nullptr;
    decltype(&Pellix_EnableOptions) EnableOptions = nullptr;
    decltype(&Pellix_StartFeeding) StartFeeding = nullptr;
    decltype(&Pellix_GetGenericOptionFileName) GetGenericOptionFileName = nullptr;
    decltype(&Pellix_SetTargetLogicalPocket) SetTargetLogicalPocket = nullptr;
    decltype(&Pellix_GetMicrText) GetMicrText = nullptr;
    decltype(&Pellix_GetImageAddress) GetImageAddress = nullptr;
    decltype(&Pellix_GetImageByteCount) GetImageByteCount = nullptr;
};

void BM_ItemsThroughTheCore(benchmark::State& state) {
    const bool images = state.range(0) != 0;
    Installation& installation = Installation::Get();
    if (!installation.Prepare(images)) {
        state.SkipWithError("the transport did not reach ReadyToFeed");
        return;
    }
    for (auto _ : state) {
        if (!installation.FeedBatch()) {
            state.SkipWithError("a batch did not finish");
            return;
        }
    }
    if (!installation.ImagesRead())
        state.SkipWithError("an image was not readable in its pocket event");
    state.SetItemsProcessed(state.iterations() * BatchItems);
    state.SetLabel(images ? "front and rear 30 KB image" : "no images");
}

BENCHMARK(BM_ItemsThroughTheCore)->Arg(0)->Arg(1)->ArgName("images")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Installation::Get().Close();
    return 0;
}
