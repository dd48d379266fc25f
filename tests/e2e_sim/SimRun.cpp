#include "SimRun.h"

#include "CoreInstall.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <algorithm>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::e2e {

namespace {

// The application's side: one callback for the process, as an application has.
std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<RecordedEvent> g_Events;
std::vector<PocketedItem> g_Pocketed;
std::function<void(long, unsigned long)> g_Action;
bool g_ChoosePockets = true;
const PellixFunctions* g_Exports = nullptr;

Bytes ImageOf(const PellixFunctions& px, long side, long colorType) {
    long address = 0, count = 0;
    EXPECT_EQ(px.GetImageAddress(side, colorType, &address), 0);
    EXPECT_EQ(px.GetImageByteCount(side, colorType, &count), 0);
    if (address == 0 || count <= 0)
        return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    return Bytes(bytes, bytes + count);
}

void Handler(long id, unsigned long param) {
    std::function<void(long, unsigned long)> action;
    bool choose;
    {
        std::lock_guard lock(g_Mutex);
        action = g_Action;
        choose = g_ChoosePockets;
    }
    const PellixFunctions& px = *g_Exports;
    if (action)
        action(id, param);
    if (id == EvSetItemOutput && choose) {
        long item = 0;
        px.GetItemID(&item);
        EXPECT_EQ(px.SetTargetLogicalPocket(SimRun::PocketFor(item)), 0) << "item " << item;
    }
    if (id == EvItemInPocket) {
        // Addresses stay valid only until the handler returns: the bytes are copied here.
        PocketedItem item;
        px.GetItemID(&item.id);
        char micr[256] = "";
        EXPECT_EQ(px.GetMicrText(1, micr, sizeof micr), 0);
        item.micr = micr;
        EXPECT_EQ(px.GetFinalPhysicalPocket(&item.pocket), 0);
        px.GetItemState(&item.state);
        item.images = {ImageOf(px, 0, 0), ImageOf(px, 0, 1), ImageOf(px, 1, 0), ImageOf(px, 1, 1)};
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

uint32_t Field32(const std::string& record, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= uint32_t(uint8_t(record.at(offset + i))) << (8 * i);
    return value;
}

void SimRun::SetUp() {
    {
        std::lock_guard lock(g_Mutex);
        g_Events.clear();
        g_Pocketed.clear();
        g_Action = nullptr;
        g_ChoosePockets = true;
    }
    m_Ring = UniqueName("PxE2e");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
}

void SimRun::TearDown() {
    // What the core logged up to the failure, before the clean-up below adds its own lines.
    std::vector<std::string> lines;
    if (HasFailure())
        lines = RingReader(m_Ring).Lines();
    // A test that took the instance down itself leaves no state to read (-1).
    if (px.GetState != nullptr && State() > 0) {
        if (State() == 5 || State() == 6)
            px.StopFeeding();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (px.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (px.SetMsgHandler != nullptr)
        px.SetMsgHandler(nullptr);
    if (px.DLLShutDown != nullptr) {
        const long result = DLLShutDownWhenIdle(px);
        EXPECT_TRUE(result == 0 || result == 16) << "Pellix_DLLShutDown answered " << result;
    }
    if (HasFailure()) {
        std::cerr << "Events:";
        for (const RecordedEvent& event : Events())
            std::cerr << " " << event.id << (event.id == EvNewState ? "/" + std::to_string(event.param >> 32) : "");
        std::cerr << "\nCore log:\n";
        for (size_t i = lines.size() > 300 ? lines.size() - 300 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    RemoveRingSegments(m_Ring);
    {
        std::lock_guard lock(g_Mutex);
        g_Action = nullptr;
    }
}

void SimRun::Install(const std::vector<std::pair<std::string, std::string>>& deviceSettings) {
    const fs::path lib = m_Lib = CoreInstallFolder() / "lib";
    const fs::path bundle = lib / "Scanner_Plug-ins" / "SimScanner";
    fs::create_directories(bundle);
    InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
    InstallFile(SIM_SCANNER_BUNDLE, bundle / "SimScanner.plugin");
    fs::copy(SIM_SCANNER_DATA, bundle / "PluginData", fs::copy_options::recursive);
    // Quick documents: the tests wait for the track, not for the clock.
    std::vector<std::pair<std::string, std::string>> settings = {{"FeedIntervalMs", "5"}};
    settings.insert(settings.end(), deviceSettings.begin(), deviceSettings.end());
    const fs::path ini = bundle / "PluginData" / "SimDevice.ini";
    std::string text = ReadFile(ini);
    for (const auto& [key, value] : settings) {
        const size_t at = text.find("\n" + key + "=");
        ASSERT_NE(at, std::string::npos) << key;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, key + "=" + value);
    }
    WriteFile(ini, text);
    ASSERT_NO_FATAL_FAILURE(LoadPellix(lib / "libPellix.so", px, m_Library));
    g_Exports = &px;
    ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
}

void SimRun::StartToReadyToFeed(const std::vector<std::vector<std::string>>& extraOptions) {
    const size_t changeOptions = Count(EvChangeOptions);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, changeOptions + 1)) << "no ChangeOptions, state " << State();
    std::vector<std::vector<std::string>> options = {
        {"OptionalDevices", "NeedImaging", "true"},
        {"OptionalDevices", "NeedFrontImage1", "true"},
        {"OptionalDevices", "NeedFrontImage2", "true"},
        {"OptionalDevices", "NeedRearImage1", "true"},
        {"OptionalDevices", "NeedRearImage2", "true"},
        {"FrontImage1", "StorageFile", "FIM"},
        {"FrontImage2", "StorageFile", "FI2"},
        {"RearImage1", "StorageFile", "RIM"},
        {"RearImage2", "StorageFile", "RI2"},
        {"Imaging", "RootCaptureDirectory", CaptureRoot().string()},
    };
    options.insert(options.end(), extraOptions.begin(), extraOptions.end());
    for (std::vector<std::string>& option : options) {
        ASSERT_EQ(option.size(), 3u);
        ASSERT_EQ(px.SetGenericOption(option[0].data(), option[1].data(), option[2].data()), 0) << option[1];
    }
    ASSERT_EQ(px.SetImageFileSetDirectory(const_cast<char*>("RUN1")), 0);
    ASSERT_EQ(px.SetImageFileSetHeaderText(const_cast<char*>("e2e run")), 0);
    ASSERT_EQ(px.SetImageFileSetName(const_cast<char*>("SCAN0001")), 0);
    const size_t ready = Count(EvReadyToFeed);
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, ready + 1)) << "no ReadyToFeed, state " << State();
}

void SimRun::FeedAndWait(long count) {
    const size_t clear = Count(EvTrackIsClear);
    ASSERT_EQ(px.StartFeeding(0, count), 0);
    ASSERT_TRUE(WaitForCount(EvTrackIsClear, clear + 1)) << "the track did not clear, state " << State();
}

void SimRun::ShutDownAndWait() {
    // Returns once the transport is down and its ShutDown event delivered.
    ASSERT_EQ(px.ShutDown(), 0);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(Count(EvShutDown), 1u);
}

void SimRun::OnEvent(std::function<void(long, unsigned long)> action) {
    std::lock_guard lock(g_Mutex);
    g_Action = std::move(action);
}

void SimRun::ChoosePockets(bool choose) {
    std::lock_guard lock(g_Mutex);
    g_ChoosePockets = choose;
}

std::vector<RecordedEvent> SimRun::Events() const {
    std::lock_guard lock(g_Mutex);
    return g_Events;
}

std::vector<long> SimRun::EventIds() const {
    std::vector<long> ids;
    for (const RecordedEvent& event : Events())
        ids.push_back(event.id);
    return ids;
}

size_t SimRun::Count(long id) const {
    std::lock_guard lock(g_Mutex);
    return size_t(std::count_if(g_Events.begin(), g_Events.end(), [id](const RecordedEvent& e) { return e.id == id; }));
}

bool SimRun::WaitForCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, [&] {
        return size_t(std::count_if(g_Events.begin(), g_Events.end(), [id](const RecordedEvent& e) { return e.id == id; })) >=
               count;
    });
}

std::vector<PocketedItem> SimRun::Pocketed() const {
    std::lock_guard lock(g_Mutex);
    return g_Pocketed;
}

long SimRun::State() const { return PellixState(px); }

bool SimRun::WaitForState(long state, std::chrono::milliseconds limit) const {
    return WaitForPellixState(px, state, limit);
}

Bytes SimRun::ImageBytes(long side, long colorType) const { return ImageOf(px, side, colorType); }

fs::path SimRun::SetFile(const std::string& extension) const { return CaptureRoot() / "RUN1" / ("SCAN0001" + extension); }

} // namespace pellix::test::e2e
