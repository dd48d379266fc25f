// The core's option cycle: options become library parameters in five steps (scanner, sorting,
// endorsement, franking, images), and the fixed endorsement is drawn and handed to the printer.

#include "BrenmarSettings.h"
#include "PluginCallbacks.h"
#include "PluginLogging.h"
#include "PluginMain.h"
#include "Util/stdString.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Util::stdString::equalToNoCase;

namespace {

// The automatic-alignment state last sent from the options, for the life of the loaded plug-in.
std::atomic<int> iAAModeSetbyIni{0};

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

} // namespace

std::string PluginMain::UniqueText(const std::string& path) { return m_UniqueOptions.GetValue(path); }

bool PluginMain::UniqueTrue(const std::string& section, const std::string& key) {
    return equalToNoCase(UniqueText("/UniqueOptions/" + section + "/" + key), "true");
}

bool PluginMain::UniqueNotFalse(const std::string& section, const std::string& key) {
    return !equalToNoCase(UniqueText("/UniqueOptions/" + section + "/" + key), "false");
}

int PluginMain::UniqueInt(const std::string& section, const std::string& key, int defaultValue) {
    const std::string text = UniqueText("/UniqueOptions/" + section + "/" + key);
    return text.empty() ? defaultValue : std::atoi(text.c_str());
}

bool PluginMain::GenericTrue(const std::string& path) { return equalToNoCase(m_GenericOptions.GetValue(path), "true"); }

bool PluginMain::GenericFalse(const std::string& path) { return equalToNoCase(m_GenericOptions.GetValue(path), "false"); }

bool PluginMain::PrepareToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::PrepareToChangeOptions(deviceId))
        return callLog.Return(false);
    m_NeedRearEndorser = false;
    m_PellixState = TransportChangeOptions;
    SetDeviceState(DeviceId(), DeviceState_ReadyToChangeOptions);
    if (PellixInterface* host = Host())
        host->ReadyToChangeOptions(deviceId);
    return callLog.Return(true);
}

bool PluginMain::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!PluginBase::EnableOptions(deviceId, genericXml, uniqueXml))
        return callLog.Return(false);
    m_PellixState = TransportEnablingOptions;
    std::string genericRoot = "GenericOptions", uniqueRoot = "UniqueOptions";
    m_GenericOptions.Read(genericXml, genericRoot);
    m_UniqueOptions.Read(uniqueXml, uniqueRoot);
    if (BrmAPI* driver = Driver()) {
        if (UniqueInt("Misc", "USB", 2) == 1)
            CheckForKELDError(driver->KELDSetParam(109, 5000), "CFG_MISC_IMAGEWAIT");
        SetupScannerOptions();
        SetupSortingOptions();
        SetupEndorsementOptions();
        SetupFrankingOptions();
        EnableImageOptions(m_GenericOptions, m_UniqueOptions);
    }
    PellixInterface* host = Host();
    if (host != nullptr)
        host->OptionsEnabled(deviceId);
    m_PellixState = TransportReadyToFeed;
    SetDeviceState(DeviceId(), DeviceState_Idle);
    if (host != nullptr)
        host->DeviceIsIdle(deviceId);
    if (m_bTransportDead)
        PutMessage(UM_TransportDead, nullptr, nullptr);
    return callLog.Return(true);
}

void PluginMain::SetupScannerOptions() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI& driver = *Driver();
    const std::pair<const char*, int> filters[] = {{"FrontRedFilter", 120}, {"FrontGreenFilter", 121},
                                                   {"FrontBlueFilter", 122}, {"RearRedFilter", 127},
                                                   {"RearGreenFilter", 128}, {"RearBlueFilter", 129}};
    for (const auto& [key, id] : filters) {
        const int current = driver.KELDGetParam(id);
        driver.KELDSetParam(id, UniqueInt("Imaging", key, current));
    }
    const std::string batch = UniqueText("/UniqueOptions/Misc/UseBatchMode");
    m_UseBatchMode = batch.empty() ? true : equalToNoCase(batch, "true");
    m_BatchScanning = m_UseBatchMode.load();
    if (m_ScannerModel == 30) {
        if (UniqueTrue("VU30", "DisableTwoPassProcessing")) {
            mLog.Log("Plug-in is NOT in Two-Pass Processing Mode for the VU30");
            m_TwoPassProcessing = false;
        } else {
            mLog.Log("Plug-in is in Two-Pass Processing Mode for the VU30");
            m_TwoPassProcessing = true;
        }
    }
    CheckForKELDError(driver.KELDSetParam(165, UniqueInt("Misc", "DelayLQ200", 0)), "CFG_MISC_DELAY_LQ200");
}

bool PluginMain::SetupSortingByPC() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    BrmAPI& driver = *Driver();
    if (m_ScannerModel == 7200 || m_ScannerModel == 440) {
        CheckForKELDError(driver.KELDSetParam(32, 1), "CFG_DEV_SORTER");
        const int result = driver.funcSetUpCallBack(0x100000, &BRMSort_PocketCallBack);
        mLog.Log("funcSetUpCallBack(LQ200_CB_EVENT_MICR, BRMSort_PocketCallBack) returned ", result);
    } else {
        CheckForKELDError(driver.KELDSetParam(32, 0), "CFG_DEV_SORTER");
    }
    return callLog.Return(true);
}

void PluginMain::SetupSortingOptions() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI& driver = *Driver();
    m_SortingByPC = false;
    if (m_NumberOfPockets >= 2 && equalToNoCase(UniqueText("/UniqueOptions/Sorting/SortBy"), "PC") && SetupSortingByPC()) {
        m_SortingByPC = true;
        int mode = UniqueInt("Sorting", "SortMode", 8);
        if (mode < 8 || mode > 10)
            mode = 8;
        if (driver.KELDSetParam(218, mode) != 1)
            mLog.Log("KELDSetParam for CFG_SORTMODE ", mode, " was unsuccessful");
    } else {
        CheckForKELDError(driver.KELDSetParam(32, 0), "CFG_DEV_SORTER");
        driver.funcSetUpCallBack(0x100000, nullptr);
        driver.KELDSetParam(218, UniqueInt("Sorting", "NoSortMode", 6));
    }
    m_PocketFullThreshold = UniqueInt("Misc", "LQ500SensorPocketFullThreshold", 1);
}

void PluginMain::SetupEndorsementOptions() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI& driver = *Driver();
    m_EndorsePositionGiven = false;
    m_MaxPixelWidth = UniqueInt("Endorsement", "MaxPixelWidth", 800);
    if (m_ScannerModel == 501 && driver.KELDGetParam(215) > 0) {
        const int quality = UniqueInt("Endorsement", "PrintQuality", 4);
        mLog.Log("PrintQuality set to ", quality);
        int intensity = 5, sizeAdjust = 1, dpi = 300;
        if (quality == 0) {
            const int i = UniqueInt("Endorsement", "Intensity", 5);
            const int s = UniqueInt("Endorsement", "SizeAdjustMode", 1);
            const int d = UniqueInt("Endorsement", "BitmapDPI", 300);
            if (i >= 0 && i <= 6 && s >= 0 && s <= 2 && (d == 300 || d == 200)) {
                mLog.Log("User Defined Specific Endorsement Quality: INTENSITY[", i, "],SIZEADJMODE[", s,
                         "],BITMAPDPI[", d, "]");
                intensity = i;
                sizeAdjust = s;
                dpi = d;
            } else {
                mLog.Log("ERROR: User Defined Specific Endorsement Quality Outside of Range, Defaulting Options: "
                         "INTENSITY[",
                         i, "],SIZEADJMODE[", s, "],BITMAPDPI[", d, "]");
            }
        } else if (quality == 1) {
            intensity = 1, sizeAdjust = 2, dpi = 200;
        } else if (quality == 2) {
            intensity = 1, sizeAdjust = 1, dpi = 300;
        } else if (quality == 3) {
            intensity = 2, sizeAdjust = 1, dpi = 300;
        }
        driver.KELDSetParam(322, intensity);
        driver.KELDSetParam(323, sizeAdjust);
        driver.KELDSetParam(324, dpi);
    }
    m_EndorseOffset = UniqueInt("Endorsement", "EdgeOffset", 800);
    m_BatchStart = UniqueInt("Endorsement", "BatchStart", 1);
    m_BatchIncrement = UniqueInt("Endorsement", "BatchIncrement", 1);
    if (m_EndorserAvailable && GenericTrue("/GenericOptions/OptionalDevices/NeedRearEndorser")) {
        const std::string deviceId = DeviceId();
        if (PellixInterface* host = Host()) {
            if (m_ScannerModel == 30 && m_TwoPassProcessing)
                host->UseCurrentItemEndorseMode(deviceId, TransportRear);
            else if (m_UseBatchMode)
                host->UseBatchEndorseMode(deviceId, TransportRear);
            else
                host->UseNextItemEndorseMode(deviceId, TransportRear, true);
        }
        CheckForKELDError(driver.KELDSetParam(33, 1), "TBPARAM_PRINT_FILE");
        CheckForKELDError(driver.KELDSetParam(31, 1), "BPARAM_PRINTER");
        CheckForKELDError(driver.KELDSetParam(106, 1), "CFG_SETUP_BMPLOADONCE");
    } else {
        CheckForKELDError(driver.KELDSetParam(31, 0), "BPARAM_PRINTER");
    }
    char empty[1] = "";
    driver.BRMScanVirtualEndorsement(empty, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, empty);
    const std::string mode = UniqueText("/UniqueOptions/VirtualEndorsement/Mode");
    m_VirtualEndorsementMode = equalToNoCase(mode, "front") ? 1 : equalToNoCase(mode, "rear") ? 2 : equalToNoCase(mode, "both") ? 3 : 0;
    std::string font = UniqueText("/UniqueOptions/VirtualEndorsement/Font");
    if (font.empty())
        font = "Arial";
    // The library takes the name into a 256-byte buffer.
    if (font.size() > 255)
        font.resize(255);
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_VirtualFontName = font;
    }
    m_PixelsFromEdge = UniqueInt("VirtualEndorsement", "PixelsFromEdge", 1);
    m_PixelsFromTop = UniqueInt("VirtualEndorsement", "PixelsFromTop", 1);
    m_TextHeightPixels = UniqueInt("VirtualEndorsement", "TextHeightPixels", 20);
    m_VirtualUseBold = UniqueTrue("VirtualEndorsement", "UseBold") ? 1 : 0;
    m_VirtualUseItalic = UniqueTrue("VirtualEndorsement", "UseItalic") ? 1 : 0;
    m_RotateDirection = UniqueInt("VirtualEndorsement", "RotateDirection", 0);
}

void PluginMain::SetupFrankingOptions() {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI& driver = *Driver();
    const std::string info = ScannerInfo();
    const bool qualifies = (m_ScannerModel == 30 && Contains(info, "Ledgerline Scanner QN 30 KF")) ||
                           Contains(info, "240") || Contains(info, "500");
    if (!qualifies)
        return;
    if (GenericTrue("/GenericOptions/OptionalDevices/NeedFrontStamp")) {
        if (m_ScannerModel != 30 || m_TwoPassProcessing)
            CheckForKELDError(driver.KELDSetParam(196, 3), "CFG_FRANK_MODE CFG_FRANK_MODE_EXTERNAL");
        else
            CheckForKELDError(driver.KELDSetParam(196, 1), "CFG_FRANK_MODE CFG_FRANK_MODE_ON");
    } else {
        CheckForKELDError(driver.KELDSetParam(196, 0), "CFG_FRANK_MODE CFG_FRANK_MODE_OFF");
    }
}

void PluginMain::READ_PARAM_AND_SET(const std::string& section, const std::string& key, int parameter,
                                    int defaultValue, int low, int high) {
    int value = UniqueInt(section, key, -1);
    if (value == -1) {
        if (defaultValue == -1)
            return;
        value = defaultValue;
    } else if (low != high && (value < low || value > high)) {
        mLog.Log("Driver option \"", key, "\" in section \"", section, "\" is out of valid range (", low, "-", high,
                 ").");
        return;
    }
    CheckForKELDError(Driver()->KELDSetParam(parameter, value), key);
}

void PluginMain::EnableImageOptions(PluginIniFileReader& generic, PluginIniFileReader&) {
    QDR_CALL_LOGGER(callLog, mLog);
    BrmAPI& driver = *Driver();
    const auto genericText = [&](const char* key) { return generic.GetValue(std::string("/GenericOptions/") + key); };
    if (equalToNoCase(genericText("Logging/OEMLoggingEnabled"), "true"))
        driver.funcSetUpCallBack(static_cast<unsigned long>(-1), DebugLogCallBack());
    const std::string s =
        equalToNoCase(UniqueText("/UniqueOptions/VU30/UseSeparateImagingOptionsSecondPass"), "true") ? "SecondPassImaging"
                                                                                                       : "Imaging";
    m_AdaptiveThreshold = UniqueNotFalse(s, "AdaptiveThresholdEnabled");
    m_UVBitonalImage = UniqueTrue(s, "UVBWImage");
    const int threshold = UniqueInt(s, "UVBWThreshold", 4);
    driver.KELDSetParam(221, threshold >= 1 && threshold <= 15 ? threshold : 13);

    const auto isTrue = [&](const char* key) { return equalToNoCase(genericText(key), "true"); };
    const auto isFalse = [&](const char* key) { return equalToNoCase(genericText(key), "false"); };
    const bool color = UniqueTrue(s, "UseColor") ||
                       ((isTrue("OptionalDevices/NeedFrontImage3") || isTrue("OptionalDevices/NeedRearImage3")) &&
                        isFalse("OptionalDevices/NeedFrontImage2") && isFalse("OptionalDevices/NeedRearImage2"));
    if (color) {
        m_ColorImages = true;
        mLog.Log("Color images only support JPEG formats. Image format is defaulted to JPEG");
        CheckForKELDError(driver.KELDSetParam(119, 1), "CFG_IMAGE_FRONTCOLOR");
        CheckForKELDError(driver.KELDSetParam(126, 1), "CFG_IMAGE_BACKCOLOR");
    } else {
        m_ColorImages = false;
        CheckForKELDError(driver.KELDSetParam(119, 0), "CFG_IMAGE_FRONTCOLOR");
        CheckForKELDError(driver.KELDSetParam(126, 0), "CFG_IMAGE_BACKCOLOR");
    }
    if (isTrue("OptionalDevices/NeedFrontImage4") && m_UVCapable != 0) {
        m_ColorImages = false;
        CheckForKELDError(driver.KELDSetParam(119, 5), "CFG_IMAGE_FRONTCOLOR");
        CheckForKELDError(driver.KELDSetParam(126, 0), "CFG_IMAGE_BACKCOLOR");
    }
    const std::string format = UniqueText("/UniqueOptions/" + s + "/" + (m_ColorImages ? "ColorImageFormat" : "GrayImageFormat"));
    bool grayBitmap = false;
    if (equalToNoCase(format, "TIFF") || equalToNoCase(format, "TIF")) {
        m_TiffImages = true;
    } else if (equalToNoCase(format, "JPEG") || equalToNoCase(format, "JPG")) {
        m_TiffImages = false;
    } else if (equalToNoCase(format, "BMP") || equalToNoCase(format, "Bitmap")) {
        m_TiffImages = false;
        grayBitmap = !m_ColorImages;
    } else {
        m_TiffImages = true;
        mLog.Log("Image format \"", format, "\" is unknown, should be TIFF or JPEG.");
    }
    // The five scan targets are named by the feeding loop, one memory buffer each.
    m_ImageTargetsNamed = true;
    CheckForKELDError(driver.KELDSetParam(111, 0), "CFG_MISC_ENABLE_SCAN");
    const bool doubleFeed = UniqueTrue("Misc", "DoubleFeedDetect") || isTrue("OptionalDevices/NeedDoubleDocDetection");
    CheckForKELDError(driver.KELDSetParam(7, doubleFeed ? (UniqueTrue("Misc", "DoubleFeedNoStopEnabled") ? 2 : 1) : 0),
                      "CFG_DEV_DOUBLE_FEED");
    if (UniqueTrue("Misc", "EnvelopeDoubleFeedMode"))
        driver.KELDSetParam(240, 1);
    const int alignment = UniqueTrue("Misc", "AutoAlignEnabled") ? 1 : 0;
    if (iAAModeSetbyIni.exchange(alignment) != alignment)
        driver.KELDSetParam(315, alignment);
    driver.KELDSetParam(316, UniqueInt("Misc", "CleanDocCount", 0));
    driver.KELDSetParam(317, UniqueInt("Misc", "CleanHours", 0));
    CheckForKELDError(driver.KELDSetParam(45, 1), "TBPARAM_ACQ_256GRAY");
    const std::string resolution = UniqueText("/UniqueOptions/" + s + "/BitonalImageResolution");
    driver.KELDSetParam(6, equalToNoCase(resolution, "300") ? 4 : equalToNoCase(resolution, "600") ? 5 : 1);
    int mask = 0;
    const std::pair<const char*, int> notFalseBits[] = {
        {"EdgedetectionContrast", 0x1}, {"SimpleThresholding", 0x2}, {"EnableImageInversion", 0x400}};
    for (const auto& [key, bit] : notFalseBits)
        if (UniqueNotFalse(s, key))
            mask |= bit;
    const std::pair<const char*, int> trueBits[] = {{"DespeckleImages", 0x4},       {"UseG4Filter", 0x10},
                                                    {"Force3PercentDensity", 0x40}, {"TwoPassVU30MICR", 0x800},
                                                    {"RearSimpleThreshold", 0x2000}, {"IQARearImages", 0x4000},
                                                    {"AvoidVOIDS", 0x10000},        {"DonotEnvelopeThreshold", 0x100000}};
    for (const auto& [key, bit] : trueBits)
        if (UniqueTrue(s, key))
            mask |= bit;
    if (grayBitmap)
        mask |= 0x8;
    driver.KELDSetParam(156, mask);
    const std::string red = UniqueText("/UniqueOptions/" + s + "/RedFilter");
    driver.KELDSetParam(171, equalToNoCase(red, "Corner") ? 1 : equalToNoCase(red, "Whole") ? 2 : 0);
    READ_PARAM_AND_SET(s, "StartContrast", 147, 450, 300, 1000);
    READ_PARAM_AND_SET(s, "EndContrast", 148, 750, 300, 1000);
    READ_PARAM_AND_SET(s, "IncContrast", 149, 150, 0, 0);
    READ_PARAM_AND_SET(s, "FrontThreshold", 11, 10, 0, 15);
    READ_PARAM_AND_SET(s, "RearThreshold", 12, 8, 0, 15);
    READ_PARAM_AND_SET(s, "JPEGImageResolution", 150, 200, 100, 200);
    READ_PARAM_AND_SET(s, "JpegQuality", 110, 75, 0, 100);
    READ_PARAM_AND_SET("Micr", "MicrVerifyLevel", 116, 4, 0, 100);
    READ_PARAM_AND_SET("Micr", "MagReaderType", 2, 1, 0, 3);
    m_CodeLineSymbolSet = equalToNoCase(UniqueText("/UniqueOptions/Micr/MagReaderType"), "0") ? 11 : 10;
    READ_PARAM_AND_SET("Micr", "MicrLowConfidence", 157, 0, 0, 1);
    m_UVImageAsTiff = UniqueText("/UniqueOptions/" + s + "/UltravioletImageFormat") == "TIFF";
}

const char* PluginMain::GetSideString(int side) { return side == 0 ? "TransportFront" : "TransportRear"; }

bool PluginMain::ClearAllPrintData() {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    BrmAPI& driver = *Driver();
    CheckForKELDError(driver.funcLQ400SetPrint(34, 0, ""), "funcLQ400SetPrint");
    const int bitmap = driver.funcLQ400SetPrint(35, 0, "");
    CheckForKELDError(bitmap, "funcLQ400SetPrint");
    return callLog.Return(bitmap >= 0);
}

bool PluginMain::SendFixedEndorseToScanner(PellixSides side, long value, const char* text) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, GetSideString(side), value, QDR::StringFormat::str_obj(text != nullptr ? text : "(null)"));
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return callLog.Return(false);
    ClearAllPrintData();
    char buffer[240] = {};
    if (text != nullptr)
        std::strncpy(buffer, text, sizeof buffer - 1);
    driver->CheckEndorsementStart(driver->GetScannerType(), m_MaxPixelWidth);
    driver->CheckEndorsementStaticText(driver->GetScannerType(), 12, buffer);
    const std::string path = LocalDataDirectory() + BrenmarLQ::FileDelimiter + "PLXPRINT.BMP";
    mLog.Log("filenamePath= ", path);
    // A bitmap left from an earlier endorsement must never be printed on this item.
    std::error_code error;
    std::filesystem::remove(path, error);
    const int drawn = driver->CheckEndorsementEnd(driver->GetScannerType(), path.c_str());
    CalculateEndorsementOffset(m_EndorsePosition);
    if (drawn < 0) {
        mLog.Log("ERROR: ", "The endorsement bitmap was not drawn (", drawn, "); nothing is printed.");
        return callLog.Return(false);
    }
    driver->funcLQ400SetPrint(35, m_EndorseOffset, path.c_str());
    return callLog.Return(true);
}

bool PluginMain::CalculateEndorsementOffset(long position) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, position);
    long millimetres = position;
    if (!m_EndorsePositionGiven) {
        const long inches = std::atoi(UniqueText("/UniqueOptions/Endorsement/EdgeOffset").c_str()) / 200;
        millimetres = static_cast<long>(static_cast<double>(inches) * 25.4);
    }
    if (millimetres == 0)
        return callLog.Return(false);
    int model = m_ScannerModel;
    bool lq500 = false;
    if (model == 200) {
        const std::string info = ScannerInfo();
        model = Contains(info, "220") ? 220 : 200;
        if (Contains(info, "230"))
            model = 230;
        if (Contains(info, "240"))
            model = 240;
        if (Contains(info, "500")) {
            model = 501;
            lq500 = true;
        }
    }
    int64_t factor = 855;
    if (lq500 || model == 30 || model == 230 || model == 240 || model == 501)
        factor = 940;
    else if (model == 300 || model == 400)
        factor = 700;
    else if (model == 314)
        factor = 346;
    else if (model == 440 || model == 7200)
        factor = 1028;
    int64_t wide = factor * (static_cast<int64_t>(millimetres) - 20) / 100;
    const bool lq200Family = model == 200 || model == 220 || model == 230 || model == 240;
    if (lq200Family && m_UseBatchMode && !lq500)
        wide -= 200;
    // The offset keeps the low 32 bits; the correction is made before the cut.
    int offset = static_cast<int32_t>(wide);
    if (offset < -200 && !lq200Family)
        offset = -200;
    m_EndorseOffset = offset;
    return callLog.Return(true);
}
