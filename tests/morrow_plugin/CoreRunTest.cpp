// An application's run of an MR-T4 through the real core: a copy of libPellix.so with the Morrow
// bundle installed as shipped, the scripted plug-in core in the bundle's drivers folder, the core
// loaded by its path and driven through its exports only.

#include "MorrowTestSupport.h"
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
    long frontBytes = 0;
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
        g_Exports->GetImageByteCount(0, 0, &item.frontBytes);
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Pocketed.push_back(item);
    }
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Events.emplace_back(id, param);
    }
    g_Changed.notify_all();
}

class MorrowCoreRun : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Events.clear();
            g_Pocketed.clear();
        }
        g_Exports = &m;
        m_Ring = UniqueName("PxMorrow");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=20000\nLengthOfRecord=512\n");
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
        m_Core.Detach();
        g_Exports = nullptr;
    }

    // The core and the Morrow bundle as shipped; the scripted core in drivers/ unless `core` is false.
    void Install(const std::vector<std::string>& script, bool core = true) {
        const fs::path lib = home() / "install" / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
        fs::create_directories(bundle);
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(MORROW_BUNDLE, bundle / "Morrow-MRT4.plugin");
        fs::copy(MORROW_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive);
        InstallCore(bundle, core);
        if (core) {
            ASSERT_TRUE(m_Core.Attach(bundle / "drivers/MsdCorePellixPlugin.so"));
            for (const std::string& line : script)
                ASSERT_EQ(m_Core.Do(line), 0) << line;
        }
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Library, nullptr) << dlerror();
        std::vector<std::string> missing;
        ResolvePellixFunctions(m_Library, m, missing);
        ASSERT_TRUE(missing.empty());
        ASSERT_EQ(m.SetMsgHandler(&Handler), 0);
    }
    bool WaitForEvent(long id, size_t count = 1, std::chrono::milliseconds limit = 30s) {
        std::unique_lock<std::mutex> lock(g_Mutex);
        return g_Changed.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count_if(g_Events.begin(), g_Events.end(),
                                                     [&](const auto& e) { return e.first == id; })) >= count;
        });
    }
    long State() const {
        long state = -1;
        if (m.GetState != nullptr)
            m.GetState(&state);
        return state;
    }
    std::string TransportInfo(const char* section, const char* key) {
        char buffer[1024] = "";
        m.GetTransportInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, sizeof buffer);
        return buffer;
    }
    bool Option(const char* section, const char* key, const char* value) {
        return m.SetGenericOption(const_cast<char*>(section), const_cast<char*>(key), const_cast<char*>(value)) == 0;
    }
    std::string PassThrough(const char* call) {
        std::string reply(4096, '\0');
        EXPECT_EQ(m.CallPassthroughMethod(const_cast<char*>(call), reply.data(), static_cast<long>(reply.size())), 0);
        reply.resize(reply.find('\0'));
        return reply;
    }

    PellixFunctions m;
    std::string m_Ring;
    void* m_Library = nullptr;
    CoreControl m_Core;
};

TEST_F(MorrowCoreRun, AnMRT4StartsFeedsTwoItemsFlushesTheTrackAndShutsDown) {
    Install({"text 290 MRT4-77", "text 324 a<b&%s", "side 0 1 2400 DOC <123<:4.5;=?@:", "side 0 1 2400 DOC <123<:4.5;=?@:",
             "end 6"});
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    EXPECT_EQ(TransportInfo("General", "Make"), "Morrow");
    EXPECT_EQ(TransportInfo("General", "Model"), "MR-T4");
    EXPECT_EQ(TransportInfo("General", "SerialNumber"), "MRT4-77");
    EXPECT_EQ(TransportInfo("General", "FirmwareVersion"), "a<b&%s");
    std::string unique(65536, '\0');
    ASSERT_EQ(m.CallPassthroughMethod(const_cast<char*>("GetUniqueOptions"), unique.data(), static_cast<long>(unique.size())), 0);
    unique.resize(unique.find('\0'));
    tolvan::ExpectGoldenFile(unique, fs::path(MORROW_GOLDEN_DIR) / "UniqueOptions.xml");

    for (const char* key : {"NeedImaging", "NeedFrontImage1"})
        ASSERT_TRUE(Option("OptionalDevices", key, "true"));
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    EXPECT_FALSE(m_Core.CallsOf("msdparset(3, 0)").empty()) << "simplex";

    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    std::vector<PocketedItem> items;
    std::vector<long> order;
    unsigned long reason = 99;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        items = g_Pocketed;
        bool feeding = false;
        for (const auto& [id, param] : g_Events) {
            feeding = feeding || id == EvFeeding;
            if (feeding && (id == EvNewItem || id == EvItemInPocket || id == EvFeedingStopped))
                order.push_back(id);
            if (id == EvFeedingStopped)
                reason = param;
        }
    }
    EXPECT_EQ(order, (std::vector<long>{EvNewItem, EvItemInPocket, EvNewItem, EvItemInPocket, EvFeedingStopped}));
    EXPECT_EQ(reason, 1u) << "MainHopperEmpty";
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[0].micr, "c123cd4 5b-!!d");
    EXPECT_EQ(items[0].frontBytes, 2400);

    m_Core.Do("clear");
    EXPECT_EQ(PassThrough("FlushTrack(2)"), "MSD_OK");
    EXPECT_EQ(m_Core.CallsOf("msdparset(176, 1)").size(), 1u);
    EXPECT_TRUE(RingReader(m_Ring).HasLine(
        "ERROR: WARNING: Pocket \"2\" is out of range; Pocket \"1\" is the only available pocket on this scanner."));

    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_EQ(m_Core.CallsOf("release()").size(), 1u);
    EXPECT_EQ(m_Core.Do("live"), 0);
}

TEST_F(MorrowCoreRun, WithoutThePluginCoreTheTransportIsDead) {
    Install({}, false);
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("Scanner not found"));
    EXPECT_TRUE(ring.HasLine("Changing device(unknown device) state from DeviceState_Disconnected to DeviceState_Connected"));
    EXPECT_TRUE(ring.HasLine("-> ScannerPlugIn_XptDriver::RequestPluginDisconnect()"));
    EXPECT_TRUE(ring.HasLine("ERROR: m_MsdCore->load() error -1"));
}

} // namespace
} // namespace pellix::test::morrow
