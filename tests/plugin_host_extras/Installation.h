#pragma once
// An installation as an application uses it: a copy of libPellix.so with one scripted test bundle
// in Scanner_Plug-ins beside it, a HOME of its own, the library loaded by its path, every event
// recorded, and a hook through which a test answers events as an application does.

#include "PellixDLL/PellixAPI.h"
#include "ScriptedPlugin.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pellix::test {

enum AppEvent : long {
    EvNewState = 0,
    EvIsDead = 1,
    EvChangeOptions = 3,
    EvReadyToFeed = 5,
    EvFeeding = 8,
    EvFeedingStopped = 11,
    EvNewItem = 12,
    EvSetItemOutput = 13,
    EvItemInPocket = 14,
    EvPassThroughEvent = 15,
    EvTrackIsClear = 17,
    EvReadyToSetEndorsement = 19,
    EvCleaning = 20,
    EvStartingCleaning = 21,
};

struct AppEventRecord {
    long id;
    unsigned long param;
    bool operator==(const AppEventRecord& other) const { return id == other.id && param == other.param; }
};
std::ostream& operator<<(std::ostream& out, const AppEventRecord& event);

// The exports the tests use, resolved from the loaded copy.
struct PellixExports {
    decltype(&Pellix_StartUp) StartUp = nullptr;
    decltype(&Pellix_ShutDown) ShutDown = nullptr;
    decltype(&Pellix_GetState) GetState = nullptr;
    decltype(&Pellix_SetMsgHandler) SetMsgHandler = nullptr;
    decltype(&Pellix_EnableOptions) EnableOptions = nullptr;
    decltype(&Pellix_PrepareToChangeOptions) PrepareToChangeOptions = nullptr;
    decltype(&Pellix_StartFeeding) StartFeeding = nullptr;
    decltype(&Pellix_SetGenericOption) SetGenericOption = nullptr;
    decltype(&Pellix_SetEndorseText) SetEndorseText = nullptr;
    decltype(&Pellix_SetFixedEndorseText) SetFixedEndorseText = nullptr;
    decltype(&Pellix_SetEndorsementPosition) SetEndorsementPosition = nullptr;
    decltype(&Pellix_GetItemID) GetItemID = nullptr;
    decltype(&Pellix_SetItemID) SetItemID = nullptr;
    decltype(&Pellix_GetMicrText) GetMicrText = nullptr;
    decltype(&Pellix_CallPassthroughMethod) CallPassthroughMethod = nullptr;
    decltype(&Pellix_SetPassthroughProperty) SetPassthroughProperty = nullptr;
    decltype(&Pellix_GetPassThroughEventArgs) GetPassThroughEventArgs = nullptr;
    decltype(&Pellix_SkipDefaultEventHandling) SkipDefaultEventHandling = nullptr;
    decltype(&Pellix_StartCleaningMode) StartCleaningMode = nullptr;
    decltype(&Pellix_CancelCleaningMode) CancelCleaningMode = nullptr;
    decltype(&Pellix_SetImageFileSetDirectory) SetImageFileSetDirectory = nullptr;
    decltype(&Pellix_SetImageFileSetName) SetImageFileSetName = nullptr;
    decltype(&Pellix_SetImageFileSetHeaderText) SetImageFileSetHeaderText = nullptr;
    decltype(&Pellix_SetImageFileSetItemText) SetImageFileSetItemText = nullptr;
};

class Installation : public TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path CoreFolder() const { return home() / "install" / "lib"; }
    std::filesystem::path PluginRoot() const { return CoreFolder() / "Scanner_Plug-ins"; }

    // Lays the scripted bundle out as Scanner_Plug-ins/<name>/<name>.plugin with its scenario
    // (over the scripted plug-in's defaults) and its call record.
    void AddPlugin(const std::string& name, const std::string& scenario);
    std::vector<ScriptedLine> Record(const std::string& kind = "", const std::string& first = "") const;
    bool WaitForRecord(const std::string& kind, const std::string& first,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    // The fields of the record's call lines of one entry point, arguments only.
    std::vector<std::vector<std::string>> Calls(const std::string& entryPoint) const;

    // Copies libPellix.so into CoreFolder(), loads it and sets the event callback.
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
    // Calls a pass-through method; the text it answers.
    std::string Call(const std::string& callText);

    PellixExports api;
    std::string m_RingName;

private:
    void* m_Library = nullptr;
    std::filesystem::path m_Record;
};

} // namespace pellix::test
