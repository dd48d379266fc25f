// Driver result codes, exception reports, and the endorsement and pass-through documents.

#include "PluginMain.h"

#include "IniFile/IniFile.h"
#include "MorrowTexts.h"
#include "PluginLogging.h"
#include "Util/XmlFileInfo.h"

PELLIX_PLUGIN_FILE_LOG()

namespace {

struct CodeName {
    int code;
    const char* name;
};

const CodeName kCodeNames[] = {
    {0, "MSD_OK"},          {1, "MSD_NOPAGE"},        {2, "MSD_NODEVICE"},       {3, "MSD_BADPARMNO"},
    {4, "MSD_BADFILE"},     {5, "MSD_BADPARM"},       {6, "MSD_NOPAPER"},        {7, "MSD_JAM"},
    {8, "MSD_COVEROPEN"},   {9, "MSD_POWERON"},       {14, "MSD_ABORTED"},       {15, "MSD_RESFAIL"},
    {16, "MSD_NOTREADY"},   {17, "MSD_HARDERROR"},    {18, "MSD_NOTSELECTED"},   {20, "MSD_DOUBLEFEED"},
    {21, "MSD_SKEWFEED"},   {23, "MSD_NOCAMERA"},     {26, "MSD_NOMEM"},         {27, "MSD_UNKNOWN"},
    {29, "MSD_CANCEL"},     {30, "MSD_NOCARTRIDGE"},  {34, "MSD_DELIVERYFULL"},  {1000, "MSD_SOFTWARE"},
    {1001, "MSD_NOTFINDMODULE"}, {1002, "MSD_DRIVERBUSY"}, {1004, "MSD_INITERROR"},
};

constexpr const char* kNone = "Error did not happen.";

} // namespace

std::string PluginMain::ErrorCodeToString(int code, int, int) {
    for (const CodeName& row : kCodeNames)
        if (row.code == code)
            return row.name;
    return "UNKNOWN_ERROR_" + std::to_string(code);
}

// Types: 0 none, 1 jam, 3 internal software error, 5 transport off line, 9 device error, 10 feed error,
// 15 misfeed, 21 endorser ink cartridge missing, 24 cover open. Devices: 0 none, 1 transport,
// 2 main hopper, 12 rear endorser.
PluginMain::ExceptionRow PluginMain::ExceptionRowOf(int code) {
    switch (code) {
    case 0: case 1: case 6: case 29: case 34:
        return {"0", 0, 0, kNone, "Error did not happen.:\nBut please reset the scanner.", false};
    case 2:
        return {"7", 5, 1, "Scanner is not recognized",
                "Scanner is not recognized:\nEnsure the device is connected properly, and the driver is installed correctly.",
                false};
    case 3:
        return {"6", 3, 1, "Incorrect parameter number",
                "Incorrect parameter number:\nPlease contact your software vendor.", false};
    case 4:
        return {"7", 3, 1, "File cannot be accessed",
                "File cannot be accessed:\nEnsure read and write permission are enabled.", false};
    case 5:
        return {"6", 3, 1, "Incorrect parameter",
                "Incorrect parameter:\nPlease contact your software vendor.", false};
    case 7:
        return {"1", 1, 1, "Document jam",
                "Document jam:\nPlease remove the document from the scanner and reprocess it.", false};
    case 8:
        return {"1", 24, 1, "Cover is open",
                "Cover is open:\nPlease cover the scanner and continue.", false};
    case 9: case 14: case 16:
        return {"4", 9, 1, "Scanner is not ready",
                "Scanner is not ready:\nPlease reset the scanner.", false};
    case 18:
        return {"6", 3, 1, "Driver not loaded correctly",
                "Driver not loaded correctly:\nPlease contact your software vendor.", false};
    case 20:
        return {"1", 10, 2, "Double feed has occurred",
                "Double feed has occurred:\nPlease remove the document from the scanner and reprocess it.", false};
    case 21:
        return {"1", 15, 1, "Skewed document",
                "Skewed document:\nPlease remove the document from the scanner and reprocess it.", false};
    case 30:
        return {"1", 21, 12, "Ink cartridge not detected",
                "Ink cartridge not detected:\nPlease insert ink cartridge or disable endorsements.", false};
    case 1002:
        return {"6", 3, 1, "Driver is busy performing another operation",
                "Driver is busy performing another operation:\nPlease contact your software vendor.", false};
    default:
        return {"9", -1, 1, "Scanner software error",
                "Scanner software error:\nPlease contact the scanner manufacturer.", true};
    }
}

void PluginMain::ReportException(int code) {
    QDR_CALL_LOGGER(callLog, mLog, code);
    const ExceptionRow row = ExceptionRowOf(code);
    if (row.powerDown)
        if (const std::shared_ptr<MorrowScanApiWrapper> api = Api())
            api->PowerDown();
    const std::string deviceId = DeviceId();
    PluginInterface::SetDeviceState(deviceId, DeviceState_HandlingException);
    SendExceptionXML(row.device, row.type, row.description, row.instructions, std::to_string(code), row.severity,
                     ErrorCodeToString(code), deviceId);
}

void PluginMain::SendExceptionXML(int device, int type, std::string description, std::string instructions,
                                  std::string number, std::string severity, std::string name, std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, device, type, description, number, severity, name, deviceId);
    const std::string message = GetExceptionMessage("MessagesText", name);
    if (!message.empty()) {
        const morrow::ExceptionText text = morrow::SplitExceptionMessage(message);
        description = text.description;
        instructions = text.instructions;
    }
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/Exception", path);
    document.AddValueTranslated(path, "Severity", severity, true);
    document.AddValueTranslated(path, "Type", PellixExceptionTypesToString(static_cast<PellixExceptionTypes>(type)), true);
    document.AddValueTranslated(path, "Type#", std::to_string(type), true);
    document.AddValueTranslated(path, "Device",
                                PellixExceptionDevicesToString(static_cast<PellixExceptionDevices>(device)), true);
    document.AddValueTranslated(path, "Device#", std::to_string(device), true);
    document.AddValueTranslated(path, "Description", description, true);
    document.AddValueTranslated(path, "Instructions", instructions, true);
    std::string error;
    document.AddContainer(path + "/OEM_Error", error);
    document.AddValueTranslated(error, "Name", name, true);
    document.AddValueTranslated(error, "Number", number, true);
    std::string text;
    document.Write(text);
    ChangeDeviceState(deviceId, DeviceState_HandlingException);
    if (PellixInterface* host = m_pPellixInterface)
        host->StartedExceptionHandling(deviceId, text);
}

std::string PluginMain::GetExceptionMessage(std::string section, std::string key) {
    QDR::IniFile::IniFile messages(m_LocalDataDirectory + "/exception.msg");
    return morrow::ExpandNewlines(messages.GetString(section, key, ""));
}

bool PluginMain::ExceptionProcessing(std::string deviceId, bool& cleared, std::string& exceptionXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::ExceptionProcessing(deviceId, cleared, exceptionXml))
        return callLog.Return(false);
    const long status = msdget(179);
    mLog.Log("scanner status is ", status, ".");
    cleared = status == MSD_OK || status == MSD_NOPAGE || status == MSD_NODEVICE || status == MSD_NOPAPER ||
              status == MSD_UNKNOWN;
    return callLog.Return(true);
}

bool PluginMain::ExceptionProcessed(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::ExceptionProcessed(deviceId))
        return callLog.Return(false);
    mLog.Log("PutMessage(UM_EndedExceptionHandling)");
    // The batch whose scan ended with the fault travels along: a later batch is not ended by it.
    const auto batch = reinterpret_cast<QDR::Thread::PARAM_TYPE>(static_cast<intptr_t>(m_ExceptionBatch.load()));
    PutMessage(UM_EndedExceptionHandling, nullptr, batch);
    return callLog.Return(true);
}

bool PluginMain::SetEndorseText(std::string deviceId, PellixSides side, std::string& endorseText) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, static_cast<int32_t>(side));
    if (static_cast<int32_t>(side) != TransportRear)
        return callLog.Return(false);
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    if (!api || !api->PoweredUp()) {
        mLog.Log("ERROR: The endorsement cannot reach the driver: the scanner is not powered up.");
        return callLog.Return(false);
    }
    const morrow::Endorsement endorsement = morrow::ComposeEndorsement(endorseText, m_PrintEdge);
    // Every parameter is sent; one the driver refused (it logs which) makes the answer false.
    bool reached = true;
    const auto set = [&](long id, long value) { reached = api->msdset(id, value) == 0 && reached; };
    if (endorsement.hasPosition) {
        set(222, endorsement.edge);
        set(65, endorsement.position);
    }
    set(68, 0);
    // Texts go by address; the receiver copies them before msdset returns.
    if (endorsement.batch) {
        set(284, static_cast<long>(reinterpret_cast<intptr_t>(endorsement.currentNumber.c_str())));
        set(262, 0);
        set(283, static_cast<long>(reinterpret_cast<intptr_t>(endorsement.increment.c_str())));
    }
    set(62, static_cast<long>(reinterpret_cast<intptr_t>(endorsement.text.c_str())));
    return callLog.Return(reached);
}

void PluginMain::ReceivePassThroughMessage(std::string deviceId, std::string xml) {
    QDR_CALL_LOGGER(callLog, mLog, deviceId);
    const morrow::PassThroughCall call = morrow::ParsePassThrough(xml);
    if (!call.flushTrack)
        return;
    if (call.pocketOutOfRange)
        mLog.Log("ERROR: WARNING: Pocket \"", call.pocket,
                 "\" is out of range; Pocket \"1\" is the only available pocket on this scanner.");
    const long result = msdset(176, 1);
    mLog.Log("m_MorrowApi->msdset(MSDP_CONVEY_DOCUMENT, MSD_SORTPOCKET1)");
    const std::string answer = morrow::PassThroughAnswer(xml, ErrorCodeToString(static_cast<int>(result)));
    if (PellixInterface* host = m_pPellixInterface)
        host->SendPassThroughMessage(deviceId, answer);
}
