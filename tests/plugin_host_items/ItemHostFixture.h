#pragma once
// An installation with one scripted scanner (laid out by HostFixture) driven as an application
// drives it: the exports it needs, its events recorded in order, and work it does inside its event
// handler, on the thread that fires the event.

#include "HostFixture.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pellix::test {

// The scripted plug-in's answer to StartFeeding in the item tests: every item goes through the
// whole hand-shake and carries a MICR line, a front bitonal and a rear grey image.
std::string ItemFeedScenario();
// The bytes the scripted plug-in sends for "@bytes:<count>".
std::vector<uint8_t> PatternBytes(size_t count);
// Base64 of the bytes with a line feed after every 72 characters, as the image export gives it.
std::string Base64Lines(const std::vector<uint8_t>& bytes);

class ItemHostFixture : public HostFixture {
protected:
    // The bundle's name (its file name without extension); set before Install.
    std::string PluginName = "ItemScanner";

    void SetUp() override;
    void TearDown() override;

    // Lays out the scripted bundle (copied from `bundle`) with the scenario, loads the library and
    // takes the application's callback.
    void Install(const std::string& scenario, const char* library = PELLIX_SHIPPED_LIBRARY,
                 const char* bundle = SCRIPTED_FULL,
                 const std::string& deviceConfiguration = std::string(DATA_DIR) + "/DeviceConfiguration.xml");
    // Lays out a built plug-in as Scanner_Plug-ins/<folder>/<bundle file> with its PluginData
    // folder beside it, then loads the library as Install does.
    void InstallBundle(const std::string& folder, const std::string& bundle, const std::string& pluginData,
                       const char* library = PELLIX_SHIPPED_LIBRARY);
    // The test's device configuration with more elements in its General section, as a file.
    std::string DeviceConfigurationWith(const std::string& general);
    // StartUp, the generic options file in use rewritten with `genericOptions`, EnableOptions: the
    // transport is then in ReadyToFeed.
    // `inChangeOptions` runs in ChangeOptions, just before EnableOptions.
    void StartToReadyToFeed(const std::string& genericOptions, const std::function<void()>& inChangeOptions = {});
    void ShutDownAndWait();
    bool WaitForShutDownEvent() const;

    // Work done inside the application's handler for every event; set before the events come.
    void OnEvent(std::function<void(long id, unsigned long param)> action);

    std::vector<RecordedEvent> AppEvents() const;
    // The events from the first one with id `from` on.
    std::vector<RecordedEvent> AppEventsFrom(long from) const;
    std::vector<unsigned long> Params(long id) const;
    bool WaitForAppEvent(long id, size_t count = 1,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) const;
    void ClearAppEvents();

    // The plug-in's call record: the calls of one entry point, and whether a host callback line
    // of that name was written.
    std::vector<ScriptedLine> Calls(const std::string& entryPoint) const {
        return Record(PluginName, "call", entryPoint);
    }
    std::vector<ScriptedLine> HostCalls(const std::string& callback) const {
        return Record(PluginName, "host", callback);
    }
    // Waits (bounded) until the plug-in has called that host callback.
    bool WaitForHostCall(const std::string& callback,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const;

    // A text export with a buffer.
    static std::string Text(const std::function<long(char*, long)>& call, long* result = nullptr);


private:
    // Loads the library (its exports resolved) and takes the application's callback.
    void LoadAndListen(const char* library);
};

} // namespace pellix::test
