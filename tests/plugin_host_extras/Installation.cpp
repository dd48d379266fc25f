#include "Installation.h"

#include "CoreInstall.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test {

namespace {

std::mutex g_EventMutex;
std::condition_variable g_EventChanged;
std::vector<AppEventRecord> g_Events;
std::function<void(long, unsigned long)> g_Handler;

// The application's callback: the test's handler first (as an application answers in its
// handler), then the record.
void ApplicationCallback(long id, unsigned long param) {
    std::function<void(long, unsigned long)> handler;
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        handler = g_Handler;
    }
    if (handler)
        handler(id, param);
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.push_back({id, param});
    }
    g_EventChanged.notify_all();
}

} // namespace

std::ostream& operator<<(std::ostream& out, const AppEventRecord& event) {
    return out << "{" << event.id << ", " << event.param << "}";
}

void Installation::SetUp() {
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.clear();
        g_Handler = nullptr;
    }
    m_Installs = CoreInstallFolder();
    m_RingName = UniqueName("PxExtras");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=4000\nLengthOfRecord=256\n");
    fs::create_directories(PluginRoot());
}

void Installation::TearDown() {
    if (api.GetState != nullptr && State() != 0 && api.ShutDown != nullptr) {
        OnEvent(nullptr);
        api.ShutDown();
        EXPECT_TRUE(WaitForState(0)) << "the transport did not shut down, state " << State();
    }
    if (api.SetMsgHandler != nullptr)
        api.SetMsgHandler(nullptr);
    OnEvent(nullptr);
    // What the core logged up to a failure, before the clean-up below adds its own lines.
    std::vector<std::string> lines;
    if (HasFailure())
        lines = RingReader(m_RingName).Lines();
    // The instance goes as an application's exit takes it, with the driver and its threads, before
    // the test's HOME does.
    if (api.DLLShutDown != nullptr) {
        const long result = DLLShutDownWhenIdle(api);
        EXPECT_TRUE(result == 0 || result == 16) << "Pellix_DLLShutDown answered " << result;
    }
    for (size_t i = lines.size() > 300 ? lines.size() - 300 : 0; i < lines.size(); ++i)
        std::cerr << lines[i] << "\n";
    RemoveRingSegments(m_RingName);
}

void Installation::AddPlugin(const std::string& name, const std::string& scenario) {
    fs::path target = PluginRoot() / name / (name + ".plugin");
    fs::create_directories(target.parent_path());
    fs::copy_file(SCRIPTED_FULL, target, fs::copy_options::overwrite_existing);
    m_Record = home() / "records" / (name + ".txt");
    fs::create_directories(m_Record.parent_path());
    WriteFile(target.string() + ".scenario", "[General]\nRecord=" + m_Record.string() + "\n" + scenario);
}

std::vector<ScriptedLine> Installation::Record(const std::string& kind, const std::string& first) const {
    std::vector<ScriptedLine> lines;
    for (ScriptedLine& line : ReadScriptedRecord(m_Record)) {
        if ((kind.empty() || line.kind == kind) &&
            (first.empty() || (!line.fields.empty() && line.fields[0] == first)))
            lines.push_back(std::move(line));
    }
    return lines;
}

bool Installation::WaitForRecord(const std::string& kind, const std::string& first,
                                 std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (Record(kind, first).empty()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::vector<std::string>> Installation::Calls(const std::string& entryPoint) const {
    std::vector<std::vector<std::string>> calls;
    for (const ScriptedLine& line : Record("call", entryPoint))
        calls.emplace_back(line.fields.begin() + 1, line.fields.end());
    return calls;
}

void Installation::LoadLibrary() {
    fs::create_directories(CoreFolder());
    fs::path copy = CoreFolder() / "libPellix.so";
    InstallFile(PELLIX_SHIPPED_LIBRARY, copy);
    ASSERT_NO_FATAL_FAILURE(LoadPellix(copy, api, m_Library));
    ASSERT_EQ(api.SetMsgHandler(&ApplicationCallback), 0);
}

std::vector<AppEventRecord> Installation::Events() const {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    return g_Events;
}

std::vector<AppEventRecord> Installation::Events(long id) const {
    std::vector<AppEventRecord> events;
    for (const AppEventRecord& event : Events()) {
        if (event.id == id)
            events.push_back(event);
    }
    return events;
}

bool Installation::WaitForEvent(long id, long long param, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    return g_EventChanged.wait_for(lock, limit, [&] {
        for (const AppEventRecord& event : g_Events) {
            if (event.id == id && (param < 0 || event.param == static_cast<unsigned long>(param)))
                return true;
        }
        return false;
    });
}

bool Installation::WaitForEventCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    return g_EventChanged.wait_for(lock, limit, [&] {
        size_t seen = 0;
        for (const AppEventRecord& event : g_Events)
            seen += event.id == id;
        return seen >= count;
    });
}

bool Installation::WaitForState(long state, std::chrono::milliseconds limit) const {
    return WaitForPellixState(api, state, limit);
}

long Installation::State() const { return PellixState(api); }

void Installation::OnEvent(std::function<void(long, unsigned long)> handler) {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    g_Handler = std::move(handler);
}

// The state's event, not the state alone: the event comes once the transport is ready for it.
void Installation::StartToChangeOptions() {
    size_t before = Events(EvChangeOptions).size();
    ASSERT_EQ(api.StartUp(), 0);
    ASSERT_TRUE(WaitForEventCount(EvChangeOptions, before + 1)) << "state " << State();
}

void Installation::EnableToReadyToFeed() {
    size_t before = Events(EvReadyToFeed).size();
    ASSERT_EQ(api.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEventCount(EvReadyToFeed, before + 1)) << "state " << State();
}

void Installation::SetOptions(const std::string& lines) {
    std::istringstream stream(lines);
    for (std::string line; std::getline(stream, line);) {
        size_t slash = line.find('/');
        size_t equals = line.find('=');
        if (slash != std::string::npos && equals != std::string::npos && slash < equals)
            SetOption(line.substr(0, slash), line.substr(slash + 1, equals - slash - 1), line.substr(equals + 1));
    }
}

void Installation::SetOption(const std::string& section, const std::string& key, const std::string& value) {
    ASSERT_EQ(api.SetGenericOption(const_cast<char*>(section.c_str()), const_cast<char*>(key.c_str()),
                                   const_cast<char*>(value.c_str())),
              0)
        << section << "/" << key;
}

std::string Installation::Call(const std::string& callText) {
    std::vector<char> buffer(8192, '\0');
    api.CallPassthroughMethod(const_cast<char*>(callText.c_str()), buffer.data(), static_cast<long>(buffer.size()));
    return buffer.data();
}

} // namespace pellix::test
