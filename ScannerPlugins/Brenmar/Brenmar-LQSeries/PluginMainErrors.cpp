// The error tables the plug-in exports, the mapping of driver results to device exceptions, the
// /Exception document and the names it carries.

#include "PluginMain.h"

#include "BrenmarSettings.h"
#include "IniFile/IniFile.h"
#include "PluginCallbacks.h"
#include "PluginLogging.h"
#include "Util/stdString.h"

#include <pthread.h>

#include <cstdio>
#include <filesystem>
#include <utility>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Thread::PARAM_TYPE;

extern "C" {
const int32_t g_KELDErrorValues[117] = {
    -1, -2, -3, -4, -5, -100, -101, -102, -103, -104, -105, -106, -107, -108, -109, -110, -111, -112,
    -113, -114, -120, -122, -123, -124, -125, -126, -202, -203, -204, -205, -206, -207, -208, -209,
    -210, -211, -212, -213, -214, -215, -216, -217, -218, -219, -220, -222, -223, -224, -227, -230,
    -231, -232, -233, -234, -235, -236, -237, -238, -239, -240, -241, -242, -315, -316, -317, -318,
    -319, -517, -521, -523, -525, -526, -527, -551, -552, -553, -554, -555, -556, -600, -601, -602,
    -603, -604, -605, -606, -607, -609, -610, -611, -612, -613, -614, -615, -616, -617, -618, -619,
    -620, -644, -645, -646, -647, -648, -649, -650, -651, -652, -701, -702, -703, -704, -705, -706,
    -707, -708, -709
};
const char* const g_KELDErrorStrings[117] = {
    "General Keld Error",
    "No SCSI Scanner Device",
    "Old SCSI ASPI Manager",
    "SCSI ASPI Illegal Mode",
    "No SCSI ASPI Manager",
    "Error Initializing Scanner",
    "Error Bad Job",
    "Error Bad Parameter",
    "Error Bad File Name",
    "Error Unsupported Image Type -- Incompatiable DPI and Image Format",
    "Error Opening File",
    "Error Allocating Memory",
    "Error Reading/Writing File",
    "Invalid Window Specification",
    "Error Opening Window",
    "Error Creating Window",
    "Error Closing Window",
    "Error Displaying Image",
    "Error Deallocating Memory",
    "Error KELD already initilized",
    "Error Opening BMP File",
    "Error String Too Long",
    "Error LQ400 Not Initialized",
    "Error KELD Not Initialized",
    "Error Scanner Missing",
    "Error No BRM Scanner",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error during SCSI communication",
    "Error End of Job",
    "Error during SCSI communication",
    "Please Load More Documents -- Input Feeder is Empty",
    "Error General Communication",
    "Error Configuration File is missing",
    "Error Document Still In Paper Track",
    "Error Feeding Current Document",
    "Error Double Feed Detected",
    "Error Temporary File Creation",
    "Error Please Reset Scanner",
    "Error Document Jam",
    "Error Disk Read/Write",
    "Error Memory Allocation",
    "Error Memory Not Available",
    "Error MICR Parsing Error",
    "Error GrayScale Image Format Not Support to Current File",
    "Error Rotating Image",
    "Error Compression or File Creation",
    "Error Disk Read/Write",
    "Error Rotating Image",
    "Error Communication with Scanner/Old Firmware",
    "Error SDH Fraud item",
    "Error SDH user error1",
    "Error SDH user error2",
    "Error SDH user error3",
    "Error SDH user error4",
    "Error low ink",
    "Error Scan doing clean",
    "Error MICR Tag Not Found",
    "Error Operation on Non-Tiff Image Not Supported",
    "Error Setting MICR Tag In Tiff File",
    "Error Copying File to Itself",
    "Error Setting MICR Tag In Tiff File",
    "Error SCSI Command Failure",
    "Error MICR Read",
    "Error No Print Head",
    "Error Bad MICR",
    "Error Clearing Printer",
    "Error Loading Printer",
    "Error MICR Time Out",
    "Error Bad Parameter",
    "Error No Ink Jet Printer Head",
    "Error 100x100 DPI Scanning is Not Supported in B/W Mode",
    "Error Bits per pixel Invalid",
    "Error Lines exceeds 3600",
    "Error Opening Font File",
    "Error Reading Font File",
    "Error Pocket Selection Timeout",
    "Error Writing Flash Memory",
    "Error Host Sort Timeout",
    "Error Unsupported Function",
    "Error Config Creation Problem",
    "Error Document Too Long",
    "Error Format Error",
    "Error No Data Available",
    "Error Unknown Calibration",
    "Error Aborted Calibration",
    "Error Feeder Stamp",
    "Error Posting Message",
    "Error Generic Type Error",
    "Error Device Not Valid",
    "Error No USB Port Available",
    "Error No Open Device",
    "Error No Connection",
    "Error Too Many Callback Functions",
    "Error Franker",
    "Error Loading QD500/QD600",
    "User Halted at Scanner",
    "Error Pocket Full",
    "Error Eject Required",
    "Error LQ500 Voltage Fault",
    "Error LQ500 Sensor Blocked",
    "Error LQ500 Unable to load LQ5DLL",
    "Error LQ500 Auto Aligment Fault",
    "Error Invalid Check Endorsement parameters",
    "Error Allocating Check Endorsement Memory",
    "Error Rotating Check Endorsement",
    "Error Creating BMP File Check Endorsement",
    "Error Mirror Check Endorsement",
    "Error Text Convert Check Endorsement",
    "Error Open Statistics File",
    "Error Read Statistics File",
    "Error Write Statistics File",
};
}

namespace {

const std::pair<int, const char*> ApiErrorNames[] = {
    {-1, "KELD_ERROR"},
    {-2, "KELD_ERROR_NODEVICE"},
    {-3, "KELD_ERROR_OLDMANAGER"},
    {-4, "KELD_ERROR_ILLEGALMODE"},
    {-5, "KELD_ERROR_NOMANAGER"},
    {-100, "KELD_ERROR_NOINIT"},
    {-101, "KELD_ERROR_BADJOB"},
    {-102, "KELD_ERROR_BADPARAM"},
    {-103, "KELD_ERROR_BADFILENAME"},
    {-104, "KELD_ERROR_IMAGE_TYPE"},
    {-105, "KELD_ERROR_FILE_OPEN"},
    {-106, "KELD_ERROR_MEMORY_ALLOC"},
    {-107, "KELD_ERROR_FILE_IO"},
    {-108, "KELD_INV_WINDOW"},
    {-109, "KELD_OPEN_WINDOW"},
    {-110, "KELD_CREATE_WINDOW"},
    {-111, "KELD_CLOSE_WINDOW"},
    {-112, "KELD_DISPLAY_IMAGE"},
    {-113, "KELD_ERROR_MEMORY_DEALLOC"},
    {-120, "E_OPEN_BMP_FILE"},
    {-122, "E_STRING_TOO_LONG"},
    {-123, "E_LQ400_NO_INIT"},
    {-124, "KELD_NOT_INIT"},
    {-125, "E_NO_SCANNER"},
    {-126, "E_NO_BRM_SCANNER"},
    {-202, "R1000_START_ACQ"},
    {-203, "R1000_CLR_ERR"},
    {-204, "R1000_BADGE"},
    {-205, "R1000_GET_DOC"},
    {-206, "R1000_SCSI_ACQ"},
    {-207, "R1000_TIME_OUT"},
    {-208, "R1000_DMA_TRANSFER"},
    {-209, "R1000_MAGN_READER"},
    {-210, "R1000_END_OF_JOB"},
    {-211, "R1000_SEND_CONFIG"},
    {-212, "R1000_NO_CHEQUES"},
    {-213, "R1000_GEN_ERR"},
    {-214, "R1000_NO_CFG"},
    {-215, "R1000_NO_LOOP"},
    {-216, "R1000_NO_FEED"},
    {-217, "R1000_DOUBLE_FEED"},
    {-218, "R1000_TMPFILE_ERR"},
    {-219, "R1000_DANGEROUS"},
    {-220, "R1000_PAPER_JAM"},
    {-222, "R1000_DISK_READ"},
    {-223, "R1000_MEM_ALLOC"},
    {-224, "R1000_MEM_NOT_AVAILABLE"},
    {-227, "MICR_PARSE_ERROR"},
    {-230, "R1000_GRAYFILE"},
    {-231, "R1000_ROTATE"},
    {-232, "R1000_QVI_COMPRESS"},
    {-233, "R1000_DISK_WRITE"},
    {-234, "R1000_QVI_ROTATE"},
    {-242, "SCAN_DOINGCLEAN_ERROR"},
    {-243, "IJ_HEAD_EMPTY"},
    {-244, "IJ_HEAD_NEAREMPTY"},
    {-315, "KELD_ERROR_GET_MICR"},
    {-316, "KELD_ERROR_IMAGETYPE"},
    {-317, "KELD_ERROR_SETTING_MICR_TAG"},
    {-318, "KELD_ERROR_SAME_FILENAME"},
    {-319, "KELD_ERROR_SET_MICR"},
    {-517, "SCSICMD_ERR"},
    {-521, "EXTRD_ERR"},
    {-522, "BADINSERT_ERR"},
    {-523, "NO_PRTHEAD"},
    {-524, "SCAN_ERRFLASH"},
    {-525, "BAD_MICR"},
    {-526, "CLEARPRT_ERR"},
    {-527, "LOADPRT_ERR"},
    {-551, "MICRTIME_OUT"},
    {-552, "BAD_PARAM_ERR"},
    {-553, "E_NO_PRINT_HEAD"},
    {-554, "E_NO_DPI100_BW"},
    {-555, "E_BITS_PER_PIXEL"},
    {-556, "E_EXCEEDS_MAX"},
    {-600, "E_OPEN_FONT_FILE"},
    {-601, "FONTFILE_ERR"},
    {-602, "ERR_DESTSELECT"},
    {-603, "E_ERR_FLASH"},
    {-604, "E_HOSTSORT_TIMEOUT"},
    {-605, "NOT_SUPPORTED"},
    {-606, "ERR_CFGCREATION"},
    {-607, "IMAGE_TOO_LONG"},
    {-609, "FORMAT_ERR"},
    {-610, "NO_DATA_AVAIL"},
    {-611, "UNKNOWN_CAL"},
    {-612, "ABORTED_CAL"},
    {-613, "ERR_FEEDERSTAMP"},
    {-614, "E_POST"},
    {-615, "LQ2_ERR_GENERIC"},
    {-616, "LQ2_ERR_DEVID_NOTVALID"},
    {-617, "LQ2_ERR_NOPORTAVAILABLE"},
    {-618, "LQ2_ERR_OPENDEVICE"},
    {-619, "LQ2_ERR_NOCONNECTION"},
    {-620, "LQ2_ERR_INVALID_FUNCTION"},
    {-644, "LQ2_ERR_FRANKER"},
    {-645, "TP_UNABLE_TO_LOAD_TABPDLL"},
    {-646, "USER_HALTED"},
    {-647, "LQ2_ERR_POCKETFULL"},
    {-648, "LQ2_ERR_OTHER"},
    {-650, "LQ5_SENSORBLOCKED"},
    {-652, "LQ5_AUTOALIGNMENT_FAULT"},
    {-701, "CHECKENDORSEMENT_PARAM_ERROR"},
    {2000, "THREAD_CREATION_ERROR"},
};

struct ExceptionRange {
    int low, high;
    PluginMain::ExceptionRow row;
};

constexpr PluginMain::ExceptionRow Disconnected{PluginMain::ExceptionDisconnected, 5, 1};
constexpr PluginMain::ExceptionRow InitFailed{PluginMain::ExceptionDisconnected, 7, 1};
constexpr PluginMain::ExceptionRow Jam{PluginMain::ExceptionJam, 1, 1};
constexpr PluginMain::ExceptionRow FeedTransport{PluginMain::ExceptionFeedFailure, 10, 1};
constexpr PluginMain::ExceptionRow FeedHopper{PluginMain::ExceptionFeedFailure, 10, 2};
constexpr PluginMain::ExceptionRow Software{PluginMain::ExceptionImageCompression, 3, -1};
constexpr PluginMain::ExceptionRow Printer{PluginMain::ExceptionPrinterError, 11, 12};
constexpr PluginMain::ExceptionRow CoverOpen{PluginMain::ExceptionCoverOpen, 24, 1};
constexpr PluginMain::ExceptionRow PocketFull{PluginMain::ExceptionPocketFull, 4, 22};
constexpr PluginMain::ExceptionRow InkLow{PluginMain::ExceptionInkLow, 23, 12};

// Codes with one fixed row; -647 and -650 depend on the scanner and the run.
const ExceptionRange ExceptionRanges[] = {
    {-5, -1, Disconnected},      {-100, -100, Disconnected}, {-126, -123, Disconnected}, {-211, -202, Disconnected},
    {-620, -616, Disconnected},  {-113, -101, InitFailed},   {-120, -120, InitFailed},   {-122, -122, InitFailed},
    {-214, -213, InitFailed},    {-218, -218, InitFailed},   {-224, -222, InitFailed},   {-517, -517, InitFailed},
    {-612, -611, InitFailed},    {-615, -614, InitFailed},   {-215, -215, Jam},          {-220, -220, Jam},
    {-522, -522, Jam},           {-648, -648, Jam},          {-216, -216, FeedTransport}, {-227, -227, FeedTransport},
    {-652, -652, FeedTransport}, {-212, -212, FeedHopper},   {-610, -610, FeedHopper},
    {-217, -217, {PluginMain::ExceptionDoubleFeed, 26, 1}},
    {-219, -219, CoverOpen},     {-524, -524, CoverOpen},
    {-234, -230, {PluginMain::ExceptionFeedFailure, 9, 21}},
    {-242, -242, {PluginMain::DriverExceptionFeedWhileCleanning, 10, 2}},
    {-243, -243, {PluginMain::ExceptionEndorserInkOut, 22, 12}},
    {-244, -244, InkLow},
    // The library's "Error low ink" is the same condition.
    {-241, -241, InkLow},
    {-319, -315, Software},      {-521, -521, Software},     {-523, -523, Software},     {-525, -525, Software},
    {-552, -551, Software},      {-556, -554, Software},     {-606, -602, Software},     {-609, -609, Software},
    {-613, -613, Software},      {2000, 2000, Software},
    {-527, -526, Printer},       {-601, -600, Printer},      {-701, -701, Printer},
    {-553, -553, {PluginMain::DriverExceptionCartridgeMissing, 21, 12}},
    {-607, -607, {PluginMain::DriverExceptionItemLengthError, 29, 1}},
    {-644, -644, {PluginMain::ExceptionFrankingFailed, 9, 13}},
};

struct DriverExceptionInfo {
    const char* name;
    int severity;
};

const DriverExceptionInfo DriverExceptionTable[25] = {
    {"ExceptionNone", 3},
    {"ExceptionDocumentLost", 1},
    {"ExceptionJam", 3},
    {"ExceptionDoubleFeed", 5},
    {"ExceptionFreeTrack", 5},
    {"ExceptionImageCompression", 5},
    {"ExceptionFeedFailure", 1},
    {"ExceptionPrinterError", 5},
    {"ExceptionTooLateTooPocket", 5},
    {"ExceptionSoftwareOverload", 5},
    {"ExceptionDisconnected", 8},
    {"ExceptionDisconnectedFeeding", 8},
    {"ExceptionDocumentLostCover", 1},
    {"ExceptionCoverOpen", 1},
    {"ExceptionPocketFull", 1},
    {"(exception unknown)", 3},
    {"ExceptionFrankingFailed", 5},
    {"ExceptionEndorsementTooLong", 3},
    {"DriverExceptionCartridgeMissing", 1},
    {"DriverExceptionImageTooLong", 3},
    {"DriverExceptionItemLengthError", 3},
    {"DriverExceptionFeedWhileCleanning", 1},
    {"ExceptionCoverClosed", 3},
    {"ExceptionEndorserInkOut", 1},
    {"ExceptionInkLow", 1},
};

bool IsInkLow(int result) { return result == -244 || result == -241; }

} // namespace

const char* PluginMain::GetDriverExceptionString(int driverException) {
    if (driverException < 0 || driverException > 24)
        return "(exception unknown)";
    return DriverExceptionTable[driverException].name;
}

int PluginMain::GetDriverExceptionSeverity(int driverException) {
    if (driverException < 0 || driverException > 24)
        return 3;
    return DriverExceptionTable[driverException].severity;
}

std::string PluginMain::GetAPIErrString(int code) {
    for (const auto& [value, name] : ApiErrorNames)
        if (value == code)
            return name;
    return "";
}

std::string PluginMain::PellixExceptionTypesToString(int type) {
    static const char* const names[] = {"None",
                                        "Jam",
                                        "LatePocket",
                                        "InternalSoftwareError",
                                        "PocketFull",
                                        "TransportOffLine",
                                        "ImageSubsystemDead",
                                        "InitializationError",
                                        "ItemsInTrack",
                                        "DeviceError",
                                        "FeedError",
                                        "PrinterError",
                                        "FeedButtonPressed",
                                        "WaitingForFeedButton",
                                        "EndOfMicrofilm",
                                        "Misfeed",
                                        "DogEar",
                                        "MediaEmpty",
                                        "PrinterInkCartridgeMissing",
                                        "PrinterInkOut",
                                        "PrinterInkLow",
                                        "EndorserInkCartridgeMissing",
                                        "EndorserInkOut",
                                        "EndorserInkLow",
                                        "CoverOpen",
                                        "EndorserError",
                                        "DoubleFeed",
                                        "EndorsementTooLong",
                                        "ItemTooLong",
                                        "ItemLengthError"};
    if (type >= 0 && type <= 29)
        return names[type];
    if (type == 32)
        return "CoverClosed";
    return "Unknown: " + std::to_string(type);
}

std::string PluginMain::PellixExceptionDevicesToString(int device) {
    static const char* const names[] = {"None",          "Transport",          "MainHopper",
                                        "MergeHopper",   "ManualDrop",         "MicrReader",
                                        "OcrReader",     "IcrReader",          "ViewWindow",
                                        "MicrEncoder",   "MicrVerifier",       "FrontEndorser",
                                        "RearEndorser",  "FrontStamp",         "RearStamp",
                                        "Microfilmer",   "FrontImageCamera",   "RearImageCamera",
                                        "JournalPrinter", "PocketPrinter",     "ImageFileSet",
                                        "ImageCameraController", "Pocket"};
    if (device < 0 || device > 22)
        return "ExceptionDeviceUnknown";
    return std::string("ExceptionDevice") + names[device];
}

bool PluginMain::CheckForKELDError(int result, std::string name) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, result, name);
    if (result >= 0)
        return callLog.Return(false);
    if (IsInkLow(result)) {
        FirePassthroughEvent(DeviceId(), "INK_STATUS", "INKNEAREMPTY", -1);
        return callLog.Return(false);
    }
    if (result == -243) {
        FirePassthroughEvent(DeviceId(), "INK_STATUS", "INKEMPTY", -1);
        return callLog.Return(false);
    }
    // The first failure is the one the core sees: the flag is taken here, before the message that
    // reports it is posted, so that a second failure on another thread cannot pass as well.
    if (m_bExceptionOccurred.exchange(true))
        return callLog.Return(false);
    if (m_FeedSource == FeedSourceManualDrop && m_bManualDropTimerSet) {
        mLog.Log("KillTimer(ManualDrop)");
        StopTimer(ManualDrop);
        m_bManualDropTimerSet = false;
    }
    const char* text = nullptr;
    for (size_t i = 0; i < 117; ++i)
        if (g_KELDErrorValues[i] == result) {
            text = g_KELDErrorStrings[i];
            break;
        }
    char line[256];
    if (text != nullptr)
        snprintf(line, sizeof line, "[%s=%4d] %s", name.c_str(), result, text);
    else
        snprintf(line, sizeof line, "[%s=%4d] Unknown Error", name.c_str(), result);
    mLog.Log("ERROR: PluginMain Error: ", line);
    mLog.Log("Return from GetCurrentThreadID: ", QDR::StringFormat::ptr_obj(reinterpret_cast<const void*>(pthread_self())),
             "Application thread");
    PutMessage(UM_SorterException, nullptr, reinterpret_cast<PARAM_TYPE>(static_cast<intptr_t>(result)));
    return callLog.Return(true);
}

PluginMain::ExceptionRow PluginMain::MapDriverResult(int code) const {
    if (code == -647)
        return m_ScannerModel == 30 ? ExceptionRow{ExceptionCoverClosed, 32, 1} : PocketFull;
    if (code == -650) {
        const int threshold = m_PocketFullThreshold;
        if (threshold > 0 && m_PellixState == TransportFeeding && m_FedItemCount >= threshold)
            return PocketFull;
        return ExceptionRow{ExceptionCoverOpen, 24, 2};
    }
    for (const ExceptionRange& range : ExceptionRanges)
        if (code >= range.low && code <= range.high)
            return range.row;
    return ExceptionRow{-1, -1, -1};
}

void PluginMain::OnSorterException(PARAM_TYPE, PARAM_TYPE second) {
    const int code = static_cast<int>(reinterpret_cast<intptr_t>(second));
    QDR_CALL_LOGGER(callLog, mLog, code);
    m_DriverException = -1;
    m_LastAPIError = code;
    const ExceptionRow row = MapDriverResult(code);
    m_ExceptionType = row.type;
    m_ExceptionDevice = row.device;
    m_DriverException = row.kind;
    if ((code == -219 || code == -524) && m_FedItemCount == 0)
        m_bEjectAfterException = false;
    HandleException(row.kind);
}

void PluginMain::HandleException(int driverException) {
    QDR_CALL_LOGGER(callLog, mLog, GetDriverExceptionString(driverException));
    const int severity = GetDriverExceptionSeverity(driverException);
    if (driverException == ExceptionDisconnected || driverException == ExceptionDisconnectedFeeding) {
        m_bEjectAfterException = false;
        m_bTransportDead = true;
    }
    const int state = m_PellixState;
    if (state != TransportExceptionInProgress)
        m_PreviousPellixState = state;
    m_PellixState = TransportExceptionInProgress;
    // Set before the core hears of it: the core's answer may come before the call returns.
    m_bExceptionOccurred = true;
    SendExceptionXML(m_ExceptionDevice, m_ExceptionType, severity, GetDriverExceptionString(driverException), DeviceId());
}

void PluginMain::SendExceptionXML(int device, int type, int severity, std::string messageKey, std::string deviceId) {
    QDR_CALL_LOGGER(callLog, mLog, device, type, severity, messageKey, deviceId);
    const int code = m_LastAPIError;
    const std::string text = GetExceptionMessage("MessagesText", convertExceptionMsgKey(messageKey));
    const size_t stop = text.find('.');
    const std::string description = stop == std::string::npos ? text : text.substr(0, stop);
    const std::string instructions = stop == std::string::npos ? "" : text.substr(stop + 1);
    XmlFileInfo document;
    std::string path;
    document.AddContainer("/Exception", path);
    document.AddValueTranslated(path, "Severity", std::to_string(severity), true);
    document.AddValueTranslated(path, "Type", PellixExceptionTypesToString(type), true);
    document.AddValueTranslated(path, "Type#", std::to_string(type), true);
    document.AddValueTranslated(path, "Device", PellixExceptionDevicesToString(device), true);
    document.AddValueTranslated(path, "Device#", std::to_string(device), true);
    document.AddValueTranslated(path, "Description", description, true);
    document.AddValueTranslated(path, "Instructions", instructions, true);
    std::string oem;
    document.AddContainer("/Exception/OEM_Error", oem);
    document.AddValueTranslated(oem, "Name", GetAPIErrString(code), true);
    document.AddValueTranslated(oem, "Number", std::to_string(code), true);
    std::string xml;
    document.Write(xml);
    SetDeviceState(deviceId, DeviceState_HandlingException);
    if (PellixInterface* host = Host())
        host->StartedExceptionHandling(deviceId, xml);
}

std::string PluginMain::GetExceptionMessage(std::string section, std::string key) {
    const std::string file = LocalDataDirectory() + BrenmarLQ::FileDelimiter + "exception.msg";
    mLog.Log("exceptionFile= ", file);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return key;
    QDR::IniFile::IniFile messages(file);
    bool found = false;
    std::string text = messages.GetValue(section, key, found);
    if (!found)
        return key;
    // Each "\\n" pair becomes a line end, in one pass over the text.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string PluginMain::convertExceptionMsgKey(std::string name) {
    static const std::pair<const char*, const char*> keys[] = {
        {"ExceptionDoubleFeed", "DoubleFeed"},
        {"ExceptionJam", "PossibleJam"},
        {"ExceptionUnknown", "Unknown"},
        {"ExceptionMisfeed", "Misfeed"},
        {"ExceptionInitializationError", "UnableToInitialize"},
        {"ExceptionPrinterError", "PrintError"},
        {"ExceptionDisconnected", "StartupError"},
        {"ExceptionFeedFailure", "FeedingError"},
        {"DriverExceptionItemLengthError", "ItemLengthError"},
        {"DriverExceptionCartridgeMissing", "EndorserInkCartridgeMissing"},
    };
    for (const auto& [from, to] : keys)
        if (QDR::Util::stdString::equalToNoCase(name, from))
            return to;
    return name;
}

bool PluginMain::ExceptionProcessing(std::string deviceId, bool& handled, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::ExceptionProcessing(deviceId, handled, xml))
        return callLog.Return(false);
    handled = true;
    return callLog.Return(true);
}

bool PluginMain::ExceptionProcessed(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::ExceptionProcessed(deviceId))
        return callLog.Return(false);
    mLog.Log("PutMessage(UM_EndedExceptionHandling)");
    PutMessage(UM_EndedExceptionHandling, nullptr, nullptr);
    return callLog.Return(true);
}
