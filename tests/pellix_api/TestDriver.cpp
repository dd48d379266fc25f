#include "TestDriver.h"

#include "PellixEventManager.h"

#include <stdexcept>

using QDR::StringFormat::str_obj;

namespace {

template <typename... Args> std::string Join(const Args&... args) {
    std::string text;
    if constexpr (sizeof...(Args) > 0)
        QDR::StringFormat::recursivelyFormatArgumentsJoin(text, ", ", args...);
    return text;
}

} // namespace

TestDriver::TestDriver(TestDriverScript& script) : m_Script(script) {}

TestDriver::~TestDriver() {
    m_Script.Record("~TestDriver()");
}

long TestDriver::Answer(const std::string& operation, const std::string& arguments, long fallback) {
    m_Script.Record(operation + "(" + arguments + ")");
    if (m_Script.HasAnswer(operation + ".throw"))
        throw std::runtime_error(operation + " failed");
    return m_Script.Answer(operation, fallback);
}

void TestDriver::WrongState(const std::string& operation) {
    if (m_pLog)
        m_pLog->Log("ERROR[Wrong State]: TestDriver::", operation, " called in ", m_PellixState.load());
}

bool TestDriver::Bool(const std::string& operation, const std::string& arguments) {
    bool accepted = Answer(operation, arguments, 1) != 0;
    if (!accepted)
        WrongState(operation);
    return accepted;
}

PellixReturnValues TestDriver::Code(const std::string& operation, const std::string& arguments) {
    auto code = static_cast<PellixReturnValues>(Answer(operation, arguments, PellixReturn_Success));
    if (code == PellixReturn_RequestNotAllowedInCurrentState)
        WrongState(operation);
    return code;
}

PellixReturnValues TestDriver::CodeWithOut(const std::string& operation, const std::string& arguments,
                                           long* out) {
    PellixReturnValues code = Code(operation, arguments);
    if (m_Script.HasAnswer(operation + ".out"))
        *out = m_Script.Answer(operation + ".out", 0);
    return code;
}

PellixReturnValues TestDriver::CodeWithText(const std::string& operation, const std::string& arguments,
                                            std::string& text) {
    PellixReturnValues code = Code(operation, arguments);
    text = m_Script.Text(operation, "");
    return code;
}

std::string TestDriver::Text(const std::string& operation, const std::string& arguments) {
    Answer(operation, arguments, 0);
    return m_Script.Text(operation, "");
}

void TestDriver::ChangeState(PellixTransportStates state) {
    PellixTransportStates previous = m_PellixState.exchange(state);
    PellixEventManager* manager = m_pTransportEventManager;
    manager->DisableEvents(++m_HoldCount > 0);
    manager->QueueOnTransportNewState(state, previous);
    switch (state) {
    case TransportShutDown:
        manager->QueueOnTransportShutDownState();
        break;
    case TransportStartingUp:
        manager->QueueOnTransportStartingUpState();
        break;
    case TransportChangeOptions:
        manager->QueueOnTransportChangeOptionsState(previous);
        break;
    case TransportEnablingOptions:
        manager->QueueOnTransportEnablingOptionsState();
        break;
    case TransportReadyToFeed:
        manager->QueueOnTransportReadyToFeedState(previous);
        break;
    case TransportFeeding:
        manager->QueueOnTransportFeedingState();
        break;
    case TransportShuttingDown:
        manager->QueueOnTransportShuttingDownState();
        break;
    case TransportCleaning:
        manager->QueueOnTransportCleaningState();
        break;
    case TransportStartingCleaning:
        manager->QueueOnTransportStartingCleaningState();
        break;
    default:
        break;
    }
    manager->DisableEvents(--m_HoldCount > 0);
}

void TestDriver::UseLog(QDR::Logging::CoreLogger* log) {
    m_Script.Record("UseLog()");
    m_pLog = log;
}

bool TestDriver::Initialize() {
    return Answer("Initialize", "", 1) != 0;
}

void TestDriver::SetTransportEventManager(PellixEventManager* manager) {
    m_Script.Record("SetTransportEventManager()");
    m_pTransportEventManager = manager;
    manager->Use(this);
}

PellixEventManager* TestDriver::GetTransportEventManager() {
    return m_pTransportEventManager;
}

bool TestDriver::SetApplicationSpecifiedDataDirectory(std::string folder) {
    if (!Bool("SetApplicationSpecifiedDataDirectory", folder))
        return false;
    return PellixAPIInterfaceBase::SetApplicationSpecifiedDataDirectory(folder);
}

bool TestDriver::SetSorterInfoFile(std::string path) {
    m_TransportInfoIni.SetFileName(path);
    return Bool("SetSorterInfoFile", path);
}

void TestDriver::ResetIniFileSetByAppFlags() {
    m_Script.Record("ResetIniFileSetByAppFlags()");
}

void TestDriver::DisableEvents(bool hold) {
    m_Script.Record("DisableEvents(" + Join(hold) + ")");
    int count = hold ? ++m_HoldCount : --m_HoldCount;
    m_pTransportEventManager->DisableEvents(count > 0);
}

PellixReturnValues TestDriver::SetTargetLogicalPocketEx(long pocket) {
    return Code("SetTargetLogicalPocketEx", Join(pocket));
}
PellixReturnValues TestDriver::SetItemIDEx(long id) {
    return Code("SetItemIDEx", Join(id));
}
PellixReturnValues TestDriver::GetOcrTextEx(long index, std::string& text) {
    return CodeWithText("GetOcrTextEx", Join(index), text);
}
PellixReturnValues TestDriver::GetMicrTextEx(long index, std::string& text) {
    return CodeWithText("GetMicrTextEx", Join(index), text);
}
PellixReturnValues TestDriver::SetEndorseTextEx(PellixSides side, long line, const char* text) {
    return Code("SetEndorseTextEx", Join(side, line, str_obj(text)));
}
PellixReturnValues TestDriver::SetEncodeTextEx(const char* text) {
    return Code("SetEncodeTextEx", Join(str_obj(text)));
}
PellixReturnValues TestDriver::GetEndorseTextEx(PellixSides side, long line, std::string& text) {
    return CodeWithText("GetEndorseTextEx", Join(side, line), text);
}
PellixReturnValues TestDriver::GetEncodeTextEx(std::string& text) {
    return CodeWithText("GetEncodeTextEx", "", text);
}
PellixReturnValues TestDriver::SetStampNumberEx(PellixSides side, long number, long position) {
    return Code("SetStampNumberEx", Join(side, number, position));
}
PellixReturnValues TestDriver::SetFixedEndorseTextEx(PellixSides side, long line, const char* text) {
    return Code("SetFixedEndorseTextEx", Join(side, line, str_obj(text)));
}
PellixReturnValues TestDriver::SetMicrofilmBlipTypeEx(PellixBlipTypes type) {
    return Code("SetMicrofilmBlipTypeEx", Join(type));
}
PellixReturnValues TestDriver::SetMicrofilmTextEx(const char* text) {
    return Code("SetMicrofilmTextEx", Join(str_obj(text)));
}
PellixReturnValues TestDriver::GetMicrofilmTextEx(std::string& text) {
    return CodeWithText("GetMicrofilmTextEx", "", text);
}
PellixReturnValues TestDriver::SetImageFileSetNameEx(const char* name) {
    return Code("SetImageFileSetNameEx", Join(str_obj(name)));
}
PellixReturnValues TestDriver::SetImageFileSetItemTextEx(const char* text) {
    return Code("SetImageFileSetItemTextEx", Join(str_obj(text)));
}
PellixReturnValues TestDriver::SetImageFileSetHeaderTextEx(const char* text) {
    return Code("SetImageFileSetHeaderTextEx", Join(str_obj(text)));
}
PellixReturnValues TestDriver::GetImageFileSetItemTextEx(std::string& text) {
    return CodeWithText("GetImageFileSetItemTextEx", "", text);
}
PellixReturnValues TestDriver::SetFeedModeEx(PellixFeedModes mode) {
    return Code("SetFeedModeEx", Join(mode));
}
PellixReturnValues TestDriver::GetImageByteCountEx(PellixSides side, PellixImageColorTypes type, long* out) {
    return CodeWithOut("GetImageByteCountEx", Join(side, type), out);
}
PellixReturnValues TestDriver::GetImageAddressEx(PellixSides side, PellixImageColorTypes type, long* out) {
    return CodeWithOut("GetImageAddressEx", Join(side, type), out);
}
PellixReturnValues TestDriver::GetItemReferenceEx(long* reference) {
    return CodeWithOut("GetItemReferenceEx", "", reference);
}
PellixReturnValues TestDriver::GetFinalPhysicalPocketEx(long* pocket) {
    return CodeWithOut("GetFinalPhysicalPocketEx", "", pocket);
}
PellixExceptionTypes TestDriver::LastExceptionType() {
    return static_cast<PellixExceptionTypes>(Answer("LastExceptionType", "", 0));
}
PellixExceptionDevices TestDriver::LastExceptionDevice() {
    return static_cast<PellixExceptionDevices>(Answer("LastExceptionDevice", "", 0));
}
long TestDriver::LastOEMExceptionType() {
    return Answer("LastOEMExceptionType", "", 0);
}
std::string TestDriver::LastOEMExceptionName() {
    return Text("LastOEMExceptionName");
}
bool TestDriver::SetRecoveryDisplayCodeLine(const char* text) {
    return Bool("SetRecoveryDisplayCodeLine", Join(str_obj(text)));
}
PellixReturnValues TestDriver::RemoveItemEx() {
    return Code("RemoveItemEx");
}
PellixReturnValues TestDriver::IQAAnyTestFailedEx(long* out) {
    return CodeWithOut("IQAAnyTestFailedEx", "", out);
}
PellixReturnValues TestDriver::IQAGetTestResultValueEx(long side, long type, long test, long result,
                                                       long* out) {
    return CodeWithOut("IQAGetTestResultValueEx", Join(side, type, test, result), out);
}
PellixReturnValues TestDriver::IQAGetTestFailureCountEx(long side, long type, long test, long* out) {
    return CodeWithOut("IQAGetTestFailureCountEx", Join(side, type, test), out);
}
PellixReturnValues TestDriver::IQAGetTestFailureIDEx(long side, long type, long test, long failure,
                                                     long* out) {
    return CodeWithOut("IQAGetTestFailureIDEx", Join(side, type, test, failure), out);
}
PellixReturnValues TestDriver::IQAGetTestFailureTextEx(long side, long type, long test, long failure,
                                                       std::string& text) {
    return CodeWithText("IQAGetTestFailureTextEx", Join(side, type, test, failure), text);
}
PellixReturnValues TestDriver::IQAGetTestTimeEx(long side, long type, long test, long* out) {
    return CodeWithOut("IQAGetTestTimeEx", Join(side, type, test), out);
}
long TestDriver::GetTransportID() {
    return Answer("GetTransportID", "", 1);
}
PellixReturnValues TestDriver::IQASetDocTypeEx(const char* type) {
    return Code("IQASetDocTypeEx", Join(str_obj(type)));
}
PellixReturnValues TestDriver::GetImageBase64Ex(PellixSides side, PellixImageColorTypes type,
                                                std::string& text) {
    return CodeWithText("GetImageBase64Ex", Join(side, type), text);
}
PellixReturnValues TestDriver::SaveImageToFileEx(PellixSides side, PellixImageColorTypes type,
                                                 const char* file) {
    return Code("SaveImageToFileEx", Join(side, type, str_obj(file)));
}
PellixReturnValues TestDriver::SetImageFileSetItemBinData(void* data, long count) {
    return Code("SetImageFileSetItemBinData", Join(count) + (data ? "" : ", null"));
}
PellixReturnValues TestDriver::GetImageFileSetItemBinDataEx(char* buffer, long length) {
    return Code("GetImageFileSetItemBinDataEx", Join(length) + (buffer ? "" : ", null"));
}
PellixReturnValues TestDriver::SetEndorsementPositionEx(PellixSides side, long position) {
    return Code("SetEndorsementPositionEx", Join(side, position));
}
std::string TestDriver::CallPassthroughMethod(std::string& name, std::vector<std::string>&,
                                              bool* unsupported) {
    if (unsupported)
        *unsupported = m_Script.Answer("CallPassthroughMethod.unsupported", 0) != 0;
    return Text("CallPassthroughMethod", name);
}
bool TestDriver::StartUp() {
    return Bool("StartUp");
}
bool TestDriver::ShutDown() {
    return Bool("ShutDown");
}
bool TestDriver::EnableOptions() {
    return Bool("EnableOptions");
}
bool TestDriver::PrepareToChangeOptions() {
    return Bool("PrepareToChangeOptions");
}
bool TestDriver::StartFeeding(PellixFeedSources source, long count) {
    return Bool("StartFeeding", Join(source, count));
}
bool TestDriver::StopFeeding() {
    return Bool("StopFeeding");
}
bool TestDriver::SuspendItem() {
    return Bool("SuspendItem");
}
bool TestDriver::ContinueItem() {
    return Bool("ContinueItem");
}
PellixBlipTypes TestDriver::GetMicrofilmBlipType() {
    return static_cast<PellixBlipTypes>(Answer("GetMicrofilmBlipType", "", 0));
}
long TestDriver::GetStampNumber(PellixSides side) {
    return Answer("GetStampNumber", Join(side), 0);
}
bool TestDriver::SetEndorsementPosition(PellixSides side, long position) {
    return Bool("SetEndorsementPosition", Join(side, position));
}
long TestDriver::GetTargetLogicalPocket() {
    return Answer("GetTargetLogicalPocket", "", 0);
}
long TestDriver::GetItemFeedSource() {
    return Answer("GetItemFeedSource", "", -1);
}
bool TestDriver::SetItemReference(long reference) {
    return Bool("SetItemReference", Join(reference));
}
PellixItemStates TestDriver::GetItemState() {
    return static_cast<PellixItemStates>(Answer("GetItemState", "", 0));
}
long TestDriver::GetItemID() {
    return Answer("GetItemID", "", 0);
}
PellixFeedModes TestDriver::GetFeedMode() {
    return static_cast<PellixFeedModes>(Answer("GetFeedMode", "", 0));
}
std::string TestDriver::GetPassthroughProperty(std::string name) {
    return Text("GetPassthroughProperty", name);
}
bool TestDriver::SetPassthroughProperty(std::string name, std::string value) {
    return Bool("SetPassthroughProperty", Join(name, value));
}
std::string TestDriver::CallPassthroughMethod(std::string call, bool* unsupported) {
    if (unsupported)
        *unsupported = m_Script.Answer("CallPassthroughMethod.unsupported", 0) != 0;
    return Text("CallPassthroughMethod", call);
}
bool TestDriver::SetGenericOptionFileName(std::string path) {
    m_GenericOptionFileName = path;
    return Bool("SetGenericOptionFileName", path);
}
std::string TestDriver::GetGenericOptionFileName() {
    m_Script.Record("GetGenericOptionFileName()");
    return m_GenericOptionFileName;
}
bool TestDriver::SetTransportInfoFileName(const char* file) {
    return Bool("SetTransportInfoFileName", Join(str_obj(file)));
}
std::string TestDriver::GetTransportInfo(const char* section, const char* key) {
    return Text("GetTransportInfo", Join(str_obj(section), str_obj(key)));
}
std::string TestDriver::GetImageFileSetName() {
    return Text("GetImageFileSetName");
}
std::string TestDriver::GetImageFileSetHeaderText() {
    return Text("GetImageFileSetHeaderText");
}
bool TestDriver::SetImageFileSetDirectory(const char* folder) {
    return Bool("SetImageFileSetDirectory", Join(str_obj(folder)));
}
std::string TestDriver::GetImageFileSetDirectory() {
    return Text("GetImageFileSetDirectory");
}
bool TestDriver::ClearTrack() {
    return Bool("ClearTrack");
}
PellixTransportStates TestDriver::GetTransportState() {
    return m_PellixState;
}
std::string TestDriver::GetVersion() {
    return "4.9.1.1";
}
bool TestDriver::SetGenericOption(const char* section, const char* key, const char* value) {
    return Bool("SetGenericOption", Join(str_obj(section), str_obj(key), str_obj(value)));
}
std::string TestDriver::GetGenericOption(const char* section, const char* key) {
    return Text("GetGenericOption", Join(str_obj(section), str_obj(key)));
}
bool TestDriver::SetDriverOptionFileName(std::string path) {
    m_DriverOptionFileName = path;
    return Bool("SetDriverOptionFileName", path);
}
std::string TestDriver::GetDriverOptionFileName() {
    m_Script.Record("GetDriverOptionFileName()");
    return m_DriverOptionFileName;
}
bool TestDriver::SetDriverOption(const char* section, const char* key, const char* value) {
    return Bool("SetDriverOption", Join(str_obj(section), str_obj(key), str_obj(value)));
}
std::string TestDriver::GetDriverOption(const char* section, const char* key) {
    return Text("GetDriverOption", Join(str_obj(section), str_obj(key)));
}
std::string TestDriver::GetInfo(const char* section, const char* key) {
    return Text("GetInfo", Join(str_obj(section), str_obj(key)));
}
bool TestDriver::StartCleaningMode(PellixCleaningModes mode) {
    return Bool("StartCleaningMode", Join(mode));
}
bool TestDriver::CancelCleaningMode() {
    return Bool("CancelCleaningMode");
}
