// The transport driver of the shipped library. Until the plug-in host exists this is a driver that
// stays in ShutDown and refuses every transport operation.

#include "PellixDLL/TransportDriverFactory.h"

#include "PellixAPIInterfaceBase.h"
#include "PellixEventManager.h"

namespace {

class ShutDownTransportDriver final : public PellixAPIInterfaceBase {
public:
    using PellixAPIInterfaceBase::CallPassthroughMethod;

    void UseLog(QDR::Logging::CoreLogger* log) override { m_pLog = log; }
    bool Initialize() override { return true; }
    void SetTransportEventManager(PellixEventManager* manager) override {
        m_pTransportEventManager = manager;
        if (manager)
            manager->Use(this);
    }
    PellixEventManager* GetTransportEventManager() override { return m_pTransportEventManager; }
    bool SetSorterInfoFile(std::string) override { return true; }
    void ResetIniFileSetByAppFlags() override {}
    void DisableEvents(bool) override {}
    PellixReturnValues SetTargetLogicalPocketEx(long) override { return Refused(); }
    PellixReturnValues SetItemIDEx(long) override { return Refused(); }
    PellixReturnValues GetOcrTextEx(long, std::string&) override { return Refused(); }
    PellixReturnValues GetMicrTextEx(long, std::string&) override { return Refused(); }
    PellixReturnValues SetEndorseTextEx(PellixSides, long, const char*) override { return Refused(); }
    PellixReturnValues SetEncodeTextEx(const char*) override { return Refused(); }
    PellixReturnValues GetEndorseTextEx(PellixSides, long, std::string&) override { return Refused(); }
    PellixReturnValues GetEncodeTextEx(std::string&) override { return Refused(); }
    PellixReturnValues SetStampNumberEx(PellixSides, long, long) override { return Refused(); }
    PellixReturnValues SetFixedEndorseTextEx(PellixSides, long, const char*) override { return Refused(); }
    PellixReturnValues SetMicrofilmBlipTypeEx(PellixBlipTypes) override { return Refused(); }
    PellixReturnValues SetMicrofilmTextEx(const char*) override { return Refused(); }
    PellixReturnValues GetMicrofilmTextEx(std::string&) override { return Refused(); }
    PellixReturnValues SetImageFileSetNameEx(const char*) override { return Refused(); }
    PellixReturnValues SetImageFileSetItemTextEx(const char*) override { return Refused(); }
    PellixReturnValues SetImageFileSetHeaderTextEx(const char*) override { return Refused(); }
    PellixReturnValues GetImageFileSetItemTextEx(std::string&) override { return Refused(); }
    PellixReturnValues SetFeedModeEx(PellixFeedModes) override { return Refused(); }
    PellixReturnValues GetImageByteCountEx(PellixSides, PellixImageColorTypes, long*) override {
        return Refused();
    }
    PellixReturnValues GetImageAddressEx(PellixSides, PellixImageColorTypes, long*) override {
        return Refused();
    }
    PellixReturnValues GetItemReferenceEx(long*) override { return Refused(); }
    PellixReturnValues GetFinalPhysicalPocketEx(long*) override { return Refused(); }
    PellixExceptionTypes LastExceptionType() override { return TransportExceptionNone; }
    PellixExceptionDevices LastExceptionDevice() override { return TransportExceptionDeviceNone; }
    long LastOEMExceptionType() override { return 0; }
    std::string LastOEMExceptionName() override { return {}; }
    bool SetRecoveryDisplayCodeLine(const char*) override { return false; }
    PellixReturnValues RemoveItemEx() override { return Refused(); }
    PellixReturnValues IQAAnyTestFailedEx(long*) override { return Refused(); }
    PellixReturnValues IQAGetTestResultValueEx(long, long, long, long, long*) override { return Refused(); }
    PellixReturnValues IQAGetTestFailureCountEx(long, long, long, long*) override { return Refused(); }
    PellixReturnValues IQAGetTestFailureIDEx(long, long, long, long, long*) override { return Refused(); }
    PellixReturnValues IQAGetTestFailureTextEx(long, long, long, long, std::string&) override {
        return Refused();
    }
    PellixReturnValues IQAGetTestTimeEx(long, long, long, long*) override { return Refused(); }
    long GetTransportID() override { return 1; }
    PellixReturnValues IQASetDocTypeEx(const char*) override { return Refused(); }
    PellixReturnValues GetImageBase64Ex(PellixSides, PellixImageColorTypes, std::string&) override {
        return Refused();
    }
    PellixReturnValues SaveImageToFileEx(PellixSides, PellixImageColorTypes, const char*) override {
        return Refused();
    }
    PellixReturnValues SetImageFileSetItemBinData(void*, long) override { return Refused(); }
    PellixReturnValues GetImageFileSetItemBinDataEx(char*, long) override { return Refused(); }
    PellixReturnValues SetEndorsementPositionEx(PellixSides, long) override { return Refused(); }
    std::string CallPassthroughMethod(std::string&, std::vector<std::string>&, bool* unsupported) override {
        if (unsupported)
            *unsupported = true;
        return {};
    }
    bool StartUp() override { return false; }
    bool ShutDown() override { return false; }
    bool EnableOptions() override { return false; }
    bool PrepareToChangeOptions() override { return false; }
    bool StartFeeding(PellixFeedSources, long) override { return false; }
    bool StopFeeding() override { return false; }
    bool SuspendItem() override { return false; }
    bool ContinueItem() override { return false; }
    PellixBlipTypes GetMicrofilmBlipType() override { return TransportNoBlip; }
    long GetStampNumber(PellixSides) override { return 0; }
    bool SetEndorsementPosition(PellixSides, long) override { return false; }
    long GetTargetLogicalPocket() override { return 0; }
    long GetItemFeedSource() override { return -1; }
    bool SetItemReference(long) override { return false; }
    PellixItemStates GetItemState() override { return static_cast<PellixItemStates>(0); }
    long GetItemID() override { return 0; }
    std::string GetPassthroughProperty(std::string) override { return {}; }
    bool SetPassthroughProperty(std::string, std::string) override { return false; }
    std::string CallPassthroughMethod(std::string, bool* unsupported) override {
        if (unsupported)
            *unsupported = true;
        return {};
    }
    bool SetGenericOptionFileName(std::string path) override {
        m_GenericOptionFileName = path;
        return true;
    }
    std::string GetGenericOptionFileName() override { return m_GenericOptionFileName; }
    bool SetTransportInfoFileName(const char*) override { return false; }
    std::string GetTransportInfo(const char*, const char*) override { return {}; }
    std::string GetImageFileSetName() override { return {}; }
    std::string GetImageFileSetHeaderText() override { return {}; }
    bool SetImageFileSetDirectory(const char*) override { return false; }
    std::string GetImageFileSetDirectory() override { return {}; }
    bool ClearTrack() override { return false; }
    PellixTransportStates GetTransportState() override { return m_PellixState; }
    std::string GetVersion() override { return "4.9.1.1"; }
    bool SetGenericOption(const char*, const char*, const char*) override { return false; }
    std::string GetGenericOption(const char*, const char*) override { return {}; }
    bool SetDriverOptionFileName(std::string path) override {
        m_DriverOptionFileName = path;
        return true;
    }
    std::string GetDriverOptionFileName() override { return m_DriverOptionFileName; }
    bool SetDriverOption(const char*, const char*, const char*) override { return false; }
    std::string GetDriverOption(const char*, const char*) override { return {}; }
    std::string GetInfo(const char*, const char*) override { return {}; }
    bool StartCleaningMode(PellixCleaningModes) override { return false; }
    bool CancelCleaningMode() override { return false; }

private:
    static PellixReturnValues Refused() { return PellixReturn_RequestNotAllowedInCurrentState; }

    std::string m_GenericOptionFileName;
    std::string m_DriverOptionFileName;
};

} // namespace

PellixAPIInterfaceBase* CreateTransportDriver() {
    return new ShutDownTransportDriver();
}
