#pragma once
// An installation as an application finds it: a folder holding a copy of libPellix.so and a
// Scanner_Plug-ins tree of scripted test bundles beside it, a HOME of its own, and the library
// loaded by its path with every transport event recorded.

#include "PellixExports.h"
#include "ScriptedPlugin.h"
#include "TempHome.h"
#include "UI/PellixWindowDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pellix::test {

struct RecordedEvent {
    long id;
    unsigned long param;
    bool operator==(const RecordedEvent& other) const { return id == other.id && param == other.param; }
};
std::ostream& operator<<(std::ostream& out, const RecordedEvent& event);

// The NewState event of a move between two states.
RecordedEvent NewState(long to, long from);

// Records the windows it is asked to show and answers a fixed row.
class ScriptedUi : public QDR::UI::UiProvider {
public:
    explicit ScriptedUi(int32_t answer) : m_Answer(answer) {}
    bool CanShowWindows() override { return true; }
    int32_t ShowSelection(const std::vector<std::string>& entries, const std::string& title) override;
    int32_t ShowMessage(const std::string& message, const std::string& title) override;

    struct Shown {
        std::string title;
        std::vector<std::string> entries;
    };
    std::vector<Shown> Selections();

private:
    std::mutex m_Mutex;
    int32_t m_Answer;
    std::vector<Shown> m_Selections;
};

class HostFixture : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder that holds libPellix.so, below the program's install folder (a core loaded once
    // stays loaded from its folder); each build of the core has its own, and tests of the folder
    // rules name their own.
    virtual std::filesystem::path CoreFolder() const {
        return m_Installs / (m_CoreLibrary == std::string(PELLIX_SHIPPED_LIBRARY) ? "install" : "hooked") /
               "lib";
    }
    std::filesystem::path PluginRoot() const { return CoreFolder() / "Scanner_Plug-ins"; }
    // $HOME/.Quandor/Pellix/Scanner_Plug-ins, the temporary option folder and default data parent.
    std::filesystem::path DataRoot() const { return home() / ".Quandor" / "Pellix" / "Scanner_Plug-ins"; }

    // Lays a copy of `bundle` out as Scanner_Plug-ins/<folder>/<name>.plugin with its scenario
    // (laid over the scripted plug-in's defaults) and its own call record; returns the bundle path.
    std::filesystem::path AddPlugin(const std::string& folder, const std::string& name,
                                    const std::string& scenario = "", const char* bundle = SCRIPTED_FULL);
    // The call record of a bundle added with AddPlugin.
    std::vector<ScriptedLine> Record(const std::string& name) const;
    // The record's lines of one kind and, optionally, first field.
    std::vector<ScriptedLine> Record(const std::string& name, const std::string& kind,
                                     const std::string& first = "") const;

    // Installs the library in CoreFolder(), loads it by path and resolves its exports. A core
    // already loaded from there is started again; `library` is the one the test laid out for.
    void LoadLibrary(const char* library = PELLIX_SHIPPED_LIBRARY);
    // A symbol the loaded library exports, or null.
    void* Symbol(const char* name) const;

    std::vector<RecordedEvent> Events() const;
    // Waits until an event with that id (and param, when given) was recorded.
    bool WaitForEvent(long id, long long param = -1,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    // Waits until `count` events with that id were recorded.
    bool WaitForEventCount(long id, size_t count,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    bool WaitForState(long state, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    // Waits until the transport is back in ShutDown and the ShutDown event was fired.
    bool WaitForShutDown(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    long State() const;

    // The events of a start-up that ended in IsDead.
    static std::vector<RecordedEvent> DeadStartUpEvents();

    PellixFunctions px;

    // The build of the core the test loads; set before the installation is laid out.
    const char* m_CoreLibrary = PELLIX_SHIPPED_LIBRARY;
    // The program's install folder, emptied for this test.
    std::filesystem::path m_Installs;

    std::string m_RingName;
    void* m_Library = nullptr;

private:
    std::map<std::string, std::filesystem::path> m_Records;
};

// Threads of this process now.
size_t ThreadCount();
// Whether a file of that path is mapped into this process.
bool IsMapped(const std::filesystem::path& file);

} // namespace pellix::test
