#pragma once
// The core's holder of one scanner plug-in. Host to plug-in: it loads the bundle, binds the 37
// entry points that the bundle's GetPluginFunction hands out, and offers one method per entry
// point that logs the call, calls the plug-in and takes over the texts it hands back. Plug-in to
// host: it hands the plug-in the 36 host callbacks and forwards every callback to its current
// PellixInterface target.
//
// No thread of its own: entry-point methods and forwarders run on their callers' threads. Every
// call into the plug-in passes the entry gate. The thread that unloads the plug-in closes it: calls
// of other threads are then refused as by an unloaded plug-in, and the unloading waits (bounded)
// until those already inside have returned, before the plug-in is shut down and its library goes.

#include "Logging/QdrLogger.h"
#include "PluginCInterface/PluginCInterfaceDefs.h"
#include "Src/PellixInterface.h"
#include "Util/Library.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class PluginCInterfaceWrapper {
public:
    // The entry-point table: one pointer per entry point, null when the plug-in did not hand it out.
    struct FunctionPtrs {
#define PELLIX_ENTRY_POINT_MEMBER(name, result, arguments) QDR::PluginCInterface::EntryPoint::name name = nullptr;
        PELLIX_PLUGIN_ENTRY_POINTS(PELLIX_ENTRY_POINT_MEMBER)
#undef PELLIX_ENTRY_POINT_MEMBER
    };

    // Opens its own logger on the core's ring (settings from Pellix.ini) and registers itself as the
    // holder the host callbacks go to.
    PluginCInterfaceWrapper();
    // The same, logging into the given logger in place of its own.
    explicit PluginCInterfaceWrapper(QDR::Logging::CoreLogger* logger);
    // Unregisters itself and closes the library; calls no entry point.
    ~PluginCInterfaceWrapper();
    PluginCInterfaceWrapper(const PluginCInterfaceWrapper&) = delete;
    PluginCInterfaceWrapper& operator=(const PluginCInterfaceWrapper&) = delete;

    // Loading. A load first drops any plug-in held; entry points the plug-in does not hand out
    // stay empty and do not fail the load.
    bool LoadDllFromPath(std::string path);
    bool UnLoadDllFromPath();
    // Shuts the entry gate for the calling thread's unload: from now on calls of other threads
    // are refused as by an unloaded plug-in. CloseEntries also waits until those inside have
    // returned; false when one is still inside after UnloadWait (counted from the first shutting).
    // UnLoadDllFromPath closes it too and opens it again once the library is gone.
    void ShutEntries();
    bool CloseEntries();
    bool IsPluginLoaded();
    bool CheckIfPluginIsLoaded();

    // Entry points. Without a plug-in or without the entry point they give their failure value
    // (false, an empty text, DeviceStatusUnknown, DeviceState_Unknown or nothing).
    bool InitializeDll();
    bool DeInitializeDll();
    std::string GetAPIVersion();
    bool GetPluginDescription(std::string& description);
    bool InitializePlugin(std::string xml);
    bool ShutdownPlugin();
    bool GetErrors(std::string& errors);
    void ReceivePassThroughMessage(std::string deviceId, std::string xml);
    PluginDeviceAttachedStatus AreDevicesAttached();
    bool InitializeDevices();
    bool ShutdownDevices();
    PellixDeviceStates GetDeviceState(std::string deviceId);
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml);
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml);
    bool PrepareToChangeOptions(std::string deviceId);
    bool EnableOptions(std::string deviceId, std::string genericOptionsXml, std::string uniqueOptionsXml);
    bool StartFeeding(std::string deviceId, PellixFeedSources source, int32_t count);
    bool StopFeeding(std::string deviceId);
    bool ProcessItem(std::string deviceId, std::string xml);
    bool SuspendItem(std::string deviceId, int32_t itemId);
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& text);
    bool EjectItems(std::string deviceId);
    bool ExceptionProcessed(std::string deviceId);
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml);
    bool ItemCreated(std::string deviceId, int32_t itemId);
    bool ItemCompleted(std::string deviceId, int32_t itemId);
    bool PluginHandlesImageFileSets();
    bool SetImageFileSetDirectory(const char* folder);
    bool SetImageFileSetHeaderText(const char* text);
    bool SetImageFileSetName(const char* name);
    bool SetImageFileSetItemText(const char* text);
    bool ClearTrack(std::string deviceId);
    bool StartOEMCleaningMode(std::string deviceId);
    bool CancelOEMCleaningMode(std::string deviceId);
    bool ValidateCleaningMode();

    // Sets the callback target (null included) and, with a target, hands the plug-in the 36 host
    // callbacks again.
    void SetupPellixCInterface(PellixInterface* target);
    // One line into the holder's log; "(null)" for a null text.
    void LogMessage(const char* text);

    // Forwarders of the host callbacks to the current target; without one they log and give
    // false, DeviceState_Unknown or nothing.
    void PluginInitializationComplete(bool hadErrors);
    void RequestPluginDisconnect();
    void SendPassThroughMessage(std::string deviceId, std::string xml);
    PellixDeviceStates GetPellixDeviceState(std::string deviceId);
    void InitializingDevices();
    void DevicesInitialized();
    void DeviceConnected(std::string deviceId);
    void DeviceDisconnected(std::string deviceId);
    bool ReadyToChangeOptions(std::string deviceId);
    bool OptionsEnabled(std::string deviceId);
    void DeviceIsIdle(std::string deviceId);
    void ButtonPushed(std::string deviceId, PellixButtonTypes button);
    void StartedExceptionHandling(std::string deviceId, std::string exceptionXml);
    void EndedExceptionHandling(std::string deviceId);
    bool UseBatchEndorseMode(std::string deviceId, PellixSides side);
    bool UseCurrentItemEndorseMode(std::string deviceId, PellixSides side);
    bool UseNextItemEndorseMode(std::string deviceId, PellixSides side, bool beforeUpstreamData);
    void FeedingStopped(std::string deviceId, PellixFeedSources source, PellixFeedingStoppedReasons reason);
    void NewItem(std::string deviceId, int32_t itemId);
    void NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml);
    void EndOfUpstreamData(std::string deviceId, std::string xml);
    void ItemSuspended(std::string deviceId, int32_t itemId);
    void ItemFinished(std::string deviceId, std::string xml);
    bool GetDriverOptionsFileName(std::string& fileName);
    bool GetGenericOptionsFileName(std::string& fileName);
    bool GetTransportInfoFileName(std::string& fileName);
    void NewItemEx(std::string deviceId, std::string xml);
    bool SetItemReference(std::string deviceId, void* reference, int32_t itemId);
    bool GetItemReference(std::string deviceId, void*& reference, int32_t itemId);
    bool UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml);
    bool RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml);
    bool GetPellixAppID(std::string deviceId, int32_t itemId, int32_t& applicationId);
    // The text is a finished line and travels alone; it is never used as a format.
    bool SendOEMLoggingMessage(const char* text);
    bool OemCleaningModeFinished(std::string deviceId, bool success);
    void PellixCleaningBeginning();

private:
    class PluginText;
    class EntryCall;

    // The current target; logs "ERROR: m_XptDriver is nullptr" when there is none.
    PellixInterface* Target();
    // Opens the entry gate again after a load or an unload.
    void OpenEntries();
    // Calls an entry point that answers a flag; true when the flag is non-zero.
    template <typename Member, typename... Args> bool CallFlagEntry(Member member, const char* name, Args... args);
    // Runs a call into the plug-in; what the plug-in throws is logged under the entry point's name
    // and gives `failure`, so that it never unwinds into the host.
    template <typename Result, typename Call> Result Guarded(const char* name, Result failure, Call&& call);
    // Gives a text the plug-in handed out back to its ReleaseMemory, or keeps it when the plug-in
    // has none.
    void ReleasePluginText(char* text);

    std::atomic<PellixInterface*> m_XptDriver{nullptr};
    QDR::Util::Library m_Library;
    // Whether m_Library holds an open library, for the threads that ask while the loading thread
    // replaces the holder (which frees what they would read).
    std::atomic<bool> m_Loaded{false};
    QDR::PluginCInterface::GetPluginFunctionType m_GetPluginFunction = nullptr;
    FunctionPtrs m_FunctionPtrs;
    // The entry gate: the calls inside the plug-in, counted while the gate is open, and the thread
    // that closed it, whose own calls still pass.
    std::mutex m_GateMutex;
    std::condition_variable m_GateEmptied;
    uint32_t m_CallsInside = 0;
    bool m_GateClosed = false;
    std::thread::id m_GateCloser;
    std::chrono::steady_clock::time_point m_GateDeadline{};
    static constexpr std::chrono::seconds UnloadWait{30};
    // Set once the missing ReleaseMemory has been reported for the plug-in loaded now.
    std::atomic<bool> m_ReleaseMissingReported{false};
    // The own handle on the log ring and the logger over it; they go first when the holder goes.
    QDR::Logging::CoreSharedLogger m_MemoryLogger;
    QDR::Logging::CoreLogger m_OwnLogger{&m_MemoryLogger};
    // Where the holder's lines go: its own logger, or the one it was given.
    QDR::Logging::CoreLogger& m_Logger;
};
