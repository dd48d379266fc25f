#pragma once
// An installation as an application uses it: a copy of libPellix.so with one scripted test bundle
// in Scanner_Plug-ins beside it, a HOME of its own, the library loaded by its path, every event
// recorded, and a hook through which a test answers events as an application does.

#include "PellixExports.h"
#include "ScriptedPlugin.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pellix::test {

struct AppEventRecord {
    long id;
    unsigned long param;
    bool operator==(const AppEventRecord& other) const { return id == other.id && param == other.param; }
};
std::ostream& operator<<(std::ostream& out, const AppEventRecord& event);

class Installation : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Below the program's install folder: a core loaded once stays loaded from its folder.
    std::filesystem::path CoreFolder() const { return m_Installs / "install" / "lib"; }
    std::filesystem::path PluginRoot() const { return CoreFolder() / "Scanner_Plug-ins"; }

    // Lays the scripted bundle out as Scanner_Plug-ins/<name>/<name>.plugin with its scenario
    // (over the scripted plug-in's defaults) and its call record.
    void AddPlugin(const std::string& name, const std::string& scenario);
    std::vector<ScriptedLine> Record(const std::string& kind = "", const std::string& first = "") const;
    bool WaitForRecord(const std::string& kind, const std::string& first,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    // The fields of the record's call lines of one entry point, arguments only.
    std::vector<std::vector<std::string>> Calls(const std::string& entryPoint) const;

    // Installs libPellix.so in CoreFolder(), loads it (started again when an earlier test left it
    // loaded) and sets the event callback.
    void LoadLibrary();

    std::vector<AppEventRecord> Events() const;
    std::vector<AppEventRecord> Events(long id) const;
    bool WaitForEvent(long id, long long param = -1,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    bool WaitForEventCount(long id, size_t count,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    bool WaitForState(long state, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    long State() const;
    // Runs inside the application's callback for every event (on the thread that fires it).
    void OnEvent(std::function<void(long id, unsigned long param)> handler);

    // The roads to ChangeOptions and ReadyToFeed; each asserts it got there.
    void StartToChangeOptions();
    void EnableToReadyToFeed();
    void SetOption(const std::string& section, const std::string& key, const std::string& value);
    // One option per line, "Section/Key=Value"; other lines are passed over.
    void SetOptions(const std::string& lines);
    // Calls a pass-through method; the text it answers.
    std::string Call(const std::string& callText);

    PellixFunctions api;
    std::string m_RingName;

private:
    // The program's install folder, emptied for this test.
    std::filesystem::path m_Installs;
    void* m_Library = nullptr;
    std::filesystem::path m_Record;
};

} // namespace pellix::test
