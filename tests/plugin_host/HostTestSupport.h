#pragma once
// Fixtures of the plug-in host tests: a private log ring read back as texts, and a callback
// target that records every call it receives.

#include "Logging/QdrLogger.h"
#include "PluginCInterface/PellixCInterface.h"
#include "Src/PellixInterface.h"
#include "ScriptedPlugin.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pellix::test {

// A small ring of the test's own, the logger over it, and its records as texts.
class RingLog {
public:
    RingLog();
    ~RingLog();
    RingLog(const RingLog&) = delete;
    RingLog& operator=(const RingLog&) = delete;

    QDR::Logging::CoreLogger* Logger() { return &m_Logger; }
    // Record texts, oldest first, without the indentation.
    std::vector<std::string> Texts() const;
    // Number of records whose text equals `text`.
    size_t Count(const std::string& text) const;
    bool Has(const std::string& text) const { return Count(text) > 0; }
    // Index of the first record equal to `text` at or after `from`, or -1.
    long Find(const std::string& text, size_t from = 0) const;
    // All texts joined by line feeds, for failure messages.
    std::string Dump() const;
    void Clear();

private:
    std::string m_Name;
    std::unique_ptr<QDR::Logging::CoreSharedLogger> m_Shared;
    QDR::Logging::CoreLogger m_Logger;
};

// A PellixInterface that records each call as "Name(arg, arg)" and gives configured answers.
class RecordingTarget : public PellixInterface {
public:
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // Waits (bounded) until a call starting with `prefix` has arrived.
    bool WaitForCall(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    // Answers of the bool operations (default true); the values the queries write.
    void SetAnswer(const std::string& operation, bool answer);
    std::string fileName = "/opt/pellix/DriverOptions.ini";
    int32_t applicationId = 4711;
    bool writeApplicationId = true;
    void* reference = reinterpret_cast<void*>(0x1234);
    PellixDeviceStates deviceState = DeviceState_Idle;

    void PluginInitializationComplete(bool hadErrors) override;
    void RequestPluginDisconnect() override;
    void SendPassThroughMessage(std::string deviceId, std::string xml) override;
    PellixDeviceStates GetPellixDeviceState(std::string deviceId) override;
    void InitializingDevices() override;
    void DevicesInitialized() override;
    void DeviceConnected(std::string deviceId) override;
    void DeviceDisconnected(std::string deviceId) override;
    bool ReadyToChangeOptions(std::string deviceId) override;
    bool OptionsEnabled(std::string deviceId) override;
    void DeviceIsIdle(std::string deviceId) override;
    void ButtonPushed(std::string deviceId, PellixButtonTypes button) override;
    void StartedExceptionHandling(std::string deviceId, std::string exceptionXml) override;
    void EndedExceptionHandling(std::string deviceId) override;
    bool UseBatchEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseCurrentItemEndorseMode(std::string deviceId, PellixSides side) override;
    bool UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData) override;
    void FeedingStopped(std::string deviceId, PellixFeedSources source, PellixFeedingStoppedReasons reason) override;
    void NewItem(std::string deviceId, int32_t itemId) override;
    void NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) override;
    void EndOfUpstreamData(std::string deviceId, std::string xml) override;
    void ItemSuspended(std::string deviceId, int32_t itemId) override;
    void ItemFinished(std::string deviceId, std::string xml) override;
    bool GetDriverOptionsFileName(std::string& name) override;
    bool GetGenericOptionsFileName(std::string& name) override;
    bool GetTransportInfoFileName(std::string& name) override;
    void NewItemEx(std::string deviceId, std::string xml) override;
    bool SetItemReference(std::string deviceId, void* ref, int32_t itemId) override;
    bool GetItemReference(std::string deviceId, void*& ref, int32_t itemId) override;
    bool UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml) override;
    bool RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) override;
    bool GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& id) override;
    bool SendOEMLoggingMessage(const char* text, ...) override;
    bool OemCleaningModeFinished(std::string deviceId, bool success) override;
    void PellixCleaningBeginning() override;

private:
    void Add(std::string call);
    bool Answer(const std::string& operation) const;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<std::string> m_Calls;
    std::map<std::string, bool> m_Answers;
};

// Every test gets its own HOME and ring; the callback table logs into that ring too.
class HostTest : public TempHomeTest {
protected:
    HostTest() { QDR::PellixInterface::SetCallbackLogger(m_Log.Logger()); }
    ~HostTest() override { QDR::PellixInterface::SetCallbackLogger(nullptr); }

    RingLog m_Log;
};

} // namespace pellix::test
