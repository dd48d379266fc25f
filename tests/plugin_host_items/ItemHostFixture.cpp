#include "ItemHostFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test {

namespace {

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<RecordedEvent> g_Events;
std::function<void(long, unsigned long)> g_Action;

void Handler(long id, unsigned long param) {
    std::function<void(long, unsigned long)> action;
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Events.push_back({id, param});
        action = g_Action;
    }
    g_Changed.notify_all();
    if (action)
        action(id, param);
}

} // namespace

std::string ItemFeedScenario() {
    return "[On StartFeeding]\n"
           "Step=State|7\n"
           "Step=Repeat|${arg3}|${Feed.Items}\n"
           "Step=NewItem|${arg1}|${item}\n"
           "Step=Wait|ItemCreated|${arg1}|${item}\n"
           "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>${item}</ItemNumber>"
           "<MICR1>&lt;0${item}&lt;</MICR1></ItemUpstreamData>\n"
           "Step=Wait|ProcessItem|${arg1}\n"
           "Step=NewImage|${arg1}|@bytes:${i}00|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
           "<Side>Front</Side><ColorType>Bitonal</ColorType></NewImage>\n"
           "Step=NewImage|${arg1}|@bytes:${i}50|@size|<NewImage><ItemNumber>${item}</ItemNumber>"
           "<Side>REAR</Side><ColorType>grayscale</ColorType></NewImage>\n"
           "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>${item}</ItemNumber></ItemFinishedData>\n"
           "Step=EndRepeat\n"
           "Step=FeedingStopped|${arg1}|${arg2}|${stopreason}\n"
           "Step=State|6\n"
           "Step=DeviceIsIdle|${arg1}\n";
}

std::vector<uint8_t> PatternBytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(i & 0xFF);
    return bytes;
}

std::string Base64Lines(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string plain;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= bytes[i + 2];
        plain += alphabet[(group >> 18) & 63];
        plain += alphabet[(group >> 12) & 63];
        plain += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        plain += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    std::string text;
    for (size_t i = 0; i < plain.size(); ++i) {
        text += plain[i];
        if ((i + 1) % 72 == 0)
            text += '\n';
    }
    return text;
}

void ItemHostFixture::SetUp() {
    HostFixture::SetUp();
    ClearAppEvents();
    OnEvent(nullptr);
}

void ItemHostFixture::TearDown() {
    if (HasFailure()) {
        std::cerr << "Application events:";
        for (const RecordedEvent& event : AppEvents())
            std::cerr << " " << event;
        std::cerr << "\n";
    }
    HostFixture::TearDown();
    OnEvent(nullptr);
}

void ItemHostFixture::Install(const std::string& scenario, const char* library, const char* bundle,
                              const std::string& deviceConfiguration) {
    m_CoreLibrary = library;
    AddPlugin("Scripted", PluginName, "[DeviceConfiguration]\nXml=@file:" + deviceConfiguration + "\n" + scenario,
              bundle);
    ASSERT_NO_FATAL_FAILURE(LoadAndListen(library));
}

void ItemHostFixture::InstallBundle(const std::string& folder, const std::string& bundle,
                                    const std::string& pluginData, const char* library) {
    m_CoreLibrary = library;
    fs::path target = PluginRoot() / folder;
    fs::create_directories(target);
    fs::copy_file(bundle, target / fs::path(bundle).filename(), fs::copy_options::overwrite_existing);
    fs::copy(pluginData, target / "PluginData", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PluginName = fs::path(bundle).stem().string();
    ASSERT_NO_FATAL_FAILURE(LoadAndListen(library));
}

void ItemHostFixture::LoadAndListen(const char* library) {
    ASSERT_NO_FATAL_FAILURE(LoadLibrary(library));
    ASSERT_NE(m_Library, nullptr);
    ASSERT_EQ(px.SetMsgHandler(&Handler), 0);
}

std::string ItemHostFixture::DeviceConfigurationWith(const std::string& general) {
    std::string text = ReadFile(std::string(DATA_DIR) + "/DeviceConfiguration.xml");
    size_t at = text.find("<General>");
    EXPECT_NE(at, std::string::npos);
    text.insert(at + 9, general);
    fs::path path = home() / "DeviceConfiguration.xml";
    WriteFile(path, text);
    return path.string();
}

void ItemHostFixture::StartToReadyToFeed(const std::string& genericOptions, const std::function<void()>& inChangeOptions) {
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions)) << "no ChangeOptions, state " << State();
    std::string path = Text([this](char* buffer, long length) { return px.GetGenericOptionFileName(buffer, length); });
    ASSERT_FALSE(path.empty());
    WriteFile(path, genericOptions);
    if (inChangeOptions)
        inChangeOptions();
    size_t readyBefore = Params(EvReadyToFeed).size();
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed, readyBefore + 1)) << "no ReadyToFeed, state " << State();
}

void ItemHostFixture::ShutDownAndWait() {
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
}

bool ItemHostFixture::WaitForShutDownEvent() const {
    return WaitForAppEvent(EvShutDown) && WaitForState(0);
}

void ItemHostFixture::OnEvent(std::function<void(long, unsigned long)> action) {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Action = std::move(action);
}

std::vector<RecordedEvent> ItemHostFixture::AppEvents() const {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Events;
}

std::vector<RecordedEvent> ItemHostFixture::AppEventsFrom(long from) const {
    std::vector<RecordedEvent> events = AppEvents();
    auto first = std::find_if(events.begin(), events.end(), [from](const RecordedEvent& e) { return e.id == from; });
    return std::vector<RecordedEvent>(first, events.end());
}

std::vector<unsigned long> ItemHostFixture::Params(long id) const {
    std::vector<unsigned long> params;
    for (const RecordedEvent& event : AppEvents()) {
        if (event.id == id)
            params.push_back(event.param);
    }
    return params;
}

bool ItemHostFixture::WaitForAppEvent(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(g_Mutex);
    return g_Changed.wait_for(lock, limit, [&] {
        return static_cast<size_t>(std::count_if(g_Events.begin(), g_Events.end(),
                                                 [id](const RecordedEvent& e) { return e.id == id; })) >= count;
    });
}

void ItemHostFixture::ClearAppEvents() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Events.clear();
}

bool ItemHostFixture::WaitForHostCall(const std::string& callback, std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (HostCalls(callback).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string ItemHostFixture::Text(const std::function<long(char*, long)>& call, long* result) {
    std::vector<char> buffer(1 << 16, '\0');
    long answer = call(buffer.data(), static_cast<long>(buffer.size()));
    if (result != nullptr)
        *result = answer;
    return std::string(buffer.data());
}

} // namespace pellix::test
