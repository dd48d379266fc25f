// Option change and enabling: the Change Parameters hand-shake that applies the options and writes
// the device parameters, the MICR and sorter options, and the image and snippet set-up that fills
// the device parameters and the image delivery table.

#include "PluginMain.h"

#include "PluginLogging.h"
#include "Util/stdString.h"

#include <algorithm>

PELLIX_PLUGIN_FILE_LOG()

using QDR::Util::stdString::equalToNoCase;

namespace {

constexpr uint32_t FinalImageFlag = 0x10000;
constexpr uint32_t DecisionImageFlag = 0x20000;
constexpr uint32_t SnippetCompressionMarker = 0x55530000;
// The section "Snippets General" as the options document names it: its blank becomes "__".
constexpr const char* SnippetsGeneral = "Snippets__General";

int Clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

bool OneOf(int value, std::initializer_list<int> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The core's calls

bool PluginMain::PrepareToChangeOptions(std::string deviceId) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginInterface::PrepareToChangeOptions(deviceId))
        return call.Return(false);
    if (MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow) {
        if (receiver->IsFreeTrackNeeded() && TestForTrackFree(deviceId))
            receiver->SetFreeTrackNeeded(false);
    } else {
        mLog.Log("No window intialized, Line ", 1518);
    }
    m_NeedRearEndorser = false;
    LogPellixStateChange(TransportChangeOptions);
    ChangeDeviceState(deviceId, DeviceState_ReadyToChangeOptions);
    if (PellixInterface* host = m_pPellixInterface)
        host->ReadyToChangeOptions(deviceId);
    return call.Return(true);
}

bool PluginMain::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginBase::EnableOptions(deviceId, genericXml, uniqueXml))
        return call.Return(false);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    ChangeDeviceState(deviceId, DeviceState_EnablingOptions);
    LogPellixStateChange(TransportEnablingOptions);
    {
        std::lock_guard<std::mutex> lock(m_OptionsMutex);
        std::string genericRoot = "GenericOptions";
        std::string uniqueRoot = "UniqueOptions";
        m_GenericOptionsReader.Read(genericXml, genericRoot);
        m_UniqueOptionsReader.Read(uniqueXml, uniqueRoot);
    }
    MsxMsgRcvThreadWindow* receiver = m_pMsgRcvThreadWindow;
    if (receiver == nullptr) {
        mLog.Log("ERROR: ", "EnableOptions without a receiver of device messages");
        return call.Return(false);
    }
    const uint32_t sorterState = receiver->CurrentSorterState();
    // Set before the request: the state change it causes always finds it.
    m_EnableOptionsPending = true;
    if (sorterState == 3) {
        DeviceChangeParametersState(deviceId);
    } else if (!m_pTolvanAPI || m_pTolvanAPI->SKAPI_ChangeParameters(xptId) == 0) {
        mLog.Log("ERROR: ", "SKAPI_ChangeParameters failed to succeed");
        ProcessFailureTolvanState(xptId, deviceId);
    }
    return call.Return(true);
}

// ---------------------------------------------------------------------------------------------
// The Change Parameters state

void PluginMain::DeviceChangeParametersState(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    TolvanAPI* api = m_pTolvanAPI.get();
    if (api == nullptr) {
        mLog.Log("ERROR: ", "the front library is not loaded");
        return;
    }
    if (m_EnableOptionsPending.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(m_OptionsMutex);
            api->SKAPI_GetDeviceParameters(xptId, &m_DeviceParameters);
            m_DeviceParameters.nFeedingMode = 1;
            m_DeviceParameters.nReserved = 0;
            m_DeviceParameters.bReserved = 0;
            SetupInkjetDriverOptions(deviceId);
            SetupImageDriverOptions(deviceId);
            SetupMicrDriverOptions(deviceId);
            EnableOtherDeviceOptions(deviceId);
            if (IsWQmark(deviceId))
                SetupWQMarkImageOptions(deviceId);
            m_SnippetDiskCaptureEnabled = m_UniqueOptionsReader.GetBool("Snippet__Disk__Capture", "Enable", false);
            m_SnippetCaptureDirectory = m_UniqueOptionsReader.GetString("Snippet__Disk__Capture", "CaptureDir",
                                                                        "c:\\snippets");
            if (IsSx(deviceId))
                EnableExtendedParameters(deviceId);
            m_IgnoreFrankerFailure =
                equalToNoCase(m_UniqueOptionsReader.GetString("Franker", "IgnoreFrankerFailure", "false"), "true");
        }
        AnnounceEndorseMode();
        PellixInterface* host = m_pPellixInterface;
        if (host != nullptr)
            host->OptionsEnabled(deviceId);
        LogPellixStateChange(TransportReadyToFeed);
        ChangeDeviceState(deviceId, DeviceState_Idle);
        if (host != nullptr)
            host->DeviceIsIdle(deviceId);
    }
    if (m_StartFeedingPending.exchange(false)) {
        DeviceParameters parameters;
        {
            std::lock_guard<std::mutex> lock(m_OptionsMutex);
            LogDeviceParams();
            parameters = m_DeviceParameters;
        }
        api->SKAPI_SetDeviceParameters(xptId, parameters);
        if (api->SKAPI_OnLine(xptId) == 0) {
            LogTolvanAPIError(deviceId);
            mLog.Log("ERROR: ", "SKAPI_OnLine failed to succeed");
            ProcessFailureTolvanState(xptId, deviceId);
        }
    }
}

void PluginMain::SetupMicrDriverOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    m_DeviceParameters.bMICREnable = IsBrevant(deviceId) ? 0 : 1;
    const std::string font = m_UniqueOptionsReader.GetString("MICR", "Font", "MicrAutoDetect");
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        m_MicrFontOption = font;
    }
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    struct Row {
        const char* text;
        uint32_t micrFont;
        BOOL overrideFlag;
        Fonts code;
    };
    static const Row rows[] = {
        {"E13B", 1, 0, TolvanPlugin::E13B},
        {"CMC7", 0, 0, TolvanPlugin::CMC7},
        {"E13B+OCR", 3, 1, TolvanPlugin::E13BPlusOCR},
        {"CMC7+OCR", 4, 1, TolvanPlugin::CMC7PlusOCR},
        {"Auto+OCR", 5, 1, TolvanPlugin::MicrAutoDetect},
    };
    Row chosen{"", 2, 0, TolvanPlugin::MicrAutoDetect};
    for (const Row& row : rows) {
        if (equalToNoCase(font, row.text)) {
            chosen = row;
            break;
        }
    }
    m_DeviceParameters.nMICRFont = chosen.micrFont;
    if (m_pTolvanAPI)
        m_pTolvanAPI->SKAPI_SetMicrOcrFontOverride(xptId, chosen.overrideFlag);
    m_MicrFontCode = chosen.code;
    m_DeviceParameters.bMICRSaveSamples =
        equalToNoCase(m_UniqueOptionsReader.GetString("MICR", "SaveWaveformSamples", ""), "true") ? 1 : 0;
    m_DeviceParameters.cRejectSymbol = '!';
    const std::string spaces = m_UniqueOptionsReader.GetString("MICR", "Spaces", "");
    m_DeviceParameters.nMICRSpaces = equalToNoCase(spaces, "One") ? 1 : equalToNoCase(spaces, "None") ? 0 : 2;
}

void PluginMain::EnableOtherDeviceOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    TolvanAPI* api = m_pTolvanAPI.get();
    if (api == nullptr)
        return;
    PluginIniFileReader& options = m_UniqueOptionsReader;
    if (!IsQmark(deviceId) && !IsWQmark(deviceId) && !IsBrevant(deviceId)) {
        const bool doubleFeed = equalToNoCase(options.GetString("DoubleFeedDetection", "Enable", "false"), "true") ||
                                m_GenericOptionsReader.GetBool("OptionalDevices", "NeedDoubleDocDetection", false);
        if (doubleFeed) {
            api->SKAPI_SetSorterParameter(xptId, 0, 1);
            AParameter parameter{};
            int minimum = 2;
            int maximum = 8;
            if (api->SKAPI_GetSorterParameter(xptId, 1, &parameter) != 0) {
                minimum = parameter.wMinimum;
                maximum = parameter.wMaximum;
            }
            mLog.Log("PowerCell Minimum = ", minimum, ", PowerCell Maximum = ", maximum);
            int power = options.GetInt("DoubleFeedDetection", "PhotocellPower", 5);
            mLog.Log("PowerCell value driver option = ", power);
            if (power < minimum || power > maximum) {
                power = 5;
                mLog.Log("PowerCell value driver option value invalid reset to = ", 5);
            }
            api->SKAPI_SetSorterParameter(xptId, 1, static_cast<USHORT>(power));
            int delay = options.GetInt("DoubleFeedDetection", "Delay", 50);
            if (delay < 10 || delay > 150)
                delay = 50;
            api->SKAPI_SetSorterParameter(xptId, 2, static_cast<USHORT>(delay));
            int confidence = options.GetInt("DoubleFeedDetection", "Confidence", 7);
            if (confidence < 2 || confidence > 10)
                confidence = 7;
            api->SKAPI_SetSorterParameter(xptId, 3, static_cast<USHORT>(confidence));
        } else {
            api->SKAPI_SetSorterParameter(xptId, 0, 0);
        }
        int holeFilter = options.GetInt("Other", "HoleFilter", 5);
        if (holeFilter < 5 || holeFilter > 10)
            holeFilter = 5;
        api->SKAPI_SetSorterParameter(xptId, 4, static_cast<USHORT>(holeFilter));
        int endorserDelay = options.GetInt("Other", "DelayToStartEndorser", 0);
        if (endorserDelay < 0 || endorserDelay > 220)
            endorserDelay = 0;
        api->SKAPI_SetSorterParameter(xptId, 5, static_cast<USHORT>(endorserDelay));
    }
    if (IsHalvo(deviceId)) {
        const int maxPocket = options.GetInt("Other", "HalvoMaxPocket", 2);
        api->SKAPI_SetMaxPocket(xptId,
                                static_cast<BYTE>(maxPocket < 1 || maxPocket > m_NumberOfPockets ? 2 : maxPocket));
    }
}

void PluginMain::EnableExtendedParameters(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    if (!m_pTolvanAPI)
        return;
    int32_t deskew = m_AutoDeskew ? 1 : 0;
    if (m_pTolvanAPI->SKAPI_SetExtendedParameter(xptId, 2, &deskew, 4) == 0) {
        if (deskew == 1)
            mLog.Log("ERROR: ", "AutoDeskew not enabled!  Ensure images are set to BMP, JPEG or G4 formats.");
        else
            mLog.Log("ERROR: ", "AutoDeskew not disabled!");
        LogTolvanAPIError(deviceId);
        m_ExtendedParameterFailed = true;
    }
    int32_t ignoreCropping = m_IgnoreCroppingError ? 1 : 0;
    if (m_pTolvanAPI->SKAPI_SetExtendedParameter(xptId, 0, &ignoreCropping, 4) == 0) {
        if (ignoreCropping == 1)
            mLog.Log("ERROR: ", "Ignore Cropping error not enabled!");
        else
            mLog.Log("ERROR: ", "Ignore Cropping error not disabled!");
        LogTolvanAPIError(deviceId);
        m_ExtendedParameterFailed = true;
    }
}

void PluginMain::LogDeviceParams() {
    QDR_CALL_LOGGER(call, mLog);
    const DeviceParameters& p = m_DeviceParameters;
    mLog.Log("m_DeviceParameters.nFeedingMode is ", p.nFeedingMode);
    mLog.Log("m_DeviceParameters that are set to 0 are not printed after nFeedingMode");
    auto field = [](const std::string& path, uint64_t value) {
        if (value != 0)
            mLog.Log("m_DeviceParameters.", path, " is ", value);
    };
    field("nMICRFont", p.nMICRFont);
    field("nMICRSpaces", p.nMICRSpaces);
    field("bMICRSaveSamples", p.bMICRSaveSamples);
    if (p.cRejectSymbol != 0)
        mLog.Log("m_DeviceParameters.cRejectSymbol is ", std::string(1, p.cRejectSymbol));
    field("nReserved", p.nReserved);
    field("bReserved", p.bReserved);
    const std::pair<const char*, const _ImageProperties*> images[] = {{"ImagePropertiesFront1", &p.ImagePropertiesFront1},
                                                                      {"ImagePropertiesFront2", &p.ImagePropertiesFront2},
                                                                      {"ImagePropertiesRear1", &p.ImagePropertiesRear1},
                                                                      {"ImagePropertiesRear2", &p.ImagePropertiesRear2}};
    for (const auto& [name, image] : images) {
        const std::string prefix = std::string(name) + ".";
        field(prefix + "Format", image->Format);
        field(prefix + "Paging", image->Paging);
        field(prefix + "Resolution", image->Resolution);
        field(prefix + "ColorDepth", image->ColorDepth);
        field(prefix + "Threshold", image->Threshold);
    }
    field("bPrintEnable", p.bPrintEnable);
    field("bOneDoc", p.bOneDoc);
    for (int i = 0; i < 10; ++i) {
        const SNIPPET_PROPERTIES& s = p.SnippetProperties[i];
        const std::string prefix = "SnippetProperties[" + std::to_string(i) + "].";
        const std::pair<const char*, uint64_t> fields[] = {
            {"Enable", s.Enable},
            {"Front", s.Front},
            {"Properties.Xposition", s.Properties.Xposition},
            {"Properties.Yposition", s.Properties.Yposition},
            {"Properties.Width", s.Properties.Width},
            {"Properties.Height", s.Properties.Height},
            {"Properties.Orientation", s.Properties.Orientation},
            {"Properties.Color", s.Properties.Color},
            {"Properties.Compression", s.Properties.Compression},
            {"Properties.Millimeters", s.Properties.Millimeters},
        };
        for (const auto& [name, value] : fields)
            field(prefix + name, value);
    }
}

// ---------------------------------------------------------------------------------------------
// Images

void PluginMain::DisableImageOptions() {
    for (auto& row : m_ImageDelivery)
        for (ImageDeliveryEntry& entry : row)
            entry = ImageDeliveryEntry{};
    m_DeviceParameters.ImagePropertiesFront1 = {};
    m_DeviceParameters.ImagePropertiesFront2 = {};
    m_DeviceParameters.ImagePropertiesRear1 = {};
    m_DeviceParameters.ImagePropertiesRear2 = {};
}

void PluginMain::SetupImageDriverOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    DisableImageOptions();
    ReadImageQualityOptions(deviceId);
    m_FrontGrayscaleAsSnippet = false;
    m_RearGrayscaleAsSnippet = false;
    m_UpstreamFrankingImageConfig = false;
    m_AutoBitonalForOcr = false;
    m_MultipleDecisionImages = false;
    m_ColorDropOutAllowed = true;
    DefineSnippets();
    if (m_GenericOptionsReader.GetBool("OptionalDevices", "NeedOcr", false) &&
        m_GenericOptionsReader.GetBool("OptionalDevices", "NeedOcrReader1", false) && !m_NeedFrontImage1) {
        if (m_NeedFrontImage2 && m_NeedFrontImage3)
            mLog.Log("ERROR: ", "Unable to automatically enable B/W imaging for OCR.");
        else
            m_AutoBitonalForOcr = true;
    }
    if (IsQmark(deviceId) || (m_NeedFrontImage3 && m_NumFrontImagesNeeded <= m_MaxFrontImages) ||
        (m_NeedRearImage3 && m_NumRearImagesNeeded <= m_MaxRearImages))
        m_ColorDropOutAllowed = false;
    if (IsSx(deviceId)) {
        m_AutoDeskew = m_UniqueOptionsReader.GetBool("Image", "AutoDeskew", false);
        m_IgnoreCroppingError = m_UniqueOptionsReader.GetBool("Image", "IgnoreCroppingError", false);
    }
    SetupFrontImageOptions(deviceId);
    if (m_UpstreamFrankingImageConfig)
        SetupSpecialQmarkImageConfigForUpstreamFranking();
    SetupRearImageOptions(deviceId);
    SetupSnippetImageOptions();
}

void PluginMain::ReadImageQualityOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    PluginIniFileReader& options = m_UniqueOptionsReader;
    m_EnableMultipageTIFF = equalToNoCase(options.GetString("Image", "EnableMultipageTIFF", "false"), "true");

    auto readBitonal = [&](ImageQualitySettings& s, const char* section) {
        s.Resolution = options.GetInt(section, "Resolution", 100);
        s.Threshold = options.GetInt(section, "Threshold", 3);
        s.ColorDepth = options.GetInt(section, "ColorDepth", 256);
        const std::string compliance =
            m_GenericOptionsReader.GetString("OptionalDevices", "BWTiffCompliance", "X9.100-181ZuvuvAviz");
        if (equalToNoCase(compliance, "X9.100-181ZuvuvAviz") && s.Resolution != 200) {
            mLog.Log("Resolution set to ", s.Resolution, ", but X9.100-181 requires 200.");
            s.Resolution = 200;
        }
        const std::string dropOut = options.GetString(section, "ColorDropOut", "None");
        s.ColorDropOut = 0;
        if (equalToNoCase(dropOut, "Red"))
            s.ColorDropOut = 1;
        else if (equalToNoCase(dropOut, "Green"))
            s.ColorDropOut = 2;
        else if (equalToNoCase(dropOut, "Blue"))
            s.ColorDropOut = 3;
        if (s.ColorDropOut != 0)
            s.ColorDepth = 256;
    };
    readBitonal(m_ImageFrontBW, "Image.Front.BW");
    readBitonal(m_ImageRearBW, "Image.Rear.BW");
    for (ImageQualitySettings* s : {&m_ImageFrontBW, &m_ImageRearBW}) {
        if (!OneOf(s->ColorDepth, {16, 64, 256}))
            s->ColorDepth = 256;
        if (!OneOf(s->Resolution, {100, 200, 300}))
            s->Resolution = 100;
        s->Threshold = Clamp(s->Threshold, 1, 9);
    }

    auto readGrey = [&](ImageQualitySettings& s, const char* section) {
        s.Resolution = options.GetInt(section, "Resolution", 100);
        s.CompressionQuality = options.GetInt(section, "CompressionQuality", 75);
        s.ColorDepth = options.GetInt(section, "ColorDepth", 256);
        s.WrapInTiff = false;
        const std::string format = options.GetString(section, "ImageFormat", "TIFF");
        if (equalToNoCase(format, "BMP"))
            s.Format = 3;
        else if (equalToNoCase(format, "NATIVE_BMP"))
            s.Format = 4;
        else if (equalToNoCase(format, "JPEG"))
            s.Format = 2;
        else if (equalToNoCase(format, "PNG"))
            s.Format = 23;
        else {
            s.Format = 2;
            s.WrapInTiff = true;
        }
    };
    readGrey(m_ImageFrontGrayscale, "Image.Front.Grayscale");
    readGrey(m_ImageRearGrayscale, "Image.Rear.Grayscale");
    for (ImageQualitySettings* s : {&m_ImageFrontGrayscale, &m_ImageRearGrayscale}) {
        if (!OneOf(s->ColorDepth, {16, 64, 256}))
            s->ColorDepth = 256;
        if (!OneOf(s->Resolution, {100, 200, 300}))
            s->Resolution = 100;
        s->CompressionQuality = s->Format == 23 ? Clamp(s->CompressionQuality, 1, 9) : Clamp(s->CompressionQuality, 0, 99);
    }

    TolvanPlugin::DeviceFeatures features;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        features = m_DeviceFeatures;
    }
    const bool brevant = IsBrevant(deviceId);
    auto readColour = [&](ImageQualitySettings& s, const char* section, bool secondColourImage) {
        s.Resolution = options.GetInt(section, "Resolution", 100);
        s.CompressionQuality = options.GetInt(section, "CompressionQuality", 75);
        s.TrueColor = secondColourImage ? options.GetBool(section, "TrueColor", false) : false;
        if (brevant)
            s.TrueColor = true;
        s.WrapInTiff = false;
        const std::string format = options.GetString(section, "ImageFormat", "TIFF");
        if (equalToNoCase(format, "BMP"))
            s.Format = s.TrueColor ? 10 : 5;
        else if (equalToNoCase(format, "JPEG"))
            s.Format = s.TrueColor ? 11 : 6;
        else if (equalToNoCase(format, "PNG"))
            s.Format = s.TrueColor ? 25 : 24;
        else {
            s.Format = s.TrueColor ? 11 : 6;
            s.WrapInTiff = true;
        }
    };
    readColour(m_ImageFrontColor, "Image.Front.Color", features.FrontColorImage2 != 0);
    readColour(m_ImageRearColor, "Image.Rear.Color", features.RearColorImage2 != 0);
    for (ImageQualitySettings* s : {&m_ImageFrontColor, &m_ImageRearColor}) {
        if (!OneOf(s->Resolution, {100, 200, 300}))
            s->Resolution = 100;
        s->CompressionQuality = OneOf(s->Format, {24, 25}) ? Clamp(s->CompressionQuality, 1, 9)
                                                           : Clamp(s->CompressionQuality, 0, 99);
    }
    SetupUltraVioletOptions();
    for (ImageQualitySettings* s : {&m_ImageFrontUltraViolet, &m_ImageRearUltraViolet}) {
        if (!OneOf(s->Resolution, {100, 200, 300}))
            s->Resolution = 100;
        s->CompressionQuality = OneOf(s->Format, {21, 22}) ? Clamp(s->CompressionQuality, 1, 9)
                                                           : Clamp(s->CompressionQuality, 0, 99);
    }
}

void PluginMain::SetupUltraVioletOptions() {
    auto read = [this](ImageQualitySettings& s, const char* section) {
        s.Resolution = m_UniqueOptionsReader.GetInt(section, "Resolution", 100);
        s.CompressionQuality = m_UniqueOptionsReader.GetInt(section, "CompressionQuality", 75);
        s.WrapInTiff = false;
        const std::string format = m_UniqueOptionsReader.GetString(section, "ImageFormat", "JPEG");
        if (equalToNoCase(format, "JPEG"))
            s.Format = 17;
        else if (equalToNoCase(format, "JPEG_NEGATIVE"))
            s.Format = 20;
        else if (equalToNoCase(format, "GIV"))
            s.Format = 22;
        else if (equalToNoCase(format, "GIV_NEGATIVE"))
            s.Format = 21;
        else {
            s.Format = 17;
            s.WrapInTiff = true;
        }
    };
    read(m_ImageFrontUltraViolet, "Image.Front.UltraViolet");
    read(m_ImageRearUltraViolet, "Image.Rear.UltraViolet");
}

bool PluginMain::DecisionCheck(const std::string& deviceId, const std::string& kind, bool front, uint32_t& format) {
    if (!equalToNoCase(m_UniqueOptionsReader.GetString("Image", "DecisionImageType", "BW"), kind) ||
        !m_ImagesNeededToMakePocketDecision)
        return false;
    if (IsQmark(deviceId) || IsWQmark(deviceId)) {
        if (!front) {
            mLog.Log("ERROR: ", "Qmark/WQmark cannot set the rear image for decision or SetDeviceParameters will fail");
            return false;
        }
        if (m_NeedFrontStamp && m_FrontStampPresent &&
            equalToNoCase(m_UniqueOptionsReader.GetString("Image", "FinalImage", "Complete"), "Complete"))
            m_UpstreamFrankingImageConfig = true;
        else
            format |= DecisionImageFlag;
        return true;
    }
    uint32_t dotrix = 0;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        dotrix = m_DeviceFeatures.DotrixPresent;
    }
    if (m_NumberOfPockets >= 2 || (dotrix != 0 && m_InkjetEndorsementEnabled && m_NeedRearEndorser)) {
        format |= DecisionImageFlag;
        return true;
    }
    mLog.Log("ERROR: ",
             "Cannot set COMP_IMAGE_FOR_DECISION if it is not a 2 pocket device or dotrix endorsement is enabled!");
    return false;
}

void PluginMain::GrayscaleAsSnippet(const std::string& deviceId, bool front) {
    int32_t resolution = m_UniqueOptionsReader.GetInt("Snippet1", "Resolution", 0);
    if (resolution == 0)
        resolution = m_UniqueOptionsReader.GetInt(front ? "Image.Front.Grayscale" : "Image.Rear.Grayscale",
                                                  "Resolution", 200);
    if (m_pTolvanAPI)
        m_pTolvanAPI->SKAPI_SetExtendedParameter(GetTransportIdFromString(deviceId), front ? 8 : 9, &resolution, 4);
    SetUpSnippetForGrayscaleImage(front ? 0 : 1);
}

void PluginMain::SetupFrontImageOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const int needed = m_NumFrontImagesNeeded;
    const int maxImages = m_MaxFrontImages;
    TolvanPlugin::DeviceFeatures features;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        features = m_DeviceFeatures;
    }
    const bool wqmark = IsWQmark(deviceId);
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    ImageDeliveryEntry* row = m_ImageDelivery[0];
    for (int n = 1; n <= needed; ++n) {
        if (n > maxImages) {
            mLog.Log("Warning: Too many front images request (only 2 supported)");
            break;
        }
        _ImageProperties* target =
            n == 1 ? &m_DeviceParameters.ImagePropertiesFront1 : &m_DeviceParameters.ImagePropertiesFront2;
        if (n == 1 && m_NeedFrontImage1) {
            const ImageQualitySettings& s = m_ImageFrontBW;
            target->Format = 1;
            if (m_ColorDropOutAllowed) {
                if (s.ColorDropOut >= 1 && s.ColorDropOut <= 3)
                    target->Format = 6 + s.ColorDropOut;
            } else if (s.ColorDropOut != 0) {
                mLog.Log("Warning: Color drop out will be ignored.");
            }
            DecisionCheck(deviceId, "BW", true, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.Threshold;
            target->ColorDepth = s.ColorDepth;
            row[0].ColorType = 0;
            row[0].Deliver = m_NeedFrontImage1;
        } else if (m_NeedFrontImage2 &&
                   ((n == 1 && needed <= 2 && !m_NeedFrontImage1) || (n == 2 && needed <= 2 && m_NeedFrontImage1))) {
            int slot = n;
            if (n == 1 && m_AutoBitonalForOcr) {
                _ImageProperties& ocr = m_DeviceParameters.ImagePropertiesFront1;
                ocr.Format = 1;
                ocr.Resolution = m_ImageFrontBW.Resolution;
                ocr.Threshold = m_ImageFrontBW.Threshold;
                ocr.ColorDepth = m_ImageFrontBW.ColorDepth;
                ocr.Paging = 0;
                row[0].ColorType = 0;
                row[0].Deliver = false;
                slot = 2;
                n = 2;
                target = &m_DeviceParameters.ImagePropertiesFront2;
            }
            const ImageQualitySettings& s = m_ImageFrontGrayscale;
            target->Format = s.Format;
            DecisionCheck(deviceId, "Grayscale", true, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.CompressionQuality;
            target->ColorDepth = s.ColorDepth;
            row[slot - 1].ColorType = 1;
            row[slot - 1].Deliver = m_NeedFrontImage2;
        } else if (m_NeedFrontImage3 && (features.FrontColorImage != 0 || features.FrontColorImage2 != 0) && !wqmark) {
            if (needed >= 3)
                GrayscaleAsSnippet(deviceId, true);
            const ImageQualitySettings& s = m_ImageFrontColor;
            target->Format = s.Format;
            DecisionCheck(deviceId, "Color", true, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.CompressionQuality;
            target->ColorDepth = 256;
            row[n - 1].ColorType = 2;
            row[n - 1].Deliver = m_NeedFrontImage3;
        } else if (m_NeedFrontImage4 && features.FrontUltravioletImage != 0 && !wqmark) {
            if (needed >= 3)
                GrayscaleAsSnippet(deviceId, true);
            const ImageQualitySettings& s = m_ImageFrontUltraViolet;
            target->Format = s.Format;
            target->Resolution = s.Resolution;
            target->Threshold = s.CompressionQuality;
            target->ColorDepth = 256;
            int32_t brightness = Clamp(m_UniqueOptionsReader.GetInt("Image.Front.UltraViolet", "Brightness", 100), 0, 200);
            int32_t contrast = Clamp(m_UniqueOptionsReader.GetInt("Image.Front.UltraViolet", "Contrast", 100), 0, 200);
            int32_t background =
                std::max(0, m_UniqueOptionsReader.GetInt("Image.Front.UltraViolet", "BackgroundRemoval", 0));
            if (m_pTolvanAPI) {
                m_pTolvanAPI->SKAPI_SetExtendedParameter(xptId, 10, &brightness, 4);
                m_pTolvanAPI->SKAPI_SetExtendedParameter(xptId, 11, &contrast, 4);
                m_pTolvanAPI->SKAPI_SetExtendedParameter(xptId, 12, &background, 4);
            }
            row[n - 1].ColorType = 3;
            row[n - 1].Deliver = m_NeedFrontImage4;
        } else {
            target->Format = 0;
            target->Resolution = 0;
            target->ColorDepth = 0;
            target->Threshold = 0;
        }
        if (target->Format != 0 && m_NeedFrontStamp && m_FrontStampPresent &&
            equalToNoCase(m_UniqueOptionsReader.GetString("Image", "FinalImage", "Complete"), "Complete")) {
            if (m_ImagesNeededToMakePocketDecision)
                m_UpstreamFrankingImageConfig = true;
            else
                target->Format |= FinalImageFlag;
        }
        target->Paging = m_EnableMultipageTIFF ? 2 : 0;
    }
}

void PluginMain::SetupRearImageOptions(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    const int needed = m_NumRearImagesNeeded;
    const int maxImages = m_MaxRearImages;
    const int first = m_MaxFrontImages;
    TolvanPlugin::DeviceFeatures features;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        features = m_DeviceFeatures;
    }
    ImageDeliveryEntry* row = m_ImageDelivery[0];
    auto entry = [&](int slot) -> ImageDeliveryEntry& { return row[std::clamp(first + slot - 1, 0, 3)]; };
    for (int n = 1; n <= needed; ++n) {
        if (n > maxImages) {
            mLog.Log("Warning: Too many rear images request (only 2 supported)");
            break;
        }
        _ImageProperties* target =
            n == 1 ? &m_DeviceParameters.ImagePropertiesRear1 : &m_DeviceParameters.ImagePropertiesRear2;
        if (n == 1 && m_NeedRearImage1) {
            const ImageQualitySettings& s = m_ImageRearBW;
            target->Format = 1;
            if (m_ColorDropOutAllowed) {
                if (s.ColorDropOut >= 1 && s.ColorDropOut <= 3)
                    target->Format = 6 + s.ColorDropOut;
            } else if (s.ColorDropOut != 0) {
                mLog.Log("Warning: Color drop out will be ignored.");
            }
            DecisionCheck(deviceId, "BW", false, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.Threshold;
            target->ColorDepth = s.ColorDepth;
            entry(1).ColorType = 0;
            entry(1).Deliver = m_NeedRearImage1;
        } else if (m_NeedRearImage2 &&
                   ((n == 1 && needed <= 2 && !m_NeedRearImage1) || (n == 2 && needed <= 2 && m_NeedRearImage1))) {
            const ImageQualitySettings& s = m_ImageRearGrayscale;
            target->Format = s.Format;
            DecisionCheck(deviceId, "GrayScale", false, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.CompressionQuality;
            target->ColorDepth = s.ColorDepth;
            entry(n).ColorType = 1;
            entry(n).Deliver = m_NeedRearImage2;
        } else if (m_NeedRearImage3 && (features.RearColorImage != 0 || features.RearColorImage2 != 0) &&
                   !IsWQmark(deviceId)) {
            if (needed >= 3)
                GrayscaleAsSnippet(deviceId, false);
            const ImageQualitySettings& s = m_ImageRearColor;
            target->Format = s.Format;
            DecisionCheck(deviceId, "Color", false, target->Format);
            target->Resolution = s.Resolution;
            target->Threshold = s.CompressionQuality;
            target->ColorDepth = 256;
            entry(n).ColorType = 2;
            entry(n).Deliver = m_NeedRearImage3;
        } else {
            target->Format = 0;
            target->Resolution = 0;
            target->ColorDepth = 0;
            target->Threshold = 0;
        }
        target->Paging = m_EnableMultipageTIFF ? 2 : 0;
    }
}

void PluginMain::SetupSpecialQmarkImageConfigForUpstreamFranking() {
    QDR_CALL_LOGGER(call, mLog);
    if (m_NeedFrontImage1 && m_NeedFrontImage2)
        mLog.Log("ERROR: ", "Due to a limitation of ScryonAPI we can only configure one image for decision and "
                            "franking.  Front Bitonal image will be configured");
    _ImageProperties& front1 = m_DeviceParameters.ImagePropertiesFront1;
    _ImageProperties& front2 = m_DeviceParameters.ImagePropertiesFront2;
    const uint32_t format = front1.Format;
    ImageDeliveryEntry* row = m_ImageDelivery[0];
    row[1].ColorType = format == 1 ? 0 : 1;
    front1.Format = format | DecisionImageFlag;
    row[0].DeliverWithDecisionImages = true;
    front2.Paging = front1.Paging;
    front2.Resolution = front1.Resolution;
    front2.ColorDepth = front1.ColorDepth;
    front2.Threshold = front1.Threshold;
    front2.Format = format | FinalImageFlag;
    row[1].DeliverWithFinalImages = true;
}

// ---------------------------------------------------------------------------------------------
// Snippets

void PluginMain::DefineSnippets() {
    QDR_CALL_LOGGER(call, mLog);
    int readers = 0;
    for (int n = 1; n <= 10; ++n) {
        if (!m_GenericOptionsReader.GetBool("OptionalDevices", "NeedOcrReader" + std::to_string(n), false))
            break;
        ++readers;
    }
    for (int n = 1; n <= readers; ++n) {
        if (!m_GenericOptionsReader.GetBool("OptionalDevices", "NeedOcrReader" + std::to_string(n), false))
            break;
        const std::string section = "OcrReader" + std::to_string(n);
        const int width = m_GenericOptionsReader.GetInt(section, "Width", 0);
        const int right = m_GenericOptionsReader.GetInt(section, "Right", 0);
        const int centre = m_GenericOptionsReader.GetInt(section, "VerticalCenter", 0);
        SNIPPET_PROPERTIES& s = m_DeviceParameters.SnippetProperties[n - 1];
        s.Enable = 1;
        s.Front = 1;
        s.Properties.Xposition = static_cast<uint32_t>(right);
        // A code line near the top edge would otherwise start above it.
        s.Properties.Yposition = static_cast<uint32_t>(std::max(0, centre - 5));
        s.Properties.Width = static_cast<uint32_t>(width);
        s.Properties.Height = 10;
        s.Properties.Orientation = 0;
        s.Properties.Color = 1;
        s.Properties.Compression = 3;
        s.Properties.Millimeters = 1;
    }
    for (int n = 1; n <= 10; ++n) {
        if (!m_UniqueOptionsReader.GetBool(SnippetsGeneral, "NeedSnippet" + std::to_string(n), false))
            continue;
        if (n <= readers)
            mLog.Log("Warning: Re-defining snippet used for OCR.");
        ReadSnippetDefFromOptionsFile("Snippet" + std::to_string(n), m_DeviceParameters.SnippetProperties[n - 1], n);
    }
}

void PluginMain::ReadSnippetDefFromOptionsFile(const std::string& section, SNIPPET_PROPERTIES& snippet, int n) {
    QDR_CALL_LOGGER(call, mLog, section, n);
    PluginIniFileReader& options = m_UniqueOptionsReader;
    const char* name = section.c_str();
    snippet.Enable = options.GetBool(section, "NeedSnippetForSort", false) ? 0x101 : 1;
    if (equalToNoCase(options.GetString(name, "Side", "Front"), "Rear")) {
        snippet.Front = 0;
        m_RearSnippetsDefined = true;
    } else {
        snippet.Front = 1;
        m_FrontSnippetsDefined = true;
    }
    snippet.Properties.Millimeters = 1;
    snippet.Properties.Xposition = static_cast<uint32_t>(std::max(0, options.GetInt(section, "Right", 0)));
    snippet.Properties.Yposition = static_cast<uint32_t>(std::max(0, options.GetInt(section, "Bottom", 0)));
    snippet.Properties.Width = static_cast<uint32_t>(std::max(0, options.GetInt(section, "MaxWidth", 0)));
    snippet.Properties.Height = static_cast<uint32_t>(std::max(0, options.GetInt(section, "MaxHeight", 0)));
    const std::string filter = options.GetString(name, "FilterType", "Bitonal");
    snippet.Properties.Color = equalToNoCase(filter, "Grayscale") ? 0 : equalToNoCase(filter, "Color") ? 2 : 1;
    if (n >= 1 && n <= 10)
        m_SnippetOcrThreshold[n - 1] = options.GetInt(section, "OCRThreshold", 50);
    const std::string orientation = options.GetString(name, "Orientation", "0");
    static const char* const orientations[] = {"90", "180", "270", "0_VM", "90_VM", "180_VM", "270_VM"};
    snippet.Properties.Orientation = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        if (equalToNoCase(orientation, orientations[i])) {
            snippet.Properties.Orientation = i + 1;
            break;
        }
    }
    const bool jpeg = equalToNoCase(options.GetString(name, "ImageFormat", ""), "JPEG");
    const int quality = options.GetInt(section, "CompressionQuality", 75);
    snippet.Properties.Compression = jpeg ? SnippetCompressionMarker + static_cast<uint32_t>(quality) * 256 + 1
                                          : SnippetCompressionMarker + 75 * 256;
    if (n >= 1 && n <= 10)
        m_SnippetWrapInTiff[n - 1] = !equalToNoCase(options.GetString(SnippetsGeneral, "ImageFormat", "TIFF"), "BMP");
}

void PluginMain::SetUpSnippetForGrayscaleImage(int side) {
    QDR_CALL_LOGGER(call, mLog, side);
    if (side != 0 && side != 1)
        return;
    const bool front = side == 0;
    const int index = front ? 8 : 9;
    (front ? m_FrontGrayscaleAsSnippet : m_RearGrayscaleAsSnippet) = true;
    const ImageQualitySettings& grey = front ? m_ImageFrontGrayscale : m_ImageRearGrayscale;
    m_SnippetWrapInTiff[index] = grey.WrapInTiff;
    SNIPPET_PROPERTIES& s = m_DeviceParameters.SnippetProperties[index];
    s.Enable = 1;
    s.Front = front ? 1 : 0;
    s.Properties.Xposition = 0;
    s.Properties.Yposition = 0;
    s.Properties.Width = 0;
    s.Properties.Height = 0;
    s.Properties.Orientation = 0;
    s.Properties.Color = 0;
    s.Properties.Compression =
        SnippetCompressionMarker + static_cast<uint32_t>(grey.CompressionQuality) * 256 + (grey.Format == 2 ? 1 : 0);
    s.Properties.Millimeters = 1;
}

void PluginMain::SetupSnippetImageOptions() {
    if (m_NumFrontImagesNeeded == 0 && m_FrontSnippetsDefined)
        mLog.Log("ERROR: ", "Front imaging must be enabled for front snippets.");
    if (m_NumRearImagesNeeded == 0 && m_RearSnippetsDefined)
        mLog.Log("ERROR: ", "Rear imaging must be enabled for rear snippets.");
}
