#pragma once
// The core's side of the plug-in interface as the framework's tests need it: a bundle loaded with
// dlopen and driven through the entry points that GetPluginFunction hands out, and the 36 host
// callbacks as plain functions that record every call. Like the core, the callbacks return at
// once; a test's reactions to them run afterwards, in order, on the host's own thread.

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellix::test {

// A loaded bundle and its entry points.
class PluginBundle {
public:
    explicit PluginBundle(const std::string& path);
    ~PluginBundle();
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    bool Loaded() const { return m_Handle != nullptr && m_GetPluginFunction != nullptr; }
    const std::string& Error() const { return m_Error; }
    void* Symbol(const char* name) const;
    QDR::PluginCInterface::FunctionRetType Lookup(const char* name) const;
    // Closes the bundle (also done by the destructor).
    void Unload();

    // The entry points, resolved through GetPluginFunction at load.
#define PELLIX_TEST_ENTRY_MEMBER(name, result, arguments) QDR::PluginCInterface::EntryPoint::name name = nullptr;
    PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_TEST_ENTRY_MEMBER)
#undef PELLIX_TEST_ENTRY_MEMBER

    // A text entry's result, handed back through the bundle's ReleaseMemory.
    std::string Take(char* text);

private:
    void* m_Handle = nullptr;
    QDR::PluginCInterface::GetPluginFunctionType m_GetPluginFunction = nullptr;
    std::string m_Error;
};

// One callback as the host received it.
struct HostCall {
    std::string name;
    std::string deviceId;
    std::string xml;
    int32_t first = 0;  // item id, side, feed source, button, flag
    int32_t second = 0; // stop reason
    std::vector<uint8_t> bytes; // NewImage
    std::thread::id thread;
};

class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // SetPellixMethodFunctionPtr for every callback but those named in `skip`.
    void HandCallbacksTo(PluginBundle& bundle, const std::vector<std::string>& skip = {});
    static QDR::PluginCInterface::FunctionRetType Callback(const std::string& name);

    std::vector<HostCall> Calls() const;
    std::vector<HostCall> Calls(const std::string& name) const;
    size_t Count(const std::string& name) const;
    void ClearCalls();
    // Waits until `done` holds for the calls so far; false after `limit`.
    bool WaitFor(const std::function<bool(const std::vector<HostCall>&)>& done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    bool WaitForCount(const std::string& name, size_t count,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    // Waits until every reaction so far has run.
    bool Drain(std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

    // Runs on the host's thread after each callback, in the order the callbacks came.
    void SetReaction(std::function<void(const HostCall&)> reaction);

    // Answers.
    void SetFlagAnswer(const std::string& name, uint8_t answer);
    uint8_t FlagAnswer(const std::string& name) const;
    int32_t deviceState = 6;
    int32_t applicationIdBase = 1000;
    std::string driverOptionsFile, genericOptionsFile, transportInfoFile;
    int released = 0;       // texts given back through the host's ReleaseMemory
    int handedOut = 0;      // texts the host handed out

    // The one host the callbacks report to.
    static TestHost* s_Current;
    void Record(HostCall call);
    std::map<int32_t, void*> references;
    std::vector<char*> outstanding; // texts handed out and not yet given back
    mutable std::mutex m_Mutex;

private:
    void ReactionLoop();

    mutable std::condition_variable m_Changed;
    std::vector<HostCall> m_Calls;
    std::deque<HostCall> m_Pending;
    size_t m_Running = 0;
    std::map<std::string, uint8_t> m_FlagAnswers;
    std::function<void(const HostCall&)> m_Reaction;
    bool m_Stop = false;
    std::thread m_Thread;
};

} // namespace pellix::test
