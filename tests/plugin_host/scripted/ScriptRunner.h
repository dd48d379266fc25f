#pragma once
// Plays the scenario's steps: on the plug-in's own thread (or inside an entry point's call), with
// bounded waits for the host's calls, and calls of the host callbacks by name.

#include "Record.h"
#include "Scenario.h"

#include "PluginCInterface/PluginCInterfaceDefs.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scripted {

using Vars = std::map<std::string, std::string>;

class ScriptRunner {
public:
    ScriptRunner(Record& record, Scenario& scenario) : m_Record(record), m_Scenario(scenario) {}
    ~ScriptRunner() { Stop(); }
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Host callbacks, kept by the name the host gave them.
    void SetCallback(const std::string& name, QDR::PluginCInterface::FunctionRetType function);
    QDR::PluginCInterface::FunctionRetType GetCallback(const std::string& name);

    // Notes an entry-point call for the steps that wait for it.
    void Seen(const std::string& entryPoint, const std::vector<std::string>& args);
    // Plays the steps of [On <entryPoint>] with these variables.
    void Trigger(const std::string& entryPoint, Vars vars);
    // Ends the plug-in's thread and every wait; queued steps are dropped.
    void Stop();

    // The device state that GetDeviceState answers unless the scenario fixes one.
    int32_t TrackedState() const { return m_State.load(); }

private:
    struct Script {
        std::string trigger;
        std::vector<std::string> steps;
        Vars vars;
    };
    struct SeenCall {
        std::string entryPoint;
        std::vector<std::string> args;
        bool consumed = false;
    };

    void WorkerLoop();
    void Play(Script& script);
    // False when the script is to end (a wait timed out, a step failed, or the plug-in stops).
    bool PlayRange(const std::vector<std::string>& steps, size_t begin, size_t end, Vars& vars);
    bool PlayStep(const std::vector<std::string>& fields, const std::string& stepText, Vars& vars);
    bool Wait(const std::vector<std::string>& fields, const std::string& stepText);
    bool CallHost(const std::vector<std::string>& fields, const std::string& stepText);
    std::string Substitute(const std::string& text, const Vars& vars) const;

    Record& m_Record;
    Scenario& m_Scenario;

    std::mutex m_CallbacksMutex;
    std::map<std::string, QDR::PluginCInterface::FunctionRetType> m_Callbacks;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Script> m_Queue;
    // The calls not yet waited for, oldest first; at most MaxSeenCalls of them.
    static constexpr size_t MaxSeenCalls = 10000;
    std::deque<SeenCall> m_Seen;
    bool m_Stopping = false;
    bool m_StopFeeding = false;
    std::thread m_Worker;

    std::atomic<int32_t> m_State{DeviceState_Disconnected};
    std::atomic<int32_t> m_ItemCounter{0};
};

} // namespace scripted
