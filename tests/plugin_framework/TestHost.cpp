#include "TestHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace pellix::test {

namespace PCI = QDR::PluginCInterface;

PluginBundle::PluginBundle(const std::string& path) {
    m_Handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (m_Handle == nullptr) {
        const char* error = dlerror();
        m_Error = error ? error : "dlopen failed";
        return;
    }
    m_GetPluginFunction = reinterpret_cast<PCI::GetPluginFunctionType>(dlsym(m_Handle, PCI::GetPluginFunctionName));
    if (m_GetPluginFunction == nullptr) {
        m_Error = "no GetPluginFunction";
        return;
    }
#define PELLIX_TEST_RESOLVE(name, result, arguments)                                                          \
    name = reinterpret_cast<PCI::EntryPoint::name>(m_GetPluginFunction(#name));                             \
    if (name == nullptr)                                                                                      \
        m_Error = "missing entry point " #name;
    PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_TEST_RESOLVE)
#undef PELLIX_TEST_RESOLVE
}

PluginBundle::~PluginBundle() { Unload(); }

void PluginBundle::Unload() {
    if (m_Handle != nullptr)
        dlclose(m_Handle);
    m_Handle = nullptr;
    m_GetPluginFunction = nullptr;
}

void* PluginBundle::Symbol(const char* name) const { return m_Handle ? dlsym(m_Handle, name) : nullptr; }

PCI::FunctionRetType PluginBundle::Lookup(const char* name) const {
    return m_GetPluginFunction ? m_GetPluginFunction(name) : nullptr;
}

std::string PluginBundle::Take(char* text) {
    std::string copy = text ? text : "";
    if (text != nullptr)
        ReleaseMemory(text);
    return copy;
}

TestHost* TestHost::s_Current = nullptr;

namespace {

HostCall Make(const char* name, const char* deviceId = nullptr, const char* xml = nullptr, int32_t first = 0,
              int32_t second = 0) {
    HostCall call;
    call.name = name;
    call.deviceId = deviceId ? deviceId : "";
    call.xml = xml ? xml : "";
    call.first = first;
    call.second = second;
    call.thread = std::this_thread::get_id();
    return call;
}

void Record(HostCall call) {
    if (TestHost::s_Current != nullptr)
        TestHost::s_Current->Record(std::move(call));
}

uint8_t Answer(const char* name) { return TestHost::s_Current ? TestHost::s_Current->FlagAnswer(name) : 0; }

uint8_t HandOutName(const char* name, char** out, std::string TestHost::*file) {
    Record(Make(name));
    TestHost* host = TestHost::s_Current;
    if (host == nullptr || out == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(host->m_Mutex);
    const std::string& path = host->*file;
    char* block = new char[path.size() + 1]();
    std::memcpy(block, path.data(), path.size());
    *out = block;
    ++host->handedOut;
    host->outstanding.push_back(block);
    return 1;
}

// The 36 callbacks.
uint8_t HostUseBatchEndorseMode(const char* id, int32_t side) {
    Record(Make("UseBatchEndorseMode", id, nullptr, side));
    return Answer("UseBatchEndorseMode");
}
uint8_t HostUseCurrentItemEndorseMode(const char* id, int32_t side) {
    Record(Make("UseCurrentItemEndorseMode", id, nullptr, side));
    return Answer("UseCurrentItemEndorseMode");
}
uint8_t HostUseNextItemEndorseMode(const char* id, int32_t side, uint8_t before) {
    Record(Make("UseNextItemEndorseMode", id, nullptr, side, before));
    return Answer("UseNextItemEndorseMode");
}
void HostFeedingStopped(const char* id, int32_t source, int32_t reason) {
    Record(Make("FeedingStopped", id, nullptr, source, reason));
}
void HostNewItem(const char* id, int32_t item) { Record(Make("NewItem", id, nullptr, item)); }
void HostNewImage(const char* id, void* bytes, int32_t count, const char* xml) {
    HostCall call = Make("NewImage", id, xml, count);
    // Like the core: the bytes stay the plug-in's, a copy is kept.
    if (bytes != nullptr && count > 0)
        call.bytes.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + count);
    Record(std::move(call));
}
void HostEndOfUpstreamData(const char* id, const char* xml) { Record(Make("EndOfUpstreamData", id, xml)); }
void HostItemSuspended(const char* id, int32_t item) { Record(Make("ItemSuspended", id, nullptr, item)); }
void HostItemFinished(const char* id, const char* xml) { Record(Make("ItemFinished", id, xml)); }
uint8_t HostGetDriverOptionsFileName(char** out) {
    return HandOutName("GetDriverOptionsFileName", out, &TestHost::driverOptionsFile);
}
uint8_t HostGetGenericOptionsFileName(char** out) {
    return HandOutName("GetGenericOptionsFileName", out, &TestHost::genericOptionsFile);
}
uint8_t HostGetTransportInfoFileName(char** out) {
    return HandOutName("GetTransportInfoFileName", out, &TestHost::transportInfoFile);
}
void HostNewItemEx(const char* id, const char* xml) { Record(Make("NewItemEx", id, xml)); }
uint8_t HostSetItemReference(const char* id, void* reference, int32_t item) {
    Record(Make("SetItemReference", id, nullptr, item));
    if (TestHost* host = TestHost::s_Current) {
        std::lock_guard<std::mutex> lock(host->m_Mutex);
        host->references[item] = reference;
    }
    return Answer("SetItemReference");
}
uint8_t HostGetItemReference(const char* id, void** reference, int32_t item) {
    Record(Make("GetItemReference", id, nullptr, item));
    TestHost* host = TestHost::s_Current;
    if (host == nullptr || reference == nullptr)
        return 0;
    std::lock_guard<std::mutex> lock(host->m_Mutex);
    auto found = host->references.find(item);
    if (found == host->references.end())
        return 0;
    *reference = found->second;
    return 1;
}
uint8_t HostUsePluginDefinedEndorsementMode(const char* id, int32_t side, const char* xml) {
    Record(Make("UsePluginDefinedEndorsementMode", id, xml, side));
    return Answer("UsePluginDefinedEndorsementMode");
}
uint8_t HostRequestItemEndorsement(const char* id, int32_t side, const char* xml) {
    Record(Make("RequestItemEndorsement", id, xml, side));
    return Answer("RequestItemEndorsement");
}
uint8_t HostGetPellixAppID(const char* id, int32_t item, int32_t* applicationId) {
    Record(Make("GetPellixAppID", id, nullptr, item));
    if (TestHost::s_Current == nullptr || applicationId == nullptr)
        return 0;
    *applicationId = TestHost::s_Current->applicationIdBase + item;
    return Answer("GetPellixAppID");
}
uint8_t HostOemCleaningModeFinished(const char* id, uint8_t success) {
    Record(Make("OemCleaningModeFinished", id, nullptr, success));
    return Answer("OemCleaningModeFinished");
}
void HostPellixCleaningBeginning() { Record(Make("PellixCleaningBeginning")); }
void HostInitializingDevices() { Record(Make("InitializingDevices")); }
void HostDevicesInitialized() { Record(Make("DevicesInitialized")); }
void HostDeviceConnected(const char* id) { Record(Make("DeviceConnected", id)); }
void HostDeviceDisconnected(const char* id) { Record(Make("DeviceDisconnected", id)); }
uint8_t HostReadyToChangeOptions(const char* id) {
    Record(Make("ReadyToChangeOptions", id));
    return Answer("ReadyToChangeOptions");
}
uint8_t HostOptionsEnabled(const char* id) {
    Record(Make("OptionsEnabled", id));
    return Answer("OptionsEnabled");
}
void HostDeviceIsIdle(const char* id) { Record(Make("DeviceIsIdle", id)); }
void HostButtonPushed(const char* id, int32_t button) { Record(Make("ButtonPushed", id, nullptr, button)); }
void HostStartedExceptionHandling(const char* id, const char* xml) {
    Record(Make("StartedExceptionHandling", id, xml));
}
void HostEndedExceptionHandling(const char* id) { Record(Make("EndedExceptionHandling", id)); }
void HostPluginInitializationComplete(uint8_t hadErrors) {
    Record(Make("PluginInitializationComplete", nullptr, nullptr, hadErrors));
}
void HostRequestPluginDisconnect() { Record(Make("RequestPluginDisconnect")); }
void HostSendPassThroughMessage(const char* id, const char* xml) { Record(Make("SendPassThroughMessage", id, xml)); }
int32_t HostGetPellixDeviceState(const char* id) {
    Record(Make("GetPellixDeviceState", id));
    return TestHost::s_Current ? TestHost::s_Current->deviceState : 0;
}
uint8_t HostSendOEMLoggingMessage(const char* text) {
    Record(Make("SendOEMLoggingMessage", nullptr, text));
    return Answer("SendOEMLoggingMessage");
}
uint8_t HostReleaseMemory(void* text) {
    if (TestHost* host = TestHost::s_Current) {
        std::lock_guard<std::mutex> lock(host->m_Mutex);
        if (text != nullptr)
            ++host->released;
        auto& o = host->outstanding;
        o.erase(std::remove(o.begin(), o.end(), static_cast<char*>(text)), o.end());
    }
    delete[] static_cast<char*>(text);
    return 1;
}

} // namespace

PCI::FunctionRetType TestHost::Callback(const std::string& name) {
#define PELLIX_TEST_CALLBACK(callback, result, arguments)                                                     \
    if (name == #callback) {                                                                                  \
        PCI::HostCallback::callback typed = &Host##callback;                                                  \
        return reinterpret_cast<PCI::FunctionRetType>(typed);                                                 \
    }
    PELLIX_HOST_CALLBACKS(PELLIX_TEST_CALLBACK)
#undef PELLIX_TEST_CALLBACK
    return nullptr;
}

TestHost::TestHost() {
    s_Current = this;
    m_Thread = std::thread([this] { ReactionLoop(); });
}

TestHost::~TestHost() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
    s_Current = nullptr;
    // A text the plug-in could not give back (no release function handed over) is freed here.
    for (char* text : outstanding)
        delete[] text;
}

void TestHost::HandCallbacksTo(PluginBundle& bundle, const std::vector<std::string>& skip) {
    for (const char* name : PCI::HostCallbackNames) {
        bool skipped = false;
        for (const std::string& s : skip)
            skipped = skipped || s == name;
        if (!skipped)
            bundle.SetPellixMethodFunctionPtr(name, Callback(name));
    }
}

void TestHost::Record(HostCall call) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
        if (m_Reaction)
            m_Pending.push_back(std::move(call));
    }
    m_Changed.notify_all();
}

void TestHost::ReactionLoop() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (true) {
        m_Changed.wait(lock, [this] { return m_Stop || !m_Pending.empty(); });
        if (m_Stop)
            return;
        HostCall call = std::move(m_Pending.front());
        m_Pending.pop_front();
        ++m_Running;
        auto reaction = m_Reaction;
        lock.unlock();
        if (reaction)
            reaction(call);
        lock.lock();
        --m_Running;
        m_Changed.notify_all();
    }
}

void TestHost::SetReaction(std::function<void(const HostCall&)> reaction) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Reaction = std::move(reaction);
}

bool TestHost::Drain(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, limit, [this] { return m_Pending.empty() && m_Running == 0; });
}

std::vector<HostCall> TestHost::Calls() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

std::vector<HostCall> TestHost::Calls(const std::string& name) const {
    std::vector<HostCall> out;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const HostCall& call : m_Calls) {
        if (call.name == name)
            out.push_back(call);
    }
    return out;
}

size_t TestHost::Count(const std::string& name) const { return Calls(name).size(); }

void TestHost::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Calls.clear();
}

bool TestHost::WaitFor(const std::function<bool(const std::vector<HostCall>&)>& done,
                       std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, limit, [&] { return done(m_Calls); });
}

bool TestHost::WaitForCount(const std::string& name, size_t count, std::chrono::milliseconds limit) const {
    return WaitFor(
        [&](const std::vector<HostCall>& calls) {
            size_t n = 0;
            for (const HostCall& call : calls)
                n += call.name == name;
            return n >= count;
        },
        limit);
}

void TestHost::SetFlagAnswer(const std::string& name, uint8_t answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_FlagAnswers[name] = answer;
}

uint8_t TestHost::FlagAnswer(const std::string& name) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto found = m_FlagAnswers.find(name);
    return found == m_FlagAnswers.end() ? 1 : found->second;
}

} // namespace pellix::test
