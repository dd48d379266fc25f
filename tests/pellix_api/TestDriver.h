#pragma once
// A transport driver for the tests of the API object: every operation is recorded in the script
// and answers what the script says (by default it accepts). A refusal for the state writes the
// driver's wrong-state record into the log it was given, as the real driver does.

#include "PellixAPIInterfaceBase.h"
#include "TestDriverScript.h"

#include <atomic>
#include <string>
#include <vector>

class TestDriver : public PellixAPIInterfaceBase {
public:
    explicit TestDriver(TestDriverScript& script);
    ~TestDriver() override;

    using PellixAPIInterfaceBase::CallPassthroughMethod;

    // As the real driver's state change: hold, queue NewState and the state's event, release.
    void ChangeState(PellixTransportStates state);
    void SetState(PellixTransportStates state) { m_PellixState = state; }
    void SetPluginDataFolder(const std::string& folder) { m_PluginDataFolder = folder; }
    QDR::Logging::CoreLogger* Log() { return m_pLog; }

    void UseLog(QDR::Logging::CoreLogger* log) override;
    bool Initialize() override;
    void SetTransportEventManager(PellixEventManager* manager) override;
    PellixEventManager* GetTransportEventManager() override;
    bool SetApplicationSpecifiedDataDirectory(std::string folder) override;
    bool SetSorterInfoFile(std::string path) override;
    void ResetIniFileSetByAppFlags() override;
    void DisableEvents(bool hold) override;
    PellixReturnValues SetTargetLogicalPocketEx(long pocket) override;
    PellixReturnValues SetItemIDEx(long id) override;
    PellixReturnValues GetOcrTextEx(long index, std::string& text) override;
    PellixReturnValues GetMicrTextEx(long index, std::string& text) override;
    PellixReturnValues SetEndorseTextEx(PellixSides side, long line, const char* text) override;
    PellixReturnValues SetEncodeTextEx(const char* text) override;
    PellixReturnValues GetEndorseTextEx(PellixSides side, long line, std::string& text) override;
    PellixReturnValues GetEncodeTextEx(std::string& text) override;
    PellixReturnValues SetStampNumberEx(PellixSides side, long number, long position) override;
    PellixReturnValues SetFixedEndorseTextEx(PellixSides side, long line, const char* text) override;
    PellixReturnValues SetMicrofilmBlipTypeEx(PellixBlipTypes type) override;
    PellixReturnValues SetMicrofilmTextEx(const char* text) override;
    PellixReturnValues GetMicrofilmTextEx(std::string& text) override;
    PellixReturnValues SetImageFileSetNameEx(const char* name) override;
    PellixReturnValues SetImageFileSetItemTextEx(const char* text) override;
    PellixReturnValues SetImageFileSetHeaderTextEx(const char* text) override;
    PellixReturnValues GetImageFileSetItemTextEx(std::string& text) override;
    PellixReturnValues SetFeedModeEx(PellixFeedModes mode) override;
    PellixReturnValues GetImageByteCountEx(PellixSides side, PellixImageColorTypes type, long* out) override;
    PellixReturnValues GetImageAddressEx(PellixSides side, PellixImageColorTypes type, long* out) override;
    PellixReturnValues GetItemReferenceEx(long* reference) override;
    PellixReturnValues GetFinalPhysicalPocketEx(long* pocket) override;
    PellixExceptionTypes LastExceptionType() override;
    PellixExceptionDevices LastExceptionDevice() override;
    long LastOEMExceptionType() override;
    std::string LastOEMExceptionName() override;
    bool SetRecoveryDisplayCodeLine(const char* text) override;
    PellixReturnValues RemoveItemEx() override;
    PellixReturnValues IQAAnyTestFailedEx(long* out) override;
    PellixReturnValues IQAGetTestResultValueEx(long side, long type, long test, long result,
                                               long* out) override;
    PellixReturnValues IQAGetTestFailureCountEx(long side, long type, long test, long* out) override;
    PellixReturnValues IQAGetTestFailureIDEx(long side, long type, long test, long failure,
                                             long* out) override;
    PellixReturnValues IQAGetTestFailureTextEx(long side, long type, long test, long failure,
                                               std::string& text) override;
    PellixReturnValues IQAGetTestTimeEx(long side, long type, long test, long* out) override;
    long GetTransportID() override;
    PellixReturnValues IQASetDocTypeEx(const char* type) override;
    PellixReturnValues GetImageBase64Ex(PellixSides side, PellixImageColorTypes type,
                                        std::string& text) override;
    PellixReturnValues SaveImageToFileEx(PellixSides side, PellixImageColorTypes type,
                                         const char* file) override;
    PellixReturnValues SetImageFileSetItemBinData(void* data, long count) override;
    PellixReturnValues GetImageFileSetItemBinDataEx(char* buffer, long length) override;
    PellixReturnValues SetEndorsementPositionEx(PellixSides side, long position) override;
    std::string CallPassthroughMethod(std::string& name, std::vector<std::string>& arguments,
                                      bool* unsupported) override;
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
    std::string CallPassthroughMethod(std::string call, bool* unsupported) override;
    bool SetGenericOptionFileName(std::string path) override;
    std::string GetGenericOptionFileName() override;
    bool SetTransportInfoFileName(const char* file) override;
    std::string GetTransportInfo(const char* section, const char* key) override;
    std::string GetImageFileSetName() override;
    std::string GetImageFileSetHeaderText() override;
    bool SetImageFileSetDirectory(const char* folder) override;
    std::string GetImageFileSetDirectory() override;
    bool ClearTrack() override;
    PellixTransportStates GetTransportState() override;
    std::string GetVersion() override;
    bool SetGenericOption(const char* section, const char* key, const char* value) override;
    std::string GetGenericOption(const char* section, const char* key) override;
    bool SetDriverOptionFileName(std::string path) override;
    std::string GetDriverOptionFileName() override;
    bool SetDriverOption(const char* section, const char* key, const char* value) override;
    std::string GetDriverOption(const char* section, const char* key) override;
    std::string GetInfo(const char* section, const char* key) override;
    bool StartCleaningMode(PellixCleaningModes mode) override;
    bool CancelCleaningMode() override;

private:
    // Records "<operation>(<arguments>)" and answers the script's value for the operation.
    long Answer(const std::string& operation, const std::string& arguments, long fallback);
    bool Bool(const std::string& operation, const std::string& arguments = {});
    PellixReturnValues Code(const std::string& operation, const std::string& arguments = {});
    PellixReturnValues CodeWithOut(const std::string& operation, const std::string& arguments, long* out);
    PellixReturnValues CodeWithText(const std::string& operation, const std::string& arguments,
                                    std::string& text);
    std::string Text(const std::string& operation, const std::string& arguments = {});
    void WrongState(const std::string& operation);

    TestDriverScript& m_Script;
    std::atomic<int> m_HoldCount{0};
    std::string m_GenericOptionFileName;
    std::string m_DriverOptionFileName;
};
