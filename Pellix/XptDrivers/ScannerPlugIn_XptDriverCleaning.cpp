// Cleaning runs: the core's own run, during which the plug-in's callbacks go to the cleaning state
// machine, and the device maker's run, which the plug-in carries out by itself.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "IniFile/IniFile.h"

#include <utility>

namespace {

// The interface version from which a plug-in can take part in the core's cleaning run.
const QDR::Util::VersionInfo CleaningRunVersion("2.4.3");

} // namespace

void ScannerPlugIn_XptDriver::RereadExceptionHandlingSwitch() {
    bool enabled = true;
    {
        // Read from the file, so that a value changed there since the options were read counts.
        std::lock_guard lock(m_OptionsMutex);
        const std::string path = GetGenericOptionFileName();
        if (IsUsableOptionFile(path)) {
            QDR::IniFile::IniFile ini(path);
            enabled = ini.GetBool("ExceptionHandling", "Enabled", true);
        }
    }
    // The application's switching off outlasts the file, as it does a start-up's reading.
    if (m_bExceptionHandlingDisabledByApp.load())
        enabled = false;
    SetExceptionHandlingEnabled(enabled);
}

bool ScannerPlugIn_XptDriver::StartCleaningMode(PellixCleaningModes mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), mode);
    // The core's run needs the plug-in's interface version, the part before any "-".
    if (mode == PellixCleaningMode && GetTransportState() == TransportChangeOptions &&
        !(m_PluginAPIVersion >= CleaningRunVersion)) {
        Log().Log("Pellix Cleaning Mode Not Supported");
        return call.Return(false);
    }
    if (!PellixDriverBase::StartCleaningMode(mode))
        return call.Return(false);
    m_CleaningMode.store(mode);
    RereadExceptionHandlingSwitch();
    const std::string deviceId = GetDeviceId();

    if (mode == PellixCleaningMode) {
        m_CleaningStateInterface.SetCallbackInterfaces(&Log(), this, &m_Plugin);
        m_Plugin.SetupPellixCInterface(&m_CleaningStateInterface);
        m_CleaningStateInterface.SetPluginCompatbilitiy(m_PluginAPIVersion);
        m_CleaningStateInterface.StartCleaning(deviceId);
        return call.Return(true);
    }

    if (!m_Plugin.ValidateCleaningMode()) {
        Log().Log("Cleaning Mode not Validated. Returning to Change Options state");
        m_CleaningMode.store(CleaningModeUnknown);
        LeaveCleaningState(TransportChangeOptions);
        return call.Return(true);
    }
    if (!m_OemCleaningAsynchronous.load()) {
        LeaveCleaningState(TransportCleaning);
        m_Plugin.StartOEMCleaningMode(deviceId);
        return call.Return(true);
    }

    // Asynchronous: Cleaning only once the plug-in has accepted. A finish it reports while the
    // start call is still under way is carried out when that call has returned.
    {
        std::lock_guard lock(m_CleaningStartMutex);
        m_OemCleaningStarting = true;
        m_OemCleaningFinishedEarly = false;
    }
    const bool started = m_Plugin.StartOEMCleaningMode(deviceId);
    bool finishedEarly;
    {
        std::lock_guard lock(m_CleaningStartMutex);
        m_OemCleaningStarting = false;
        finishedEarly = std::exchange(m_OemCleaningFinishedEarly, false);
    }
    if (!started) {
        // The run never began: back to ChangeOptions, and the application hears of it.
        Log().Log("ERROR: The plug-in did not start its cleaning mode. Returning to Change Options state");
        m_CleaningMode.store(CleaningModeUnknown);
        LeaveCleaningState(TransportChangeOptions);
        return call.Return(false);
    }
    if (finishedEarly) {
        FinishCleaning();
        return call.Return(true);
    }
    LeaveCleaningState(TransportCleaning);
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::LeaveCleaningState(PellixTransportStates state) {
    // A refused start, or a run that ends, may come with an exception raised on the plug-in's
    // threads; the exception may already have saved StartingCleaning or Cleaning, which nothing
    // would leave again once it is complete.
    HoldEvents();
    {
        std::lock_guard lock(m_ExceptionStateMutex);
        const PellixTransportStates saved = m_StateBeforeException.load();
        if (m_PellixState.load() != TransportExceptionInProgress)
            SetTransportState(state);
        else if (saved == TransportStartingCleaning || saved == TransportCleaning)
            m_StateBeforeException = state;
    }
    ReleaseEvents();
}

bool ScannerPlugIn_XptDriver::InCleaningRun() {
    std::lock_guard lock(m_ExceptionStateMutex);
    PellixTransportStates state = m_PellixState.load();
    if (state == TransportExceptionInProgress)
        state = m_StateBeforeException.load();
    return state == TransportCleaning || state == TransportStartingCleaning;
}

bool ScannerPlugIn_XptDriver::CancelCleaningMode() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (!PellixDriverBase::CancelCleaningMode())
        return call.Return(false);
    const std::string deviceId = GetDeviceId();
    if (m_CleaningMode.load() == PellixCleaningMode)
        m_CleaningStateInterface.CancelCleaning(deviceId);
    return call.Return(m_Plugin.CancelOEMCleaningMode(deviceId));
}

bool ScannerPlugIn_XptDriver::CleaningModeFinished() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    // A run interrupted by an exception still ends: the exception then returns to ChangeOptions.
    if (!InCleaningRun()) {
        Log().Log("Not in cleaning state.  Returning false.");
        return call.Return(false);
    }
    {
        std::lock_guard lock(m_CleaningStartMutex);
        if (m_OemCleaningStarting) {
            Log().Log("Cleaning finished while it was being started; it ends once the start has returned.");
            m_OemCleaningFinishedEarly = true;
            return call.Return(true);
        }
    }
    FinishCleaning();
    return call.Return(true);
}

void ScannerPlugIn_XptDriver::FinishCleaning() {
    RereadExceptionHandlingSwitch();
    if (m_CleaningMode.load() == PellixCleaningMode)
        m_Plugin.SetupPellixCInterface(this);
    m_CleaningMode.store(CleaningModeUnknown);
    LeaveCleaningState(TransportChangeOptions);
}

bool ScannerPlugIn_XptDriver::OemCleaningModeFinished(std::string deviceId, bool success) {
    PellixAndCleaningModeInterface::OemCleaningModeFinished(deviceId, success);
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), deviceId, success);
    return call.Return(CleaningModeFinished());
}

void ScannerPlugIn_XptDriver::PellixCleaningBeginning() {
    PellixAndCleaningModeInterface::PellixCleaningBeginning();
    QDR_CALL_LOGGER(call, Log());
    // Only a run that is starting can begin; from any other state this would leave a feeding or
    // idle transport in Cleaning.
    PellixTransportStates state = GetTransportState();
    if (state != TransportStartingCleaning) {
        Log().Log("ERROR: PellixCleaningBeginning called in ", state, ". Ignored.");
        return;
    }
    SetTransportState(TransportCleaning);
}
