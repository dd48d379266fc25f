// The checks every cleaning request passes first, for both cleaning modes. The cleaning itself is
// the concrete driver's work (and, for the core's own cleaning, CleaningStateInterface's).

#include "PellixDriverBase.h"

bool PellixDriverBase::StartCleaningMode(PellixCleaningModes mode) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), mode);
    // The test of the state, the mode and the change to StartingCleaning are one step, so that of
    // requests from several threads at once one is accepted. Its events go out once the state
    // lock is given back.
    HoldEvents();
    struct Release {
        PellixDriverBase* driver;
        ~Release() { driver->ReleaseEvents(); }
    } release{this};
    std::lock_guard stateLock(m_StateMutex);
    if (m_PellixState.load() != TransportChangeOptions) {
        LogWrongStateMethodError("PellixDriverBase::StartCleaningMode");
        return call.Return(false);
    }
    switch (mode) {
    case OEMCleaningMode:
        if (!m_SorterInfo.GetOemCleaningModeSupported()) {
            Log().Log("Oem Cleaning Mode Not Supported");
            return call.Return(false);
        }
        break;
    case PellixCleaningMode:
        if (!m_SorterInfo.GetPellixCleaningModeSupported()) {
            Log().Log("Pellix Cleaning Mode Not Supported");
            return call.Return(false);
        }
        break;
    default:
        Log().Log("Unknown Cleaning mode (", mode, ")");
        return call.Return(false);
    }
    m_CleaningMode.store(mode);
    SetTransportState(TransportStartingCleaning);
    return call.Return(true);
}

bool PellixDriverBase::CancelCleaningMode() {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log());
    if (m_PellixState.load() != TransportCleaning) {
        LogWrongStateMethodError("PellixDriverBase::CancelCleaningMode");
        return call.Return(false);
    }
    PellixCleaningModes mode = m_CleaningMode.load();
    switch (mode) {
    case OEMCleaningMode:
        if (!m_SorterInfo.GetCancelOemCleaningModeSupported()) {
            Log().Log("Cancel OEM Cleaning Mode Not Supported");
            return call.Return(false);
        }
        return call.Return(true);
    case PellixCleaningMode:
        if (!m_SorterInfo.GetCancelPellixCleaningModeSupported()) {
            Log().Log("Cancel Pellix Cleaning Mode Not Supported");
            return call.Return(false);
        }
        return call.Return(true);
    default:
        Log().Log("Warning cleaning mode is unknown (", mode, ").");
        return call.Return(false);
    }
}
