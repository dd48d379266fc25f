#pragma once
// The plug-in host: the core's one transport driver, which does its device work through one
// scanner plug-in. It finds the bundles installed beside the core library, probes them, chooses
// one, loads it and is the callback interface the loaded plug-in calls.
//
// Threads. Application threads call the driver's operations through the exports. The driver's
// message thread (m_MsgQueue) runs discovery, probing, choice, loading, every plug-in message and
// the internal shut-down, so the plug-in is loaded, called and unloaded on that one thread.
// Plug-in threads call the host callbacks, which copy their arguments into a plug-in message
// (m_PluginMsgQueue), post one UM_CheckPluginMsgQueue and return. State that more than one thread
// touches is atomic or guarded by the mutex named beside it; no lock is held while calling the
// application or the plug-in, except m_PassThroughLock, which serialises calls into the plug-in's
// ReceivePassThroughMessage.
//
// The code is split by topic: ScannerPlugIn_XptDriverCore.cpp (object, message map, start-up and
// shut-down), ...Discovery.cpp, ...Loading.cpp, ...DeviceConfig.cpp, ...MsgQueue.cpp; the option,
// pass-through, device-state, feeding, exception, cleaning, item, endorsement and image file set
// operations each have a file of their own.

#include "ExceptionManager/ExceptionInfo.h"
#include "ItemInfo.h"
#include "PellixDriverBase.h"
#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "Src/PellixInterface.h"
#include "Thread/MessageQueue.h"
#include "Util/VersionInfo.h"
#include "Util/XmlFileInfo.h"
#include "PellixDLL/CleaningStateInterface.h"
#include "PellixDLL/PellixOemLogger.h"
#include "XptDrivers/PluginMsgQueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class ImageCaptureDiskWriter;

// The rows of the plug-in selection window and the row the user confirmed.
class CSelectPluginDlg {
public:
    struct ScannerInfo {
        std::string m_DisplayName;
        std::string m_Path;
        int32_t m_Status = 0; // 1 attached, -1 unknown
    };

    void AddScannerAttached(const std::string& displayName, const std::string& path);
    void AddScannerUnknownStatus(const std::string& displayName, const std::string& path);
    // Shows the window; true when a row was confirmed.
    bool DisplayDialog();
    std::string GetSelectedFilename() const { return m_Selection.m_Path; }
    const std::vector<ScannerInfo>& Rows() const { return m_Rows; }

private:
    std::vector<ScannerInfo> m_Rows;
    ScannerInfo m_Selection;
};

// The second base is the plug-in's callback interface as the core's cleaning run reaches the driver.
class ScannerPlugIn_XptDriver : public PellixDriverBase, public CleaningStateInterface::PellixAndCleaningModeInterface {
public:
    // One bundle found on disk.
    struct ScannerPluginInfo {
        std::string m_Path;
        std::string m_DisplayName;         // the bundle's name without extension, "_" as blanks
        int32_t m_AttachStatus = DeviceStatusDetached; // PluginDeviceAttachedStatus
        std::string m_StatusText;
    };

    // The driver's own requests on m_MsgQueue.
    enum DriverMessage : uint32_t {
        UM_DoStartupProcessing = 2001,
        UM_StartFeedingRequest = 2002,
        UM_EnableOptionsRequest = 2003,
        UM_OptionsEnabledRequest = 2004, // posted by nothing; its handler is also called directly
        UM_CheckPluginMsgQueue = 2005,
        UM_OnFireItemIsSuspended = 2006,
        UM_OnInitPlugin = 2007,
        UM_OnSelectPlugin = 2008,
        UM_OnInternalShutDown = 2009,
        UM_OnProcessFeedingRequest = 2010,
        UM_OnPluginPassThroughEvent = 5018,
        UM_OnPluginReadyToSetEndorsementEvent = 5020,
    };
    // Messages of the plug-in message queue.
    enum PluginMessage : uint32_t {
        UM_OnPluginDisconnectRequested = 5001,
        UM_OnPluginDeviceConnected = 5002,
        UM_OnPluginDeviceDisconnected = 5003,
        UM_OnPluginReadyToChangeOptions = 5004,
        UM_OnPluginOptionsEnabled = 5005,
        UM_OnPluginDeviceIsIdle = 5006,
        UM_OnPluginFeedingStopped = 5007,
        UM_OnPluginInitializingDevices = 5008,
        UM_OnPluginDevicesInitialized = 5009,
        UM_OnPluginInitializationComplete = 5010,
        UM_OnPluginNewItem = 5011,
        UM_OnPluginNewImage = 5012,
        UM_OnPluginEndOfUpstreamData = 5013,
        UM_OnPluginItemSuspended = 5014,
        UM_OnPluginItemFinished = 5015,
        UM_OnPluginExceptionStarted = 5016,
        UM_OnPluginExceptionEnded = 5017,
        UM_OnPluginNewItemData = 5019,
    };
    // Timer of m_MsgQueue that bounds the wait for a plug-in's answer.
    static constexpr uint32_t TM_PluginReplyTimeout = 2101;
    // The bound of that wait unless PELLIX_PLUGIN_REPLY_TIMEOUT_MS says otherwise.
    static constexpr std::chrono::milliseconds DefaultPluginReplyTimeout{60000};
    static std::chrono::milliseconds WaitFromEnvironment(const char* name, std::chrono::milliseconds fallback);

    ScannerPlugIn_XptDriver();
    ~ScannerPlugIn_XptDriver() override;
    ScannerPlugIn_XptDriver(const ScannerPlugIn_XptDriver&) = delete;
    ScannerPlugIn_XptDriver& operator=(const ScannerPlugIn_XptDriver&) = delete;

    using PellixDriverBase::CallPassthroughMethod;
    using PellixDriverBase::GetItemReference;
    using PellixDriverBase::GetTransportInfoFileName;
    using PellixDriverBase::NewItem;
    using PellixDriverBase::SetItemReference;

    // ---- overrides of the driver base, in slot order ----
    void UseLog(QDR::Logging::CoreLogger* log) override;
    void ReadyToFireOnTransportIsDead() override;
    void ReadyToFireOnTransportInExceptionState(const ExceptionInfo& exception) override;
    void ReadyToFireOnTransportExceptionComplete(const ExceptionInfo& exception) override;
    void ReadyToFireOnTransportShuttingDownState() override;
    void ReadyToFireOnTransportNewItem() override;
    void ReadyToFireOnTransportSetItemOutput(long pluginItemId) override;
    void ReadyToFireOnTransportItemInPocket(long pluginItemId) override;
    void ReadyToFireOnTransportOverrideOptions() override;
    void ReadyToFireOnTransportTrackIsClear() override;
    PellixReturnValues SetImageFileSetNameEx(const char* name) override;
    PellixReturnValues SetImageFileSetItemTextEx(const char* text) override;
    PellixReturnValues SetImageFileSetHeaderTextEx(const char* text) override;
    std::string CallPassthroughMethod(std::string& name, std::vector<std::string>& arguments,
                                      bool* notSupported) override;
    bool StartUp() override;
    bool ShutDown() override;
    bool EnableOptions() override;
    bool PrepareToChangeOptions() override;
    bool StartFeeding(PellixFeedSources source, long count) override;
    bool StopFeeding() override;
    bool SuspendItem() override;
    bool ContinueItem() override;
    bool SetGenericOptionFileName(std::string path) override;
    bool SetImageFileSetDirectory(const char* folder) override;
    bool ClearTrack() override;
    bool SetDriverOptionFileName(std::string path) override;
    bool StartCleaningMode(PellixCleaningModes mode) override;
    bool CancelCleaningMode() override;
    bool SetEndorseText(PellixSides side, long line, const char* text) override;
    bool SetFixedEndorseText(PellixSides side, long line, const char* text) override;
    bool RemoveItem() override;
    PellixReturnValues RemoveItemEx() override;
    void OnReadyToRemoveItemFromList(ItemInfo& item) override;
    ItemInfo* GetCurrentItem() override;
    std::string GetDriverName() override;
    std::string GetManufacturer() override;
    void SetupSorterInfoVariables() override;
    void GetDriverUpstreamData(ItemInfo& item) override;
    bool TranslateGenericOptions() override;
    void TestForTrackClear() override;

    // ---- the cleaning-mode interface ----
    bool CleaningModeFinished() override;
    std::string GetItemProcessingInstructions(ItemInfo* item) override;
    std::string ConvertIniFileToXmlString(const char* iniFile, const char* rootName) override;
    std::string ConvertGenericOptionsObjectToXmlString(GenericOptions& options) override;
    QDR::Thread::MessageQueue& MsgQueue() override;
    std::chrono::milliseconds CleaningStartWait() override { return m_PluginReplyTimeout; }

    // ---- host callbacks (PellixInterface), on the plug-in's threads ----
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
    void NewItem(std::string deviceId, int32_t pluginItemId) override;
    void NewImage(std::string deviceId, void* bytes, int32_t byteCount, std::string xml) override;
    void EndOfUpstreamData(std::string deviceId, std::string xml) override;
    void ItemSuspended(std::string deviceId, int32_t pluginItemId) override;
    void ItemFinished(std::string deviceId, std::string xml) override;
    bool GetDriverOptionsFileName(std::string& fileName) override;
    bool GetGenericOptionsFileName(std::string& fileName) override;
    bool GetTransportInfoFileName(std::string& fileName) override;
    void NewItemEx(std::string deviceId, std::string xml) override;
    bool SetItemReference(std::string deviceId, void* reference, int32_t pluginItemId) override;
    bool GetItemReference(std::string deviceId, void*& reference, int32_t pluginItemId) override;
    bool UsePluginDefinedEndorsementMode(std::string deviceId, PellixSides side, std::string xml) override;
    bool RequestItemEndorsement(std::string deviceId, PellixSides side, std::string xml) override;
    bool GetPellixAppID(std::string deviceId, int32_t pluginItemId, int32_t& applicationItemId) override;
    // The first argument is the finished text; it is never used as a format.
    bool SendOEMLoggingMessage(const char* text, ...) override;
    bool SendOEMLoggingMessageEx(const char* text);
    bool OemCleaningModeFinished(std::string deviceId, bool success) override;
    void PellixCleaningBeginning() override;

    // ---- plug-in list ----
    static const char* AttachStatusToString(int32_t status);
    // Runs discovery; the display names joined by ", ".
    std::string ListOfInstalledPlugins();
    // The plug-in list as a PluginConnectionStatus document; an empty document for an empty list.
    std::string GetPluginListXML();
    std::vector<ScannerPluginInfo> GetPluginList();

    bool UnloadScannerPlugin();
    bool ClearPlugInMessageQueue();

protected:
    // ---- message map and start-up, shut-down ----
    void SetUpMessages();
    // Logs "m_MsgQueue.PutMessage(<name>)" and posts.
    void PostMessage(uint32_t id, const char* name, QDR::Thread::PARAM_TYPE first = nullptr,
                     QDR::Thread::PARAM_TYPE second = nullptr);
    void PostMessageAndWait(uint32_t id, const char* name, QDR::Thread::PARAM_TYPE first = nullptr,
                            QDR::Thread::PARAM_TYPE second = nullptr);
    void OnDoStartupProcessing(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void InternalShutDown(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Ends and joins the message thread after the internal shut-down stopped it; not on that thread.
    void JoinStoppedMessageThread();
    // Queues IsDead unless it was queued in this start-up attempt already.
    void QueueIsDeadOnce();

    // ---- discovery, probing and choice ----
    // The folder searched for bundles: Scanner_Plug-ins beside the core library.
    virtual std::string GetPluginSearchFolder();
    bool GetListOfPlugins();
    void OnDoBeginPluginInitialization(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnDoPluginSelection(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    bool SelectScannerPlugin();
    // The end of one probe, when the candidate reports its initialisation complete.
    void FinishPluginProbe();

    // ---- loading and initialisation ----
    bool LoadScannerPlugin(std::string path, bool finalLoad);
    void OnPluginLoaded(PluginCInterfaceWrapper& plugin);
    void WriteXmlStringToLog(const std::string& text);
    bool CopyOptionsFileOver(const std::string& temporaryPath, QDR::IniFile::IniFile& current);
    bool CopyDriverOptionsFileOver();
    bool CopyGenericOptionsFileOver();
    // What naming an option file does before the base takes the name; false (logged) when the
    // path names something other than a regular file, which is then not taken.
    bool PrepareOptionFile(const std::string& path, std::atomic<bool>& named,
                           bool (ScannerPlugIn_XptDriver::*copyOver)());
    // Option files lie in the user's folders: only a regular file (or none yet) is read or
    // written; anything else (a FIFO would block the reader for good) is refused with a log line.
    bool IsUsableOptionFile(const std::string& path);
    void RemoveTemporaryIniOptions();
    std::string GetPellixTemporaryFilePath();
    // The data folder for a plug-in, by the rules of the core library's location.
    std::string ChoosePluginDataFolder(const std::string& pluginName, const std::string& pluginFolder);
    void OnPluginInitializationComplete(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginInitializingDevices(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginDevicesInitialized(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // Bounds the wait for a plug-in's answer (PluginInitializationComplete, DevicesInitialized,
    // OptionsEnabled and the idle report after it): a plug-in that does not answer within
    // m_PluginReplyTimeout is given up.
    void StartPluginReplyTimer(const char* awaited);
    // A call into the plug-in on the message thread with a bound of its own (the call holds the
    // thread the reply timer runs on): given up, with IsDead, when it has not returned in time.
    bool CallPluginBounded(const char* entryPoint, const std::function<bool()>& callIt);
    void StopPluginReplyTimer();
    void OnPluginReplyTimeout(uint32_t timerId);

    // ---- options (documents and the option change cycle) ----
    void OnEnableOptionsRequest(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // The registered handler of UM_EnableOptionsRequest: OnEnableOptionsRequest, then the bound on
    // the plug-in's OptionsEnabled.
    void OnEnableOptionsRequestBounded(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnOptionsEnabled(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginReadyToChangeOptions(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginOptionsEnabled(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // ---- device configuration ----
    void OnPluginDeviceConnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // The current device id (any thread).
    std::string GetDeviceId();
    // The decoded value at the path the format and its arguments build.
    std::string XmlGetValue(const XmlFileInfo& document, const char* pathFormat, ...)
        __attribute__((format(printf, 3, 4)));
    void ReadGeneralConfiguration(XmlFileInfo& document);
    void ReadFeederConfiguration(XmlFileInfo& document);
    void ReadEndorserConfiguration(XmlFileInfo& document);
    void ReadDoubleDocConfiguration(XmlFileInfo& document);
    void ReadStampConfiguration(XmlFileInfo& document);
    void ReadEncoderConfiguration(XmlFileInfo& document);
    void ReadMicrReaderConfiguration(XmlFileInfo& document);
    void ReadOcrReaderConfiguration(XmlFileInfo& document);
    void ReadImageConfiguration(XmlFileInfo& document);
    void ReadPocketConfiguration(XmlFileInfo& document);
    void ReadTrackConfiguration(XmlFileInfo& document);
    void ReadLoggingConfiguration(XmlFileInfo& document);
    bool AddSorterInfoImage(PellixSides side, PellixImageColorTypes colorType, const std::string& suffix,
                            XmlFileInfo& document);
    static int32_t StringToPellixImageColorType(const std::string& text);

    // ---- plug-in message queue ----
    static QDR::Thread::PARAM_TYPE PackMessage(const std::string& deviceId, const std::string& xml, bool flag,
                                               int64_t number);
    static QDR::Thread::PARAM_TYPE PackMessage(const std::string& deviceId, const std::string& xml,
                                               int64_t byteCount, const uint8_t* bytes);
    static std::string UnpackMessageDeviceId(QDR::Thread::PARAM_TYPE message);
    static std::string UnpackMessageXML(QDR::Thread::PARAM_TYPE message);
    static bool UnpackMessageBool(QDR::Thread::PARAM_TYPE message);
    static int64_t UnpackMessageLong(QDR::Thread::PARAM_TYPE message);
    static const uint8_t* UnpackMessageImagePointer(QDR::Thread::PARAM_TYPE message);
    static void CleanupMessage(QDR::Thread::PARAM_TYPE message);
    void QueuePluginMessage(const char* name, uint32_t id, QDR::Thread::PARAM_TYPE first,
                            QDR::Thread::PARAM_TYPE second);
    void OnCheckPluginMsgQueue(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    bool ProcessNextPluginMessage();
    // Logs "ERROR: Device (<id>) is not connected. Ignoring message." unless a device is connected.
    bool CheckConnected(const std::string& deviceId);
    // The NewItem event hold on the plug-in message queue. Set by the NewItem handler before it
    // queues the event, cleared by the NewItem hook when the event is fired; clearing posts one
    // UM_CheckPluginMsgQueue for every check that was skipped meanwhile, so that no message is
    // left behind.
    void SetPendingNewItem();
    void ClearPendingNewItem();

    // ---- pass-through ----
    std::string BuildPassThroughXml(const std::string& name, const std::vector<std::string>& arguments);
    std::string ReceivePassThroughLock(const std::string& deviceId, const std::string& document);
    void OnPluginPassthroughEvent(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Message 5018: an event a plug-in thread handed over and waits for.
    void OnPluginPassthroughEventPosted(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // The plug-in's thread waits until the event is handled or the plug-in is being unloaded: the
    // unloading waits for that very thread.
    void HandOverPassThroughEvent(const std::string& xml);
    // Posts `id` with a copy of `xml` to the message thread and waits until its handler has run
    // (true), or the plug-in is being unloaded (the unloading waits for the plug-in's threads) or
    // m_MessageThreadWait has passed (false).
    bool HandOverToMessageThread(uint32_t id, const std::string& xml);
    struct PassThroughEventHandoff;
    // The hand-over a posted message names, taken out of the list; null when its sender gave up.
    std::shared_ptr<PassThroughEventHandoff> TakeHandOff(QDR::Thread::PARAM_TYPE first);
    void MarkHandOffDone(PassThroughEventHandoff& handoff);
    using HandOffHandler = void (ScannerPlugIn_XptDriver::*)(QDR::Thread::PARAM_TYPE, QDR::Thread::PARAM_TYPE);
    // Runs a handed-over message's handler on its text and tells the waiting thread it is done.
    void RunHandOff(QDR::Thread::PARAM_TYPE first, HandOffHandler handler);
    // From the freeze until the plug-in is closed, no plug-in thread waits for the message thread.
    void FreezePluginQueue();
    void EndPluginUnloading();
    // Ends a call into ReceivePassThroughMessage: sends the answers to events kept meanwhile, then
    // lets the next call in.
    void ReleasePassThroughLock();
    // ReceivePassThroughLock for an event's answer (`keptEvent` names the event): while a call is
    // inside the plug-in the answer is kept for it instead.
    std::string ReceivePassThroughLock(const std::string& deviceId, const std::string& document,
                                       const std::string* keptEvent);
    // Sends the answer to a pass-through event now, or keeps it for the call inside the plug-in.
    void SendPassThroughEventReturn(const std::string& eventName, const std::string& document);
    // "SelectPlugin": narrows the plug-in list to the bundle of that display name.
    bool SelectPluginByName(const std::string& displayName);
    bool OnMessageThread();

    // ---- device state, idle and disconnection ----
    void OnPluginDisconnectRequested(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginDeviceDisconnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginDeviceIsIdle(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // ---- feeding ----
    void OnStartFeedingRequest(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void ProcessFeedingRequest(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginFeedingStopped(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // ---- exceptions ----
    void OnPluginExceptionStarted(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginExceptionEnded(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // ---- items ----
    void OnPluginNewItem(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginNewItemData(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginEndOfUpstreamData(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginNewImage(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginItemFinished(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnPluginItemSuspended(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnFireItemIsSuspended(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DeleteActiveItems();

    // ---- endorsement ----
    std::string GetItemEndorsementXML(PellixSides side, ItemInfo* item, bool announceOnly);
    bool OnRetrieveEndorsementFromApp(PellixSides side, PellixEndorseMode mode);
    void OnPluginDoReadyToSetEndorsmentEvent(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Message 5020: an endorsement request a plug-in thread handed over and waits for.
    void OnPluginDoReadyToSetEndorsmentEventPosted(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Hands a document to the plug-in's SetEndorseText, when a plug-in is loaded.
    void SendEndorsementDocument(PellixSides side, const std::string& document);
    bool DeclareEndorseMode(const std::string& deviceId, PellixSides side, int32_t mode);
    bool EndorserWanted(PellixSides side);
    int32_t EndorserEmulatedMode(PellixSides side);
    // Logs once per pair of modes that the declared mode differs from the mode in force.
    void NoteEndorseModeDifference(PellixSides side, int32_t declared);

    // ---- image file sets ----
    bool EnableImageFileSets();
    void DisableImageFileSets();
    // False when the sink refuses the root capture folder the options name.
    bool SetupImageFilesetOptions();
    bool SaveImageFileSetInfo(ItemInfo& item);
    PellixReturnValues PassSetTextToPlugin(bool (PluginCInterfaceWrapper::*setter)(const char*), const char* text);

    // ---- cleaning ----
    void RereadExceptionHandlingSwitch();
    void FinishCleaning();
    // Moves on from StartingCleaning or Cleaning; an exception that started meanwhile returns
    // there instead.
    void LeaveCleaningState(PellixTransportStates state);
    // In Cleaning or StartingCleaning, or in an exception that started in one of them.
    bool InCleaningRun();

    // ---- members: start-up, discovery, loading ----
    std::atomic<bool> m_QueueRunning{false};
    std::atomic<bool> m_QueueStopped{false};
    PluginCInterfaceWrapper m_Plugin;
    const std::thread::id m_CreatorThread = std::this_thread::get_id();
    std::string m_PluginName;
    std::string m_PluginAPIVersionText;
    QDR::Util::VersionInfo m_PluginAPIVersion;
    QDR::Util::VersionInfo m_PluginAPIBuildVersion;
    std::atomic<bool> m_NeedPluginSearch{true};
    std::string m_PluginPath;
    std::string m_PluginFolder;
    std::atomic<bool> m_DeviceConnected{false};
    std::atomic<bool> m_ShuttingDownPlugin{false};
    std::atomic<bool> m_DriverOptionFileNameSet{false};
    std::atomic<bool> m_GenericOptionFileNameSet{false};
    // Temporary option files whose options could not all be written to the file in use; the final
    // load keeps them. Guarded by m_OptionsMutex.
    std::vector<std::string> m_UnmergedTemporaryFiles;
    // The driver options file in use is the one a device's model chose (not the application's).
    std::atomic<bool> m_DriverOptionsFromModel{false};
    PluginMsgQueue m_PluginMsgQueue;
    // m_PluginList and m_PluginIndex: the message thread walks them during start-up, pass-through
    // reads and narrows them on application threads.
    std::mutex m_PluginListMutex;
    uint64_t m_PluginIndex = 0;
    std::vector<ScannerPluginInfo> m_PluginList;
    // When not empty, discovery takes only the bundle at this path (the pass-through choice of one
    // plug-in, which must survive the discovery of the next start-up).
    std::string m_PluginPathFilter;
    std::atomic<bool> m_PluginSelected{false};
    bool m_IsDeadQueued = false;
    bool m_PluginInitializing = false;
    // The plug-in was given up while a call into it held the message thread.
    std::atomic<bool> m_PluginCallGivenUp{false};
    // The watcher giving such a call up: the message thread it would wait for is the one held,
    // and joins it.
    std::atomic<std::thread::id> m_CallWatcher{};
    std::atomic<bool> m_InPassThroughEvent{false};
    std::atomic<bool> m_PluginHandlesImageFileSets{false};
    std::atomic<bool> m_FlowReporting{false};
    // Where the OEM logger records a failing log function: the driver's log, once UseLog gave it.
    QDR::Logging::CoreLogger m_OemErrorLog;
    // Forwards the plug-in's OEM log lines; switched by pass-through "EnableOEMLoggingCallback".
    QDR::Pellix::PellixOemLogger m_OemLogger{&m_OemErrorLog};
    std::chrono::milliseconds m_PluginReplyTimeout{DefaultPluginReplyTimeout};
    // How long a plug-in's thread waits for the message thread to handle what it handed over.
    std::chrono::milliseconds m_MessageThreadWait{DefaultPluginReplyTimeout};
    // What the running reply timer waits for; empty when none runs. Message thread only.
    std::string m_AwaitedPluginReply;
    std::chrono::steady_clock::time_point m_PluginReplyDeadline{};

    // ---- members of the other topics ----
    struct ImageCaptureDiskWriterDeleter {
        void operator()(ImageCaptureDiskWriter* writer) const noexcept;
    };
    std::unique_ptr<ImageCaptureDiskWriter, ImageCaptureDiskWriterDeleter> m_pImageCaptureDiskWriter;
    std::atomic<bool> m_ImageFileSetsEnabled{false};
    // Device configuration: written on the message thread; m_DeviceId is also read by
    // application threads, hence the mutex.
    std::mutex m_DeviceIdMutex;
    std::string m_DeviceId;
    std::string m_DeviceConfigurationXml;
    std::array<SorterInfo::ImageInfo, SorterInfo::MaxImagesPerSide> m_FrontImageMap{};
    std::array<SorterInfo::ImageInfo, SorterInfo::MaxImagesPerSide> m_RearImageMap{};
    std::mutex m_OptionsXmlMutex; // guards the two documents
    std::string m_GenericOptionsXml;
    std::string m_UniqueOptionsXml;
    std::atomic<bool> m_ReadyToFeedOnIdle{false};
    std::mutex m_FeedingStoppedMutex; // guards the held report
    bool m_FeedingStoppedPending = false;
    PellixFeedingStoppedReasons m_FeedingStoppedReason = FeedRequestFinished;
    std::atomic<bool> m_ConcurrentFeeding{false};
    ExceptionInfo m_CurrentException;
    std::string m_ExceptionMessage;
    std::atomic<PellixTransportStates> m_StateBeforeException{TransportUnknownState};
    // Keeps an exception's entry and return apart from a cleaning start leaving StartingCleaning.
    // Held only with events held, so no event reaches the application under it.
    std::mutex m_ExceptionStateMutex;
    // The core's cleaning run; the plug-in's callbacks go to it while a run lasts.
    CleaningStateInterface m_CleaningStateInterface;
    std::atomic<bool> m_OemCleaningAsynchronous{false};
    std::mutex m_PendingNewItemMutex; // guards m_PendingNewItem and m_SkippedMessageChecks
    bool m_PendingNewItem = false;
    uint64_t m_SkippedMessageChecks = 0;
    std::atomic<int64_t> m_NewItemPluginId{0};
    std::atomic<bool> m_InSetItemOutputHook{false};
    std::atomic<PellixTransportStates> m_PendingTransportState{TransportUnknownState};
    std::atomic<bool> m_FrontEndorsementEnabled{true};
    std::atomic<bool> m_RearEndorsementEnabled{true};
    std::atomic<bool> m_FrontPluginDefinedEndorsement{false};
    std::atomic<bool> m_RearPluginDefinedEndorsement{false};
    std::mutex m_PassThroughLock; // guards the pass-through gate below
    std::mutex m_PassThroughReplyMutex;
    std::string m_PassThroughReply;
    // Pass-through events handed from plug-in threads to the message thread, not yet handled.
    struct PassThroughEventHandoff {
        std::string xml;
        bool done = false;
    };
    std::mutex m_PassThroughEventMutex; // with m_ShuttingDownPlugin's rise
    // The plug-in is being unloaded (its shut-down, de-initialisation and closing); guarded by
    // m_PassThroughEventMutex.
    bool m_PluginUnloading = false;
    std::condition_variable m_PassThroughEventHandled;
    std::vector<std::shared_ptr<PassThroughEventHandoff>> m_PassThroughEventHandoffs;
    std::atomic<int32_t> m_DoubleFeedDecisionItem{-1};
    // The pass-through gate: one call at a time inside ReceivePassThroughMessage (busy, by owner);
    // answers to events that arrive meanwhile wait in m_PendingEventReturns for the owner.
    struct PendingEventReturn {
        std::string deviceId;
        std::string document;
        std::string eventName;
    };
    std::condition_variable m_PassThroughReleased;
    bool m_PassThroughBusy = false;
    std::thread::id m_PassThroughOwner;
    std::deque<PendingEventReturn> m_PendingEventReturns;
    // How long a call waits for the one inside the plug-in.
    std::chrono::milliseconds m_PassThroughWait{30000};
    // Modes whose difference was logged, per side.
    struct EndorseModeNote {
        bool valid = false;
        int32_t declared = 0;
        int32_t active = 0;
    };
    std::mutex m_EndorseModeNoteMutex;
    std::array<EndorseModeNote, 2> m_EndorseModeNoted{};
    // Guards m_pImageCaptureDiskWriter; taken after the item lock where both are needed.
    std::mutex m_ImageCaptureMutex;
    // Which of front 1, rear 1, front 2, rear 2 an item hands to the sink (options of the last change).
    std::array<std::atomic<bool>, 4> m_ImageHandedOver{};
    // A device maker's cleaning run whose start call into the plug-in is under way, and a finish
    // the plug-in reported during that call.
    std::mutex m_CleaningStartMutex;
    bool m_OemCleaningStarting = false;
    bool m_OemCleaningFinishedEarly = false;

    // ---- helpers of the option, exception and item files ----
    // Queues an option reply of the plug-in; false when no device is connected or the transport
    // shuts down, so that the plug-in learns that its reply was refused.
    bool QueueOptionReply(const char* name, uint32_t id, const std::string& deviceId);
    // Stores an item document's MICR lines and wanted OCR lines (elements below `root`).
    void StoreCodeLines(ItemInfo& item, const XmlFileInfo& document, const std::string& root);
    // The endorsement documents due with an item's instructions, in the order they are sent.
    std::vector<std::pair<PellixSides, std::string>> EndorsementsDueAtOutput(ItemInfo* item);
    // Hands the plug-in those documents and the instructions, then fires the "ItemProcessed" flow.
    void SendProcessItem(const std::vector<std::pair<PellixSides, std::string>>& endorsements,
                         const std::string& instructions, long itemId);
    // Enters Feeding for the StartFeeding request not yet entered, if any.
    void EnterFeeding();
    std::atomic<bool> m_EnterFeedingPending{false};
    // Stops asked for, and their number when the last start was accepted: a stop asked after the
    // start keeps the plug-in from being started.
    std::atomic<uint64_t> m_StopFeedingCount{0};
    std::atomic<uint64_t> m_StopFeedingCountAtStart{0};
    // Bounds the wait for the end of feeding after a stop; the deadline (steady clock, ns) is 0
    // when nothing is awaited.
    static constexpr uint32_t TM_FeedingStopWait = 2102;
    std::atomic<int64_t> m_FeedingStopDeadline{0};
    void StartFeedingStopWait();
    void OnFeedingStopWaitEnded();
    // The internal shut-down posted from another thread than the message thread, waited for no
    // longer than the reply bound; false when it did not end within it.
    bool PostInternalShutDownAndWait();
    std::mutex m_InternalShutDownMutex;
    std::condition_variable m_InternalShutDownEnded;
    uint64_t m_InternalShutDownsEnded = 0; // guarded by m_InternalShutDownMutex
    // m_InternalShutDownsEnded when the last shut-down was handed to the message thread.
    uint64_t m_HandedOverAfter = 0; // guarded by m_InternalShutDownMutex
    // Waits, within the reply bound, for the shut-down handed to the message thread to end.
    bool WaitForHandedOverShutDown();
    // A wait for the internal shut-down ran out: ShutDown answers its failure.
    std::atomic<bool> m_ShutDownWaitExpired{false};
    // The internal shut-down was posted from a plug-in's thread, for ShutDown to wait for.
    std::atomic<bool> m_ShutDownHandedOver{false};
    // Rounds of the plug-in's exception processing before the exception is taken as processed.
    static constexpr int MaxExceptionProcessingRounds = 100;
    std::mutex m_ExceptionMutex; // guards m_ExceptionMessage, m_CurrentException, m_ExceptionNeedsRestart
    // The starting exception document asked for a restart: no message window is shown.
    bool m_ExceptionNeedsRestart = false;

    // The thread that ran the last message handler.
    std::atomic<std::thread::id> m_MessageThread{};
    // Last, so that its worker ends before anything its handlers touch goes.
    QDR::Thread::MessageQueue m_MsgQueue;
};
