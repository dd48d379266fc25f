#include "CoreRunFixture.h"

#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <thread>

namespace pellix::test {
namespace {

using namespace std::chrono_literals;

// The run whose handler is set; the library calls a plain function.
std::atomic<CoreRunTest*> g_Current{nullptr};

std::string ImageOf(const PellixFunctions& px, long side, long colorType) {
    long address = 0, count = 0;
    px.GetImageAddress(side, colorType, &address);
    px.GetImageByteCount(side, colorType, &count);
    if (address == 0 || count <= 0)
        return "";
    return std::string(reinterpret_cast<const char*>(address), static_cast<size_t>(count));
}

} // namespace

const std::string& PocketedItem::LargestImage(long side) const {
    const std::string* largest = &Image(side, 0);
    for (long type = 1; type < 3; ++type)
        if (Image(side, type).size() > largest->size())
            largest = &Image(side, type);
    return *largest;
}

CoreRunTest::CoreRunTest(std::string ringPrefix, bool keepPocketed)
    : m_RingPrefix(std::move(ringPrefix)), m_KeepPocketed(keepPocketed) {}

void CoreRunTest::SetUp() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.clear();
        m_Pocketed.clear();
    }
    g_Current = this;
    m_Ring = UniqueName(m_RingPrefix);
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=20000\nLengthOfRecord=512\n");
}

void CoreRunTest::TearDown() {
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
    g_Current = nullptr;
    if (HasFailure()) {
        const std::vector<std::string> lines = RingReader(m_Ring).Lines();
        for (size_t i = lines.size() > 200 ? lines.size() - 200 : 0; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    RemoveRingSegments(m_Ring);
}

void CoreRunTest::LoadCore(const std::filesystem::path& path) {
    ASSERT_NO_FATAL_FAILURE(LoadPellix(path, m, m_Library));
    ASSERT_EQ(m.SetMsgHandler(&Handler), 0);
}

void CoreRunTest::Handler(long id, unsigned long param) {
    if (CoreRunTest* run = g_Current.load())
        run->Record(id, param);
}

void CoreRunTest::Record(long id, unsigned long param) {
    if (m_OnEvent)
        m_OnEvent(id, param);
    if (id == EvItemInPocket && m_KeepPocketed) {
        PocketedItem item;
        m.GetItemID(&item.id);
        char micr[256] = "";
        m.GetMicrText(1, micr, sizeof micr);
        item.micr = micr;
        for (long side = 0; side < 2; ++side)
            for (long type = 0; type < 3; ++type)
                item.images[size_t(side * 3 + type)] = ImageOf(m, side, type);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pocketed.push_back(std::move(item));
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Events.emplace_back(id, param);
    }
    m_Changed.notify_all();
}

bool CoreRunTest::WaitForEvent(long id, size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, limit, [&] {
        return size_t(std::count_if(m_Events.begin(), m_Events.end(), [&](const Event& e) { return e.first == id; })) >=
               count;
    });
}

size_t CoreRunTest::Events(long id) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return size_t(std::count_if(m_Events.begin(), m_Events.end(), [&](const Event& e) { return e.first == id; }));
}

std::vector<CoreRunTest::Event> CoreRunTest::EventList() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Events;
}

std::vector<long> CoreRunTest::EventIds() const {
    std::vector<long> ids;
    for (const Event& e : EventList())
        ids.push_back(e.first);
    return ids;
}

std::vector<PocketedItem> CoreRunTest::Pocketed() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Pocketed;
}

long CoreRunTest::State() const {
    long state = -1;
    if (m.GetState != nullptr)
        m.GetState(&state);
    return state;
}

std::string CoreRunTest::Info(const char* section, const char* key) const {
    char buffer[16384] = "";
    m.GetInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, sizeof buffer);
    return buffer;
}

std::string CoreRunTest::TransportInfo(const char* section, const char* key) const {
    char buffer[1024] = "";
    m.GetTransportInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, sizeof buffer);
    return buffer;
}

bool CoreRunTest::Option(const char* section, const char* key, const char* value, bool driver) {
    return (driver ? m.SetDriverOption : m.SetGenericOption)(const_cast<char*>(section), const_cast<char*>(key),
                                                             const_cast<char*>(value)) == 0;
}

std::string CoreRunTest::PassThrough(const char* call, size_t capacity) {
    std::string reply(capacity, '\0');
    EXPECT_EQ(m.CallPassthroughMethod(const_cast<char*>(call), reply.data(), static_cast<long>(reply.size())), 0);
    reply.resize(reply.find('\0'));
    return reply;
}

} // namespace pellix::test
