// The driver core: construction, the banner, the state machine with its events, event holding, the
// capability description, and start-up, option change and shut-down.

#include "PellixDriverBase.h"

#include "PellixDLL/PellixPathManager.h"
#include "PellixEventManager.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>
#include <utility>

using QDR::StringFormat::str_obj;

std::string PellixLogName(SetTransportStateReturn value) {
    switch (value) {
    case SetTransportStateSuccess:
        return "SetTransportStateSuccess";
    case SetTransportStateAlreadyInState:
        return "SetTransportStateAlreadyInState";
    }
    return "Unknown value : " + std::to_string(static_cast<int32_t>(value));
}

PellixDriverBase::PellixDriverBase() : m_IQA(MakeIQABinding()) {
    m_FixedEndorsementManager.SetDriverOptionFilePointer(&m_DriverOptionsIni);
    m_FixedEndorsementManager.SetTransportInfoFilePointer(&m_SorterInfo);
}

PellixDriverBase::~PellixDriverBase() = default;

QDR::Logging::CoreLogger& PellixDriverBase::Log() const {
    if (QDR::Logging::CoreLogger* log = m_pLog)
        return *log;
    // Until UseLog: a logger without a ring, whose lines go nowhere.
    static QDR::Logging::CoreLogger silent;
    return silent;
}

PellixEventManager* PellixDriverBase::EventManager() const {
    return m_pTransportEventManager;
}

void PellixDriverBase::UseLog(QDR::Logging::CoreLogger* log) {
    m_pLog = log;
    m_OsprelUtil.UseLog(log);
}

void PellixDriverBase::SetTransportEventManager(PellixEventManager* manager) {
    QDR_CALL_LOGGER(call, Log(), manager);
    m_pTransportEventManager = manager;
    if (manager)
        manager->Use(this);
}

PellixEventManager* PellixDriverBase::GetTransportEventManager() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(EventManager());
}

bool PellixDriverBase::Initialize() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    WriteLogHeader();
    std::lock_guard lock(m_OptionsMutex);
    if (!m_QdrData.ClearVersion())
        Log().Log("ClearVersion unsuccessful!");
    if (!m_QdrData.WriteVersionInfo(PellixPathManager::GetPellixPath(), m_Version))
        Log().Log(m_QdrData.m_ErrorText);
    if (!m_QdrData.ClearValue("Plugins", "PluginInfo"))
        Log().Log(m_QdrData.m_ErrorText);
    return call.Return(true);
}

void PellixDriverBase::WriteLogHeader() {
    const std::string rule(42, '=');
    Log().Log(rule);
    Log().Log("   Pellix control created");
    Log().Log("     Pellix for: ", GetManufacturer());
    Log().Log("         Driver: ", GetDriverName());
    Log().Log("        Version: ", m_Version);
    Log().Log("     Pellix Dir: ", PellixPathManager::GetPellixParentPath());
    Log().Log(" Parent Process: ", PellixPathManager::ApplicationPath());
    Log().Log("    Sorter Info: ", GetSorterInfoFileName());
    Log().Log("Generic Options: ", GetGenericOptionFileName());
    Log().Log(" Unique Options: ", GetDriverOptionFileName());
    Log().Log(rule);
}

long PellixDriverBase::GetTransportID() {
    return 1;
}

std::string PellixDriverBase::GetVersion() {
    return m_Version;
}

bool PellixDriverBase::LogWrongStateMethodError(const char* qualifiedName) {
    return Log().Log("ERROR[Wrong State]: ", str_obj(qualifiedName), " called in ", m_PellixState.load());
}

bool PellixDriverBase::LogDriverStateChanged(PellixTransportStates from, PellixTransportStates to) {
    return Log().Log("Pellix state changed from \"", from, "\" to \"", to, "\"");
}

bool PellixDriverBase::LogDriverStateError(const char* text) {
    return Log().Log("ERROR: Pellix driver state error(", m_PellixState.load(), ") : ", str_obj(text));
}

// ---- state machine ----

PellixTransportStates PellixDriverBase::GetTransportState() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    return call.Return(m_PellixState.load());
}

SetTransportStateReturn PellixDriverBase::SetTransportState(PellixTransportStates newState) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), newState);
    // The application's threads and the message thread change the state: one change at a time, from
    // the test of the old state until its events are queued, so that each change leaves the state
    // the one before it entered and its events follow that one's. Not held while events fire.
    std::unique_lock stateLock(m_StateMutex);
    PellixTransportStates oldState = m_PellixState.load();
    if (newState == oldState) {
        Log().Log("State is unchanged.  Ignoring state change request.");
        return call.Return(SetTransportStateAlreadyInState);
    }
    // The capability description is complete before the new state shows: an application thread
    // that sees ChangeOptions reads it at once.
    if (newState == TransportChangeOptions && oldState == TransportStartingUp)
        SorterIsPoweredUp();
    // Counted before the new state shows, and until its events are out of this thread's hands.
    struct UnderWay {
        std::atomic<int>* count;
        explicit UnderWay(std::atomic<int>& c) : count(&c) { ++c; }
        void End() {
            if (count != nullptr)
                --*std::exchange(count, nullptr);
        }
        ~UnderWay() { End(); }
    } underWay(m_StateChangesUnderWay);
    m_PellixState.store(newState);
    m_bStartUpAccepted = false;
    // Out of a device exception: the stops that waited for its end follow this state's events.
    std::vector<WaitingFeedingStopped> afterException;
    if (oldState == TransportExceptionInProgress && m_bDeviceExceptionOpen) {
        m_bDeviceExceptionOpen = false;
        afterException.swap(m_FeedingStoppedAfterException);
    }

    if (newState == TransportChangeOptions) {
        if (oldState == TransportCleaning || oldState == TransportStartingCleaning)
            m_CleaningMode.store(CleaningModeUnknown);
    } else if (newState == TransportReadyToFeed) {
        {
            std::lock_guard lock(m_FeedInfoMutex);
            m_FeedInfo.ItemsFed = 0;
            m_FeedInfo.FeedingRequested = false;
        }
        m_bStopFeedingRequested.store(false);
        m_bClearTrackRequested.store(false);
    }

    // Both events go out together when the hold ends: NewState first, then the state's own.
    HoldEvents();
    PellixEventManager* manager = EventManager();
    if (manager)
        manager->QueueOnTransportNewState(newState, oldState);
    switch (newState) {
    case TransportShutDown:
        m_bNeedToFireTrackClear.store(false);
        m_OsprelUtil.Flush();
        if (manager)
            manager->QueueOnTransportShutDownState();
        break;
    case TransportStartingUp:
        if (manager)
            manager->QueueOnTransportStartingUpState();
        break;
    case TransportChangeOptions:
        if (manager)
            manager->QueueOnTransportChangeOptionsState(oldState);
        break;
    case TransportEnablingOptions:
        if (manager)
            manager->QueueOnTransportEnablingOptionsState();
        break;
    case TransportReadyToFeed:
        m_OsprelUtil.Flush();
        if (manager)
            manager->QueueOnTransportReadyToFeedState(oldState);
        break;
    case TransportFeeding:
        if (manager)
            manager->QueueOnTransportFeedingState();
        break;
    case TransportExceptionInProgress:
        // The plug-in host queues InExceptionState itself, with the exception record.
        m_OsprelUtil.Flush();
        break;
    case TransportShuttingDown:
        if (manager)
            manager->QueueOnTransportShuttingDownState();
        break;
    case TransportCleaning:
        if (manager)
            manager->QueueOnTransportCleaningState();
        break;
    case TransportStartingCleaning:
        if (manager)
            manager->QueueOnTransportStartingCleaningState();
        break;
    default:
        break;
    }
    for (const WaitingFeedingStopped& stop : afterException) {
        if (newState == TransportShuttingDown || newState == TransportShutDown) {
            Log().Log("The transport is shutting down. ",
                      "Dropping the FeedingStopped that waited for the exception.");
            continue;
        }
        if (manager)
            manager->QueueOnTransportFeedingStopped(stop.reason, stop.itemsFed, stop.itemsRequested);
    }
    stateLock.unlock();
    ReleaseEvents();
    underWay.End();

    if (oldState == TransportExceptionInProgress)
        m_OsprelUtil.Flush();
    if ((oldState == TransportFeeding || oldState == TransportExceptionInProgress) &&
        newState == TransportReadyToFeed)
        TestForTrackClear();
    else if (oldState == TransportStartingUp && newState == TransportChangeOptions)
        SaveOutPellixDataFile();
    return call.Return(SetTransportStateSuccess);
}

// The manager's own flag does not nest; this count does. An extra release finds the count at zero
// and does nothing, so it cannot switch off a later hold.
void PellixDriverBase::HoldEvents() {
    std::lock_guard lock(m_EventHoldMutex);
    // Stops at the top of its range instead of wrapping round to a count that lets events flow.
    if (m_EventHoldCount < INT32_MAX)
        ++m_EventHoldCount;
    if (PellixEventManager* manager = EventManager())
        manager->DisableEvents(true);
}

void PellixDriverBase::ReleaseEvents() {
    PellixEventManager* manager = EventManager();
    {
        std::lock_guard lock(m_EventHoldMutex);
        if (m_EventHoldCount <= 0) {
            m_EventHoldCount = 0;
            return;
        }
        if (--m_EventHoldCount > 0)
            return;
        // The flag follows the count under the same lock, so a hold taken on another thread from
        // here on stops the delivery below before its next event.
        if (manager)
            manager->DisableEvents(false, false);
    }
    // The held events fire now, on this thread, without the lock: their handlers may hold again.
    if (manager)
        manager->ProcessQueuedEvents();
}

void PellixDriverBase::DisableEvents(bool hold) {
    QDR_CALL_LOGGER(call, Log(), hold);
    if (hold)
        HoldEvents();
    else
        ReleaseEvents();
}

// ---- capability description ----

void PellixDriverBase::SorterIsPoweredUp() {
    QDR_CALL_LOGGER(call, Log());
    m_SorterInfo = SorterInfo();
    // The ultraviolet slots are part of the description: the device now found names them afresh.
    for (auto& slot : m_UltravioletSlot)
        slot.store(-1);
    SetupSorterInfoVariables();
    SetupIQA();
    SetupOsprel();
    if (!WriteTransportInfoFile())
        Log().Log("ERROR: Pellix was unable to create the TransportInfo.ini file");
}

bool PellixDriverBase::WriteTransportInfoFile() {
    std::lock_guard lock(m_OptionsMutex);
    const std::string path = m_TransportInfoIni.GetFileName();
    if (path.empty())
        return false;
    // The temporary name keeps the part before the last "." of the file name, so that the
    // description finds the same override file beside it.
    std::filesystem::path target(path);
    std::string name = target.filename().string();
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::filesystem::path temporary = target.parent_path() / (stem + ".writing" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove(temporary, error);
    bool written;
    bool whole;
    {
        QDR::IniFile::IniFile ini(temporary.string());
        written = m_SorterInfo.Write(ini);
        // A value the ini file refuses is only left out; a store that could not reach the file
        // leaves a description that lacks what came after it.
        whole = ini.FailedStores() == 0 && std::filesystem::is_regular_file(temporary, error);
    }
    if (whole) {
        std::filesystem::rename(temporary, target, error);
        if (error)
            written = whole = false;
    }
    if (!whole) {
        std::filesystem::remove(temporary, error);
        // No description is better than the one of an earlier device.
        std::filesystem::remove(target, error);
    }
    m_TransportInfoIni.SetFileName(path);
    return written;
}

void PellixDriverBase::SetupSorterInfoVariables() {
    QDR_CALL_LOGGER(call, Log());
    m_SorterInfo.SetNativeAPI(GetDriverName());
}

void PellixDriverBase::SetupOsprel() {
    QDR_CALL_LOGGER(call, Log());
    m_SorterInfo.SetOsprelPresent(true);
}

// ---- start-up, option change, shut-down ----

void PellixDriverBase::ReadGenericOptions() {
    std::lock_guard lock(m_OptionsMutex);
    m_GenericOptions.Read(m_GenericOptionsIni, m_SorterInfo);
    if (m_bExceptionHandlingDisabledByApp.load())
        m_GenericOptions.SetExceptionHandlingEnabled(false);
}

bool PellixDriverBase::ExceptionHandlingEnabled() const {
    std::lock_guard lock(m_OptionsMutex);
    return m_GenericOptions.ExceptionHandlingIsEnabled();
}

void PellixDriverBase::SetExceptionHandlingEnabled(bool enabled) {
    std::lock_guard lock(m_OptionsMutex);
    m_GenericOptions.SetExceptionHandlingEnabled(enabled);
}

bool PellixDriverBase::StartUp() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    {
        // The concrete driver leaves ShutDown only after this answer: until then a start-up from
        // another thread would start the device a second time.
        std::lock_guard stateLock(m_StateMutex);
        if (m_PellixState.load() != TransportShutDown) {
            LogWrongStateMethodError("PellixDriverBase::StartUp");
            return call.Return(false);
        }
        if (m_bStartUpAccepted) {
            Log().Log("ERROR: StartUp()", "A start-up is already under way.");
            return call.Return(false);
        }
        m_bStartUpAccepted = true;
    }
    ReadGenericOptions();
    TranslateOsprelOptions();
    return call.Return(true);
}

bool PellixDriverBase::EnableOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_PellixState.load() != TransportChangeOptions) {
        LogWrongStateMethodError("PellixDriverBase::EnableOptions");
        return call.Return(false);
    }
    ReadGenericOptions();
    if (!TranslateGenericOptions())
        return call.Return(false);
    m_RejectPocketNumber.store(m_GenericOptions.GetRejectPocketNumber());
    m_HardwareDefaultPocket.store(m_SorterInfo.GetHardwareDefaultPocket());
    TranslateIQAOptions();
    TranslateOsprelOptions();
    // The next bitonal image is examined again.
    m_bScannerIsCompliant.store(false);
    return call.Return(true);
}

bool PellixDriverBase::PrepareToChangeOptions() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_PellixState.load() != TransportReadyToFeed) {
        LogWrongStateMethodError("PellixDriverBase::PrepareToChangeOptions");
        return call.Return(false);
    }
    return call.Return(true);
}

bool PellixDriverBase::ShutDown() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    PellixTransportStates state = m_PellixState.load();
    if (state != TransportShutDown && state != TransportChangeOptions && state != TransportReadyToFeed) {
        LogWrongStateMethodError("PellixDriverBase::ShutDown");
        return call.Return(false);
    }
    if (m_ItemList.ItemCount() != 0) {
        Log().Log("ERROR: ShutDown()", "Items are still on their way to their pockets.");
        return call.Return(false);
    }
    if (m_OsprelUtil.IsEnabled()) {
        m_OsprelUtil.Flush();
        m_OsprelUtil.Enable(false);
    }
    return call.Return(true);
}

void PellixDriverBase::TranslateOsprelOptions() {
    if (!m_GenericOptions.NeedOsprel()) {
        Log().Log("Osprel not requested in GenericOptions.");
        m_OsprelUtil.Enable(false);
        return;
    }
    if (!m_OsprelUtil.Enable(true)) {
        Log().Log("ERROR: Unable to enable Osprel.");
        return;
    }
    Log().Log("Osprel enabled.");
    std::string make = m_SorterInfo.GetMake();
    std::string model = m_SorterInfo.GetModel();
    std::string serial = m_SorterInfo.GetSerialNumber();
    std::string nativeAPI = m_SorterInfo.GetNativeAPI();
    std::string firmware = m_SorterInfo.GetFirmware();
    std::string nativeAPIVersion = m_SorterInfo.GetNativeAPIVersion();
    if (m_PellixState.load() == TransportShutDown) {
        std::lock_guard lock(m_OptionsMutex);
        make = m_TransportInfoIni.GetString("General", "Make", make);
        model = m_TransportInfoIni.GetString("General", "Model", model);
        serial = m_TransportInfoIni.GetString("General", "SerialNumber", serial);
        nativeAPI = m_TransportInfoIni.GetString("General", "NativeAPI", nativeAPI);
        firmware = m_TransportInfoIni.GetString("General", "FirmwareVersion", firmware);
        nativeAPIVersion = m_TransportInfoIni.GetString("General", "NativeAPIVersion", nativeAPIVersion);
    }
    m_OsprelUtil.SendScannerInitData(make, model, serial);
    m_OsprelUtil.SetScannerAPIInfo(firmware, nativeAPIVersion.empty() ? nativeAPI : nativeAPIVersion);
    if (m_GenericOptions.NeedIQA())
        m_OsprelUtil.SendIQAPointer(m_IQA.get());
}

void PellixDriverBase::SaveOutPellixDataFile() {
    QDR_CALL_LOGGER(call, Log());
    PellixTransportStates state = m_PellixState.load();
    if (state == TransportShutDown || state == TransportStartingUp)
        return;
    std::lock_guard lock(m_OptionsMutex);
    std::filesystem::path folder = std::filesystem::path(m_TransportInfoIni.GetFileName()).parent_path();
    QDR::IniFile::IniFile data((folder / "PellixData.ini").string());
    std::error_code error;
    std::filesystem::path genericOptions =
        std::filesystem::absolute(m_GenericOptionsIni.GetFileName(), error);
    data.SetString("General", "GenericOptions", genericOptions.string());
    std::filesystem::path driverOptions = std::filesystem::absolute(m_DriverOptionsIni.GetFileName(), error);
    data.SetString("General", "DriverOptions", driverOptions.string());
}

void PellixDriverBase::SendOsprelException(PellixExceptionTypes type, PellixExceptionDevices device,
                                           const std::string& oemName, const std::string& description,
                                           int32_t oemNumber) {
    QDR_CALL_LOGGER(call, Log(), type, device, oemName, description, oemNumber);
    m_OsprelUtil.SendExceptionInfo(type, device, oemName, description, oemNumber);
}

void PellixDriverBase::ResetIniFileSetByAppFlags() {
    m_bDriverOptionsSetByApp.store(false);
    m_bTransportInfoSetByApp.store(false);
    m_bGenericOptionsSetByApp.store(false);
}

PellixTransportStates PellixDriverBase::BeginDeviceException() {
    std::lock_guard stateLock(m_StateMutex);
    const PellixTransportStates state = m_PellixState.load();
    m_bDeviceExceptionOpen = true;
    SetTransportState(TransportExceptionInProgress);
    return state;
}

void PellixDriverBase::SetLastException(PellixExceptionTypes type, PellixExceptionDevices device,
                                        long oemType, const std::string& oemName) {
    m_LastExceptionType.store(type);
    m_LastExceptionDevice.store(device);
    m_LastOEMExceptionType.store(oemType);
    std::lock_guard lock(m_LastExceptionMutex);
    m_LastOEMExceptionName = oemName;
}

PellixExceptionTypes PellixDriverBase::LastExceptionType() {
    return m_LastExceptionType.load();
}
PellixExceptionDevices PellixDriverBase::LastExceptionDevice() {
    return m_LastExceptionDevice.load();
}
long PellixDriverBase::LastOEMExceptionType() {
    return m_LastOEMExceptionType.load();
}
std::string PellixDriverBase::LastOEMExceptionName() {
    std::lock_guard lock(m_LastExceptionMutex);
    return m_LastOEMExceptionName;
}

void PellixDriverBase::SetUltravioletSlot(PellixSides side, int32_t slot) {
    if (side == TransportFront || side == TransportRear)
        m_UltravioletSlot[side].store(slot);
}

int32_t PellixDriverBase::GetUltravioletSlot(PellixSides side) const {
    return side == TransportFront || side == TransportRear ? m_UltravioletSlot[side].load() : -1;
}
