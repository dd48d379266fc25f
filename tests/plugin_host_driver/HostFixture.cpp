#include "HostFixture.h"

#include "CoreInstall.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"

#include <dlfcn.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;

namespace pellix::test {

namespace {

std::mutex g_EventMutex;
std::condition_variable g_EventChanged;
std::vector<RecordedEvent> g_Events;

void RecordEvent(long id, unsigned long param) {
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.push_back({id, param});
    }
    g_EventChanged.notify_all();
}

} // namespace

std::ostream& operator<<(std::ostream& out, const RecordedEvent& event) {
    out << "{" << event.id << ", ";
    if (event.id == EvNewState)
        out << (event.param >> 32) << "<<32|" << (event.param & 0xffffffffUL);
    else
        out << event.param;
    return out << "}";
}

RecordedEvent NewState(long to, long from) {
    return {EvNewState, (static_cast<unsigned long>(to) << 32) | static_cast<unsigned long>(from)};
}

int32_t ScriptedUi::ShowSelection(const std::vector<std::string>& entries, const std::string& title) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Selections.push_back({title, entries});
    return m_Answer;
}

int32_t ScriptedUi::ShowMessage(const std::string&, const std::string&) { return 1; }

std::vector<ScriptedUi::Shown> ScriptedUi::Selections() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Selections;
}

void HostFixture::SetUp() {
    {
        std::lock_guard<std::mutex> lock(g_EventMutex);
        g_Events.clear();
    }
    m_Installs = CoreInstallFolder();
    m_RingName = UniqueName("PxHost");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
    fs::create_directories(PluginRoot());
}

void HostFixture::TearDown() {
    // A transport still running is taken down, so that no thread of it outlives the test's HOME.
    if (px.GetState != nullptr && State() != 0 && px.ShutDown != nullptr) {
        px.ShutDown();
        WaitForState(0);
    }
    if (px.SetMsgHandler != nullptr)
        px.SetMsgHandler(nullptr);
    // The instance goes as an application's exit takes it, with the driver and its threads. It is
    // refused while the last event is still being delivered on the driver's thread.
    if (px.DLLShutDown != nullptr) {
        const long result = DLLShutDownWhenIdle(px);
        EXPECT_TRUE(result == 0 || result == 16) << "Pellix_DLLShutDown answered " << result;
    }
    // The core's log tells why a start-up went wrong.
    if (HasFailure()) {
        std::vector<std::string> lines = RingReader(m_RingName).Lines();
        size_t from = lines.size() > 150 ? lines.size() - 150 : 0;
        for (size_t i = from; i < lines.size(); ++i)
            std::cerr << lines[i] << "\n";
    }
    RemoveRingSegments(m_RingName);
}

fs::path HostFixture::AddPlugin(const std::string& folder, const std::string& name, const std::string& scenario,
                                const char* bundle) {
    fs::path target = PluginRoot() / folder / (name + ".plugin");
    fs::create_directories(target.parent_path());
    fs::copy_file(bundle, target, fs::copy_options::overwrite_existing);
    fs::path record = home() / "records" / (folder + "-" + name + ".txt");
    fs::create_directories(record.parent_path());
    WriteFile(target.string() + ".scenario", "[General]\nRecord=" + record.string() + "\n" + scenario);
    m_Records[name] = record;
    return target;
}

std::vector<ScriptedLine> HostFixture::Record(const std::string& name) const {
    auto found = m_Records.find(name);
    return found == m_Records.end() ? std::vector<ScriptedLine>() : ReadScriptedRecord(found->second);
}

std::vector<ScriptedLine> HostFixture::Record(const std::string& name, const std::string& kind,
                                              const std::string& first) const {
    std::vector<ScriptedLine> lines;
    for (ScriptedLine& line : Record(name)) {
        if (line.kind == kind && (first.empty() || (!line.fields.empty() && line.fields[0] == first)))
            lines.push_back(std::move(line));
    }
    return lines;
}

void HostFixture::LoadLibrary(const char* library) {
    ASSERT_STREQ(library, m_CoreLibrary) << "the installation was laid out for another build of the core";
    fs::create_directories(CoreFolder());
    const fs::path path = CoreFolder() / "libPellix.so";
    // The loader takes a file it has loaded once, under whichever name, for the library it loaded
    // then: a folder the process has not loaded a core from gets a copy of its own.
    void* earlier = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (earlier != nullptr) {
        dlclose(earlier);
        InstallFile(library, path);
    } else {
        fs::copy_file(library, path, fs::copy_options::overwrite_existing);
    }
    ASSERT_NO_FATAL_FAILURE(LoadPellix(path, px, m_Library));
    ASSERT_EQ(px.SetMsgHandler(&RecordEvent), 0);
}

void* HostFixture::Symbol(const char* name) const { return m_Library ? dlsym(m_Library, name) : nullptr; }

std::vector<RecordedEvent> HostFixture::Events() const {
    std::lock_guard<std::mutex> lock(g_EventMutex);
    return g_Events;
}

bool HostFixture::WaitForEvent(long id, long long param, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    return g_EventChanged.wait_for(lock, limit, [&] {
        for (const RecordedEvent& event : g_Events) {
            if (event.id == id && (param < 0 || event.param == static_cast<unsigned long>(param)))
                return true;
        }
        return false;
    });
}

bool HostFixture::WaitForEventCount(long id, size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(g_EventMutex);
    return g_EventChanged.wait_for(lock, limit, [&] {
        size_t seen = 0;
        for (const RecordedEvent& event : g_Events)
            seen += event.id == id;
        return seen >= count;
    });
}

bool HostFixture::WaitForState(long state, std::chrono::milliseconds limit) const {
    return WaitForPellixState(px, state, limit);
}

bool HostFixture::WaitForShutDown(std::chrono::milliseconds limit) const {
    return WaitForEvent(EvShutDown, -1, limit) && WaitForState(0, limit);
}

long HostFixture::State() const { return PellixState(px); }

std::vector<RecordedEvent> HostFixture::DeadStartUpEvents() {
    return {NewState(1, 0), {EvStartingUp, 0}, {EvIsDead, 0}, NewState(7, 1), {EvShuttingDown, 0},
            NewState(0, 7), {EvShutDown, 0}};
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

bool IsMapped(const fs::path& file) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(file.string()) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace pellix::test
