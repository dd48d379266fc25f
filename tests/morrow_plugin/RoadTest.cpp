// The MR-T4 road end to end: an application drives a copy of libPellix.so with the Morrow bundle
// installed as shipped, its drivers folder holding the real plug-in core, the stand-in scanner
// driver, the real transport, the simulated MR-T4 and the real pipeline (short time scale).

#include "MorrowTestSupport.h"
#include "MRT4Sim.h"
#include "PellixExports.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

using namespace std::chrono_literals;

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<std::pair<long, unsigned long>> g_Events;

struct PocketedItem {
    long id = 0;
    std::string micr;
    long frontBytes = 0, rearBytes = 0;
    std::string frontHead;
};
std::vector<PocketedItem> g_Pocketed;
const PellixFunctions* g_Exports = nullptr;

void Handler(long id, unsigned long param) {
    if (id == EvItemInPocket && g_Exports != nullptr) {
        PocketedItem item;
        g_Exports->GetItemID(&item.id);
        char micr[256] = "";
        g_Exports->GetMicrText(1, micr, sizeof micr);
        item.micr = micr;
        // The side's image of whichever colour type the run asked for (bitonal, grey, colour).
        for (long type = 0; type < 3; ++type) {
            long front = 0, rear = 0, address = 0;
            g_Exports->GetImageByteCount(0, type, &front);
            g_Exports->GetImageByteCount(1, type, &rear);
            if (front > item.frontBytes) {
                item.frontBytes = front;
                g_Exports->GetImageAddress(0, type, &address);
                if (front >= 4 && address != 0)
                    item.frontHead.assign(reinterpret_cast<const char*>(address), 4);
            }
            item.rearBytes = std::max(item.rearBytes, rear);
        }
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Pocketed.push_back(item);
    }
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Events.emplace_back(id, param);
    }
    g_Changed.notify_all();
}

struct Sim {
    void* handle = nullptr;
    int (*attach)(const MRT4SimConfig*) = nullptr;
    int (*addDocument)(const MRT4SimDocument*) = nullptr;
    int (*addFault)(const MRT4SimFault*) = nullptr;
    int (*pocketCount)() = nullptr;
};

class MorrowRoad : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Events.clear();
            g_Pocketed.clear();
        }
        g_Exports = &m;
        m_Ring = UniqueName("PxMrt4");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=20000\nLengthOfRecord=512\n");
        m_Tmp = home() / "tmp";
        fs::create_directories(m_Tmp);
        setenv("PELLIX_MORROW_USB", "sim", 1);
        setenv("PELLIX_MORROW_TIME_SCALE", "1000", 1);
        setenv("PELLIX_MORROW_TMPDIR", m_Tmp.c_str(), 1);
        setenv("PELLIX_MORROW_DEBUG_DIR", m_Tmp.c_str(), 1);
        unsetenv("PELLIX_MRT4_SIM_SCENARIO");
    }
    void TearDown() override {
        if (m.GetState != nullptr && State() > 0) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (m.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        }
        if (m.SetMsgHandler != nullptr)
            m.SetMsgHandler(nullptr);
        if (m.DLLShutDown != nullptr) {
            const long result = DLLShutDownWhenIdle(m);
            EXPECT_TRUE(result == 0 || result == 16) << result;
        }
        if (HasFailure()) {
            const std::vector<std::string> lines = RingReader(m_Ring).Lines();
            for (size_t i = lines.size() > 200 ? lines.size() - 200 : 0; i < lines.size(); ++i)
                std::cerr << lines[i] << "\n";
        }
        RemoveRingSegments(m_Ring);
        g_Exports = nullptr;
        for (const auto& entry : fs::recursive_directory_iterator(m_Tmp))
            EXPECT_TRUE(entry.is_directory() || entry.path().filename() == "mrlusb.log") << "left behind: " << entry.path();
    }

    void Install() {
        const fs::path lib = home() / "install" / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
        const fs::path drivers = bundle / "drivers";
        fs::create_directories(drivers / "Pixvo-turbo.framework");
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(MORROW_BUNDLE, bundle / "Morrow-MRT4.plugin");
        fs::copy(MORROW_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive);
        const fs::path built = MORROW_DRIVERS;
        for (const char* file : {"MsdCorePellixPlugin.so", "MsdCore.so", "MrlUSBLinux.so", "libMRT4Sim.so",
                                 "Pixvo-turbo.framework/Pixvo-turbo"})
            InstallFile(built / file, drivers / file);
        sim.handle = dlopen((drivers / "libMRT4Sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sim.handle, nullptr) << dlerror();
        sim.attach = reinterpret_cast<decltype(sim.attach)>(dlsym(sim.handle, "MRT4Sim_Attach"));
        sim.addDocument = reinterpret_cast<decltype(sim.addDocument)>(dlsym(sim.handle, "MRT4Sim_AddDocument"));
        sim.addFault = reinterpret_cast<decltype(sim.addFault)>(dlsym(sim.handle, "MRT4Sim_AddFault"));
        sim.pocketCount = reinterpret_cast<decltype(sim.pocketCount)>(dlsym(sim.handle, "MRT4Sim_PocketCount"));
        ASSERT_TRUE(sim.attach && sim.addDocument && sim.addFault && sim.pocketCount);
        sim.attach(nullptr);
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Library, nullptr) << dlerror();
        std::vector<std::string> missing;
        ResolvePellixFunctions(m_Library, m, missing);
        ASSERT_TRUE(missing.empty());
        ASSERT_EQ(m.SetMsgHandler(&Handler), 0);
    }
    void Documents(int count, int faultAt = 0, int fault = 0) {
        for (int i = 1; i <= count; ++i) {
            MRT4SimDocument doc{};
            std::snprintf(doc.codeLine, sizeof doc.codeLine, "<%09d<1234567890%02d:", 100000000 + i, i);
            doc.fault = i == faultAt ? fault : 0;
            ASSERT_EQ(sim.addDocument(&doc), 0);
        }
    }
    static std::string Translated(int i) {
        char text[96];
        std::snprintf(text, sizeof text, "c%09dc1234567890%02dd", 100000000 + i, i);
        return text;
    }
    void Start(const std::vector<std::array<const char*, 3>>& options) {
        ASSERT_EQ(m.StartUp(), 0);
        ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
        for (const auto& o : options)
            ASSERT_TRUE(Option(o[0], o[1], o[2])) << o[0] << "/" << o[1];
        ASSERT_EQ(m.EnableOptions(), 0);
        ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    }
    bool WaitForEvent(long id, size_t count = 1, std::chrono::milliseconds limit = 60s) {
        std::unique_lock<std::mutex> lock(g_Mutex);
        return g_Changed.wait_for(lock, limit, [&] { return Count(id) >= count; });
    }
    size_t Count(long id) const {
        return size_t(std::count_if(g_Events.begin(), g_Events.end(), [&](const auto& e) { return e.first == id; }));
    }
    size_t Events(long id) {
        std::lock_guard<std::mutex> lock(g_Mutex);
        return Count(id);
    }
    std::vector<PocketedItem> Pocketed() {
        std::lock_guard<std::mutex> lock(g_Mutex);
        return g_Pocketed;
    }
    long State() const {
        long state = -1;
        if (m.GetState != nullptr)
            m.GetState(&state);
        return state;
    }
    bool Option(const char* section, const char* key, const char* value) {
        return m.SetGenericOption(const_cast<char*>(section), const_cast<char*>(key), const_cast<char*>(value)) == 0;
    }

    PellixFunctions m;
    std::string m_Ring;
    fs::path m_Tmp;
    void* m_Library = nullptr;
    Sim sim;
};

TEST_F(MorrowRoad, TenSimplexChecksWithTiffImagesAndTheirCodeLines) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedImaging", "true"},
                                   {"OptionalDevices", "NeedFrontImage1", "true"},
                                   {"OptionalDevices", "NeedMicr", "true"}}));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[size_t(i)].micr, Translated(i + 1));
        EXPECT_GT(items[size_t(i)].frontBytes, 0);
        EXPECT_EQ(items[size_t(i)].rearBytes, 0);
        EXPECT_EQ(items[size_t(i)].frontHead.substr(0, 3), "II*") << "a TIFF file";
    }
    EXPECT_EQ(Events(EvInExceptionState), 0u);
}

struct PaperFault {
    const char* name;
    int kind, at;
    const char* code;
};
void PrintTo(const PaperFault& c, std::ostream* out) { *out << c.name; }

class MorrowRoadPaperFaults : public MorrowRoad, public ::testing::WithParamInterface<PaperFault> {};

TEST_P(MorrowRoadPaperFaults, RaiseAnExceptionThatCompletesAndFeedingResumes) {
    const PaperFault& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(8, c.at, c.kind);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedImaging", "true"},
                                   {"OptionalDevices", "NeedFrontImage1", "true"},
                                   {"OptionalDevices", "NeedMicr", "true"}}));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvExceptionComplete)) << "state " << State();
    EXPECT_TRUE(RingReader(m_Ring).HasLine(c.code));
    ASSERT_EQ(Pocketed().size(), size_t(c.at - 1));
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    ASSERT_EQ(m.StartFeeding(0, 0), 0) << "feeding resumes";
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 2)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 7u) << "every document but the one taken out";
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].micr, Translated(int(i) + (int(i) + 1 >= c.at ? 2 : 1)));
}

INSTANTIATE_TEST_SUITE_P(Road, MorrowRoadPaperFaults,
                         ::testing::Values(PaperFault{"Jam", MRT4SIM_FAULT_JAM, 3, "MSD_JAM"},
                                           PaperFault{"DoubleFeed", MRT4SIM_FAULT_DOUBLE_FEED, 5, "MSD_DOUBLEFEED"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MorrowRoad, TenDuplexChecksWithGrayImagesOnBothSides) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedImaging", "true"},
                                   {"OptionalDevices", "NeedFrontImage2", "true"},
                                   {"OptionalDevices", "NeedRearImage2", "true"},
                                   {"OptionalDevices", "NeedMicr", "true"}}));
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    std::vector<PocketedItem> items = Pocketed();
    ASSERT_EQ(items.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(items[size_t(i)].micr, Translated(i + 1));
        EXPECT_GT(items[size_t(i)].rearBytes, 0);
        EXPECT_EQ(items[size_t(i)].frontHead.substr(0, 3), "II*") << "a TIFF file";
    }
}

TEST_F(MorrowRoad, AScannerLeavingTheBusIsDeadAndKeepsItsPocketedItems) {
    ASSERT_NO_FATAL_FAILURE(Install());
    Documents(10);
    ASSERT_NO_FATAL_FAILURE(Start({{"OptionalDevices", "NeedImaging", "true"},
                                   {"OptionalDevices", "NeedFrontImage1", "true"}}));
    MRT4SimFault offBus{MRT4SIM_FAULT_OFF_BUS, MRT4SIM_STAGE_COMMAND, 0xE2, 6, 1, 0};
    sim.addFault(&offBus);
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    EXPECT_EQ(Pocketed().size(), 6u);
}

} // namespace
} // namespace pellix::test::morrow
