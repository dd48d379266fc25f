#include "BrenmarRoadFixture.h"

#include "CoreRunFixture.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TiffFixtures.h"
#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pellix::test::brenmarroad {

namespace {

std::function<void(size_t)> g_OnItemInPocket;
std::function<void(long)> g_OnEvent;

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<Event> g_Events;
std::vector<Item> g_Pocketed;
std::vector<ExceptionSeen> g_Exceptions;
std::vector<std::string> g_PassThroughEvents;
const PellixFunctions* g_Px = nullptr;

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
    std::function<void(long)> onEvent;
    {
        std::lock_guard lock(g_Mutex);
        onEvent = g_OnEvent;
    }
    if (onEvent)
        onEvent(id);
    if (id == EvSetItemOutput) {
        long item = 0;
        g_Px->GetItemID(&item);
        g_Px->SetTargetLogicalPocket(PocketFor(item));
    }
    if (id == EvInExceptionState) {
        ExceptionSeen seen;
        g_Px->GetExceptionType(&seen.type);
        g_Px->GetExceptionDevice(&seen.device);
        g_Px->GetOEMExceptionType(&seen.oemType);
        char name[256] = "";
        g_Px->GetOEMExceptionName(name, sizeof name);
        seen.oemName = name;
        std::lock_guard lock(g_Mutex);
        g_Exceptions.push_back(seen);
    }
    if (id == EvPassThroughEvent) {
        // The parameter points at the event's name.
        const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(param));
        char args[1024] = "";
        g_Px->GetPassThroughEventArgs(args, sizeof args);
        std::lock_guard lock(g_Mutex);
        g_PassThroughEvents.push_back(std::string(name != nullptr ? name : "") + "(" + args + ")");
    }
    if (id == EvItemInPocket) {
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
        size_t pocketed;
        std::function<void(size_t)> hook;
        {
            std::lock_guard lock(g_Mutex);
            g_Pocketed.push_back(std::move(item));
            pocketed = g_Pocketed.size();
            hook = g_OnItemInPocket;
        }
        if (hook)
            hook(pocketed);
    }
    {
        std::lock_guard lock(g_Mutex);
        g_Events.push_back({id, param});
    }
    g_Changed.notify_all();
}

} // namespace

void OnItemInPocket(std::function<void(size_t)> hook) {
    std::lock_guard lock(g_Mutex);
    g_OnItemInPocket = std::move(hook);
}

void OnEvent(std::function<void(long)> hook) {
    std::lock_guard lock(g_Mutex);
    g_OnEvent = std::move(hook);
}

namespace {

template <typename F>
void Resolve(void* handle, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(handle, name));
}

} // namespace

void BrenmarRoad::SetUp() {
    {
        std::lock_guard lock(g_Mutex);
        g_Events.clear();
        g_Pocketed.clear();
        g_Exceptions.clear();
        g_PassThroughEvents.clear();
        g_OnItemInPocket = nullptr;
        g_OnEvent = nullptr;
    }
    m_Ring = UniqueName("PxBrenmarRoad");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=60000\nLengthOfRecord=512\n");
    setenv("PELLIX_BRENMAR_USB", "sim", 1);
    setenv("PELLIX_BRENMAR_TIME_SCALE", m_TimeScale, 1);
    unsetenv("PELLIX_LQSCANNER_SIM_SCENARIO");
    sim.handle = dlopen((fs::path(BRENMAR_ROAD_LAYOUT) / "Scanner_Plug-ins/Brenmar/drivers/libLQScannerSim.so").c_str(),
                        RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(sim.handle, nullptr) << dlerror();
    Resolve(sim.handle, sim.Reset, "LQScannerSim_Reset");
    Resolve(sim.handle, sim.DefaultConfig, "LQScannerSim_DefaultConfig");
    Resolve(sim.handle, sim.Attach, "LQScannerSim_Attach");
    Resolve(sim.handle, sim.Detach, "LQScannerSim_Detach");
    Resolve(sim.handle, sim.DefaultDocument, "LQScannerSim_DefaultDocument");
    Resolve(sim.handle, sim.AddDocument, "LQScannerSim_AddDocument");
    Resolve(sim.handle, sim.HopperCount, "LQScannerSim_HopperCount");
    Resolve(sim.handle, sim.SetCondition, "LQScannerSim_SetCondition");
    Resolve(sim.handle, sim.GetPrintData, "LQScannerSim_GetPrintData");
    Resolve(sim.handle, sim.OpenHandles, "LQScannerSim_OpenHandles");
    ASSERT_NE(sim.OpenHandles, nullptr);
    sim.Reset();
}

void BrenmarRoad::TearDown() {
    std::vector<std::string> lines;
    if (HasFailure())
        lines = RingReader(m_Ring).Lines();
    ShutDown();
    if (HasFailure()) {
        std::cerr << "Events:";
        for (const Event& event : Events())
            std::cerr << " " << event.id;
        std::cerr << "\n";
        for (size_t i = lines.size() > 300 ? lines.size() - 300 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    {
        std::lock_guard lock(g_Mutex);
        g_OnItemInPocket = nullptr;
        g_OnEvent = nullptr;
    }
    RemoveRingSegments(m_Ring);
    if (sim.handle != nullptr) {
        sim.Reset();
        dlclose(sim.handle);
    }
    for (const char* name : {"PELLIX_BRENMAR_USB", "PELLIX_BRENMAR_TIME_SCALE"})
        unsetenv(name);
}

uint32_t BrenmarRoad::AttachBoard(int kind, uint8_t pid, const char* serial) {
    LQScannerSimConfig config;
    sim.DefaultConfig(kind, &config);
    if (pid != 0)
        config.pid = pid;
    if (serial != nullptr)
        std::snprintf(config.serial, sizeof config.serial, "%s", serial);
    uint32_t device = 0;
    EXPECT_EQ(sim.Attach(&config, &device), 1);
    board = device;
    return device;
}

void BrenmarRoad::AddDocument(const std::string& codeLine, int fault) {
    LQScannerSimDocument document;
    sim.DefaultDocument(&document);
    document.font = LQSCANNERSIM_FONT_CMC7;
    document.fault = fault;
    std::snprintf(document.codeline, sizeof document.codeline, "%s", codeLine.c_str());
    ASSERT_EQ(sim.AddDocument(board, &document), 1);
}

void BrenmarRoad::ShutDown() {
    if (m_Core == nullptr)
        return;
    if (px.GetState != nullptr && State() > 0) {
        if (State() == 5 || State() == 6)
            px.StopFeeding();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (px.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    // A core whose exports did not all resolve is only closed.
    if (px.SetMsgHandler != nullptr)
        px.SetMsgHandler(nullptr);
    if (px.DLLShutDown != nullptr) {
        const long result = DLLShutDownWhenIdle(px);
        EXPECT_TRUE(result == 0 || result == 16) << result;
    }
    dlclose(m_Core);
    m_Core = nullptr;
    g_Px = nullptr;
}

void BrenmarRoad::Start(const std::vector<std::array<std::string, 3>>& options,
                        const std::vector<std::array<std::string, 3>>& driverOptions, bool enable) {
    ASSERT_NO_FATAL_FAILURE(LoadPellix(fs::path(BRENMAR_ROAD_LAYOUT) / "libPellix.so", px, m_Core));
    g_Px = &px;
    ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
    ASSERT_EQ(PassThrough("SelectPlugin(Brenmar-LQSeries)"), "true");
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForCount(EvChangeOptions, 1)) << "state " << State();
    std::vector<std::array<std::string, 3>> all = {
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
    all.insert(all.end(), options.begin(), options.end());
    for (const auto& [section, key, value] : all)
        ASSERT_EQ(px.SetGenericOption(const_cast<char*>(section.c_str()), const_cast<char*>(key.c_str()),
                                      const_cast<char*>(value.c_str())),
                  0)
            << key;
    for (const auto& [section, key, value] : driverOptions)
        ASSERT_EQ(px.SetDriverOption(const_cast<char*>(section.c_str()), const_cast<char*>(key.c_str()),
                                     const_cast<char*>(value.c_str())),
                  0)
            << key;
    ASSERT_EQ(px.SetImageFileSetDirectory(const_cast<char*>("RUN1")), 0);
    ASSERT_EQ(px.SetImageFileSetName(const_cast<char*>("SCAN0001")), 0);
    if (!enable)
        return;
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForCount(EvReadyToFeed, 1)) << "state " << State();
}

void BrenmarRoad::Feed(long count) {
    const size_t stopped = Count(EvFeedingStopped);
    ASSERT_EQ(px.StartFeeding(0, count), 0);
    ASSERT_TRUE(WaitForCount(EvFeedingStopped, stopped + 1)) << "state " << State();
    ASSERT_TRUE(WaitForPellixState(px, 4, 30s)) << "state " << State();
}

long BrenmarRoad::State() const {
    long state = -1;
    px.GetState(&state);
    return state;
}

std::vector<Event> BrenmarRoad::Events() const {
    std::lock_guard lock(g_Mutex);
    return g_Events;
}

size_t BrenmarRoad::Count(long id) const {
    std::lock_guard lock(g_Mutex);
    return size_t(std::count_if(g_Events.begin(), g_Events.end(), [id](const Event& e) { return e.id == id; }));
}

bool BrenmarRoad::WaitForCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, [&] {
        return size_t(std::count_if(g_Events.begin(), g_Events.end(), [id](const Event& e) { return e.id == id; })) >=
               count;
    });
}

std::vector<Item> BrenmarRoad::Pocketed() const {
    std::lock_guard lock(g_Mutex);
    return g_Pocketed;
}

std::vector<ExceptionSeen> BrenmarRoad::Exceptions() const {
    std::lock_guard lock(g_Mutex);
    return g_Exceptions;
}

std::vector<std::string> BrenmarRoad::PassThroughEvents() const {
    std::lock_guard lock(g_Mutex);
    return g_PassThroughEvents;
}

std::string BrenmarRoad::PassThrough(const std::string& call, size_t size) {
    std::string buffer(std::max(size, call.size() + 1), '\0');
    std::memcpy(buffer.data(), call.data(), call.size());
    if (px.CallPassthroughMethod(buffer.data(), buffer.data(), long(buffer.size())) != 0)
        return "<failed>";
    buffer.resize(buffer.find('\0'));
    return buffer;
}

bool BrenmarRoad::Logged(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

size_t BrenmarRoad::CountLogged(const std::string& part) const { return RingReader(m_Ring).CountLines(part); }

const std::vector<std::string>& RoadCodeLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        for (int i = 1; i <= 10; ++i)
            out.push_back("<" + std::to_string(10012345670 + i) + "<0987654321>");
        return out;
    }();
    return lines;
}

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

void ExpectGrey(const Bytes& file, long item, const char* side) {
    SCOPED_TRACE(std::string(side) + " grey of item " + std::to_string(item));
    ASSERT_FALSE(file.empty());
    tiff::LibtiffTags tags;
    std::string error;
    ASSERT_TRUE(tiff::ReadTagsWithLibtiff(file, tags, error)) << error;
    EXPECT_EQ(tags.samplesPerPixel, 1);
    EXPECT_EQ(tags.bitsPerSample, 8);
    std::vector<uint32_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(tiff::DecodeRgbaWithLibtiff(file, rgba, width, height, error)) << error;
    EXPECT_GT(width, 100u);
    if (tags.compression != 6 && tags.compression != 7)
        return;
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

} // namespace pellix::test::brenmarroad
