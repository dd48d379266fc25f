#include "BrmAPI.h"

#include "BrmAPITrace.h"
#include "KeptAtExit.h"
#include "PluginLogging.h"

#include <atomic>
#include <chrono>

PELLIX_PLUGIN_FILE_LOG()

QDR::Logging::CoreLogger& BrmTrace::Logger() { return mLog; }

std::recursive_timed_mutex& BrmTrace::LibraryLock() {
    static std::recursive_timed_mutex lock;
    return lock;
}

namespace {

// The registrations made so far, up to a bound: they cover the objects of the library's load,
// its start-ups and the first feeds and scans.
std::atomic<int> g_HoldsRegistered{0};
constexpr int HoldsToRegister = 64;

void HoldTheLibrary(void*) {
    // Registered after the library and its device were set up, so this runs before their objects
    // go. The bundle's unloading runs it too, after the library was closed: nothing waits then.
    if (!BrmTrace::LibraryLock().try_lock_for(std::chrono::seconds(5)))
        BrmTrace::Log("ERROR: ", "a call into the library did not end before the process ended.");
}

} // namespace

void BrmTrace::HoldTheLibraryAtExit() {
    if (g_HoldsRegistered.load() < HoldsToRegister && g_HoldsRegistered.fetch_add(1) < HoldsToRegister)
        QDR::PluginFramework::AtTheProcessEnd(HoldTheLibrary, nullptr);
}

namespace {

const std::array<const char*, BrmAPI::EntryCount> g_EntryNames = {
    "KELDStatus",
    "KELDStatusDelay",
    "KELDInit",
    "KELDInitPath",
    "KELDExit",
    "KELDDebug",
    "KELDSetParamString",
    "KELDGetParamString",
    "KELDDisplayAbout",
    "KELDDisplayStatus",
    "KELDSetParam",
    "KELDGetParam",
    "KELDReadConfig",
    "KELDWriteConfig",
    "KELDScan",
    "KELDScanMemory",
    "KELDScanGray",
    "KELDScanMemoryGray",
    "BRMScanLong",
    "KELDCompressImage",
    "KELDCompressImageGray",
    "funcFindKELDScanner",
    "KELDCloseImageWindow",
    "KELDSizeImageWindow",
    "KELDForceImageDisplay",
    "KELDSetImageMultPage",
    "KELDCopyFile",
    "KELDCombineTIFFS",
    "KELDCropFile",
    "KELDGetTiffPages",
    "KELDGetMicrLine",
    "KELDSetMicrLine",
    "KELDUpdateMicrLine",
    "KELDGetScannerInfo",
    "funcLQ400SetPrint",
    "funcLQ400SetSorter",
    "funcLQ400SetLoadFont",
    "funcLQ400ScanReadInit",
    "funcLQ400ScanRead",
    "funcLQ400ScanReadExit",
    "funcLQ400GetScannerRunInfo",
    "KELDEjectDocument",
    "KELDEjectPocket",
    "KELDClearDocument",
    "funcSetPocket",
    "LQ400SetPocket",
    "PW7200SetPocket",
    "funcLoadPrinterFont",
    "funcSendPrinterString",
    "funcSetUpCallBack",
    "funcLQ200Update",
    "funcLQ200GetMICR",
    "CheckEndorsementStart",
    "CheckEndorsementEnd",
    "CheckEndorsementInvert",
    "CheckEndorsementDoubleWide",
    "CheckEndorsementText",
    "CheckEndorsementStaticText",
    "CheckEndorsementImage",
    "GetScannerType",
    "funcConvGrayImageEdgeDetectBW",
    "funcConvGrayImageArea",
    "funcLQ400ClearPrint",
    "BRMAPIVersion",
    "BRMAPIDate",
    "BRMAPISupportedScanners",
    "KELDGetScannerSerialNumber",
    "funcConvImageToFile",
    "funcGetHistogram",
    "KELDAPICheckDensity",
    "FindE13BMicr",
    "FindE13BMicrMaxHeight",
    "FindE13BMicrMem",
    "FindE13BMicrMemMaxHeight",
    "FindCMC7MicrMem",
    "VerifyMicr",
    "VerifyMicrCMC7",
    "MicrStatus",
    "LastCheckMicrStatus",
    "ConvertRGBToGray",
    "ReadStatistics",
    "KELDGraySaturate",
    "SetStandardCheckSizes",
    "SetStandardCheckSizeIndex",
    "IQAStatus",
    "IQAStatusStart",
    "IQAStatusGrayStart",
    "GetIQAStatus",
    "IQAVerifySizeDocument",
    "IQAStatusGray",
    "BRMScan",
    "BRMScanGetOCRMicr",
    "BRMLoadImage",
    "BRMTiffToBMP",
    "BRMBatchPrintString",
    "BRMBatchPrintBMP",
    "BRMVirtualEndorsement",
    "BRMScanVirtualEndorsement",
    "BRMBatchPrintLimit",
    "BRMBatchPrintNextCounter",
    "BRMGetSinglePageSize",
    "BRMSetPocket",
    "BRMCleanMode",
    "BRMSetFrank",
    "funcImage200To120",
    "funcImage300To240",
    "funcImage300To200",
    "funcImage300To100",
    "funcImage300To120",
    "funcImage200To100",
    "BRMWriteMemoryData",
    "BRMScanSetSpecialDocument",
    "BRMScanSetSpecialDocumentEx",
    "BRMResolveTwoPassMICR",
    "BRMDiagnosticInfo",
    "BRMAltBWImage",
    "TabrinPortCalibrate",
    "BRMSetSortTable",
    "BRMVerifyTiffCRC16",
    "BRMTiffScale",
    "EncryptSpecialDocuments",
    "BRMScanUV",
    "IsBRMUSBScannerAvailable",
    "BRMScaleImage",
    "BRMGetDescriptorData",
    "BRMAdjustBatchCounter",
    "BRMMicrReSetEndorsement",
    "BRMMicrGetFrontImageDIB",
    "BRMMicrGetWidth10Inches",
    "BRMGetLastBatchCounter",
    "BRMUVGain",
    "BRMUVTiff",
    "BRMGetImageInfo",
    "BRM_LQ500_DocsEnable",
    "BRM_LQ500_Sensors",
};

} // namespace

const std::array<const char*, BrmAPI::EntryCount>& BrmAPI::EntryNames() { return g_EntryNames; }

BrmAPI::BrmAPI() = default;

BrmAPI::~BrmAPI() {
    // The library goes first; the holders are plain pointers into it.
    m_Library = QDR::Util::Library();
}

const void* BrmAPI::Slot(size_t index) const {
    switch (index) {
    case 0: return reinterpret_cast<const void*>(m_Functions.KELDStatus);
    case 1: return reinterpret_cast<const void*>(m_Functions.KELDStatusDelay);
    case 2: return reinterpret_cast<const void*>(m_Functions.KELDInit);
    case 3: return reinterpret_cast<const void*>(m_Functions.KELDInitPath);
    case 4: return reinterpret_cast<const void*>(m_Functions.KELDExit);
    case 5: return reinterpret_cast<const void*>(m_Functions.KELDDebug);
    case 6: return reinterpret_cast<const void*>(m_Functions.KELDSetParamString);
    case 7: return reinterpret_cast<const void*>(m_Functions.KELDGetParamString);
    case 8: return reinterpret_cast<const void*>(m_Functions.KELDDisplayAbout);
    case 9: return reinterpret_cast<const void*>(m_Functions.KELDDisplayStatus);
    case 10: return reinterpret_cast<const void*>(m_Functions.KELDSetParam);
    case 11: return reinterpret_cast<const void*>(m_Functions.KELDGetParam);
    case 12: return reinterpret_cast<const void*>(m_Functions.KELDReadConfig);
    case 13: return reinterpret_cast<const void*>(m_Functions.KELDWriteConfig);
    case 14: return reinterpret_cast<const void*>(m_Functions.KELDScan);
    case 15: return reinterpret_cast<const void*>(m_Functions.KELDScanMemory);
    case 16: return reinterpret_cast<const void*>(m_Functions.KELDScanGray);
    case 17: return reinterpret_cast<const void*>(m_Functions.KELDScanMemoryGray);
    case 18: return reinterpret_cast<const void*>(m_Functions.BRMScanLong);
    case 19: return reinterpret_cast<const void*>(m_Functions.KELDCompressImage);
    case 20: return reinterpret_cast<const void*>(m_Functions.KELDCompressImageGray);
    case 21: return reinterpret_cast<const void*>(m_Functions.funcFindKELDScanner);
    case 22: return reinterpret_cast<const void*>(m_Functions.KELDCloseImageWindow);
    case 23: return reinterpret_cast<const void*>(m_Functions.KELDSizeImageWindow);
    case 24: return reinterpret_cast<const void*>(m_Functions.KELDForceImageDisplay);
    case 25: return reinterpret_cast<const void*>(m_Functions.KELDSetImageMultPage);
    case 26: return reinterpret_cast<const void*>(m_Functions.KELDCopyFile);
    case 27: return reinterpret_cast<const void*>(m_Functions.KELDCombineTIFFS);
    case 28: return reinterpret_cast<const void*>(m_Functions.KELDCropFile);
    case 29: return reinterpret_cast<const void*>(m_Functions.KELDGetTiffPages);
    case 30: return reinterpret_cast<const void*>(m_Functions.KELDGetMicrLine);
    case 31: return reinterpret_cast<const void*>(m_Functions.KELDSetMicrLine);
    case 32: return reinterpret_cast<const void*>(m_Functions.KELDUpdateMicrLine);
    case 33: return reinterpret_cast<const void*>(m_Functions.KELDGetScannerInfo);
    case 34: return reinterpret_cast<const void*>(m_Functions.funcLQ400SetPrint);
    case 35: return reinterpret_cast<const void*>(m_Functions.funcLQ400SetSorter);
    case 36: return reinterpret_cast<const void*>(m_Functions.funcLQ400SetLoadFont);
    case 37: return reinterpret_cast<const void*>(m_Functions.funcLQ400ScanReadInit);
    case 38: return reinterpret_cast<const void*>(m_Functions.funcLQ400ScanRead);
    case 39: return reinterpret_cast<const void*>(m_Functions.funcLQ400ScanReadExit);
    case 40: return reinterpret_cast<const void*>(m_Functions.funcLQ400GetScannerRunInfo);
    case 41: return reinterpret_cast<const void*>(m_Functions.KELDEjectDocument);
    case 42: return reinterpret_cast<const void*>(m_Functions.KELDEjectPocket);
    case 43: return reinterpret_cast<const void*>(m_Functions.KELDClearDocument);
    case 44: return reinterpret_cast<const void*>(m_Functions.funcSetPocket);
    case 45: return reinterpret_cast<const void*>(m_Functions.LQ400SetPocket);
    case 46: return reinterpret_cast<const void*>(m_Functions.PW7200SetPocket);
    case 47: return reinterpret_cast<const void*>(m_Functions.funcLoadPrinterFont);
    case 48: return reinterpret_cast<const void*>(m_Functions.funcSendPrinterString);
    case 49: return reinterpret_cast<const void*>(m_Functions.funcSetUpCallBack);
    case 50: return reinterpret_cast<const void*>(m_Functions.funcLQ200Update);
    case 51: return reinterpret_cast<const void*>(m_Functions.funcLQ200GetMICR);
    case 52: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementStart);
    case 53: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementEnd);
    case 54: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementInvert);
    case 55: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementDoubleWide);
    case 56: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementText);
    case 57: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementStaticText);
    case 58: return reinterpret_cast<const void*>(m_Functions.CheckEndorsementImage);
    case 59: return reinterpret_cast<const void*>(m_Functions.GetScannerType);
    case 60: return reinterpret_cast<const void*>(m_Functions.funcConvGrayImageEdgeDetectBW);
    case 61: return reinterpret_cast<const void*>(m_Functions.funcConvGrayImageArea);
    case 62: return reinterpret_cast<const void*>(m_Functions.funcLQ400ClearPrint);
    case 63: return reinterpret_cast<const void*>(m_Functions.BRMAPIVersion);
    case 64: return reinterpret_cast<const void*>(m_Functions.BRMAPIDate);
    case 65: return reinterpret_cast<const void*>(m_Functions.BRMAPISupportedScanners);
    case 66: return reinterpret_cast<const void*>(m_Functions.KELDGetScannerSerialNumber);
    case 67: return reinterpret_cast<const void*>(m_Functions.funcConvImageToFile);
    case 68: return reinterpret_cast<const void*>(m_Functions.funcGetHistogram);
    case 69: return reinterpret_cast<const void*>(m_Functions.KELDAPICheckDensity);
    case 70: return reinterpret_cast<const void*>(m_Functions.FindE13BMicr);
    case 71: return reinterpret_cast<const void*>(m_Functions.FindE13BMicrMaxHeight);
    case 72: return reinterpret_cast<const void*>(m_Functions.FindE13BMicrMem);
    case 73: return reinterpret_cast<const void*>(m_Functions.FindE13BMicrMemMaxHeight);
    case 74: return reinterpret_cast<const void*>(m_Functions.FindCMC7MicrMem);
    case 75: return reinterpret_cast<const void*>(m_Functions.VerifyMicr);
    case 76: return reinterpret_cast<const void*>(m_Functions.VerifyMicrCMC7);
    case 77: return reinterpret_cast<const void*>(m_Functions.MicrStatus);
    case 78: return reinterpret_cast<const void*>(m_Functions.LastCheckMicrStatus);
    case 79: return reinterpret_cast<const void*>(m_Functions.ConvertRGBToGray);
    case 80: return reinterpret_cast<const void*>(m_Functions.ReadStatistics);
    case 81: return reinterpret_cast<const void*>(m_Functions.KELDGraySaturate);
    case 82: return reinterpret_cast<const void*>(m_Functions.SetStandardCheckSizes);
    case 83: return reinterpret_cast<const void*>(m_Functions.SetStandardCheckSizeIndex);
    case 84: return reinterpret_cast<const void*>(m_Functions.IQAStatus);
    case 85: return reinterpret_cast<const void*>(m_Functions.IQAStatusStart);
    case 86: return reinterpret_cast<const void*>(m_Functions.IQAStatusGrayStart);
    case 87: return reinterpret_cast<const void*>(m_Functions.GetIQAStatus);
    case 88: return reinterpret_cast<const void*>(m_Functions.IQAVerifySizeDocument);
    case 89: return reinterpret_cast<const void*>(m_Functions.IQAStatusGray);
    case 90: return reinterpret_cast<const void*>(m_Functions.BRMScan);
    case 91: return reinterpret_cast<const void*>(m_Functions.BRMScanGetOCRMicr);
    case 92: return reinterpret_cast<const void*>(m_Functions.BRMLoadImage);
    case 93: return reinterpret_cast<const void*>(m_Functions.BRMTiffToBMP);
    case 94: return reinterpret_cast<const void*>(m_Functions.BRMBatchPrintString);
    case 95: return reinterpret_cast<const void*>(m_Functions.BRMBatchPrintBMP);
    case 96: return reinterpret_cast<const void*>(m_Functions.BRMVirtualEndorsement);
    case 97: return reinterpret_cast<const void*>(m_Functions.BRMScanVirtualEndorsement);
    case 98: return reinterpret_cast<const void*>(m_Functions.BRMBatchPrintLimit);
    case 99: return reinterpret_cast<const void*>(m_Functions.BRMBatchPrintNextCounter);
    case 100: return reinterpret_cast<const void*>(m_Functions.BRMGetSinglePageSize);
    case 101: return reinterpret_cast<const void*>(m_Functions.BRMSetPocket);
    case 102: return reinterpret_cast<const void*>(m_Functions.BRMCleanMode);
    case 103: return reinterpret_cast<const void*>(m_Functions.BRMSetFrank);
    case 104: return reinterpret_cast<const void*>(m_Functions.funcImage200To120);
    case 105: return reinterpret_cast<const void*>(m_Functions.funcImage300To240);
    case 106: return reinterpret_cast<const void*>(m_Functions.funcImage300To200);
    case 107: return reinterpret_cast<const void*>(m_Functions.funcImage300To100);
    case 108: return reinterpret_cast<const void*>(m_Functions.funcImage300To120);
    case 109: return reinterpret_cast<const void*>(m_Functions.funcImage200To100);
    case 110: return reinterpret_cast<const void*>(m_Functions.BRMWriteMemoryData);
    case 111: return reinterpret_cast<const void*>(m_Functions.BRMScanSetSpecialDocument);
    case 112: return reinterpret_cast<const void*>(m_Functions.BRMScanSetSpecialDocumentEx);
    case 113: return reinterpret_cast<const void*>(m_Functions.BRMResolveTwoPassMICR);
    case 114: return reinterpret_cast<const void*>(m_Functions.BRMDiagnosticInfo);
    case 115: return reinterpret_cast<const void*>(m_Functions.BRMAltBWImage);
    case 116: return reinterpret_cast<const void*>(m_Functions.TabrinPortCalibrate);
    case 117: return reinterpret_cast<const void*>(m_Functions.BRMSetSortTable);
    case 118: return reinterpret_cast<const void*>(m_Functions.BRMVerifyTiffCRC16);
    case 119: return reinterpret_cast<const void*>(m_Functions.BRMTiffScale);
    case 120: return reinterpret_cast<const void*>(m_Functions.EncryptSpecialDocuments);
    case 121: return reinterpret_cast<const void*>(m_Functions.BRMScanUV);
    case 122: return reinterpret_cast<const void*>(m_Functions.IsBRMUSBScannerAvailable);
    case 123: return reinterpret_cast<const void*>(m_Functions.BRMScaleImage);
    case 124: return reinterpret_cast<const void*>(m_Functions.BRMGetDescriptorData);
    case 125: return reinterpret_cast<const void*>(m_Functions.BRMAdjustBatchCounter);
    case 126: return reinterpret_cast<const void*>(m_Functions.BRMMicrReSetEndorsement);
    case 127: return reinterpret_cast<const void*>(m_Functions.BRMMicrGetFrontImageDIB);
    case 128: return reinterpret_cast<const void*>(m_Functions.BRMMicrGetWidth10Inches);
    case 129: return reinterpret_cast<const void*>(m_Functions.BRMGetLastBatchCounter);
    case 130: return reinterpret_cast<const void*>(m_Functions.BRMUVGain);
    case 131: return reinterpret_cast<const void*>(m_Functions.BRMUVTiff);
    case 132: return reinterpret_cast<const void*>(m_Functions.BRMGetImageInfo);
    case 133: return reinterpret_cast<const void*>(m_Functions.BRM_LQ500_DocsEnable);
    case 134: return reinterpret_cast<const void*>(m_Functions.BRM_LQ500_Sensors);
    default: return nullptr;
    }
}

bool BrmAPI::IsBound(const std::string& name) const {
    for (size_t i = 0; i < EntryCount; ++i)
        if (name == g_EntryNames[i])
            return Slot(i) != nullptr;
    return false;
}

bool BrmAPI::LoadDrivers(const char* path) {
    m_Library = QDR::Util::Library();
    m_Functions = Functions();
    if (path == nullptr)
        return false;
    const std::string file(path);
    if (!m_Library.Load(file)) {
        BrmTrace::Log("Warning: failed to load drivers from ", file);
        return false;
    }
    BrmTrace::HoldTheLibraryAtExit();
    BrmTrace::Bind(m_Library, m_Functions.KELDStatus, "KELDStatus");
    BrmTrace::Bind(m_Library, m_Functions.KELDStatusDelay, "KELDStatusDelay");
    BrmTrace::Bind(m_Library, m_Functions.KELDInit, "KELDInit");
    BrmTrace::Bind(m_Library, m_Functions.KELDInitPath, "KELDInitPath");
    BrmTrace::Bind(m_Library, m_Functions.KELDExit, "KELDExit");
    BrmTrace::Bind(m_Library, m_Functions.KELDDebug, "KELDDebug");
    BrmTrace::Bind(m_Library, m_Functions.KELDSetParamString, "KELDSetParamString");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetParamString, "KELDGetParamString");
    BrmTrace::Bind(m_Library, m_Functions.KELDDisplayAbout, "KELDDisplayAbout");
    BrmTrace::Bind(m_Library, m_Functions.KELDDisplayStatus, "KELDDisplayStatus");
    BrmTrace::Bind(m_Library, m_Functions.KELDSetParam, "KELDSetParam");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetParam, "KELDGetParam");
    BrmTrace::Bind(m_Library, m_Functions.KELDReadConfig, "KELDReadConfig");
    BrmTrace::Bind(m_Library, m_Functions.KELDWriteConfig, "KELDWriteConfig");
    BrmTrace::Bind(m_Library, m_Functions.KELDScan, "KELDScan");
    BrmTrace::Bind(m_Library, m_Functions.KELDScanMemory, "KELDScanMemory");
    BrmTrace::Bind(m_Library, m_Functions.KELDScanGray, "KELDScanGray");
    BrmTrace::Bind(m_Library, m_Functions.KELDScanMemoryGray, "KELDScanMemoryGray");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanLong, "BRMScanLong");
    BrmTrace::Bind(m_Library, m_Functions.KELDCompressImage, "KELDCompressImage");
    BrmTrace::Bind(m_Library, m_Functions.KELDCompressImageGray, "KELDCompressImageGray");
    BrmTrace::Bind(m_Library, m_Functions.funcFindKELDScanner, "funcFindKELDScanner");
    BrmTrace::Bind(m_Library, m_Functions.KELDCloseImageWindow, "KELDCloseImageWindow");
    BrmTrace::Bind(m_Library, m_Functions.KELDSizeImageWindow, "KELDSizeImageWindow");
    BrmTrace::Bind(m_Library, m_Functions.KELDForceImageDisplay, "KELDForceImageDisplay");
    BrmTrace::Bind(m_Library, m_Functions.KELDSetImageMultPage, "KELDSetImageMultPage");
    BrmTrace::Bind(m_Library, m_Functions.KELDCopyFile, "KELDCopyFile");
    BrmTrace::Bind(m_Library, m_Functions.KELDCombineTIFFS, "KELDCombineTIFFS");
    BrmTrace::Bind(m_Library, m_Functions.KELDCropFile, "KELDCropFile");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetTiffPages, "KELDGetTiffPages");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetMicrLine, "KELDGetMicrLine");
    BrmTrace::Bind(m_Library, m_Functions.KELDSetMicrLine, "KELDSetMicrLine");
    BrmTrace::Bind(m_Library, m_Functions.KELDUpdateMicrLine, "KELDUpdateMicrLine");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetScannerInfo, "KELDGetScannerInfo");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400SetPrint, "funcLQ400SetPrint");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400SetSorter, "funcLQ400SetSorter");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400SetLoadFont, "funcLQ400SetLoadFont");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400ScanReadInit, "funcLQ400ScanReadInit");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400ScanRead, "funcLQ400ScanRead");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400ScanReadExit, "funcLQ400ScanReadExit");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400GetScannerRunInfo, "funcLQ400GetScannerRunInfo");
    BrmTrace::Bind(m_Library, m_Functions.KELDEjectDocument, "KELDEjectDocument");
    BrmTrace::Bind(m_Library, m_Functions.KELDEjectPocket, "KELDEjectPocket");
    BrmTrace::Bind(m_Library, m_Functions.KELDClearDocument, "KELDClearDocument");
    BrmTrace::Bind(m_Library, m_Functions.funcSetPocket, "funcSetPocket");
    BrmTrace::Bind(m_Library, m_Functions.LQ400SetPocket, "LQ400SetPocket");
    BrmTrace::Bind(m_Library, m_Functions.PW7200SetPocket, "PW7200SetPocket");
    BrmTrace::Bind(m_Library, m_Functions.funcLoadPrinterFont, "funcLoadPrinterFont");
    BrmTrace::Bind(m_Library, m_Functions.funcSendPrinterString, "funcSendPrinterString");
    BrmTrace::Bind(m_Library, m_Functions.funcSetUpCallBack, "funcSetUpCallBack");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ200Update, "funcLQ200Update");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ200GetMICR, "funcLQ200GetMICR");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementStart, "CheckEndorsementStart");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementEnd, "CheckEndorsementEnd");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementInvert, "CheckEndorsementInvert");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementDoubleWide, "CheckEndorsementDoubleWide");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementText, "CheckEndorsementText");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementStaticText, "CheckEndorsementStaticText");
    BrmTrace::Bind(m_Library, m_Functions.CheckEndorsementImage, "CheckEndorsementImage");
    BrmTrace::Bind(m_Library, m_Functions.GetScannerType, "GetScannerType");
    BrmTrace::Bind(m_Library, m_Functions.funcConvGrayImageEdgeDetectBW, "funcConvGrayImageEdgeDetectBW");
    BrmTrace::Bind(m_Library, m_Functions.funcConvGrayImageArea, "funcConvGrayImageArea");
    BrmTrace::Bind(m_Library, m_Functions.funcLQ400ClearPrint, "funcLQ400ClearPrint");
    BrmTrace::Bind(m_Library, m_Functions.BRMAPIVersion, "BRMAPIVersion");
    BrmTrace::Bind(m_Library, m_Functions.BRMAPIDate, "BRMAPIDate");
    BrmTrace::Bind(m_Library, m_Functions.BRMAPISupportedScanners, "BRMAPISupportedScanners");
    BrmTrace::Bind(m_Library, m_Functions.KELDGetScannerSerialNumber, "KELDGetScannerSerialNumber");
    BrmTrace::Bind(m_Library, m_Functions.funcConvImageToFile, "funcConvImageToFile");
    BrmTrace::Bind(m_Library, m_Functions.funcGetHistogram, "funcGetHistogram");
    BrmTrace::Bind(m_Library, m_Functions.KELDAPICheckDensity, "KELDAPICheckDensity");
    BrmTrace::Bind(m_Library, m_Functions.FindE13BMicr, "FindE13BMicr");
    BrmTrace::Bind(m_Library, m_Functions.FindE13BMicrMaxHeight, "FindE13BMicrMaxHeight");
    BrmTrace::Bind(m_Library, m_Functions.FindE13BMicrMem, "FindE13BMicrMem");
    BrmTrace::Bind(m_Library, m_Functions.FindE13BMicrMemMaxHeight, "FindE13BMicrMemMaxHeight");
    BrmTrace::Bind(m_Library, m_Functions.FindCMC7MicrMem, "FindCMC7MicrMem");
    BrmTrace::Bind(m_Library, m_Functions.VerifyMicr, "VerifyMicr");
    BrmTrace::Bind(m_Library, m_Functions.VerifyMicrCMC7, "VerifyMicrCMC7");
    BrmTrace::Bind(m_Library, m_Functions.MicrStatus, "MicrStatus");
    BrmTrace::Bind(m_Library, m_Functions.LastCheckMicrStatus, "LastCheckMicrStatus");
    BrmTrace::Bind(m_Library, m_Functions.ConvertRGBToGray, "ConvertRGBToGray");
    BrmTrace::Bind(m_Library, m_Functions.ReadStatistics, "ReadStatistics");
    BrmTrace::Bind(m_Library, m_Functions.KELDGraySaturate, "KELDGraySaturate");
    BrmTrace::Bind(m_Library, m_Functions.SetStandardCheckSizes, "SetStandardCheckSizes");
    BrmTrace::Bind(m_Library, m_Functions.SetStandardCheckSizeIndex, "SetStandardCheckSizeIndex");
    BrmTrace::Bind(m_Library, m_Functions.IQAStatus, "IQAStatus");
    BrmTrace::Bind(m_Library, m_Functions.IQAStatusStart, "IQAStatusStart");
    BrmTrace::Bind(m_Library, m_Functions.IQAStatusGrayStart, "IQAStatusGrayStart");
    BrmTrace::Bind(m_Library, m_Functions.GetIQAStatus, "GetIQAStatus");
    BrmTrace::Bind(m_Library, m_Functions.IQAVerifySizeDocument, "IQAVerifySizeDocument");
    BrmTrace::Bind(m_Library, m_Functions.IQAStatusGray, "IQAStatusGray");
    BrmTrace::Bind(m_Library, m_Functions.BRMScan, "BRMScan");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanGetOCRMicr, "BRMScanGetOCRMicr");
    BrmTrace::Bind(m_Library, m_Functions.BRMLoadImage, "BRMLoadImage");
    BrmTrace::Bind(m_Library, m_Functions.BRMTiffToBMP, "BRMTiffToBMP");
    BrmTrace::Bind(m_Library, m_Functions.BRMBatchPrintString, "BRMBatchPrintString");
    BrmTrace::Bind(m_Library, m_Functions.BRMBatchPrintBMP, "BRMBatchPrintBMP");
    BrmTrace::Bind(m_Library, m_Functions.BRMVirtualEndorsement, "BRMVirtualEndorsement");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanVirtualEndorsement, "BRMScanVirtualEndorsement");
    BrmTrace::Bind(m_Library, m_Functions.BRMBatchPrintLimit, "BRMBatchPrintLimit");
    BrmTrace::Bind(m_Library, m_Functions.BRMBatchPrintNextCounter, "BRMBatchPrintNextCounter");
    BrmTrace::Bind(m_Library, m_Functions.BRMGetSinglePageSize, "BRMGetSinglePageSize");
    BrmTrace::Bind(m_Library, m_Functions.BRMSetPocket, "BRMSetPocket");
    BrmTrace::Bind(m_Library, m_Functions.BRMCleanMode, "BRMCleanMode");
    BrmTrace::Bind(m_Library, m_Functions.BRMSetFrank, "BRMSetFrank");
    BrmTrace::Bind(m_Library, m_Functions.funcImage200To120, "funcImage200To120");
    BrmTrace::Bind(m_Library, m_Functions.funcImage300To240, "funcImage300To240");
    BrmTrace::Bind(m_Library, m_Functions.funcImage300To200, "funcImage300To200");
    BrmTrace::Bind(m_Library, m_Functions.funcImage300To100, "funcImage300To100");
    BrmTrace::Bind(m_Library, m_Functions.funcImage300To120, "funcImage300To120");
    BrmTrace::Bind(m_Library, m_Functions.funcImage200To100, "funcImage200To100");
    BrmTrace::Bind(m_Library, m_Functions.BRMWriteMemoryData, "BRMWriteMemoryData");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanSetSpecialDocument, "BRMScanSetSpecialDocument");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanSetSpecialDocumentEx, "BRMScanSetSpecialDocumentEx");
    BrmTrace::Bind(m_Library, m_Functions.BRMResolveTwoPassMICR, "BRMResolveTwoPassMICR");
    BrmTrace::Bind(m_Library, m_Functions.BRMDiagnosticInfo, "BRMDiagnosticInfo");
    BrmTrace::Bind(m_Library, m_Functions.BRMAltBWImage, "BRMAltBWImage");
    BrmTrace::Bind(m_Library, m_Functions.TabrinPortCalibrate, "TabrinPortCalibrate");
    BrmTrace::Bind(m_Library, m_Functions.BRMSetSortTable, "BRMSetSortTable");
    BrmTrace::Bind(m_Library, m_Functions.BRMVerifyTiffCRC16, "BRMVerifyTiffCRC16");
    BrmTrace::Bind(m_Library, m_Functions.BRMTiffScale, "BRMTiffScale");
    BrmTrace::Bind(m_Library, m_Functions.EncryptSpecialDocuments, "EncryptSpecialDocuments");
    BrmTrace::Bind(m_Library, m_Functions.BRMScanUV, "BRMScanUV");
    BrmTrace::Bind(m_Library, m_Functions.IsBRMUSBScannerAvailable, "IsBRMUSBScannerAvailable");
    BrmTrace::Bind(m_Library, m_Functions.BRMScaleImage, "BRMScaleImage");
    BrmTrace::Bind(m_Library, m_Functions.BRMGetDescriptorData, "BRMGetDescriptorData");
    BrmTrace::Bind(m_Library, m_Functions.BRMAdjustBatchCounter, "BRMAdjustBatchCounter");
    BrmTrace::Bind(m_Library, m_Functions.BRMMicrReSetEndorsement, "BRMMicrReSetEndorsement");
    BrmTrace::Bind(m_Library, m_Functions.BRMMicrGetFrontImageDIB, "BRMMicrGetFrontImageDIB");
    BrmTrace::Bind(m_Library, m_Functions.BRMMicrGetWidth10Inches, "BRMMicrGetWidth10Inches");
    BrmTrace::Bind(m_Library, m_Functions.BRMGetLastBatchCounter, "BRMGetLastBatchCounter");
    BrmTrace::Bind(m_Library, m_Functions.BRMUVGain, "BRMUVGain");
    BrmTrace::Bind(m_Library, m_Functions.BRMUVTiff, "BRMUVTiff");
    BrmTrace::Bind(m_Library, m_Functions.BRMGetImageInfo, "BRMGetImageInfo");
    BrmTrace::Bind(m_Library, m_Functions.BRM_LQ500_DocsEnable, "BRM_LQ500_DocsEnable");
    BrmTrace::Bind(m_Library, m_Functions.BRM_LQ500_Sensors, "BRM_LQ500_Sensors");
    return true;
}

int BrmAPI::KELDStatus() {
    if (m_Functions.KELDStatus == nullptr) {
        BrmTrace::Log("BrmAPI::KELDStatus() function is null.");
        return -1;
    }
    std::lock_guard<std::recursive_timed_mutex> lock(BrmTrace::LibraryLock());
    return m_Functions.KELDStatus();
}

int BrmAPI::KELDStatusDelay(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDStatusDelay", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDStatusDelay, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::KELDInit() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDInit");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDInit, int(-1));
    BrmTrace::HoldTheLibraryAtExit();
    return callLog.Return(result);
}

int BrmAPI::KELDInitPath(char* a1, char* a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDInitPath", BrmTrace::Text(a2), BrmTrace::Text(a3));
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDInitPath, int(-1), a1, a2, a3);
    BrmTrace::HoldTheLibraryAtExit();
    return callLog.Return(result);
}

int BrmAPI::KELDExit() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDExit");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDExit, int(-1));
    return callLog.Return(result);
}

int BrmAPI::KELDDebug(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDDebug", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDDebug, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::KELDSetParamString(int a1, const char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDSetParamString", a1, BrmTrace::Text(a2));
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDSetParamString, int(-1), a1, const_cast<char*>(a2));
    return callLog.Return(result);
}

char* BrmAPI::KELDGetParamString(int a1) {
    auto callLog = BrmTrace::Call("*BrmAPI::KELDGetParamString", a1);
    char* text = BrmTrace::Invoke<char*>(m_Functions.KELDGetParamString, nullptr, a1);
    return callLog.Return(BrmTrace::NotNull(text));
}

int BrmAPI::KELDDisplayAbout() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDDisplayAbout");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDDisplayAbout, int(-1));
    return callLog.Return(result);
}

int BrmAPI::KELDDisplayStatus() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDDisplayStatus");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDDisplayStatus, int(-1));
    return callLog.Return(result);
}

int BrmAPI::KELDSetParam(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDSetParam", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDSetParam, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::KELDGetParam(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGetParam", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDGetParam, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::KELDReadConfig(char* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDReadConfig");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDReadConfig, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::KELDWriteConfig(char* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDWriteConfig");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDWriteConfig, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::KELDScan(int a1, char* a2, char* a3, char* a4, char* a5, char* a6, char* a7) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDScan", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDScan, int(-1), a1, a2, a3, a4, a5, a6, a7);
    return callLog.Return(result);
}

int BrmAPI::KELDScanMemory(int a1, char* a2, long* a3, char* a4, long* a5, char* a6, int* a7) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDScanMemory", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDScanMemory, int(-1), a1, a2, a3, a4, a5, a6, a7);
    return callLog.Return(result);
}

int BrmAPI::KELDScanGray(int a1, char* a2, char* a3, char* a4, char* a5, char* a6, char* a7, int a8) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDScanGray", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDScanGray, int(-1), a1, a2, a3, a4, a5, a6, a7, a8);
    return callLog.Return(result);
}

int BrmAPI::KELDScanMemoryGray(int a1, char* a2, long* a3, char* a4, long* a5, char* a6, int* a7, int a8) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDScanMemoryGray", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDScanMemoryGray, int(-1), a1, a2, a3, a4, a5, a6, a7, a8);
    return callLog.Return(result);
}

int BrmAPI::BRMScanLong(char* a1, char* a2, long* a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanLong");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanLong, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::KELDCompressImage(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCompressImage");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDCompressImage, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::KELDCompressImageGray(char* a1, char* a2, int a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCompressImageGray", a3);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDCompressImageGray, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

short BrmAPI::KELDCloseImageWindow(short a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCloseImageWindow", static_cast<int>(a1));
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDCloseImageWindow, short(-1), a1);
    return callLog.Return(result);
}

short BrmAPI::KELDSizeImageWindow(short a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDSizeImageWindow", static_cast<int>(a1));
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDSizeImageWindow, short(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::KELDForceImageDisplay(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDForceImageDisplay", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDForceImageDisplay, int(-1), a1);
    return callLog.Return(result);
}

short BrmAPI::KELDSetImageMultPage(char* a1, short a2, short a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDSetImageMultPage", static_cast<int>(a3));
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDSetImageMultPage, short(-1), a1, a2, a3);
    return callLog.Return(result);
}

short BrmAPI::KELDCopyFile(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCopyFile");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDCopyFile, short(-1), a1, a2);
    return callLog.Return(result);
}

short BrmAPI::KELDCombineTIFFS(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCombineTIFFS");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDCombineTIFFS, short(-1), a1, a2);
    return callLog.Return(result);
}

short BrmAPI::KELDCropFile(char* a1, char* a2, short a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDCropFile");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDCropFile, short(-1), a1, a2, a3);
    return callLog.Return(result);
}

short BrmAPI::KELDGetTiffPages(char* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGetTiffPages");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDGetTiffPages, short(-1), a1);
    return callLog.Return(result);
}

short BrmAPI::KELDGetMicrLine(char* a1, short a2, char* a3, short a4) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGetMicrLine");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDGetMicrLine, short(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

short BrmAPI::KELDSetMicrLine(char* a1, short a2, char* a3, short a4, char* a5) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDSetMicrLine");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDSetMicrLine, short(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

short BrmAPI::KELDUpdateMicrLine(char* a1, char* a2, short a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDUpdateMicrLine");
    const short result = BrmTrace::Invoke<short>(m_Functions.KELDUpdateMicrLine, short(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::KELDGetScannerInfo(unsigned char* a1, unsigned char* a2, char* a3, char* a4, char* a5, int a6) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGetScannerInfo");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDGetScannerInfo, int(-1), a1, a2, a3, a4, a5, a6);
    return callLog.Return(result);
}

int BrmAPI::funcLQ400SetPrint(int a1, int a2, const char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400SetPrint", a1, a2, BrmTrace::Text(a3));
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400SetPrint, int(-1), a1, a2, reinterpret_cast<unsigned char*>(const_cast<char*>(a3)));
    return callLog.Return(result);
}

int BrmAPI::funcLQ400SetSorter(int a1, unsigned char* a2, unsigned char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400SetSorter", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400SetSorter, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::funcLQ400SetLoadFont(int a1, int a2, unsigned char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400SetLoadFont", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400SetLoadFont, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::funcLQ400ScanReadInit() {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400ScanReadInit");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400ScanReadInit, int(-1));
    return callLog.Return(result);
}

int BrmAPI::funcLQ400ScanRead(int a1, long* a2, long* a3, char* a4, int* a5, char* a6, char* a7, char* a8, char* a9, int a10, int a11) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400ScanRead");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400ScanRead, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
    return callLog.Return(result);
}

int BrmAPI::funcLQ400ScanReadExit() {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400ScanReadExit");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400ScanReadExit, int(-1));
    return callLog.Return(result);
}

int BrmAPI::funcLQ400GetScannerRunInfo(unsigned int* a1, unsigned int* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400GetScannerRunInfo");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400GetScannerRunInfo, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::KELDEjectDocument() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDEjectDocument");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDEjectDocument, int(-1));
    return callLog.Return(result);
}

int BrmAPI::KELDEjectPocket(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDEjectPocket", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDEjectPocket, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::KELDClearDocument() {
    auto callLog = BrmTrace::Call("BrmAPI::KELDClearDocument");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDClearDocument, int(-1));
    return callLog.Return(result);
}

int BrmAPI::funcSetPocket(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::funcSetPocket", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcSetPocket, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::LQ400SetPocket(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::LQ400SetPocket", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.LQ400SetPocket, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::PW7200SetPocket(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::PW7200SetPocket", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.PW7200SetPocket, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcLoadPrinterFont(char* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLoadPrinterFont");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLoadPrinterFont, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::funcSendPrinterString(short a1, char* a2, int a3) {
    auto callLog = BrmTrace::Call("BrmAPI::funcSendPrinterString", "...", a3);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcSendPrinterString, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::funcSetUpCallBack(unsigned long a1, BrmAPI::BrmCallBackType a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcSetUpCallBack", a1, "...");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcSetUpCallBack, int(-1), static_cast<unsigned int>(a1 & 0xFFFFFFFFul), a2);
    return callLog.Return(result);
}

int BrmAPI::funcLQ200Update(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ200Update", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ200Update, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::funcLQ200GetMICR(char* a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ200GetMICR", BrmTrace::Text(a1), a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ200GetMICR, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementStart(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementStart", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementStart, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementEnd(int a1, const char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementEnd", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementEnd, int(-1), a1, const_cast<char*>(a2));
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementInvert(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementInvert", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementInvert, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementDoubleWide(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementDoubleWide", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementDoubleWide, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementText(int a1, int a2, int a3, int a4, int a5, int a6, char* a7, char* a8) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementText", a1, a2, a3, a4, a5, a6, BrmTrace::Text(a7), BrmTrace::Text(a8));
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementText, int(-1), a1, a2, a3, a4, a5, a6, a7, a8);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementStaticText(int a1, int a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementStaticText", a1, a2, BrmTrace::Text(a3));
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementStaticText, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::CheckEndorsementImage(int a1, int a2, int a3, char* a4) {
    auto callLog = BrmTrace::Call("BrmAPI::CheckEndorsementImage", a1, a2, a3, BrmTrace::Text(a4));
    const int result = BrmTrace::Invoke<int>(m_Functions.CheckEndorsementImage, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::GetScannerType() {
    auto callLog = BrmTrace::Call("BrmAPI::GetScannerType");
    const int result = BrmTrace::Invoke<int>(m_Functions.GetScannerType, int(-1));
    return callLog.Return(result);
}

int BrmAPI::funcConvGrayImageEdgeDetectBW(char* a1, char* a2, int a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::funcConvGrayImageEdgeDetectBW", a3, a4);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcConvGrayImageEdgeDetectBW, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::funcConvGrayImageArea(char* a1, char* a2, char* a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::funcConvGrayImageArea", a4);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcConvGrayImageArea, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::funcLQ400ClearPrint(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcLQ400ClearPrint", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcLQ400ClearPrint, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::BRMAPIVersion() {
    auto callLog = BrmTrace::Call("BrmAPI::BRMAPIVersion");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMAPIVersion, int(-1));
    return callLog.Return(result);
}

int BrmAPI::BRMAPISupportedScanners() {
    auto callLog = BrmTrace::Call("BrmAPI::BRMAPISupportedScanners");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMAPISupportedScanners, int(-1));
    return callLog.Return(result);
}

int BrmAPI::KELDGetScannerSerialNumber(char* a1, unsigned int* a2, unsigned int* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGetScannerSerialNumber");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDGetScannerSerialNumber, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::funcConvImageToFile(char* a1, int a2, int a3, int a4, int a5, char* a6) {
    auto callLog = BrmTrace::Call("BrmAPI::funcConvImageToFile", a2, a3, a4, a5);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcConvImageToFile, int(-1), a1, a2, a3, a4, a5, a6);
    return callLog.Return(result);
}

int BrmAPI::funcGetHistogram(char* a1, int a2, long* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::funcGetHistogram", a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.funcGetHistogram, int(-1), reinterpret_cast<unsigned char*>(a1), a2, a3);
    return callLog.Return(result);
}

int BrmAPI::KELDAPICheckDensity(int* a1, int* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDAPICheckDensity");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDAPICheckDensity, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::FindE13BMicr(char* a1, int a2, int a3, char* a4, char* a5) {
    auto callLog = BrmTrace::Call("BrmAPI::FindE13BMicr");
    const int result = BrmTrace::Invoke<int>(m_Functions.FindE13BMicr, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::FindE13BMicrMem(char* a1, char* a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::FindE13BMicrMem");
    const int result = BrmTrace::Invoke<int>(m_Functions.FindE13BMicrMem, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::FindCMC7MicrMem(char* a1, char* a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::FindCMC7MicrMem");
    const int result = BrmTrace::Invoke<int>(m_Functions.FindCMC7MicrMem, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::VerifyMicr(char* a1, char* a2, char* a3, char* a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::VerifyMicr");
    const int result = BrmTrace::Invoke<int>(m_Functions.VerifyMicr, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::VerifyMicrCMC7(char* a1, char* a2, char* a3, char* a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::VerifyMicrCMC7");
    const int result = BrmTrace::Invoke<int>(m_Functions.VerifyMicrCMC7, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::MicrStatus(unsigned int* a1, unsigned int* a2, unsigned int* a3, unsigned int* a4, unsigned int* a5, unsigned int* a6, unsigned int* a7) {
    auto callLog = BrmTrace::Call("BrmAPI::MicrStatus");
    const int result = BrmTrace::Invoke<int>(m_Functions.MicrStatus, int(-1), a1, a2, a3, a4, a5, a6, a7);
    return callLog.Return(result);
}

int BrmAPI::LastCheckMicrStatus() {
    auto callLog = BrmTrace::Call("BrmAPI::LastCheckMicrStatus");
    const int result = BrmTrace::Invoke<int>(m_Functions.LastCheckMicrStatus, int(-1));
    return callLog.Return(result);
}

int BrmAPI::ConvertRGBToGray(unsigned char* a1, unsigned char* a2, int a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::ConvertRGBToGray");
    const int result = BrmTrace::Invoke<int>(m_Functions.ConvertRGBToGray, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::KELDGraySaturate(unsigned char* a1, int a2, int a3, unsigned int a4, unsigned int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::KELDGraySaturate");
    const int result = BrmTrace::Invoke<int>(m_Functions.KELDGraySaturate, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::SetStandardCheckSizes(int a1, int* a2, int* a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::SetStandardCheckSizes");
    const int result = BrmTrace::Invoke<int>(m_Functions.SetStandardCheckSizes, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::SetStandardCheckSizeIndex(int a1, int a2, int a3, int a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::SetStandardCheckSizeIndex", a1, a2, a3, a4, a5);
    const int result = BrmTrace::Invoke<int>(m_Functions.SetStandardCheckSizeIndex, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::IQAStatus(char* a1, int a2, int a3, char* a4, int a5, int a6, int a7, int a8, char* a9, char* a10, char* a11, int a12, int a13, int a14, int a15, int* a16) {
    auto callLog = BrmTrace::Call("BrmAPI::IQAStatus");
    const int result = BrmTrace::Invoke<int>(m_Functions.IQAStatus, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
    return callLog.Return(result);
}

int BrmAPI::IQAStatusStart(char* a1, int a2, int a3, char* a4, int a5, int a6, int a7, int a8, char* a9, char* a10, char* a11, int a12, int a13, int a14, int a15) {
    auto callLog = BrmTrace::Call("BrmAPI::IQAStatusStart");
    const int result = BrmTrace::Invoke<int>(m_Functions.IQAStatusStart, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    return callLog.Return(result);
}

int BrmAPI::IQAStatusGrayStart(char* a1, int a2, int a3, char* a4, int a5, int a6, int a7, int a8, char* a9, char* a10, char* a11, int a12, int a13, int a14, int a15) {
    auto callLog = BrmTrace::Call("BrmAPI::IQAStatusGrayStart");
    const int result = BrmTrace::Invoke<int>(m_Functions.IQAStatusGrayStart, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15);
    return callLog.Return(result);
}

int BrmAPI::GetIQAStatus(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::GetIQAStatus");
    const int result = BrmTrace::Invoke<int>(m_Functions.GetIQAStatus, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::IQAVerifySizeDocument(unsigned char* a1, char* a2, unsigned char* a3, char* a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::IQAVerifySizeDocument");
    const int result = BrmTrace::Invoke<int>(m_Functions.IQAVerifySizeDocument, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::IQAStatusGray(char* a1, unsigned char* a2, int a3, int a4, int a5, int a6, char* a7, char* a8, char* a9, int a10, int a11, int a12, int a13, int* a14) {
    auto callLog = BrmTrace::Call("BrmAPI::IQAStatusGray");
    const int result = BrmTrace::Invoke<int>(m_Functions.IQAStatusGray, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
    return callLog.Return(result);
}

int BrmAPI::BRMScan(char* a1, char* a2, char* a3, char* a4, char* a5, int* a6, int* a7, int* a8) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScan");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScan, int(-1), a1, a2, a3, a4, a5, a6, a7, a8);
    BrmTrace::Log("MICR: ", BrmTrace::Text(a5));
    return callLog.Return(result);
}

int BrmAPI::BRMScanGetOCRMicr(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanGetOCRMicr");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanGetOCRMicr, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::BRMLoadImage(char* a1, int a2, char* a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMLoadImage");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMLoadImage, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::BRMTiffToBMP(char* a1, int a2, char* a3, int a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMTiffToBMP");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMTiffToBMP, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::BRMBatchPrintString(char* a1, unsigned int a2, unsigned int a3, int a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMBatchPrintString");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMBatchPrintString, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::BRMBatchPrintBMP(char* a1, unsigned int a2, unsigned int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, char* a11) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMBatchPrintBMP", BrmTrace::Text(a1), a2, a3, a4, a5, a6);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMBatchPrintBMP, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
    return callLog.Return(result);
}

int BrmAPI::BRMVirtualEndorsement(char* a1, char* a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11, int a12, char* a13) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMVirtualEndorsement");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMVirtualEndorsement, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13);
    return callLog.Return(result);
}

int BrmAPI::BRMScanVirtualEndorsement(char* a1, unsigned int a2, unsigned int a3, int a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11, int a12, int a13, int a14, int a15, char* a16) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanVirtualEndorsement", BrmTrace::Text(a1), a2, a3, a4, a5);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanVirtualEndorsement, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16);
    return callLog.Return(result);
}

int BrmAPI::BRMBatchPrintLimit(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMBatchPrintLimit", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMBatchPrintLimit, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::BRMBatchPrintNextCounter() {
    auto callLog = BrmTrace::Call("BrmAPI::BRMBatchPrintNextCounter");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMBatchPrintNextCounter, int(-1));
    return callLog.Return(result);
}

int BrmAPI::BRMGetSinglePageSize(unsigned char* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMGetSinglePageSize");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMGetSinglePageSize, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::BRMCleanMode(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMCleanMode", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMCleanMode, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::BRMSetFrank(int a1, int a2, int a3) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMSetFrank", a1, a2, a3);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMSetFrank, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::funcImage200To120(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage200To120");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage200To120, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcImage300To240(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage300To240");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage300To240, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcImage300To200(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage300To200");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage300To200, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcImage300To100(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage300To100");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage300To100, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcImage300To120(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage300To120");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage300To120, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::funcImage200To100(char* a1, char* a2) {
    auto callLog = BrmTrace::Call("BrmAPI::funcImage200To100");
    const int result = BrmTrace::Invoke<int>(m_Functions.funcImage200To100, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::BRMWriteMemoryData(char* a1, int a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMWriteMemoryData");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMWriteMemoryData, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::BRMScanSetSpecialDocument(int a1, int a2, char* a3, char* a4, int a5, int a6, int a7, int a8) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanSetSpecialDocument");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanSetSpecialDocument, int(-1), a1, a2, a3, a4, a5, a6, a7, a8);
    return callLog.Return(result);
}

int BrmAPI::BRMScanSetSpecialDocumentEx(int a1, int a2, char* a3, char* a4, int a5, int a6, int a7, int a8, int a9, int a10, int a11, int a12, int a13, int a14) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanSetSpecialDocumentEx");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanSetSpecialDocumentEx, int(-1), a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14);
    return callLog.Return(result);
}

int BrmAPI::BRMResolveTwoPassMICR(char* a1, char* a2, char* a3) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMResolveTwoPassMICR");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMResolveTwoPassMICR, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::BRMDiagnosticInfo(char* a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMDiagnosticInfo");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMDiagnosticInfo, int(-1), a1, a2);
    return callLog.Return(result);
}

int BrmAPI::BRMAltBWImage(char* a1, int a2, int a3, char* a4, int* a5, int* a6) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMAltBWImage");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMAltBWImage, int(-1), a1, a2, a3, a4, a5, a6);
    return callLog.Return(result);
}

int BrmAPI::TabrinPortCalibrate(int a1) {
    auto callLog = BrmTrace::Call("BrmAPI::TabrinPortCalibrate", a1);
    const int result = BrmTrace::Invoke<int>(m_Functions.TabrinPortCalibrate, int(-1), a1);
    return callLog.Return(result);
}

int BrmAPI::BRMSetSortTable(int a1, int a2, int a3, int a4, char* a5, int a6) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMSetSortTable", a1, a2, a3, a4, a6);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMSetSortTable, int(-1), a1, a2, a3, a4, a5, a6);
    return callLog.Return(result);
}

int BrmAPI::BRMScanUV(char* a1, char* a2, long* a3, int a4) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMScanUV");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMScanUV, int(-1), a1, a2, a3, a4);
    return callLog.Return(result);
}

int BrmAPI::BRMAdjustBatchCounter(int a1, int a2) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMAdjustBatchCounter", a1, a2);
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMAdjustBatchCounter, int(-1), a1, a2);
    BrmTrace::Log("BrmAPI::BRMAdjustBatchCounter(...) returned ", result);
    return callLog.Return(result);
}

int BrmAPI::BRMUVGain(char* a1, char* a2, int a3, int a4, int a5) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMUVGain");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMUVGain, int(-1), a1, a2, a3, a4, a5);
    return callLog.Return(result);
}

int BrmAPI::BRMUVTiff(char* a1, char* a2, int a3) {
    auto callLog = BrmTrace::Call("BrmAPI::BRMUVTiff");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRMUVTiff, int(-1), a1, a2, a3);
    return callLog.Return(result);
}

int BrmAPI::BRM_LQ500_DocsEnable() {
    auto callLog = BrmTrace::Call("BrmAPI::BRM_LQ500_DocsEnable");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRM_LQ500_DocsEnable, int(-1));
    return callLog.Return(result);
}

int BrmAPI::BRM_LQ500_Sensors(unsigned int* a1) {
    auto callLog = BrmTrace::Call("BrmAPI::BRM_LQ500_Sensors");
    const int result = BrmTrace::Invoke<int>(m_Functions.BRM_LQ500_Sensors, int(-1), a1);
    return callLog.Return(result);
}
