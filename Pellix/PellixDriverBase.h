#pragma once
// The device-independent half of the transport driver: the ten-state transport state machine, the
// option and capability objects, the feeding context, the items in flight and the event holding.
// A concrete driver (the plug-in host) derives from it, supplies the pure operations and calls the
// base form of StartUp, EnableOptions, PrepareToChangeOptions, StartFeeding, StopFeeding, ClearTrack
// and ShutDown first, doing its device work only when the base answers true.
//
// Threads. The operations run on the application's threads (through the exports) and on the
// driver's message thread (the concrete driver's queued requests and every plug-in report). State
// shared between them is atomic or guarded:
//   m_ItemMutex (recursive)  the item records while in use, the item counters, the fixed
//                            endorsement lines, the default endorsement positions, the image file
//                            set texts and m_LastIQADocumentType;
//   m_FeedInfoMutex          the feeding context and its stack;
//   m_OptionsMutex (recursive) the three option files, the common data file, and the generic
//                            options while they are read or their exception-handling switch or
//                            log folder is written (the other options change only while no item
//                            is in flight);
//   m_StateMutex (recursive) one state change at a time, until its events are queued;
//   m_EventHoldMutex         the event hold count;
//   m_LastExceptionMutex     the text of the last exception.
// No lock is held while an event is fired (that calls the application) or while the concrete
// driver's OnReadyToRemoveItemFromList runs (it may call the plug-in). Code that lets go of
// m_ItemMutex around an event finds its record again afterwards by item number, which is never
// reused. Records leave the list only on the message thread.
// The capability description m_SorterInfo is rebuilt only while the transport starts up.
//
// The members and operations of the image, image file set, image quality, pass-through and
// cleaning groups are declared here and implemented in their own PellixDriverBase*.cpp files.

#include "Common/QdrData/QdrData.h"
#include "FixedEndorsementManager.h"
#include "GenericOptions.h"
#include "IniFile/IniFile.h"
#include "ItemInfo.h"
#include "Logging/QdrLogger.h"
#include "Osprel/OsprelUtil.h"
#include "PellixAPIInterfaceBase.h"
#include "PellixConstants.h"
#include "SorterInfo.h"
#include "ZuvuvAVIZ/ZuvuvAvizManager.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IQADllClass;
class ItemList;
class PellixEventManager;

// The answer of PellixDriverBase::SetTransportState.
enum SetTransportStateReturn : int32_t {
    SetTransportStateSuccess = 0,
    SetTransportStateAlreadyInState = 1,
};
std::string PellixLogName(SetTransportStateReturn value);

class PellixDriverBase : public PellixAPIInterfaceBase {
public:
    // The feeding context: the current one is m_FeedInfo, saved ones sit on m_FeedInfoStack.
    struct FeedInfo {
        bool FeedingRequested = false;
        int32_t InRecovery = 0;
        bool NestedRecovery = false;
        long ItemsFed = 0;
        PellixFeedSources RequestedSource = FeedSourceUnknown;
        PellixFeedSources ItemFeedSource = FeedSourceUnknown;
        long RequestedCount = 0;
        int32_t ItemCountAtPush = 0;
        long ExceptionHandlerDelay = 0;
    };

    // Endorse modes in force on a side (GetActiveEndorseMode), beyond the three of PellixEndorseMode.
    static constexpr PellixEndorseMode EndorseModeScannerDefault = static_cast<PellixEndorseMode>(-1);
    static constexpr PellixEndorseMode EndorseModeNone = static_cast<PellixEndorseMode>(0);
    static constexpr PellixEndorseMode EndorseModeNextItemEarly = static_cast<PellixEndorseMode>(4);
    static constexpr PellixEndorseMode EndorseModeNextItemLate = static_cast<PellixEndorseMode>(5);

    PellixDriverBase();
    ~PellixDriverBase() override;

    // ---- event hooks ----
    void ReadyToFireOnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) override;
    void ReadyToFireOnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long itemsFed,
                                              long itemsRequested) override;
    // The three item events: the concrete driver calls NewItem, SetItemOutput and ItemInPocket.
    void ReadyToFireOnTransportNewItem() override = 0;
    void ReadyToFireOnTransportSetItemOutput(long itemId) override = 0;
    void ReadyToFireOnTransportItemInPocket(long itemId) override = 0;

    // ---- driver operations of the interface layer ----
    void UseLog(QDR::Logging::CoreLogger* log) override;
    bool Initialize() override;
    void SetTransportEventManager(PellixEventManager* manager) override;
    PellixEventManager* GetTransportEventManager() override;
    bool SetApplicationSpecifiedDataDirectory(std::string folder) override;
    bool SetSorterInfoFile(std::string path) override;
    void ResetIniFileSetByAppFlags() override;
    void DisableEvents(bool hold) override;
    PellixReturnValues SetTargetLogicalPocketEx(long pocket) override;
    PellixReturnValues SetItemIDEx(long itemId) override;
    PellixReturnValues GetOcrTextEx(long line, std::string& text) override;
    PellixReturnValues GetMicrTextEx(long reader, std::string& text) override;
    PellixReturnValues SetEndorseTextEx(PellixSides side, long line, const char* text) override;
    PellixReturnValues SetEncodeTextEx(const char* text) override;
    PellixReturnValues GetEndorseTextEx(PellixSides side, long line, std::string& text) override;
    PellixReturnValues GetEncodeTextEx(std::string& text) override;
    PellixReturnValues SetStampNumberEx(PellixSides side, long stampNumber, long position) override;
    PellixReturnValues SetFixedEndorseTextEx(PellixSides side, long line, const char* text) override;
    PellixReturnValues SetMicrofilmBlipTypeEx(PellixBlipTypes type) override;
    PellixReturnValues SetMicrofilmTextEx(const char* text) override;
    PellixReturnValues GetMicrofilmTextEx(std::string& text) override;
    PellixReturnValues SetImageFileSetNameEx(const char* name) override;
    PellixReturnValues SetImageFileSetItemTextEx(const char* text) override;
    PellixReturnValues SetImageFileSetHeaderTextEx(const char* text) override;
    PellixReturnValues GetImageFileSetItemTextEx(std::string& text) override;
    PellixReturnValues SetFeedModeEx(PellixFeedModes mode) override;
    PellixReturnValues GetImageByteCountEx(PellixSides side, PellixImageColorTypes colorType,
                                           long* count) override;
    PellixReturnValues GetImageAddressEx(PellixSides side, PellixImageColorTypes colorType,
                                         long* address) override;
    PellixReturnValues GetItemReferenceEx(long* reference) override;
    PellixReturnValues GetFinalPhysicalPocketEx(long* pocket) override;
    PellixExceptionTypes LastExceptionType() override;
    PellixExceptionDevices LastExceptionDevice() override;
    long LastOEMExceptionType() override;
    std::string LastOEMExceptionName() override;
    bool SetRecoveryDisplayCodeLine(const char* text) override;
    PellixReturnValues RemoveItemEx() override;
    PellixReturnValues IQAAnyTestFailedEx(long* failed) override;
    PellixReturnValues IQAGetTestResultValueEx(long side, long colorType, long test, long result,
                                               long* value) override;
    PellixReturnValues IQAGetTestFailureCountEx(long side, long colorType, long test, long* count) override;
    PellixReturnValues IQAGetTestFailureIDEx(long side, long colorType, long test, long failure,
                                             long* id) override;
    PellixReturnValues IQAGetTestFailureTextEx(long side, long colorType, long test, long failure,
                                               std::string& text) override;
    PellixReturnValues IQAGetTestTimeEx(long side, long colorType, long test, long* time) override;
    long GetTransportID() override;
    PellixReturnValues IQASetDocTypeEx(const char* documentType) override;
    PellixReturnValues GetImageBase64Ex(PellixSides side, PellixImageColorTypes colorType,
                                        std::string& text) override;
    PellixReturnValues SaveImageToFileEx(PellixSides side, PellixImageColorTypes colorType,
                                         const char* path) override;
    PellixReturnValues SetImageFileSetItemBinData(void* data, long count) override;
    PellixReturnValues GetImageFileSetItemBinDataEx(char* buffer, long size) override;
    PellixReturnValues SetEndorsementPositionEx(PellixSides side, long position) override;
    PellixReturnValues SaveLogToFileEx(const char* fileName, bool clear) override;
    std::string CallPassthroughMethod(std::string& method, std::vector<std::string>& arguments,
                                      bool* notSupported) override;
    bool StartUp() override;
    bool ShutDown() override;
    bool EnableOptions() override;
    bool PrepareToChangeOptions() override;
    bool StartFeeding(PellixFeedSources source, long count) override;
    bool StopFeeding() override;
    bool SuspendItem() override;
    bool ContinueItem() override;
    PellixBlipTypes GetMicrofilmBlipType() override;
    long GetStampNumber(PellixSides side) override;
    bool SetEndorsementPosition(PellixSides side, long position) override;
    long GetTargetLogicalPocket() override;
    long GetItemFeedSource() override;
    bool SetItemReference(long reference) override;
    PellixItemStates GetItemState() override;
    long GetItemID() override;
    PellixFeedModes GetFeedMode() override;
    std::string GetPassthroughProperty(std::string name) override;
    bool SetPassthroughProperty(std::string name, std::string value) override;
    std::string CallPassthroughMethod(std::string callText, bool* notSupported) override;
    bool SetGenericOptionFileName(std::string path) override;
    std::string GetGenericOptionFileName() override;
    bool SetTransportInfoFileName(const char* path) override;
    std::string GetTransportInfo(const char* section, const char* key) override;
    std::string GetImageFileSetName() override;
    std::string GetImageFileSetHeaderText() override;
    bool SetImageFileSetDirectory(const char* folder) override;
    std::string GetImageFileSetDirectory() override;
    bool ClearTrack() override;
    PellixTransportStates GetTransportState() override;
    // True from the moment a state change shows its new state until its events have been
    // delivered (or left held by the application): the state alone may already read ShutDown.
    bool StateChangeUnderWay() const { return m_StateChangesUnderWay.load() > 0; }
    std::string GetVersion() override;
    // The version the loaded plug-in's description gives; empty before one was loaded.
    void SetPluginVersionText(const std::string& version) {
        std::lock_guard<std::mutex> lock(m_PluginVersionMutex);
        m_PluginVersionText = version;
    }
    std::string GetPluginVersionText() const {
        std::lock_guard<std::mutex> lock(m_PluginVersionMutex);
        return m_PluginVersionText;
    }
    bool SetGenericOption(const char* section, const char* key, const char* value) override;
    std::string GetGenericOption(const char* section, const char* key) override;
    bool SetDriverOptionFileName(std::string path) override;
    std::string GetDriverOptionFileName() override;
    bool SetDriverOption(const char* section, const char* key, const char* value) override;
    std::string GetDriverOption(const char* section, const char* key) override;
    std::string GetInfo(const char* section, const char* key) override;
    std::string GetTransportInfoFileName() override;
    bool StartCleaningMode(PellixCleaningModes mode) override;
    bool CancelCleaningMode() override;

    // ---- operations the driver base adds ----
    virtual bool SetItemID(long itemId);
    virtual bool SetTargetLogicalPocket(long pocket);
    virtual std::string GetMicrText(long reader);
    virtual std::string GetOcrText(long line);
    virtual bool SetEncodeText(const char* text);
    virtual const std::string GetEncodeText();
    virtual bool SetEndorseText(PellixSides side, long line, const char* text);
    virtual const std::string GetEndorseText(PellixSides side, long line);
    virtual bool SetFixedEndorseText(PellixSides side, long line, const char* text);
    virtual bool SetStampNumber(PellixSides side, long stampNumber, long position);
    virtual bool SetMicrofilmText(const char* text);
    virtual const std::string GetMicrofilmText();
    virtual bool SetMicrofilmBlipType(PellixBlipTypes type);
    virtual bool SetImageFileSetHeaderText(const char* text);
    virtual bool SetImageFileSetName(const char* name);
    virtual bool SetImageFileSetItemText(const char* text);
    virtual std::string GetImageFileSetItemText();
    virtual bool SetFeedMode(PellixFeedModes mode);
    virtual bool RemoveItem();
    virtual long GetFinalPhysicalPocket();
    virtual long GetItemReference();
    virtual long GetImageAddress(PellixSides side, PellixImageColorTypes colorType);
    virtual long GetImageByteCount(PellixSides side, PellixImageColorTypes colorType);
    virtual void BeginItemRecovery(bool logged, bool clearItemList);
    virtual void EndItemRecovery(bool logged);
    virtual void ExceptionContinue() {}
    virtual void ExceptionRetry() {}
    virtual void ExceptionIgnore() {}
    virtual void ExceptionExit() {}
    virtual bool CompleteItem(ItemInfo& item);
    // Called as a request to continue an item comes in, before the item is looked for; does
    // nothing in the base.
    virtual void OnContinueItemRequested() {}
    virtual void HandPocketingComplete();
    virtual bool HaveHandDrop();
    virtual bool HaveMainHopper();
    virtual bool HaveMergeHopper();
    virtual void OnReadyToRemoveItemFromList(ItemInfo& item);
    // The record the per-item operations act on, or null. Called with m_ItemMutex held.
    virtual ItemInfo* GetCurrentItem() = 0;
    virtual void OnHandPocketItemInPocket(ItemInfo& item);
    virtual std::string GetDriverName() = 0;
    virtual std::string GetManufacturer() = 0;
    // Pure, with a body a concrete driver may call: names the native interface after the driver.
    virtual void SetupSorterInfoVariables() = 0;
    virtual bool SetDriverItemId(long itemId);
    virtual void GetDriverUpstreamData(ItemInfo& item) = 0;
    virtual bool TranslateGenericOptions() = 0;
    virtual void SetDriverRecoveryDisplayCodeLine(std::string text);
    virtual void SetItemFeedSource(ItemInfo& item);
    virtual void LoadDriverSpecificOptions() {}
    virtual const std::string GetBestCodeLine(ItemInfo& item);
    virtual void TestForTrackClear();
    // ClearTrack in two steps, for a driver whose device may refuse it: the state check (logged),
    // then, once the device has taken the request, the items rejected and the clear-track flag set.
    bool ClearTrackAllowed();
    void RejectItemsOfClearedTrack();

    // ---- state machine and events ----
    SetTransportStateReturn SetTransportState(PellixTransportStates newState);
    void SorterIsPoweredUp();
    void WriteLogHeader();
    bool LogWrongStateMethodError(const char* qualifiedName);
    bool LogDriverStateChanged(PellixTransportStates from, PellixTransportStates to);
    bool LogDriverStateError(const char* text);

    // ---- start-up, options, shut-down ----
    void SetupOsprel();
    void TranslateOsprelOptions();
    void SaveOutPellixDataFile();
    void SendOsprelException(PellixExceptionTypes type, PellixExceptionDevices device,
                             const std::string& oemName, const std::string& description, int32_t oemNumber);
    std::string GetSorterInfoFileName();
    bool SaveLogToFile(const char* fileName, bool clear);
    // Reads the generic options file against the capabilities, then applies the application's
    // switch-off of the core's exception handling again, so that it holds after every read.
    void ReadGenericOptions();
    // The generic option of the core's own handling of transport exceptions.
    bool ExceptionHandlingEnabled() const;
    void SetExceptionHandlingEnabled(bool enabled);

    // ---- feeding and recovery ----
    bool CanSuspendItems();
    PellixEndorseMode GetActiveEndorseMode(PellixSides side);
    void PushFeedInfo();
    void PopFeedInfo();
    // A copy of the context saved last, or of the current one when none is saved.
    FeedInfo PeekFeedInfo();
    FeedInfo GetFeedInfo();
    void RecoveryResumeFeedingOrStop();
    void SetExceptionHandlerDelay(long delay);

    // ---- items ----
    ItemInfo* NewItem();
    // driverItemId -1 means the current item.
    void SetItemOutput(bool release, long driverItemId);
    // A null item means the current item.
    void CompleteOutput(ItemInfo* item, bool release);
    // A null item means the eldest record.
    void ItemInPocket(long finalPocket, PellixItemStates finalState, bool checkForTrackClear, ItemInfo* item);
    void ClearItemList();
    long GetRejectPocketNumber();
    int GetCodeLineQuality(const char* text);

    // ---- item dumps ----
    void LogItemState(const ItemInfo& item) const;
    void DumpItemListToLog();
    void DumpItemListToLog(ItemList& list);
    bool ShortDumpItemList();

    // ---- endorsement texts ----
    static const char* GetEndorseModeString(PellixEndorseMode mode);
    std::string GetCurrentItemLineOutput(PellixSides side, long line);
    std::string GetNItemLineOutput(PellixSides side, long line, long n);
    std::string GetNextItemLineOutput(PellixSides side, long line);
    std::string GetCurrentItemLineFormatted(PellixSides side, long line, std::string text);
    std::string GetCurrentItemLineRaw(PellixSides side, long line);
    int GetItemPadding(PellixSides side, long line);
    int GetItemLimit(PellixSides side, long line);
    bool GetItemParsedToCSN(PellixSides side, long line);
    int GetItemIncrement(PellixSides side, long line);
    int GetItemNumber(PellixSides side, long line);
    std::string GetItemPreString(PellixSides side, long line);
    std::string GetItemPostString(PellixSides side, long line);
    int GetParsedLineCount(PellixSides side);
    bool
    GetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::ManufacturerEndorsementType type);

    // ---- images ----
    std::string GetImageBase64(PellixSides side, PellixImageColorTypes colorType);
    bool SaveImageToFile(PellixSides side, PellixImageColorTypes colorType, const char* path);
    void CheckForZuveVodeConversionNeeded(ItemInfo* item, PellixSides side, PellixImageColorTypes colorType);
    bool DoZuveVodeBWConversion(ItemInfo* item, PellixSides side, PellixImageColorTypes colorType);

    // ---- image quality analysis ----
    void SetupIQA();
    void TranslateIQAOptions();
    long ShutDownIQA();
    long IQAAnyTestFailed();
    long IQAGetTestResultValue(long side, long colorType, long test, long result);
    long IQAGetTestFailureCount(long side, long colorType, long test);
    long IQAGetTestFailureID(long side, long colorType, long test, long failure);
    std::string IQAGetTestFailureText(long side, long colorType, long test, long failure);
    long IQAGetTestTime(long side, long colorType, long test);
    bool SendImageToIQA(ItemInfo* item, long side, long colorType, long test);
    bool SendComparisonImageToIQA(ItemInfo* item, long side, long colorType, int& count);

    // ---- pass-through ----
    std::string GetMethodNameFromString(const std::string& callText);
    bool IsInternalPassthroughCall(const std::string& method);
    std::string OnInternalPassthroughCall(const std::string& method, std::vector<std::string>& arguments);
    bool ShouldCancelPassThroughEventHandling(const char* eventName, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // ---- for the concrete driver ----
    // The record the item event being fired names (NewItem, SetItemOutput or ItemInPocket); null
    // outside them. A thread that completes an item's output (ContinueItem on an application
    // thread) names that item instead for its own calls from the endorsement events it fires, so
    // that an item event on the message thread meanwhile does not take them over. A concrete
    // driver's GetCurrentItem answers it first. m_ItemMutex held.
    ItemInfo* GetItemOfRunningEvent();
    bool IsInNewItemEvent() const { return m_bInNewItemEvent.load(); }
    bool IsInSetItemOutputEvent() const { return m_bInSetItemOutputEvent.load(); }
    bool IsInItemInPocketEvent() const { return m_bInItemInPocketEvent.load(); }
    // Holds m_ItemMutex for the caller's scope.
    std::unique_lock<std::recursive_mutex> LockItems() const { return std::unique_lock(m_ItemMutex); }
    // ContinueItem, answering in `itemNumber` the item number of the record it continued (0 when
    // it refused): by the time the caller looks, another record may be the one held first.
    bool ContinueItem(unsigned long* itemNumber);
    // Moves the transport to ExceptionInProgress for an exception the device has begun and answers
    // the state it was in. Until the transport leaves ExceptionInProgress again (when the
    // exception completes), a FeedingStopped that comes to be fired waits, and is queued behind
    // the events of the state the transport returns to.
    PellixTransportStates BeginDeviceException();
    // Records the exception a device reported (the four last-exception members).
    void SetLastException(PellixExceptionTypes type, PellixExceptionDevices device, long oemType,
                          const std::string& oemName);
    // The endorse mode the plug-in declared for a side: 0 none, 1 batch, 2 current item, 4 next
    // item early, 5 next item late.
    void SetPluginEndorseMode(PellixSides side, int32_t mode);
    int32_t GetPluginEndorseMode(PellixSides side) const;
    // The position set in ReadyToFeed for every later item of the side; false when none is set.
    bool GetDefaultEndorsementPosition(PellixSides side, long& position);
    // The colour-type slot that holds a side's ultraviolet image (3, 4 or 5), -1 until the device
    // configuration describes one; set once per power-up by the concrete driver.
    void SetUltravioletSlot(PellixSides side, int32_t slot);
    int32_t GetUltravioletSlot(PellixSides side) const;

protected:
    // The driver's log; a logger that writes nothing until UseLog.
    QDR::Logging::CoreLogger& Log() const;
    PellixEventManager* EventManager() const;

    // Event holding shared by DisableEvents, SetTransportState and the FeedingStopped hook.
    void HoldEvents();
    void ReleaseEvents();

    // Pieces of the item flow that talk to the image quality binding.
    bool IQABindingLoaded();
    // Starts the library's document for the item; the library then holds that item's images.
    void IQAStartNewDocument(const ItemInfo& item);
    std::string IQAGetDocumentType();
    bool IQASetDocumentType(const std::string& documentType);
    // The checks every image quality query shares; on success the item lock is held in `lock` and
    // the images the test needs are in the library.
    PellixReturnValues PrepareIQAQuery(const char* errorText, long side, long colorType, long test,
                                       long testToSend, std::unique_lock<std::recursive_mutex>& lock);

    // Members, in construction order.
    std::atomic<unsigned long> m_ItemListHighWaterMark{0};
    GenericOptions m_GenericOptions;
    std::string m_ImageFileSetName = "Default";
    struct DefaultEndorsementPosition {
        bool set = false;
        long position = 0;
    };
    std::array<DefaultEndorsementPosition, 2> m_DefaultEndorsementPosition{};
    struct IQABindingDeleter {
        void operator()(IQADllClass* binding) const noexcept;
    };
    std::unique_ptr<IQADllClass, IQABindingDeleter> m_IQA;
    std::atomic<bool> m_bInNewItemEvent{false};
    std::atomic<bool> m_bInSetItemOutputEvent{false};
    std::atomic<bool> m_bInItemInPocketEvent{false};
    std::atomic<bool> m_bInBatchEndorsementEvent{false};
    long m_NextItemId = 1;
    unsigned long m_NextItemNumber = 1;
    std::string m_ImageFileSetDirectory;
    std::string m_ImageFileSetHeaderText;
    const std::string m_Version = "4.9.1.1";
    QdrData m_QdrData;
    mutable std::mutex m_PluginVersionMutex;
    std::string m_PluginVersionText;
    bool m_bNewImageFileSet = true;
    std::atomic<PellixTransportStates> m_StateAfterTrackClear{TransportUnknownState};
    std::atomic<PellixTransportStates> m_StateAfterException{TransportUnknownState};
    SorterInfo m_SorterInfo;
    std::atomic<bool> m_bDriverOptionsSetByApp{false};
    std::atomic<bool> m_bTransportInfoSetByApp{false};
    std::atomic<bool> m_bGenericOptionsSetByApp{false};
    std::atomic<PellixFeedModes> m_FeedMode{TransportFeedModeNormal};
    std::atomic<bool> m_bStopFeedingRequested{false};
    std::atomic<bool> m_bClearTrackRequested{false};
    std::atomic<long> m_RejectPocketNumber{1};
    std::atomic<long> m_HardwareDefaultPocket{1};
    std::atomic<bool> m_bImagesRequested{false};
    std::atomic<PellixExceptionTypes> m_LastExceptionType{TransportExceptionNone};
    std::atomic<PellixExceptionDevices> m_LastExceptionDevice{TransportExceptionDeviceNone};
    std::atomic<long> m_LastOEMExceptionType{0};
    std::string m_LastOEMExceptionName;
    std::atomic<bool> m_bNeedToFireTrackClear{false};
    bool m_bItemDumpsEnabled = true;
    ZuvuvAvizManager m_ZuvuvAvizManager;
    // The scanner delivers bitonal images that already meet the strict profile.
    std::atomic<bool> m_bScannerIsCompliant{false};
    int32_t m_EventHoldCount = 0;
    std::atomic<bool> m_bExceptionHandlingDisabledByApp{false};
    std::atomic<bool> m_bSuppressAllDialogs{false};
    std::atomic<PellixCleaningModes> m_CleaningMode{CleaningModeUnknown};
    FeedInfo m_FeedInfo;
    std::atomic<int32_t> m_FrontPluginEndorseMode{0};
    std::atomic<int32_t> m_RearPluginEndorseMode{0};
    std::atomic<long> m_EndorsementLookAhead{0};
    FixedEndorsementManager m_FixedEndorsementManager;
    std::string m_LastIQADocumentType;
    // The item number of the record whose document the library holds; 0 for none.
    unsigned long m_IQADocumentItem = 0;
    std::vector<FeedInfo> m_FeedInfoStack;
    COsprelUtil m_OsprelUtil;
    QDR::IniFile::IniFile m_GenericOptionsIni{""};
    QDR::IniFile::IniFile m_DriverOptionsIni{""};

    // Serialises the state changes (SetTransportState) and the direct store of recovery.
    std::recursive_mutex m_StateMutex;
    // A device exception is open: begun, and the transport not yet out of ExceptionInProgress
    // (m_StateMutex), with the FeedingStopped events that came to be fired meanwhile.
    struct WaitingFeedingStopped {
        PellixFeedingStoppedReasons reason;
        long itemsFed;
        long itemsRequested;
    };
    bool m_bDeviceExceptionOpen = false;
    std::vector<WaitingFeedingStopped> m_FeedingStoppedAfterException;
    // StartUp has been accepted and the transport has not changed state since (m_StateMutex).
    bool m_bStartUpAccepted = false;
    std::atomic<int> m_StateChangesUnderWay{0};
    mutable std::recursive_mutex m_ItemMutex;
    std::mutex m_FeedInfoMutex;
    mutable std::recursive_mutex m_OptionsMutex;
    std::mutex m_EventHoldMutex;
    mutable std::mutex m_LastExceptionMutex;
    std::atomic<ItemInfo*> m_pItemOfRunningEvent{nullptr};
    std::array<std::atomic<int32_t>, 2> m_UltravioletSlot{-1, -1};

private:
    static IQADllClass* MakeIQABinding();
    // Before a query about the item: when the library holds another item's document, a document of
    // the item's own is started, with the item's document type. m_ItemMutex held.
    void IQAKeepDocumentOf(ItemInfo& item);
    // The record with that item number, or null when it has left the list. m_ItemMutex held.
    ItemInfo* FindItemByNumber(unsigned long itemNumber);
    // The rest of CompleteOutput for the record with that item number; called without m_ItemMutex.
    void CompleteOutputOf(unsigned long itemNumber, bool release);
    // Removes exactly this record, even when an elder one carries the same item id.
    void RemoveRecord(ItemInfo* item);
    // Writes the capability description to a temporary file beside the capability file and
    // renames it into place, so that a failed write leaves the old file as it was.
    bool WriteTransportInfoFile();
    // The per-item operations' shared check: the current item, or null with "No current item."
    // logged under the given tag.
    ItemInfo* CurrentItemOrLog(const char* tag);
};
