#include "CoreFeed.h"

#include "CoreInstall.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {

const CoreDevice CoreScryonX{"SX00000001",
                             0,
                             {{0, 1}, {5, 100}, {6, 50}, {8, 1}, {9, 1}, {10, 1}, {13, 2}, {17, 1}, {18, 1},
                              {23, 1}, {34, 2}, {38, 1}, {29, 1}}};
const CoreDevice CoreQmark{"QM00000002", 2, {{0, 3}, {5, 60}, {8, 1}, {13, 1}, {17, 1}, {23, 1}, {34, 2}}};
const CoreDevice CoreWQmark{"WQ00000003", 3, {{0, 4}, {5, 30}, {9, 1}, {17, 1}, {18, 1}, {34, 2}, {49, 1}}};

namespace {

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<SeenEvent> g_Events;
std::vector<SeenItem> g_Seen;
std::function<void(long, unsigned long)> g_Hook;
const PellixFunctions* g_Exports = nullptr;

void Handler(long id, unsigned long param) {
    const PellixFunctions& px = *g_Exports;
    std::function<void(long, unsigned long)> hook;
    {
        std::lock_guard lock(g_Mutex);
        hook = g_Hook;
    }
    if (hook)
        hook(id, param);
    if (id == EvItemInPocket) {
        SeenItem item;
        px.GetItemID(&item.id);
        px.GetItemState(&item.state);
        char micr[256] = "";
        px.GetMicrText(1, micr, sizeof micr);
        item.micr = micr;
        px.GetFinalPhysicalPocket(&item.pocket);
        for (long colorType = 0; colorType < 4; ++colorType) {
            long count = 0;
            if (px.GetImageByteCount(0, colorType, &count) == 0 && count > 0)
                item.frontColorTypes.push_back(colorType);
        }
        std::lock_guard lock(g_Mutex);
        g_Seen.push_back(std::move(item));
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Events.push_back({id, param});
    }
    g_Changed.notify_all();
}

} // namespace

std::string FeedStep(int kind, uint32_t id, uint64_t value, const std::string& codeLine) {
    return "feedstep|" + std::to_string(kind) + "|" + std::to_string(id) + "|" + std::to_string(value) + "|" +
           codeLine + "\n";
}

void CoreFeed::SetUp() {
    {
        std::lock_guard lock(g_Mutex);
        g_Events.clear();
        g_Seen.clear();
        g_Hook = nullptr;
    }
    m_Ring = UniqueName("PxTolvanCore");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=60000\nLengthOfRecord=512\n");
    setenv("PELLIX_SXENGINE_INSTANCE", UniqueName("SxOneInstance").c_str(), 1);
    setenv("PELLIX_STANDIN_SETUP", (home() / "setup.txt").c_str(), 1);
    setenv("PELLIX_STANDIN_CALLS", (home() / "calls.txt").c_str(), 1);
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
}

void CoreFeed::TearDown() {
    std::vector<std::string> lines;
    if (HasFailure())
        lines = RingReader(m_Ring).Lines();
    if (px.GetState != nullptr && State() > 0) {
        if (State() == 5)
            px.StopFeeding();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (px.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (px.SetMsgHandler != nullptr)
        px.SetMsgHandler(nullptr);
    if (px.DLLShutDown != nullptr) {
        const long result = DLLShutDownWhenIdle(px);
        EXPECT_TRUE(result == 0 || result == 16) << result;
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Hook = nullptr;
    }
    if (HasFailure()) {
        std::cerr << "Events:";
        for (const SeenEvent& event : Events())
            std::cerr << " " << event.id;
        std::cerr << "\n";
        for (size_t i = lines.size() > 400 ? lines.size() - 400 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    RemoveRingSegments(m_Ring);
    for (const char* name :
         {"PELLIX_SXENGINE_INSTANCE", "PELLIX_STANDIN_SETUP", "PELLIX_STANDIN_CALLS", "PELLIX_TOLVAN_TIME_SCALE"})
        unsetenv(name);
}

void CoreFeed::Install(const CoreDevice& device, const std::string& extraSetup) {
    const fs::path lib = InstallLib();
    const fs::path bundle = lib / "Scanner_Plug-ins" / "Tolvan-ScryonAPI";
    fs::create_directories(bundle);
    InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
    InstallFile(TOLVAN_BUNDLE, bundle / "Tolvan-ScryonAPI.plugin");
    fs::copy(fs::path(TOLVAN_BUNDLE).parent_path() / "PluginData", bundle / "PluginData", fs::copy_options::recursive);
    InstallDrivers(bundle, FrontLibrary::Full);
    std::string setup = std::string("device|") + device.serial + "|" + std::to_string(device.type) + "|1\n";
    for (const auto& [feature, value] : device.features)
        setup += "feature|" + std::to_string(feature) + "|" + std::to_string(value) + "\n";
    WriteFile(home() / "setup.txt", setup + extraSetup);
    ASSERT_NO_FATAL_FAILURE(LoadPellix(lib / "libPellix.so", px, m_Library));
    g_Exports = &px;
    ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
}

void CoreFeed::StartToReadyToFeed(const OptionList& generic, const OptionList& driver) {
    const size_t changeOptions = Count(EvChangeOptions);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, changeOptions + 1)) << "state " << State();
    for (const std::vector<std::string>& o : generic) {
        ASSERT_EQ(o.size(), 3u);
        ASSERT_EQ(px.SetGenericOption(const_cast<char*>(o[0].c_str()), const_cast<char*>(o[1].c_str()),
                                      const_cast<char*>(o[2].c_str())),
                  0)
            << o[1];
    }
    for (const std::vector<std::string>& o : driver) {
        ASSERT_EQ(o.size(), 3u);
        ASSERT_EQ(px.SetDriverOption(const_cast<char*>(o[0].c_str()), const_cast<char*>(o[1].c_str()),
                                     const_cast<char*>(o[2].c_str())),
                  0)
            << o[1];
    }
    const size_t ready = Count(EvReadyToFeed);
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 1)) << "state " << State();
}

void CoreFeed::OnEvent(std::function<void(long, unsigned long)> hook) {
    std::lock_guard lock(g_Mutex);
    g_Hook = std::move(hook);
}

std::vector<SeenEvent> CoreFeed::Events() const {
    std::lock_guard lock(g_Mutex);
    return g_Events;
}

std::vector<long> CoreFeed::EventIds() const {
    std::vector<long> ids;
    for (const SeenEvent& event : Events())
        ids.push_back(event.id);
    return ids;
}

size_t CoreFeed::Count(long id) const {
    std::lock_guard lock(g_Mutex);
    return static_cast<size_t>(
        std::count_if(g_Events.begin(), g_Events.end(), [id](const SeenEvent& e) { return e.id == id; }));
}

bool CoreFeed::WaitForCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count_if(g_Events.begin(), g_Events.end(),
                                                  [id](const SeenEvent& e) { return e.id == id; })) >= count;
    });
}

std::vector<SeenItem> CoreFeed::Seen() const {
    std::lock_guard lock(g_Mutex);
    return g_Seen;
}

long CoreFeed::State() const {
    long state = -1;
    if (px.GetState != nullptr)
        px.GetState(&state);
    return state;
}

std::string CoreFeed::Calls() const {
    return fs::exists(home() / "calls.txt") ? ReadFile(home() / "calls.txt") : std::string();
}

size_t CoreFeed::CallCount(const std::string& prefix) const {
    const std::string calls = "\n" + Calls();
    size_t count = 0;
    for (size_t at = calls.find("\n" + prefix); at != std::string::npos; at = calls.find("\n" + prefix, at + 1))
        ++count;
    return count;
}

fs::path CoreFeed::InstallLib() {
    return CoreInstallFolder() / "lib";
}

bool CoreFeed::Logged(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

} // namespace pellix::test::tolvan
