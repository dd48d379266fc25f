#pragma once
// The Tolvan plug-in's one device class. It owns the front-library binding and the receiver of the
// front library's messages, brings one device from the loaded bundle to a connected device, takes
// it down again, and describes it to the core. Device messages and deferred work run on the
// plug-in's message thread, one at a time.

#include "DeviceConfiguration.h"
#include "MsxMsgRcvThreadWindow.h"
#include "Endorsement.h"
#include "SorterErrors.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "PluginBase.h"
#include "ReceiverClient.h"
#include "PluginIniFileReader.h"
#include "Util/ItemQueue/CheckQueue.h"
#include "Util/XmlFileInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The plug-in's own messages.
enum PluginMainMessages : unsigned {
    UM_DoInitializeDevices = 3028,
    UM_EndedExceptionHandling = 3029,
    UM_DoScannerDisconnected = 3030,
    UM_OnStartFeeding = 3033,
    UM_OnStopFeeding = 3034,
    UM_OnFeedingStopped = 4040,
    UM_OnDeviceOnLineState = 4041,
};

// One started device.
struct TransportID {
    std::string SerialNumber; // the device id towards the core
    uint32_t XptID = 0;       // the front library's id of the started device
    int32_t DeviceType = 0;
};

// Which colour type an image slot carries and when it goes to the core.
struct ImageDeliveryEntry {
    int ColorType = 0;
    bool Deliver = false;
    bool DeliverWithDecisionImages = false;
    bool DeliverWithFinalImages = false;
};

// How one side's image of one kind is asked for.
struct ImageQualitySettings {
    int Resolution = 0;
    int Threshold = 0;
    int ColorDropOut = 0;
    int ColorDepth = 0;
    int CompressionQuality = 0;
    int Format = 0;
    bool WrapInTiff = false;
    bool TrueColor = false;
};

// The folder below which the common logging settings are found: HOME, else the home folder of the
// user's password entry.
std::string GetCommonAppDataPath();

class PluginMain : public PluginBase, public ReceiverClient {
public:
    static constexpr const char* ApiVersionBuild = "4.0.1";

    using Fonts = TolvanPlugin::Fonts;

    explicit PluginMain(const std::string& version);
    ~PluginMain() override;

    // The core's calls.
    bool GetPluginDescription(std::string& description) override;
    bool InitializePlugin(std::string xml) override;
    bool ShutdownPlugin() override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool InitializeDevices() override;
    bool GetDeviceConfiguration(std::string deviceId, std::string& xml) override;
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml) override;
    bool PrepareToChangeOptions(std::string deviceId) override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources feedSource, int numberOfItems) override;
    bool StopFeeding(std::string deviceId) override;
    bool ItemCreated(std::string deviceId, int itemId) override;
    bool ProcessItem(std::string deviceId, std::string instructionsXml) override;
    bool ItemCompleted(std::string deviceId, int itemId) override;
    bool SuspendItem(std::string deviceId, int itemId) override;
    bool EjectItems(std::string deviceId) override;
    using PluginInterface::GetDeviceState;

    // What the receiver asks of the plug-in.
    void ReleaseSorterConnectedBlock() override;
    void ReleaseSorterDisconnectedBlock() override;
    bool GetWaitingForSorterDisconnected() override { return m_WaitingForSorterDisconnected; }
    void SetSorterMessageReceived() override { m_SorterMessageReceived = true; }
    void SetDisconnectedWhileStartingUp() override { m_DisconnectedWhileStartingUp = true; }
    bool GetHandlingException() override { return m_HandlingException; }
    int32_t GetTransportState() override { return m_PellixState; }
    uint32_t GetDeviceState(uint32_t xptId) override;
    // Once the plug-in shuts down, a message (the receiver's or the plug-in's own) is given back at
    // once instead of starting the message thread again on a plug-in that is going.
    void PutMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second) override;

    // Device failures: the plug-in's kinds, their names, and each family's sorter error word.
    using DriverExceptions = TolvanPlugin::DriverExceptions;
    static const char* GetDriverExceptionString(DriverExceptions value);
    DriverExceptions GetQMarkSorterError(uint32_t xptId);
    DriverExceptions GetWQMarkSorterError(uint32_t xptId);
    DriverExceptions GetHalvoSorterError(uint32_t xptId);
    DriverExceptions GetSxSorterError(uint32_t xptId);

    // Pass-through methods of applications, answered through the core's SendPassThroughMessage.
    void ReceivePassThroughMessage(std::string deviceId, std::string xml) override;

    // Exceptions: the core's answers, and the decoder of a device's family.
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) override;
    bool ExceptionProcessed(std::string deviceId) override;
    DriverExceptions GetSorterErrorOfDevice(const std::string& deviceId, uint32_t xptId);
    std::string WriteUnableToFreeTrackExceptionXml();
    // Rear endorsement lines from the core.
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& text) override;

    // Device look-ups over the started devices; ids compare without regard to letter case.
    uint32_t GetTransportIdFromString(const std::string& deviceId);
    int32_t GetTypeFromId(uint32_t xptId);
    std::string GetSerialNumberFromId(uint32_t xptId);
    bool IsSx(const std::string& deviceId);
    bool IsQmark(const std::string& deviceId);
    bool IsWQmark(const std::string& deviceId);
    bool IsBrevant(const std::string& deviceId);
    bool IsHalvo(const std::string& deviceId);

    void LogPellixStateChange(int32_t state);
    void LogTolvanAPIError(const std::string& deviceId);
    void FirePassthroughEvent(const std::string& deviceId, const std::string& eventName, const std::string& arguments);
    void SendLogging(const char* line);

    bool StartMessageReceiveThreadAndWindow();
    static bool isPreferredDevice(int32_t deviceType, const std::string& preferredModel);
    void GetDeviceInformation(const std::string& deviceId);
    static Fonts StringToFont(const std::string& name);
    static const char* FontToString(Fonts font);

    // Code lines.
    void TranslateDriverToPellixMicrCodeLine(const char* text, std::string& codeLine);
    static void TranslateDriverToPellixOCRCodeLine(const std::string& fontName, const char* text,
                                                   std::string& codeLine);
    static int GetTolvanOCRFont(const std::string& fontName);
    static const char* GetDriverStateString(int state);

    // The message handlers.
    void DoInitializeDevices(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterConnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterDisconnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoScannerDisconnected(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

private:
    // Options (the Change Parameters hand-shake).
    void DeviceChangeParametersState(const std::string& deviceId);
    void SetupMicrDriverOptions(const std::string& deviceId);
    void EnableOtherDeviceOptions(const std::string& deviceId);
    void EnableExtendedParameters(const std::string& deviceId);
    void LogDeviceParams();
    void SetupImageDriverOptions(const std::string& deviceId);
    void ReadImageQualityOptions(const std::string& deviceId);
    void SetupUltraVioletOptions();
    void SetupFrontImageOptions(const std::string& deviceId);
    void SetupRearImageOptions(const std::string& deviceId);
    void SetupSpecialQmarkImageConfigForUpstreamFranking();
    void DisableImageOptions();
    bool DecisionCheck(const std::string& deviceId, const std::string& kind, bool front, uint32_t& format);
    void GrayscaleAsSnippet(const std::string& deviceId, bool front);
    void DefineSnippets();
    void ReadSnippetDefFromOptionsFile(const std::string& section, SNIPPET_PROPERTIES& snippet, int n);
    void SetUpSnippetForGrayscaleImage(int side);
    void SetupSnippetImageOptions();

    // Sorter states and feeding.
    void OnSorterNewState(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterStandBy(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterHopperEmpty(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterMaintenanceRequest(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnDeviceOnLineState(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DeviceOnLineState(const std::string& deviceId);
    void ProcessFailureTolvanState(uint32_t xptId, const std::string& deviceId);
    void OnStartFeeding(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnStopFeeding(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void StopFeedingEx(const std::string& deviceId);
    void CallScannerApiStopFeeding(const std::string& deviceId);
    void OnFeedingStopped(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    bool TestForTrackFree(const std::string& deviceId);
    void PostSorterException(const std::string& deviceId, uint32_t xptId);

    // The item road.
    void OnSorterNewDocument(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterMicrAvailable(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterSetItemOutput(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterSetDownstreamOptions(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterDocumentInsidePocket(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterDocumentComplete(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterImagesReady(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterSnippetsReady(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Logs `text` and releases the held front-library thread; without a receiver, the no-window line.
    void Release(const char* text, int line);
    std::string UpstreamDataXml(uint32_t documentId, uint32_t xptId, bool withOcr);
    // OCR reader n is line n of side 1 of the item: written and read only here.
    void SetOcrLine(uint32_t documentId, int reader, const std::string& codeLine, uint32_t xptId);
    std::string GetOcrLine(uint32_t documentId, int reader, uint32_t xptId);
    // Frees the multi-page TIFF an item keeps, if any.
    void FreeItemPtr(uint32_t documentId, uint32_t xptId);
    // Empties the item queue with what its items keep, for items the core never completed.
    void ClearCheckQueue();

    // Steps of other parts of the plug-in (exceptions, printing, colour Q:Mark images).
    void HandleException(const std::string& deviceId, int driverException);
    bool SendPrintInfo(const std::string& deviceId, uint32_t itemId);
    void SetupInkjetDriverOptions(const std::string& deviceId);
    void SetupWQMarkImageOptions(const std::string& deviceId);
    void OnEndedExceptionHandling(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    // Releases a held engine thread and detaches the receiver; deletes it, or keeps it until the
    // binding ends when a call of the core may still be inside it.
    void EndReceiver(bool deleteIt = true);
    // Stops the front library's callbacks into this object and deletes the binding, unless a
    // callback left running at the shut-down is still inside the receiver.
    void EndBinding();
    std::string DriverOptionsFile();
    // A ready connected future, renewed per start; the shut-down's disconnected pair likewise.
    std::shared_future<bool> RenewConnectedWait();
    std::shared_future<bool> RenewDisconnectedWait();

    XmlFileInfo m_InitializePluginXml;
    std::string m_LocalProgramDirectory;
    // The image counts of the last device configuration document.
    std::atomic<int> m_FrontImageCount{0};
    std::atomic<int> m_RearImageCount{0};
    std::atomic<int> m_MaxFrontImages{2};
    std::atomic<int> m_MaxRearImages{2};
    std::atomic<int> m_NumberOfPockets{0};
    std::atomic<bool> m_FrontStampPresent{false};
    std::atomic<int32_t> m_PellixState{1};
    std::atomic<uint64_t> m_MaxLineLength{0};
    std::atomic<int> m_MaxLines{4};
    std::atomic<int> m_TransportSpeed{0};
    std::atomic<int32_t> m_MicrFontCode{0};
    std::atomic<bool> m_ExceptionCausedStop{false};
    std::atomic<bool> m_StopFeedingOnException{false};
    std::atomic<bool> m_ReportFinishedItemAsDeleted{false};
    std::atomic<bool> m_ExceptionEndPending{false};
    std::atomic<bool> m_ExceptionProcessedHit{false};
    std::atomic<bool> m_DisconnectAfterException{false};
    std::atomic<bool> m_FeederLimitReached{false};
    std::atomic<bool> m_ExtendedParameterFailed{false};
    std::atomic<bool> m_IgnoreFrankerFailure{false};
    std::atomic<bool> m_InkjetEndorsementEnabled{false};
    std::atomic<bool> m_MultipleDecisionImages{false};
    std::atomic<int32_t> m_StateBeforeException{-1};
    std::atomic<int32_t> m_LastDeviceError{0};
    std::atomic<uint64_t> m_DeviceErrorFromStatus{0};
    std::atomic<int32_t> m_ExceptionFromStatus{0};
    std::atomic<int32_t> m_DriverException{0};
    // The Change Parameters hand-shake and one feeding run; flags of the core's and the message
    // thread.
    std::atomic<bool> m_EnableOptionsPending{false};
    std::atomic<bool> m_StartFeedingPending{false};
    std::atomic<bool> m_DeviceFeedingStarted{false};
    std::atomic<bool> m_StopFeedingRequested{false};
    // A feeding start the core made whose message the message thread has not yet begun.
    std::atomic<bool> m_StartFeedingPosted{false};
    std::atomic<bool> m_DelayFeedingStoppedUntilOnline{false};
    std::atomic<int32_t> m_DelayedFeedingStoppedReason{-1};
    std::atomic<bool> m_TestForTrackFreeWhenOnLine{false};
    // The latest document's type and detected MICR font.
    std::atomic<uint32_t> m_CurrentDocumentType{0};
    std::atomic<int32_t> m_DetectedMicrFont{0};
    std::atomic<bool> m_HandleStopBecauseNoSorterStateChange{false};
    std::atomic<bool> m_HandlingException{false};
    std::atomic<bool> m_DisconnectedWhileStartingUp{false};
    std::atomic<bool> m_WaitingForSorterDisconnected{false};
    std::atomic<bool> m_SorterMessageReceived{false};
    std::atomic<bool> m_InitializationFailed{false};
    // Set when the plug-in shuts down: a start-up still waiting for its device gives up.
    std::atomic<bool> m_StopStartingUp{false};
    // The core's calls inside the plug-in. The shut-down may overlap a call made before it: the
    // receiver and the binding go only once such calls have left.
    class CoreCall {
    public:
        explicit CoreCall(PluginMain& plugin);
        ~CoreCall();
        CoreCall(const CoreCall&) = delete;
        CoreCall& operator=(const CoreCall&) = delete;

    private:
        PluginMain& m_Plugin;
    };
    // False when a call is still inside after the bound.
    bool WaitForCoreCalls();
    std::mutex m_CoreCallsMutex;
    std::condition_variable m_CoreCallsLeft;
    int m_CoreCalls = 0;
    // Set when the plug-in shuts down: no message is queued any more.
    std::mutex m_PostMutex;
    bool m_DeviceMessagesClosed = false;
    void CloseDeviceMessages();
    // Gives back what a message that is not handled carries.
    void ReleaseDeviceMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // Written by the device configuration on the core's threads, read by later handlers.
    std::mutex m_DeviceInfoMutex;
    TolvanPlugin::DeviceFeatures m_DeviceFeatures{};
    std::string m_MicrFontOption;

    // The options as applied, the device parameters and what the image and snippet handlers read
    // of them. Held while calling down into the front library, never while calling the core.
    std::mutex m_OptionsMutex;
    PluginIniFileReader m_GenericOptionsReader;
    PluginIniFileReader m_UniqueOptionsReader;
    DeviceParameters m_DeviceParameters{};
    ImageDeliveryEntry m_ImageDelivery[3][4]{};
    ImageQualitySettings m_ImageFrontBW, m_ImageRearBW, m_ImageFrontGrayscale, m_ImageRearGrayscale,
        m_ImageFrontColor, m_ImageRearColor, m_ImageFrontUltraViolet, m_ImageRearUltraViolet;
    bool m_EnableMultipageTIFF = false;
    bool m_ColorDropOutAllowed = true;
    bool m_AutoBitonalForOcr = false;
    bool m_UpstreamFrankingImageConfig = false;
    bool m_AutoDeskew = false;
    bool m_IgnoreCroppingError = false;
    bool m_FrontGrayscaleAsSnippet = false;
    bool m_RearGrayscaleAsSnippet = false;
    bool m_FrontSnippetsDefined = false;
    bool m_RearSnippetsDefined = false;
    bool m_SnippetWrapInTiff[10]{};
    int m_SnippetOcrThreshold[10]{50};
    bool m_SnippetDiskCaptureEnabled = false;
    std::string m_SnippetCaptureDirectory;

    // The items in the track: reached from the message thread and the core's calls.
    std::mutex m_CheckQueueMutex;
    CheckQueue m_CheckQueue;

    std::mutex m_TransportMutex;
    std::vector<TransportID> m_TransportIDs;

    std::mutex m_PromiseMutex;
    std::promise<bool> m_promiseWaitForSorterConnected;
    std::shared_future<bool> m_futureWaitForSorterConnected;
    std::promise<bool> m_promiseWaitForSorterDisconnected;
    std::shared_future<bool> m_futureWaitForSorterDisconnected;

    // Created on the message thread, read by the core's threads too; owned.
    std::atomic<MsxMsgRcvThreadWindow*> m_pMsgRcvThreadWindow{nullptr};
    std::unique_ptr<TolvanAPI> m_pTolvanAPI;
    // A receiver whose callback did not return at the shut-down; the binding stays while it runs.
    std::atomic<MsxMsgRcvThreadWindow*> m_LeftReceiver{nullptr};

    // The last non-zero sorter error word read; the message thread's.
    std::atomic<uint32_t> m_LastSorterError{0};

    // Exceptions.
    void OnSorterException(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void SendExceptionXML(int severity, const std::string& name, const std::string& deviceId);
    // The end of an exception: Feeding and its stop report (ExceptionDetected) when it began while
    // feeding, otherwise the device idle and the state from before it restored.
    void RestoreStateAfterException(const std::string& deviceId);
    std::string GetExceptionMessage(const std::string& section, const std::string& key);
    // Releases the front library's thread held for an exception message.
    void ReleaseExceptionThread(int line);
    std::atomic<int32_t> m_ExceptionType{0};
    std::atomic<int32_t> m_ExceptionDevice{0};

    // Rear endorsement: the print settings and the lines for the next print, written on the core's
    // and the message thread.
    struct PendingEndorseMode {
        std::string deviceId;
        TolvanPlugin::EndorseMode mode = TolvanPlugin::EndorseMode::None;
        bool beforeUpstreamData = false;
    };
    // Tells the core the rear side's endorse mode that the last print set-up chose.
    void AnnounceEndorseMode();
    std::mutex m_EndorseMutex;
    SKAPI_FONT m_InkjetFont{};
    std::string m_EndorseLines[10];
    int m_EndorsementOffset = 0;
    std::string m_RearStampFile;
    int m_RearStampPosition = 0;
    PendingEndorseMode m_PendingEndorseMode;
    std::atomic<bool> m_ElectronicEndorsement{false};
    friend class PassThroughPlugin;
};
