#include "TolvanFeedRun.h"

#include "CoreRunFixture.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {

const TolvanDevice ScryonXDevice{"SX00000001",
                                 0,
                                 {{0, 1}, {5, 100}, {6, 50}, {8, 1}, {9, 1}, {10, 1}, {13, 2}, {17, 1}, {18, 1},
                                  {23, 1}, {34, 2}, {38, 1}, {29, 1}}};
const TolvanDevice QmarkDevice{"QM00000002", 2, {{0, 3}, {5, 60}, {8, 1}, {13, 1}, {17, 1}, {23, 1}, {34, 2}}};
const TolvanDevice WQmarkDevice{"WQ00000003", 3, {{0, 4}, {5, 30}, {9, 1}, {17, 1}, {18, 1}, {34, 2}, {49, 1}}};
const TolvanDevice OnePocketScryonDevice{"SX00000009", 0, {{0, 1}, {5, 100}, {8, 1}, {17, 1}, {23, 1}, {34, 1}}};

namespace {

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<Event> g_Events;
std::vector<PocketedItem> g_Pocketed;
std::vector<PocketedItem> g_AtDecision;
std::function<long(long)> g_Choose;
const PellixFunctions* g_Exports = nullptr;

Bytes ImageOf(const PellixFunctions& px, long side, long colorType) {
    long address = 0, count = 0;
    px.GetImageAddress(side, colorType, &address);
    px.GetImageByteCount(side, colorType, &count);
    if (address == 0 || count <= 0)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    return Bytes(bytes, bytes + count);
}

// The current item's code line and images as the application reads them.
PocketedItem ReadItem(const PellixFunctions& px) {
    PocketedItem item;
    px.GetItemID(&item.id);
    char micr[256] = "";
    px.GetMicrText(1, micr, sizeof micr);
    item.micr = micr;
    item.frontBitonal = ImageOf(px, 0, 0);
    item.frontGrey = ImageOf(px, 0, 1);
    item.frontColor = ImageOf(px, 0, 2);
    item.rearBitonal = ImageOf(px, 1, 0);
    item.rearGrey = ImageOf(px, 1, 1);
    return item;
}

void Handler(long id, unsigned long param) {
    const PellixFunctions& px = *g_Exports;
    if (id == EvSetItemOutput) {
        std::function<long(long)> choose;
        {
            std::lock_guard lock(g_Mutex);
            choose = g_Choose;
        }
        PocketedItem item = ReadItem(px);
        if (choose)
            px.SetTargetLogicalPocket(choose(item.id));
        std::lock_guard lock(g_Mutex);
        g_AtDecision.push_back(std::move(item));
    }
    if (id == EvItemInPocket) {
        PocketedItem item = ReadItem(px);
        char ocr[256] = "";
        px.GetOcrText(1, ocr, sizeof ocr);
        item.ocr1 = ocr;
        px.GetFinalPhysicalPocket(&item.pocket);
        std::lock_guard lock(g_Mutex);
        g_Pocketed.push_back(std::move(item));
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Events.push_back({id, param});
    }
    g_Changed.notify_all();
}

} // namespace

void TolvanFeedRun::SetUp() {
    {
        std::lock_guard lock(g_Mutex);
        g_Events.clear();
        g_Pocketed.clear();
        g_AtDecision.clear();
        g_Choose = nullptr;
    }
    m_Ring = UniqueName("PxTolvanFeed");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=60000\nLengthOfRecord=512\n");
    setenv("PELLIX_SXENGINE_INSTANCE", UniqueName("SxOneInstance").c_str(), 1);
    setenv("PELLIX_STANDIN_SETUP", (home() / "setup.txt").c_str(), 1);
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
}

void TolvanFeedRun::TearDown() {
    std::vector<std::string> lines;
    if (HasFailure())
        lines = RingReader(m_Ring).Lines();
    if (px.GetState != nullptr && State() > 0) {
        if (State() == 5 || State() == 6)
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
    if (control.handle != nullptr)
        control.WaitIdle(10000);
    control.Detach();
    if (HasFailure()) {
        std::cerr << "Events:";
        for (const Event& event : Events())
            std::cerr << " " << event.id;
        std::cerr << "\n";
        for (size_t i = lines.size() > 400 ? lines.size() - 400 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    RemoveRingSegments(m_Ring);
    for (const char* name : {"PELLIX_SXENGINE_INSTANCE", "PELLIX_STANDIN_SETUP", "PELLIX_TOLVAN_TIME_SCALE"})
        unsetenv(name);
}

fs::path TolvanFeedRun::Drivers() const { return m_Bundle / "drivers"; }

void TolvanFeedRun::Install(const TolvanDevice& device, const std::string& extraSetup) {
    const fs::path lib = CoreInstallFolder() / "lib";
    const fs::path bundle = m_Bundle = lib / "Scanner_Plug-ins" / "Tolvan-ScryonAPI";
    fs::create_directories(bundle);
    InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
    InstallFile(TOLVAN_BUNDLE, bundle / "Tolvan-ScryonAPI.plugin");
    fs::create_directories(bundle / "PluginData");
    InstallDrivers(bundle, FrontLibrary::Full);
    std::string setup = std::string("device|") + device.serial + "|" + std::to_string(device.type) + "|1\n";
    for (const auto& [feature, value] : device.features)
        setup += "feature|" + std::to_string(feature) + "|" + std::to_string(value) + "\n";
    WriteFile(home() / "setup.txt", setup + extraSetup);
    ASSERT_NO_FATAL_FAILURE(LoadPellix(lib / "libPellix.so", px, m_Library));
    g_Exports = &px;
    ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
}

void TolvanFeedRun::StartToReadyToFeed(const Options& generic, const Options& driver) {
    const size_t changeOptions = Count(EvChangeOptions);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, changeOptions + 1)) << "state " << State();
    ASSERT_TRUE(control.Attach(Drivers() / "libScryonAPI.so", true));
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

void TolvanFeedRun::FeedAndWait(long source, long count) {
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(source, count), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "state " << State();
}

bool TolvanFeedRun::WaitUntilStopIsTaken(size_t feedingEvents) {
    if (!WaitForCount(EvFeeding, feedingEvents + 1))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (control.CallCount("OnLine") == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void TolvanFeedRun::ChoosePocket(std::function<long(long)> choose) {
    std::lock_guard lock(g_Mutex);
    g_Choose = std::move(choose);
}

std::vector<Event> TolvanFeedRun::Events() const {
    std::lock_guard lock(g_Mutex);
    return g_Events;
}

size_t TolvanFeedRun::Count(long id) const {
    std::lock_guard lock(g_Mutex);
    return static_cast<size_t>(
        std::count_if(g_Events.begin(), g_Events.end(), [id](const Event& e) { return e.id == id; }));
}

bool TolvanFeedRun::WaitForCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count_if(g_Events.begin(), g_Events.end(),
                                                  [id](const Event& e) { return e.id == id; })) >= count;
    });
}

std::vector<PocketedItem> TolvanFeedRun::Pocketed() const {
    std::lock_guard lock(g_Mutex);
    return g_Pocketed;
}

std::vector<PocketedItem> TolvanFeedRun::AtDecision() const {
    std::lock_guard lock(g_Mutex);
    return g_AtDecision;
}

long TolvanFeedRun::State() const {
    long state = -1;
    if (px.GetState != nullptr)
        px.GetState(&state);
    return state;
}

std::vector<std::string> TolvanFeedRun::CallLines() const {
    std::vector<std::string> lines;
    std::istringstream in(control.CallText());
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool TolvanFeedRun::Logged(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

std::vector<std::string> TolvanFeedRun::LogTexts() const {
    std::vector<std::string> texts;
    for (LogLine& line : RingLines(m_Ring))
        texts.push_back(std::move(line.text));
    return texts;
}

long TolvanFeedRun::LogIndex(const std::string& part) const {
    const std::vector<std::string> lines = RingReader(m_Ring).Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(part) != std::string::npos)
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace pellix::test::tolvan
