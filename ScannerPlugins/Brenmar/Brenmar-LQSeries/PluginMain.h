#pragma once
// The LQ plug-in's one device class. It reaches the scanner only through its BrmAPI binding,
// describes the scanner to the core, turns options into library parameters, and reports driver
// errors as device exceptions on its message thread.

#include "BrmAPI.h"
#include "LQPluginBase.h"
#include "PellixImageUtility.h"
#include "PluginIniFileReader.h"
#include "Thread/QdrEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

enum PluginMainMessages : unsigned {
    UM_DoNewItem = 2001,
    UM_DoEndOfUpstreamData = 2002,
    UM_DoItemFinished = 2003,
    UM_OnFeedingStopped = 2004,
    UM_SorterException = 2005,
    UM_ItemInPocket = 2006,
    UM_DeviceIsIdle = 2007,
    UM_EndedExceptionHandling = 2008,
    UM_StartFeedingRequest = 2009,
    UM_TransportDead = 2010,
    UM_ScannerDFDCallback = 2011,
    UM_CleaningStopped = 2012,
    // Internal: the disconnection event, fired after the exception that reports it.
    UM_Disconnecting = 2013,
};

class PluginMain : public BrenmarLQ::PluginBase {
public:
    // The plug-in interface version this plug-in reports.
    static constexpr const char* ApiVersionBuild = "4.0.0";
    static constexpr const char* Version = ApiVersionBuild;

    enum TimerConstants : unsigned { ManualDrop = 1010 };
    enum DriverExceptions : int {
        ExceptionNone = 0,
        ExceptionDocumentLost = 1,
        ExceptionJam = 2,
        ExceptionDoubleFeed = 3,
        ExceptionFreeTrack = 4,
        ExceptionImageCompression = 5,
        ExceptionFeedFailure = 6,
        ExceptionPrinterError = 7,
        ExceptionTooLateTooPocket = 8,
        ExceptionSoftwareOverload = 9,
        ExceptionDisconnected = 10,
        ExceptionDisconnectedFeeding = 11,
        ExceptionDocumentLostCover = 12,
        ExceptionCoverOpen = 13,
        ExceptionPocketFull = 14,
        ExceptionFrankingFailed = 16,
        ExceptionEndorsementTooLong = 17,
        DriverExceptionCartridgeMissing = 18,
        DriverExceptionImageTooLong = 19,
        DriverExceptionItemLengthError = 20,
        DriverExceptionFeedWhileCleanning = 21,
        ExceptionCoverClosed = 22,
        ExceptionEndorserInkOut = 23,
        ExceptionInkLow = 24,
    };
    // The exception a driver result code stands for.
    struct ExceptionRow {
        int kind;
        int type;
        int device;
    };

    explicit PluginMain(std::string version);
    ~PluginMain() override;

    bool GetPluginDescription(std::string& description) override;
    bool InitializePlugin(std::string xml) override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool InitializeDevices() override;
    bool ShutdownPlugin() override;
    PellixTransportStates GetTransportState() const { return static_cast<PellixTransportStates>(m_PellixState.load()); }

    bool GetDeviceConfiguration(std::string deviceId, std::string& xml) override;
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& xml) override;
    bool PrepareToChangeOptions(std::string deviceId) override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) override;
    bool ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) override;
    bool ExceptionProcessed(std::string deviceId) override;

    // Feeding and the item hand-shake with the core.
    bool StartFeeding(std::string deviceId, PellixFeedSources source, int count) override;
    bool StopFeeding(std::string deviceId) override;
    bool ProcessItem(std::string deviceId, std::string xml) override;
    bool SuspendItem(std::string deviceId, int itemId) override;
    bool ItemCreated(std::string deviceId, int itemId) override;
    bool ItemCompleted(std::string deviceId, int itemId) override;
    bool EjectItems(std::string deviceId) override;
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& xml) override;
    void ReceivePassThroughMessage(std::string deviceId, std::string xml) override;
    bool StartOEMCleaningMode(std::string deviceId) override;
    bool CancelOEMCleaningMode(std::string deviceId) override;
    // Ends the feed request for the core, then leaves the feeding state.
    bool FeedingStopped(PellixFeedingStoppedReasons reason);
    bool GetPocketStatus(int* full, int pocket);
    bool Debug_Log(std::string text);
    static void CallAPINewThread(PluginMain* plugin, PellixFeedSources source);
    bool OnFeedNextItemOrStop(PellixFeedSources source);
    void SetPocket();
    void ProvideImages(std::string itemNumber);
    std::string convertMicrSymbols(std::string text);
    std::string convertOCRSymbols(std::string text);
    void FrankItem();
    void DoSecondPassProcessing();
    void HandleDFDOverride();
    void CreatingNewItemForDoubleFeedOverride();
    // The application's endorsement document as one text of lines for an endorser of `lines`
    // lines and `maxLength` characters; application text keeps every "%" literal.
    struct EndorseComposition {
        std::string text;
        bool positionGiven = false;
        int64_t position = 0;
        bool batch = false;
        int currentNumber = 0, increment = 0, limit = 0;
    };
    static EndorseComposition ComposeEndorseText(const std::string& xml, int lines, size_t maxLength);
    // "MD:" and the address of `buffer`, then ":" and its capacity when it has one.
    static void sprintfPointer(char* text, size_t size, const void* buffer, size_t capacity = 0);

    // The image block: five areas in a row, each written by the library as a whole image file.
    enum ImageArea : int { FrontBitonalArea, RearBitonalArea, FrontGrayArea, RearGrayArea, UltravioletArea, AreaCount };
    static size_t AreaCapacity(int area);
    // An address argument of a pass-through command: decimal digits only, within the address
    // range, and not 0 unless the command takes 0.
    static bool ParseAddressArgument(const std::string& text, bool zeroAllowed, uintptr_t& address);
    static constexpr size_t CodeLineBufferSize = 256;
    static constexpr size_t ImageBlockSize = 53477376;

    // Driver errors and device exceptions.
    bool CheckForKELDError(int result, std::string name);
    ExceptionRow MapDriverResult(int code) const;
    void HandleException(int driverException);
    void SendExceptionXML(int device, int type, int severity, std::string messageKey, std::string deviceId);
    std::string GetExceptionMessage(std::string section, std::string key);
    static std::string convertExceptionMsgKey(std::string name);
    static std::string GetAPIErrString(int code);
    static const char* GetDriverExceptionString(int driverException);
    static int GetDriverExceptionSeverity(int driverException);
    static std::string PellixExceptionTypesToString(int type);
    static std::string PellixExceptionDevicesToString(int device);
    static std::string GetTransportStateString(int state);

    // Scanner callbacks and pass-through events.
    void FirePassthroughEvent(std::string deviceId, std::string eventName, std::string arguments, int itemId);
    void OnBRMAPIStartFeedRequestButton();
    void OnBRMAPIAAModeRequestButton();
    void OnBRMAPICleanStartedRequestButton();
    void OnBRMAPICleanDoneRequestButton();
    void OnBRMAPICleanAbortRequestButton();
    void OnBRMAPIDisconnectRequestButton();
    void OnBRMAPIConnectRequestButton();
    void vDoLoggingForTheCallbackFunc(const char* text);
    void SendOEMLogging(const char* text);
    void SmartButton1();
    void SmartButton2();
    bool ValidateCleaningMode() override;
    // Reports the end of the cleaning mode; the host's answer.
    bool CleaningStopped();
    BrmAPI* Driver() const { return m_BrmAPI.get(); }

    // Message handlers.
    void DoNewItem(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoItemFinished(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnItemInPocket(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnScannerDFDCallback(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnFeedingStopped(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnSorterException(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnDeviceIsIdle(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnEndedExceptionHandling(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnTransportDead(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnCleaningStopped(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnDisconnecting(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoEndOfUpstreamData(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void OnStartFeedingRequest(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // Endorsement.
    bool SendFixedEndorseToScanner(PellixSides side, long value, const char* text);
    bool ClearAllPrintData();
    bool CalculateEndorsementOffset(long position);
    static const char* GetSideString(int side);
    bool DoCorvaneCheck() const;

    void onTimer(unsigned id) override;
    bool PellixsKillTimer(TimerConstants id);
    // Marks the ManualDrop timer set and starts the plug-in timer.
    void PellixsSetTimer(TimerConstants id, unsigned periodMs);
    // True when a positive number of items was asked for and that many were fed.
    bool bFeedRequestFinished() const;

private:
    // Waits on one event of the hand-shake within its bound, then resets it. A time-out is
    // reported as a device exception; a shut-down releases every wait.
    enum WaitResult { WaitSet, WaitTimedOut, WaitStopping };
    WaitResult WaitForHandShake(QDR::Event& event, const char* name, unsigned long bound);
    WaitResult PostAndWait(unsigned id, const char* postText, QDR::Event& event, const char* name);
    void SendVirtualEndorsement(const std::string& text);
    bool LeaveTheStopToTheExceptionsEnd();
    void StartFeedingThread(PellixFeedSources source);
    void JoinFeedingThread();
    void ReleaseFeedingThread();
    void ClearImageAreas();
    void BuildScanTargets();
    void DeliverImage(int area, const std::string& itemNumber, PellixSides side, PellixImageColorTypes colorType,
                      bool wrap, int bitsPerPixel, uint16_t photometric);
    int ImageSize(int area);
    unsigned char* Area(int area) const;
    std::string TextOf(const std::string& member) const;
    std::string FixedEndorseText() const;
    // The stored text as the library's batch buffer of `capacity` bytes takes it.
    std::string BatchEndorseText(size_t capacity) const;
    // The scanner type the cleaning operations go by.
    int CleaningScannerType() const;
    bool SortingByPCOnTheScanner() const { return m_SortingByPC && (m_ScannerModel == 7200 || m_ScannerModel == 440); }
    bool ConnectToScanner();
    void SetupScannerOptions();
    void SetupSortingOptions();
    bool SetupSortingByPC();
    void SetupEndorsementOptions();
    void SetupFrankingOptions();
    void EnableImageOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void READ_PARAM_AND_SET(const std::string& section, const std::string& key, int parameter, int defaultValue,
                            int low, int high);
    // Reading rules of the options.
    std::string UniqueText(const std::string& path);
    bool UniqueTrue(const std::string& section, const std::string& key);
    bool UniqueNotFalse(const std::string& section, const std::string& key);
    int UniqueInt(const std::string& section, const std::string& key, int defaultValue);
    bool GenericTrue(const std::string& path);
    bool GenericFalse(const std::string& path);
    std::string ScannerInfo() const;
    std::string IniFilePath() const;

    std::atomic<int32_t> m_PellixState{TransportShutDown};
    std::mutex m_ScanMutex;
    QDR::Event m_hFeedNextItemOrStop{true};
    QDR::Event m_hNewItemEventFired{true};
    QDR::Event m_setItemOutputEventFired{true};
    QDR::Event m_ItemFinishedFired{true};
    QDR::Event m_hDFDDecisionDelivered{true};
    QDR::Event m_hDFDPassthroughEventFired{true};
    // The feeding thread; started and joined on the message thread, joined at shut-down.
    std::mutex m_FeedingThreadMutex;
    std::thread m_FeedingItemsThread;
    // Whether a feeding thread still loops and will see the exception's end, decided together.
    std::mutex m_FeedLoopMutex;
    std::atomic<bool> m_bStopping{false};
    std::atomic<int64_t> m_ItemsToFeed{0}, m_ItemsFed{0};
    std::atomic<int> m_PrefeedBatchItems{0};
    int BatchScanItemsRemaining = 0; // the feeding thread; set to 0 before a run starts one
    std::atomic<bool> m_DoubleFeedThisItem{false};
    std::atomic<bool> m_AcceptedDoubleFeed{false};
    std::atomic<bool> m_ImageTargetsNamed{false};
    std::atomic<int> m_LastVirtualEndorsementResult{0};
    std::atomic<int> m_TargetLogicalPocket{0};
    // Scan buffers, written on the feeding thread (or the core's thread in the second pass) and
    // read on the message thread while the writer waits for the hand-shake.
    std::unique_ptr<unsigned char[]> m_ImageBlock;
    size_t m_AreaDirty[AreaCount] = {}; // feeding thread only
    char m_ScanTargets[AreaCount][128] = {};
    char m_CodeLineBuffer[CodeLineBufferSize] = {};
    char m_PocketCodeLineBuffer[129] = {};
    char m_OcrBuffer[CodeLineBufferSize] = {};
    char m_OcrConfidence[CodeLineBufferSize] = {};
    int m_ImageQuality = 0, m_Contrast = 0;
    int m_DocumentStatus[32] = {};
    PellixImageUtility m_ImageUtility;
    char m_PrinterFontName[1024] = {};
    std::atomic<bool> m_bStopFeedingRequested{false};
    std::atomic<bool> m_bExceptionOccurred{false};
    std::atomic<bool> m_bFeedingThreadRunning{false};
    std::atomic<bool> m_AdaptiveThreshold{false}, m_TwoPassProcessing{false}, m_BatchScanning{false},
        m_SortingByPC{false}, m_ColorImages{false};
    std::atomic<bool> m_bEjectAfterException{true};
    std::atomic<int64_t> m_MaxEndorseLineLength{0};
    std::atomic<int> m_MaxEndorseLines{1};
    std::unique_ptr<BrmAPI> m_BrmAPI;
    std::atomic<int> m_LastAPIError{0};
    std::atomic<int> m_DriverException{-1};
    std::atomic<bool> m_ScannerConnected{false};
    std::atomic<bool> m_CleaningInProgress{false};
    std::atomic<bool> m_UseBatchMode{false};
    std::atomic<bool> m_EndorseTextChanged{false};
    std::atomic<bool> m_TiffImages{false}, m_UVBitonalImage{false}, m_UVImageAsTiff{false};
    std::atomic<bool> m_bTransportDead{false};
    std::atomic<bool> m_EndorsePositionGiven{false};
    std::atomic<int64_t> m_EndorsePosition{0};
    std::atomic<int> m_ExceptionType{-1}, m_ExceptionDevice{-1};
    std::atomic<int> m_PreviousPellixState{TransportShutDown};
    std::atomic<int> m_EndorseOffset{0};
    std::atomic<bool> m_EndorserAvailable{false};
    std::atomic<bool> m_WaitingForDFDDecision{false};
    std::atomic<int> m_ScannerModel{0};
    std::atomic<int> m_NumberOfPockets{1};
    std::atomic<int> m_BatchStart{1}, m_BatchIncrement{1};
    std::atomic<int> m_PocketFullThreshold{0};
    std::atomic<int> m_NewItemNumber{0}, m_UpstreamItemNumber{0}, m_FinishedItemNumber{0};
    std::atomic<int> m_UVCapable{0};
    std::atomic<int> m_CodeLineSymbolSet{10};
    std::atomic<bool> m_bManualDropTimerSet{false};
    std::atomic<int> m_MaxPixelWidth{800};
    std::atomic<int> m_VirtualEndorsementMode{0};
    std::atomic<int> m_PixelsFromEdge{1}, m_PixelsFromTop{1}, m_TextHeightPixels{20};
    std::atomic<int> m_VirtualUseBold{0}, m_VirtualUseItalic{0}, m_RotateDirection{0};

    // Texts shared by threads, behind one mutex never held while calling the host or the library.
    mutable std::mutex m_TextMutex;
    std::string m_fileDirectory;
    std::string m_IniFilePath;
    std::string m_SerialNumber;
    std::string m_ScannerMake;
    std::string m_ScannerInfo;
    std::string m_MicrLine, m_OcrLine;
    std::string m_vEndorseText, m_EndorseText;
    std::string m_DFDDecision;
    std::string m_VirtualFontName;
    std::string m_FirstPassMicr;
    std::string m_FirmwareVersion;

    PluginIniFileReader m_GenericOptions;
    PluginIniFileReader m_UniqueOptions;
    std::string m_GenericXml;
};

// The one device object; null until InitializePlugin has run.
extern std::atomic<PluginMain*> g_Plugin;
