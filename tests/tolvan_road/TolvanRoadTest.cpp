// The whole Tolvan road through the exports of libPellix.so, as the example lays it out: the core,
// the Tolvan plug-in, the front library, the SX engine and the simulated Scryon X beneath it, on a
// short time scale. The application chooses each item's pocket and reads its code line and images
// in ItemInPocket; bitonal images must pass the strict TIFF profile.

#include "CoreInstall.h"
#include "PellixExports.h"
#include "RingReader.h"
#include "ScryonXSim.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "ThreadReaping.h"
#include "TiffFixtures.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pellix::test::tolvanroad {
namespace {

using Bytes = std::vector<uint8_t>;

struct Item {
    long id = 0;
    std::string micr;
    long pocket = 0;
    long state = 0; // 2 in its pocket, 4 deleted (in the track when the device failed)
    Bytes frontBitonal, frontGrey, rearBitonal, rearGrey;
};

struct Event {
    long id;
    unsigned long param;
};

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<Event> g_Events;
std::vector<Item> g_Pocketed;
const PellixFunctions* g_Px = nullptr;
// When the application's ItemInPocket handler was entered, item by item in order.
std::vector<std::chrono::steady_clock::time_point> g_InPocketAt;
// The scanner leaves the bus in the ItemInPocket handler of this item (0: never).
std::atomic<long> g_DetachAfterItem{0};
std::atomic<int (*)(uint32_t)> g_Detach{nullptr};
// Run inside ItemInPocket with the number of items pocketed so far, on the thread that fires it.
std::function<void(size_t)> g_OnItemInPocket;

Bytes ImageOf(long side, long colorType) {
    long address = 0, count = 0;
    g_Px->GetImageAddress(side, colorType, &address);
    g_Px->GetImageByteCount(side, colorType, &count);
    if (address == 0 || count <= 0)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    return Bytes(bytes, bytes + count);
}

// Odd items to pocket 2, even ones to pocket 1.
long PocketFor(long id) { return id % 2 == 1 ? 2 : 1; }

void Handler(long id, unsigned long param) {
    if (id == EvSetItemOutput) {
        long item = 0;
        g_Px->GetItemID(&item);
        g_Px->SetTargetLogicalPocket(PocketFor(item));
    }
    if (id == EvItemInPocket) {
        {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(g_Mutex);
            g_InPocketAt.push_back(now);
        }
        Item item;
        g_Px->GetItemID(&item.id);
        char micr[256] = "";
        g_Px->GetMicrText(1, micr, sizeof micr);
        item.micr = micr;
        g_Px->GetFinalPhysicalPocket(&item.pocket);
        g_Px->GetItemState(&item.state);
        item.frontBitonal = ImageOf(0, 0);
        item.frontGrey = ImageOf(0, 1);
        item.rearBitonal = ImageOf(1, 0);
        item.rearGrey = ImageOf(1, 1);
        const long id = item.id;
        size_t pocketed;
        std::function<void(size_t)> hook;
        {
            std::lock_guard lock(g_Mutex);
            g_Pocketed.push_back(std::move(item));
            pocketed = g_Pocketed.size();
            hook = g_OnItemInPocket;
        }
        if (id == g_DetachAfterItem.load())
            if (int (*detach)(uint32_t) = g_Detach.exchange(nullptr))
                detach(1);
        if (hook)
            hook(pocketed);
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Events.push_back({id, param});
    }
    g_Changed.notify_all();
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The names of the process's threads, for a failure message.
std::string ThreadNames() {
    std::string names;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::string name = ReadFile(entry.path() / "comm");
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names += " " + entry.path().filename().string() + ":" + name;
    }
    return names;
}


// The scenario's code line in the core's symbols: E-13B transit, amount, on-us and dash.
std::string InCoreSymbols(const std::string& line) {
    std::string out;
    for (char c : line) {
        switch (c) {
        case ':': out += 'd'; break;
        case ';': out += 'b'; break;
        case '<': out += 'c'; break;
        case '=': out += '-'; break;
        default: out += c;
        }
    }
    return out;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The code lines of the example's scenario, in document order.
std::vector<std::string> ScenarioCodeLines(const std::string& scenario) {
    std::vector<std::string> lines;
    std::istringstream in(scenario);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Micr=", 0) == 0)
            lines.push_back(InCoreSymbols(line.substr(5)));
    }
    return lines;
}

class TolvanRoad : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(g_Mutex);
            g_Events.clear();
            g_Pocketed.clear();
            g_InPocketAt.clear();
            g_OnItemInPocket = nullptr;
        }
        m_Ring = UniqueName("PxTolvanRoad");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=60000\nLengthOfRecord=512\n");
        m_Instance = UniqueName("SxRoadInstance");
        setenv("PELLIX_SXENGINE_INSTANCE", m_Instance.c_str(), 1);
        setenv("PELLIX_TOLVAN_USB", "sim", 1);
        // A shorter time scale for a run that hunts a race (PELLIX_ROAD_TIME_SCALE); 20 otherwise.
        const char* scale = std::getenv("PELLIX_ROAD_TIME_SCALE");
        setenv("PELLIX_TOLVAN_TIME_SCALE", scale != nullptr && *scale != '\0' ? scale : "20", 1);
        setenv("PELLIX_SCRYONAPI_CONF", (home() / "scryonapi.conf").c_str(), 1);
        setenv("PELLIX_SCRYONX_SIM_SCENARIO", (home() / "scenario.ini").c_str(), 1);
        // A sanitizer's runtime starts a thread of its own with the process's first one. Other
        // threads may still be ending: the fewest counted while the count holds still.
        pellix::test::StartAndReapOneThread();
        m_ThreadsBefore = ThreadCount();
        for (int unchanged = 0, polls = 0; unchanged < 10 && polls < 1000; ++polls) {
            std::this_thread::sleep_for(1ms);
            const size_t count = ThreadCount();
            unchanged = count < m_ThreadsBefore ? 0 : unchanged + 1;
            m_ThreadsBefore = std::min(m_ThreadsBefore, count);
        }
    }

    void TearDown() override {
        std::vector<std::string> lines;
        // The core's whole log into a file, for a run that needs looking into.
        const char* ringLog = std::getenv("PELLIX_ROAD_RING_LOG");
        if (HasFailure() || ringLog != nullptr)
            lines = RingReader(m_Ring).Lines();
        if (ringLog != nullptr) {
            std::ofstream out(ringLog);
            for (const std::string& line : lines)
                out << line << "\n";
        }
        ShutDown();
        if (HasFailure()) {
            std::cerr << "Events:";
            for (const Event& event : Events())
                std::cerr << " " << event.id;
            std::cerr << "\n";
            for (size_t i = lines.size() > 400 ? lines.size() - 400 : 0; i < lines.size(); ++i)
                std::cerr << lines[i] << "\n";
        }
        {
            std::lock_guard lock(g_Mutex);
            g_OnItemInPocket = nullptr;
        }
        RemoveRingSegments(m_Ring);
        sem_unlink(m_Instance.c_str());
        for (const char* name : {"PELLIX_SXENGINE_INSTANCE", "PELLIX_TOLVAN_USB", "PELLIX_TOLVAN_TIME_SCALE",
                                 "PELLIX_SCRYONAPI_CONF", "PELLIX_SCRYONX_SIM_SCENARIO"})
            unsetenv(name);
    }

    // Shut-down and DLLShutDown as an application ends; once done, nothing of the road runs.
    void ShutDown() {
        if (m_Core == nullptr)
            return;
        if (px.GetState != nullptr && State() > 0) {
            if (State() == 5 || State() == 6)
                px.StopFeeding();
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (px.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        }
        px.SetMsgHandler(nullptr);
        const long result = DLLShutDownWhenIdle(px);
        EXPECT_TRUE(result == 0 || result == 16) << result;
        dlclose(m_Core);
        m_Core = nullptr;
    }

    // The example's layout, driven through the core's exports only.
    void Start(const std::string& scenario) {
        WriteFile(home() / "scenario.ini", scenario);
        // The engine's own log on the console, for a run that needs looking into.
        if (std::getenv("PELLIX_ROAD_ENGINE_LOG") != nullptr)
            WriteFile(home() / "scryonapi.conf", "Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n"
                                                 "Software\\Tolvan\\ScryonApi\\SXEngine\\logonconsole=y\n");
        ASSERT_NO_FATAL_FAILURE(LoadCore());
        ASSERT_NO_FATAL_FAILURE(StartAndEnable());
    }

    void LoadCore() {
        ASSERT_NO_FATAL_FAILURE(LoadPellix(fs::path(TOLVAN_ROAD_LAYOUT) / "libPellix.so", px, m_Core));
        g_Px = &px;
    }

    // The core's instance gone with DLLShutDown and a new one started, at once or after the core was
    // unloaded and loaded again (the load starts it).
    void RenewInstance(bool reload) {
        ASSERT_EQ(DLLShutDownWhenIdle(px), 0);
        if (!reload) {
            ASSERT_EQ(px.DLLStartUp(), 0);
            return;
        }
        dlclose(m_Core);
        m_Core = nullptr;
        ASSERT_NO_FATAL_FAILURE(LoadCore());
    }

    // StartUp with the example's options enabled, up to ReadyToFeed.
    void StartAndEnable() {
        const size_t changeOptions = Count(EvChangeOptions);
        const size_t ready = Count(EvReadyToFeed);
        ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
        // The scenario's scanner is listed once its firmware is loaded and it is identified.
        ASSERT_EQ(px.SetDriverOption(const_cast<char*>("Other"), const_cast<char*>("GetDeviceListRetryAttempts"),
                                     const_cast<char*>("20000")),
                  0);
        ASSERT_EQ(px.StartUp(), 0);
        ASSERT_TRUE(WaitForCount(EvChangeOptions, changeOptions + 1)) << "state " << State();
        const std::vector<std::array<std::string, 3>> options = {
            {"OptionalDevices", "NeedImaging", "true"},
            {"OptionalDevices", "NeedFrontImage1", "true"},
            {"OptionalDevices", "NeedFrontImage2", "true"},
            {"OptionalDevices", "NeedRearImage1", "true"},
            {"OptionalDevices", "NeedRearImage2", "true"},
            {"FrontImage1", "StorageFile", "FIM"},
            {"FrontImage2", "StorageFile", "FI2"},
            {"RearImage1", "StorageFile", "RIM"},
            {"RearImage2", "StorageFile", "RI2"},
            {"Imaging", "RootCaptureDirectory", (home() / "images").string()},
            {"Imaging", "ImagesNeededToMakePocketDecision", "false"},
        };
        for (const auto& [section, key, value] : options) {
            ASSERT_EQ(px.SetGenericOption(const_cast<char*>(section.c_str()), const_cast<char*>(key.c_str()),
                                          const_cast<char*>(value.c_str())),
                      0)
                << key;
        }
        ASSERT_EQ(px.SetImageFileSetDirectory(const_cast<char*>("RUN1")), 0);
        ASSERT_EQ(px.SetImageFileSetName(const_cast<char*>("SCAN0001")), 0);
        ASSERT_EQ(px.EnableOptions(), 0);
        ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 1)) << "state " << State();
    }

    // StartFeeding and the wait for the feed's end with the track clear.
    void Feed(long count) {
        const size_t stopped = Count(EvFeedingStopped);
        const size_t clear = Count(EvTrackIsClear);
        ASSERT_EQ(px.StartFeeding(0, count), 0);
        ASSERT_TRUE(WaitForCount(EvFeedingStopped, stopped + 1)) << "state " << State();
        ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
        ASSERT_TRUE(WaitForPellixState(px, 4, 30s)) << "state " << State();
    }

    // Nothing the road started runs on, and the SX engine's single-instance semaphore, the road's
    // only named one, is gone.
    void ExpectNothingLeft() {
        ShutDown();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ThreadCount() > m_ThreadsBefore && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // The baseline may still count the joined probe thread of the set-up: never more than it.
        EXPECT_LE(ThreadCount(), m_ThreadsBefore) << ThreadNames();
        EXPECT_FALSE(fs::exists("/dev/shm/sem." + m_Instance)) << m_Instance;
    }

    long State() const {
        long state = -1;
        px.GetState(&state);
        return state;
    }

    std::vector<Event> Events() const {
        std::lock_guard lock(g_Mutex);
        return g_Events;
    }

    size_t Count(long id) const {
        std::lock_guard lock(g_Mutex);
        return size_t(std::count_if(g_Events.begin(), g_Events.end(), [id](const Event& e) { return e.id == id; }));
    }

    bool WaitForCount(long id, size_t count, std::chrono::milliseconds limit = 60s) const {
        std::unique_lock lock(g_Mutex);
        return g_Changed.wait_for(lock, limit, [&] {
            return size_t(std::count_if(g_Events.begin(), g_Events.end(),
                                        [id](const Event& e) { return e.id == id; })) >= count;
        });
    }

    std::vector<Item> Pocketed() const {
        std::lock_guard lock(g_Mutex);
        return g_Pocketed;
    }

    bool Logged(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

    // The SX engine's single-instance semaphore of this test.
    const std::string& Instance() const { return m_Instance; }

    PellixFunctions px;

private:
    void* m_Core = nullptr;
    std::string m_Ring;
    std::string m_Instance;
    size_t m_ThreadsBefore = 0;
};

const std::string& ExampleScenario() {
    static const std::string text = ReadText(TOLVAN_ROAD_SCENARIO);
    return text;
}

std::string WithModel(std::string scenario, const std::string& model) {
    return std::regex_replace(scenario, std::regex("Model=Plus"), "Model=" + model);
}

// The document's fault added to the scenario's section of that document.
std::string WithFault(std::string scenario, int document, const std::string& fault) {
    const std::string section = "[Scanner1.Document" + std::to_string(document) + "]\n";
    const size_t at = scenario.find(section);
    if (at != std::string::npos)
        scenario.insert(at + section.size(), "Faults=" + fault + "\n");
    return scenario;
}

// A bitonal image: the strict TIFF profile, G4, decoded by libtiff.
void ExpectBitonal(const Bytes& file, long item, const char* side) {
    SCOPED_TRACE(std::string(side) + " bitonal of item " + std::to_string(item));
    ASSERT_FALSE(file.empty());
    TIFF_FileReader reader;
    ASSERT_TRUE(reader.Read(const_cast<uint8_t*>(file.data()), static_cast<int>(file.size())));
    ZuvuvAvizValidator validator;
    ASSERT_TRUE(validator.Use(&reader));
    EXPECT_TRUE(validator.IsTTCompatible());
    tiff::LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_EQ(tags.compression, 4);
    tiff::Decoded decoded;
    ASSERT_TRUE(tiff::DecodeWithLibtiff(file, 0, decoded, error)) << error;
    EXPECT_GT(decoded.width, 100u);
    EXPECT_GT(decoded.height, 100u);
}

// A grey image (the strict profile is the bitonal one): one 8-bit sample in JPEG, decoded by libtiff,
// and its JPEG stream by libjpeg to the same size.
void ExpectGrey(const Bytes& file, long item, const char* side) {
    SCOPED_TRACE(std::string(side) + " grey of item " + std::to_string(item));
    ASSERT_FALSE(file.empty());
    tiff::LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_EQ(tags.compression, 6);
    EXPECT_EQ(tags.samplesPerPixel, 1);
    EXPECT_EQ(tags.bitsPerSample, 8);
    std::vector<uint32_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(tiff::DecodeRgbaWithLibtiff(file, rgba, width, height, error)) << error;
    ASSERT_EQ(tags.stripOffsets.size(), 1u);
    ASSERT_EQ(tags.stripByteCounts.size(), 1u);
    ASSERT_LE(tags.stripOffsets[0] + tags.stripByteCounts[0], file.size());
    const Bytes stream(file.begin() + long(tags.stripOffsets[0]),
                       file.begin() + long(tags.stripOffsets[0] + tags.stripByteCounts[0]));
    uint32_t jpegWidth = 0, jpegHeight = 0;
    int components = 0;
    const std::vector<uint8_t> pixels = tiff::DecodeJpeg(stream, jpegWidth, jpegHeight, components);
    ASSERT_FALSE(pixels.empty()) << "libjpeg decodes the strip";
    EXPECT_EQ(components, 1);
    EXPECT_EQ(jpegWidth, width);
    EXPECT_EQ(jpegHeight, height);
}

struct ModelCase {
    const char* model;
};
void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.model; }

class TolvanRoadModels : public TolvanRoad, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(TolvanRoadModels, TenDocumentsReachTheirPocketsWithTheScenariosCodeLinesAndImages) {
    ASSERT_NO_FATAL_FAILURE(Start(WithModel(ExampleScenario(), GetParam().model)));
    ASSERT_NO_FATAL_FAILURE(Feed(10));
    const std::vector<std::string> expected = ScenarioCodeLines(ExampleScenario());
    ASSERT_EQ(expected.size(), 10u);
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        SCOPED_TRACE("item " + std::to_string(item.id));
        EXPECT_EQ(item.id, long(i + 1));
        EXPECT_EQ(item.micr, expected[i]);
        EXPECT_EQ(item.pocket, PocketFor(item.id));
        EXPECT_EQ(item.state, 2);
        ExpectBitonal(item.frontBitonal, item.id, "front");
        ExpectBitonal(item.rearBitonal, item.id, "rear");
        ExpectGrey(item.frontGrey, item.id, "front");
        ExpectGrey(item.rearGrey, item.id, "rear");
    }
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    EXPECT_EQ(Count(EvIsDead), 0u);
    ExpectNothingLeft();
    // The image file set holds one index record per item behind its header.
    const fs::path set = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(set.string() + ".IDX"), 512u + 10u * 512u);
    EXPECT_TRUE(fs::exists(set.string() + ".EOF"));
}

INSTANTIATE_TEST_SUITE_P(Models, TolvanRoadModels, ::testing::Values(ModelCase{"Plus"}, ModelCase{"MSX"}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.model); });

TEST_F(TolvanRoad, AJamRaisesAnExceptionThatRecoversAndTheRestFeed) {
    ASSERT_NO_FATAL_FAILURE(Start(WithFault(ExampleScenario(), 4, "jam")));
    ASSERT_NO_FATAL_FAILURE(Feed(10));
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    // The exception and the run's stop come from two threads, in either order.
    EXPECT_TRUE(WaitForCount(EvExceptionComplete, 1));
    EXPECT_EQ(Count(EvExceptionComplete), 1u);
    const std::vector<Event> events = Events();
    const auto at = [&](long id) {
        return std::find_if(events.begin(), events.end(), [id](const Event& e) { return e.id == id; });
    };
    EXPECT_LT(at(EvInExceptionState), at(EvExceptionComplete));
    const size_t before = Pocketed().size();
    ASSERT_GE(before, 2u);
    ASSERT_LE(before, 4u) << "nothing behind the jammed document reaches the application in that run";

    // The six documents still in the feeder come with the next start; the one that jammed and one
    // that was in the track with it (deleted in the exception) do not.
    ASSERT_NO_FATAL_FAILURE(Feed(6));
    const std::vector<std::string> expected = ScenarioCodeLines(ExampleScenario());
    std::vector<std::string> pocketed;
    for (const Item& item : Pocketed()) {
        if (item.state == 2)
            pocketed.push_back(item.micr);
        else
            EXPECT_EQ(item.state, 4) << "item " << item.id;
    }
    // The first run's documents ahead of the jam in their order (how many depends on how far they
    // got: one whose completion comes after the exception is reported deleted), then the six from
    // the feeder.
    ASSERT_GE(pocketed.size(), 6u);
    ASSERT_LE(pocketed.size(), 9u);
    std::vector<std::string> rest(expected.begin(), expected.begin() + long(pocketed.size() - 6));
    rest.insert(rest.end(), expected.begin() + 4, expected.end());
    EXPECT_EQ(pocketed, rest);
    EXPECT_EQ(Count(EvInExceptionState), 1u);
    EXPECT_EQ(Count(EvIsDead), 0u);
    ExpectNothingLeft();
}

// The feeder runs empty before the count while the application already shuts down: the engine's
// report of that reaches the plug-in during the shut-down, which must still end promptly.
TEST_F(TolvanRoad, AShutDownWhileTheFeederRunsEmptyBeforeTheCountEndsPromptly) {
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    ASSERT_EQ(px.StartFeeding(0, 20), 0);
    ASSERT_TRUE(WaitForCount(EvItemInPocket, 10)) << "state " << State();
    const auto started = std::chrono::steady_clock::now();
    px.StopFeeding();
    long result = px.ShutDown();
    while (result != 0 && State() != 0 && std::chrono::steady_clock::now() - started < 20s) {
        std::this_thread::sleep_for(10ms);
        result = px.ShutDown();
    }
    EXPECT_TRUE(WaitForPellixState(px, 0, 20s)) << "state " << State();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(Pocketed().size(), 10u);
    ExpectNothingLeft();
}


// The application starts feeding again from its ItemInPocket handler while the run of five is
// under way (the core passes the request on): the run goes on with its count, every item reaches
// its pocket, no exception is raised, and the run ends once.
TEST_F(TolvanRoad, AStartFromAnItemInPocketHandlerDuringARunLeavesTheRunToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    std::atomic<long> again{-1};
    {
        std::lock_guard lock(g_Mutex);
        g_OnItemInPocket = [&](size_t pocketed) {
            if (pocketed == 1)
                again = g_Px->StartFeeding(0, 2);
        };
    }
    ASSERT_NO_FATAL_FAILURE(Feed(5));
    EXPECT_EQ(again.load(), 0) << "the core passes it on while Feeding";
    {
        std::lock_guard lock(g_Mutex);
        g_OnItemInPocket = nullptr;
    }
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 5u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, long(i + 1));
        EXPECT_EQ(items[i].state, 2) << "item " << items[i].id;
    }
    EXPECT_EQ(Count(EvInExceptionState), 0u);
    EXPECT_EQ(Count(EvFeedingStopped), 1u);
    ASSERT_NO_FATAL_FAILURE(Feed(2));
    EXPECT_EQ(Pocketed().size(), 7u);
    ExpectNothingLeft();
}

// The image file set writer runs behind ItemInPocket: a process killed between an item's
// ItemInPocket and its index record reaching the file loses that item from its set. The longest
// such time of a run is printed (for the README's figure); each item must reach the file.
TEST_F(TolvanRoad, EachItemInItsPocketReachesTheImageFileSetBehindItsItemInPocket) {
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    const fs::path index = home() / "images" / "RUN1" / "SCAN0001.IDX";
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> writtenAt;
    std::atomic<bool> watching{true};
    // The moment each record is in the index file, as another process (or a restart) would find it.
    // It looks once more after it is told to stop, so that a watcher kept off the processor by a
    // loaded machine still sees the last records (late, which only lengthens the printed figure).
    std::thread watcher([&] {
        for (;;) {
            const bool last = !watching.load();
            std::error_code error;
            const uintmax_t size = fs::file_size(index, error);
            const auto now = Clock::now();
            if (!error && size >= 512)
                while (writtenAt.size() < (size - 512) / 512)
                    writtenAt.push_back(now);
            if (last)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    ASSERT_NO_FATAL_FAILURE(Feed(10));
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
        std::error_code error;
        if (fs::file_size(index, error) >= 512 + 10 * 512 && !error)
            break;
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(5ms);
    watching = false;
    watcher.join();
    std::vector<Clock::time_point> inPocketAt;
    {
        std::lock_guard lock(g_Mutex);
        inPocketAt = g_InPocketAt;
    }
    ASSERT_EQ(inPocketAt.size(), 10u);
    ASSERT_EQ(writtenAt.size(), 10u) << "every item reaches the index file";
    double longest = 0;
    for (size_t i = 0; i < 10; ++i) {
        const double ms = std::chrono::duration<double, std::milli>(writtenAt[i] - inPocketAt[i]).count();
        longest = std::max(longest, ms);
    }
    std::cout << "ItemInPocket to the item's index record in the file: longest " << longest
              << " ms of 10 items\n";
    RecordProperty("LongestItemInPocketToWrittenMs", std::to_string(longest));
    ExpectNothingLeft();
}

// An application that ends without Pellix_ShutDown (returning from main or calling exit(), from its
// main thread or inside an event handler, or after unloading the core) in each state of the road:
// it runs as a child process, exits with status 0, and the SX engine let its scanner go on the way
// out (its single-instance semaphore is gone).
struct EndCase {
    const char* name;
    const char* ending;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class TolvanRoadEnd : public TolvanRoad, public ::testing::WithParamInterface<EndCase> {};

// Runs the program to its end within the bound, its output into `output`: the wait status, or -1
// when it had to be killed.
int RunChild(const std::vector<std::string>& arguments, const fs::path& output, std::chrono::seconds bound) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

TEST_P(TolvanRoadEnd, AnApplicationEndingWithoutShutDownExitsWithStatusZero) {
    WriteFile(home() / "scenario.ini", ExampleScenario());
    const fs::path output = home() / "program.log";
    const int status = RunChild({TOLVAN_ROAD_END_PROGRAM, (fs::path(TOLVAN_ROAD_LAYOUT) / "libPellix.so").string(),
                                 GetParam().ending},
                                output, 120s);
    std::string text = ReadFile(output);
    if (text.size() > 6000)
        text = text.substr(text.size() - 6000);
    ASSERT_NE(status, -1) << "still running after 120 s\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)))
        << "\n" << text;
    EXPECT_FALSE(fs::exists("/dev/shm/sem." + Instance()));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TolvanRoadEnd,
    ::testing::Values(EndCase{"ReturnAfterStartUp", "started"},
                      EndCase{"ExitWithOptionsEnabled", "enabled"},
                      EndCase{"ReturnWhileFeeding", "feeding"},
                      EndCase{"ExitInsideAnEventHandler", "in-handler"},
                      EndCase{"CoreUnloadedWhileFeeding", "unloaded"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Start-up after shut-down in one process: StartUp, options, one item fed, ShutDown, twenty times
// over a scenario of forty cheques; each start-up works as the first. Between cycles the core's
// instance stays, is renewed with DLLShutDown and DLLStartUp, or the core is unloaded and loaded
// again.
struct CycleCase {
    const char* name;
    bool renew;
    bool reload;
};
void PrintTo(const CycleCase& c, std::ostream* out) { *out << c.name; }

class TolvanRoadCycles : public TolvanRoad, public ::testing::WithParamInterface<CycleCase> {};

std::string FortyCheques() {
    const std::string& example = ExampleScenario();
    std::string scenario = example.substr(0, example.find("[Scanner1.Document1]"));
    for (int i = 1; i <= 40; ++i)
        scenario += "[Scanner1.Document" + std::to_string(i) + "]\nLengthMm=160\nHeightMm=70\nFont=E13B\nMicr=<" +
                    std::to_string(1000 + i) + "< :021000021: 123456789<\nSeed=" + std::to_string(100 + i) + "\n\n";
    return scenario;
}

TEST_P(TolvanRoadCycles, EveryStartUpAfterAShutDownFeedsAsTheFirst) {
    const CycleCase& cycle = GetParam();
    WriteFile(home() / "scenario.ini", FortyCheques());
    ASSERT_NO_FATAL_FAILURE(LoadCore());
    constexpr int kCycles = 20;
    for (int round = 1; round <= kCycles; ++round) {
        SCOPED_TRACE("cycle " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(StartAndEnable());
        const size_t pocketed = Pocketed().size();
        ASSERT_NO_FATAL_FAILURE(Feed(1));
        ASSERT_EQ(Pocketed().size(), pocketed + 1);
        EXPECT_EQ(Pocketed().back().state, 2);
        const size_t shutDown = Count(EvShutDown);
        ASSERT_EQ(px.ShutDown(), 0);
        ASSERT_TRUE(WaitForCount(EvShutDown, shutDown + 1)) << "state " << State();
        ASSERT_TRUE(WaitForPellixState(px, 0, 30s)) << "state " << State();
        if (cycle.renew && round < kCycles) {
            ASSERT_NO_FATAL_FAILURE(RenewInstance(cycle.reload));
        }
    }
    // Each item read whole: one of the scenario's code lines.
    const std::vector<std::string> lines = ScenarioCodeLines(FortyCheques());
    ASSERT_EQ(lines.size(), 40u);
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), size_t(kCycles));
    for (const Item& item : items)
        EXPECT_NE(std::find(lines.begin(), lines.end(), item.micr), lines.end()) << item.micr;
    EXPECT_EQ(Count(EvIsDead), 0u);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Cycles, TolvanRoadCycles,
                         ::testing::Values(CycleCase{"InOneInstance", false, false},
                                           CycleCase{"WithANewInstanceEachTime", true, false},
                                           CycleCase{"WithTheCoreLoadedAgainEachTime", true, true}),
                         [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

// The simulator's control: it reaches the same scanner as the engine, one library by its SONAME.
struct SimulatorControl {
    SimulatorControl() {
        handle = dlopen((std::string(TOLVAN_ROAD_LAYOUT) + "/Scanner_Plug-ins/Tolvan-ScryonAPI/drivers/libScryonXSim.so").c_str(),
                        RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle, nullptr) << dlerror();
        if (handle != nullptr) {
            detach = reinterpret_cast<int (*)(uint32_t)>(dlsym(handle, "ScryonXSim_Detach"));
            defaultFault = reinterpret_cast<void (*)(ScryonXSimFault*)>(dlsym(handle, "ScryonXSim_DefaultFault"));
            addFault = reinterpret_cast<int (*)(uint32_t, const ScryonXSimFault*)>(dlsym(handle, "ScryonXSim_AddFault"));
            setStatusBits =
                reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t)>(dlsym(handle, "ScryonXSim_SetStatusBits"));
        }
    }
    ~SimulatorControl() { Close(); }
    // Lets the library go before what is left of the road is counted.
    void Close() {
        if (handle != nullptr)
            dlclose(handle);
        handle = nullptr;
    }
    void* handle = nullptr;
    int (*detach)(uint32_t) = nullptr;
    void (*defaultFault)(ScryonXSimFault*) = nullptr;
    int (*addFault)(uint32_t, const ScryonXSimFault*) = nullptr;
    int (*setStatusBits)(uint32_t, uint32_t, uint32_t) = nullptr;
};

TEST_F(TolvanRoad, ADisconnectionEndsInIsDeadAndKeepsThePocketedItems) {
    SimulatorControl sim;
    ASSERT_NE(sim.detach, nullptr);
    const auto detach = sim.detach;
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    // Three documents fed and pocketed, then the scanner goes from the bus.
    ASSERT_NO_FATAL_FAILURE(Feed(3));
    ASSERT_EQ(Pocketed().size(), 3u);
    ASSERT_EQ(detach(1), 1) << "the scenario's scanner";
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 0, 60s)) << "state " << State();
    const std::vector<std::string> expected = ScenarioCodeLines(ExampleScenario());
    const std::vector<Item> items = Pocketed();
    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, long(i + 1));
        EXPECT_EQ(items[i].state, 2);
        EXPECT_EQ(items[i].micr, expected[i]);
    }
    // The image file set keeps every pocketed item, closed as complete.
    const fs::path set = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(set.string() + ".IDX"), 512u + 3u * 512u);
    EXPECT_TRUE(fs::exists(set.string() + ".EOF"));
    // The simulated scanner (this test's own handle on it) goes before what is left is counted.
    ShutDown();
    sim.Close();
    ExpectNothingLeft();
}

TEST_F(TolvanRoad, ADisconnectionDuringAFeedEndsInIsDeadAndKeepsThePocketedItems) {
    SimulatorControl sim;
    ASSERT_NE(sim.detach, nullptr);
    const auto detach = sim.detach;
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    ASSERT_TRUE(WaitForCount(EvItemInPocket, 3)) << "state " << State();
    ASSERT_EQ(detach(1), 1) << "the scenario's scanner";
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 0, 60s)) << "state " << State();
    EXPECT_EQ(Count(EvIsDead), 1u);
    const std::vector<std::string> expected = ScenarioCodeLines(ExampleScenario());
    const std::vector<Item> items = Pocketed();
    ASSERT_GE(items.size(), 3u);
    size_t pocketed = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(items[i].id));
        EXPECT_EQ(items[i].id, long(i + 1));
        // An item deleted in the track may have gone before its code line was read.
        if (items[i].state == 2) {
            ++pocketed;
            EXPECT_EQ(items[i].micr, expected[i]);
        } else {
            EXPECT_EQ(items[i].state, 4);
        }
    }
    // Every item pocketed before the scanner went is in the image file set.
    const fs::path set = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(set.string() + ".IDX"), 512u + pocketed * 512u);
    ShutDown();
    sim.Close();
    ExpectNothingLeft();
}

// One index record of an image file set: the item id and, per image file, position and length.
struct IndexRecord {
    uint32_t id = 0;
    std::array<uint32_t, 4> position{}, length{}; // FIM, FI2, RIM, RI2
};

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return value;
}

std::vector<IndexRecord> IndexRecords(const std::string& index) {
    std::vector<IndexRecord> records;
    for (size_t at = 512; at + 512 <= index.size(); at += 512) {
        IndexRecord record;
        record.id = U32(index, at);
        const size_t positions[4] = {5, 309, 14, 334}, lengths[4] = {9, 313, 18, 338};
        for (size_t i = 0; i < 4; ++i) {
            record.position[i] = U32(index, at + positions[i]);
            record.length[i] = U32(index, at + lengths[i]);
        }
        records.push_back(record);
    }
    return records;
}

// The images of every item the application got in its pocket, byte for byte, and nothing else.
void ExpectEveryPocketedItemInTheSet(const fs::path& set, const std::vector<Item>& items) {
    std::vector<const Item*> pocketed;
    for (const Item& item : items)
        if (item.state == 2)
            pocketed.push_back(&item);
    ASSERT_TRUE(fs::exists(set.string() + ".IDX")) << set;
    const std::string index = ReadFile(set.string() + ".IDX");
    const std::vector<IndexRecord> records = IndexRecords(index);
    std::vector<long> inPocket, inSet;
    for (const Item* item : pocketed)
        inPocket.push_back(item->id);
    for (const IndexRecord& record : records)
        inSet.push_back(long(record.id));
    ASSERT_EQ(inSet, inPocket) << "the items in their pockets, in the image file set";
    const char* const extensions[4] = {".FIM", ".FI2", ".RIM", ".RI2"};
    std::string files[4];
    for (size_t i = 0; i < 4; ++i)
        files[i] = ReadFile(set.string() + extensions[i]);
    for (size_t r = 0; r < records.size(); ++r) {
        const Item& item = *pocketed[r];
        const Bytes* images[4] = {&item.frontBitonal, &item.frontGrey, &item.rearBitonal, &item.rearGrey};
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("item " + std::to_string(item.id) + " " + extensions[i]);
            ASSERT_FALSE(images[i]->empty());
            ASSERT_EQ(records[r].length[i], images[i]->size());
            ASSERT_LE(uint64_t(records[r].position[i]) + records[r].length[i], files[i].size());
            const auto* stored = reinterpret_cast<const uint8_t*>(files[i].data()) + records[r].position[i];
            EXPECT_TRUE(std::equal(images[i]->begin(), images[i]->end(), stored));
        }
    }
}

struct DetachCase {
    long afterItem;
    bool inHandler; // in the ItemInPocket handler, or on the application's thread once it has returned
};
void PrintTo(const DetachCase& c, std::ostream* out) {
    *out << "after item " << c.afterItem
         << (c.inHandler ? " in the handler" : " on the application's thread");
}

class TolvanRoadDetachAfterItem : public TolvanRoad, public ::testing::WithParamInterface<DetachCase> {
protected:
    void TearDown() override {
        g_DetachAfterItem = 0;
        g_Detach = nullptr;
        TolvanRoad::TearDown();
    }
};

// The scanner leaves the bus right after the application got the Nth item in its pocket, inside
// its handler (the core still holds the item) or on the application's own thread (the feed goes
// on meanwhile): every item the application got in its pocket is in the image file set after the
// shut-down, with the images the application read.
TEST_P(TolvanRoadDetachAfterItem, EveryItemTheApplicationGotInItsPocketIsInTheImageFileSet) {
    SimulatorControl sim;
    ASSERT_NE(sim.detach, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    const long afterItem = GetParam().afterItem;
    if (GetParam().inHandler) {
        g_DetachAfterItem = afterItem;
        g_Detach = sim.detach;
    }
    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    if (!GetParam().inHandler) {
        ASSERT_TRUE(WaitForCount(EvItemInPocket, size_t(afterItem))) << "state " << State();
        ASSERT_EQ(sim.detach(1), 1) << "the scenario's scanner";
    }
    ASSERT_TRUE(WaitForCount(EvIsDead, 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 0, 60s)) << "state " << State();
    EXPECT_EQ(g_Detach.load(), nullptr) << "detached in the handler";
    const std::vector<Item> items = Pocketed();
    ASSERT_GE(items.size(), size_t(afterItem));
    std::vector<long> ids;
    for (const Item& item : items)
        ids.push_back(item.id);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], long(i + 1)) << "each item reaches the application once, in order";
    for (long i = 0; i < afterItem; ++i)
        EXPECT_EQ(items[size_t(i)].state, 2) << "item " << items[size_t(i)].id;
    ShutDown();
    ExpectEveryPocketedItemInTheSet(home() / "images" / "RUN1" / "SCAN0001", items);
    sim.Close();
    ExpectNothingLeft();
}

// ---- USB faults in the middle of a feed ------------------------------------------------------------

// A fault of the simulated scanner's bus, set while the third item is reported in its pocket.
struct UsbFaultCase {
    const char* name;
    int kind;          // SCRYONXSIM_FAULT_*, or 0 for status bits held
    int request;       // bRequest or SCRYONXSIM_ANY
    int pipe;          // bulk faults
    uint32_t count;    // 0: until cleared
    uint32_t value;
    uint32_t statusBits;
    long expected;     // EvInExceptionState or EvIsDead
};
void PrintTo(const UsbFaultCase& c, std::ostream* out) { *out << c.name; }

class TolvanRoadUsbFaults : public TolvanRoad, public ::testing::WithParamInterface<UsbFaultCase> {};

// Each fault ends, within the bounds of the engine's waits, in the exception or the disconnection
// it stands for; the application's shut-down then completes and nothing of the road is left.
TEST_P(TolvanRoadUsbFaults, EndsInItsExceptionOrDisconnectionAndAWholeShutDown) {
    const UsbFaultCase& c = GetParam();
    SimulatorControl sim;
    ASSERT_NE(sim.addFault, nullptr);
    ASSERT_NE(sim.setStatusBits, nullptr);
    ASSERT_NO_FATAL_FAILURE(Start(ExampleScenario()));
    ScryonXSimFault fault;
    sim.defaultFault(&fault);
    fault.kind = c.kind;
    fault.request = c.request;
    fault.pipe = c.pipe;
    fault.count = c.count;
    fault.value = c.value;
    std::atomic<bool> set{false};
    {
        std::lock_guard lock(g_Mutex);
        g_OnItemInPocket = [&, fault](size_t pocketed) {
            if (pocketed != 3 || set.exchange(true))
                return;
            if (c.kind != 0)
                sim.addFault(1, &fault);
            else
                sim.setStatusBits(1, c.statusBits, 0);
        };
    }
    ASSERT_EQ(px.StartFeeding(0, 10), 0);
    ASSERT_TRUE(WaitForCount(EvItemInPocket, 3)) << "state " << State();
    ASSERT_TRUE(set.load());
    const auto faulted = std::chrono::steady_clock::now();
    // The engine's longest wait, 30 s at the time scale of 20, with room for a loaded machine.
    EXPECT_TRUE(WaitForCount(c.expected, 1, 20s)) << "state " << State();
    EXPECT_LT(std::chrono::steady_clock::now() - faulted, 20s);
    if (c.expected == EvIsDead) {
        EXPECT_TRUE(WaitForPellixState(px, 0, 30s)) << "state " << State();
    } else {
        EXPECT_EQ(Count(EvIsDead), 0u);
    }
    {
        std::lock_guard lock(g_Mutex);
        g_OnItemInPocket = nullptr;
    }
    // Every item the application got in its pocket reaches the image file set.
    size_t pocketed = 0;
    for (const Item& item : Pocketed())
        pocketed += item.state == 2 ? 1 : 0;
    EXPECT_GE(pocketed, 3u);
    const auto started = std::chrono::steady_clock::now();
    ShutDown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    const fs::path fileSet = home() / "images" / "RUN1" / "SCAN0001";
    EXPECT_EQ(fs::file_size(fileSet.string() + ".IDX"), 512u + pocketed * 512u);
    EXPECT_TRUE(fs::exists(fileSet.string() + ".EOF"));
    sim.Close();
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Items, TolvanRoadDetachAfterItem,
                         ::testing::Values(DetachCase{1, true}, DetachCase{3, true}, DetachCase{6, true},
                                           DetachCase{1, false}, DetachCase{3, false}, DetachCase{6, false}),
                         [](const ::testing::TestParamInfo<DetachCase>& info) {
                             return std::string(info.param.inHandler ? "InHandler" : "OnApplicationThread") +
                                    "AfterItem" + std::to_string(info.param.afterItem);
                         });

INSTANTIATE_TEST_SUITE_P(
    Faults, TolvanRoadUsbFaults,
    ::testing::Values(
        UsbFaultCase{"OneRequestStalls", SCRYONXSIM_FAULT_STALL, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 1, 0, 0,
                     EvInExceptionState},
        UsbFaultCase{"EveryRequestStalls", SCRYONXSIM_FAULT_STALL, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 0, 0, 0, EvIsDead},
        UsbFaultCase{"ThreeRequestsTimeOut", SCRYONXSIM_FAULT_NO_ANSWER, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 3, 0, 0,
                     EvInExceptionState},
        UsbFaultCase{"CommunicationFailureBitHeld", 0, 0, 0, 0, 0, 0x00000200, EvInExceptionState},
        UsbFaultCase{"SorterErrorPendingBitHeld", 0, 0, 0, 0, 0, 0x00000100, EvInExceptionState},
        UsbFaultCase{"AnswersComeShort", SCRYONXSIM_FAULT_SHORT_ANSWER, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 0, 4, 0,
                     EvIsDead},
        UsbFaultCase{"AnswersOverrun", SCRYONXSIM_FAULT_LONG_ANSWER, SCRYONXSIM_ANY, SCRYONXSIM_ANY, 0, 4, 0,
                     EvIsDead},
        UsbFaultCase{"MicrPipeSilent", SCRYONXSIM_FAULT_SILENT_PIPE, SCRYONXSIM_ANY, 1, 0, 0, 0, EvInExceptionState}),
    [](const ::testing::TestParamInfo<UsbFaultCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvanroad
