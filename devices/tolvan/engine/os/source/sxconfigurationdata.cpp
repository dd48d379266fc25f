#include "SxConfigurationData.h"

#include <cstring>

namespace SXEngine {

namespace {

constexpr const char* kRoot = "Software\\Tolvan\\ScryonApi\\SXEngine\\";
constexpr const char* kSnippetThreshold = "Software\\Tolvan\\ScryonApi\\SXEngine\\SnippetThreshold";
constexpr const char* kSnippetSpotNoiseFilter =
    "Software\\Tolvan\\ScryonApi\\SXEngine\\SnippetSpotNoiseFilter";
constexpr const char* kImagePlus = "Software\\Tolvan\\ScryonApi\\SXEngine\\ImagePlus";
constexpr const char* kWriteImageErr = "Software\\Tolvan\\ScryonApi\\SXEngine\\WriteImageErr";
constexpr const char* kFirmware = "Software\\Tolvan\\ScryonApi\\SXEngine\\Firmware";
constexpr const char* kMicrOcr = "Software\\Tolvan\\ScryonApi\\SXEngine\\Micr+Ocr";
constexpr const char* kRiraVize = "Software\\Tolvan\\ScryonApi\\SXEngine\\RiraVize";

unsigned int ReadInt(const char* keyPath, const char* name, unsigned int defaultValue) {
    unsigned int value = defaultValue;
    cmnReadConfigurationInt(keyPath, name, defaultValue, &value);
    return value;
}

// 0 stores 0, anything else 1.
unsigned int ReadFlag(const char* keyPath, const char* name, unsigned int defaultValue) {
    return ReadInt(keyPath, name, defaultValue) != 0 ? 1 : 0;
}

unsigned int ReadInRange(const char* keyPath, const char* name, unsigned int defaultValue,
                         unsigned int lowest, unsigned int highest, unsigned int otherwise) {
    unsigned int value = ReadInt(keyPath, name, defaultValue);
    return value >= lowest && value <= highest ? value : otherwise;
}

// Texts are 512-byte fields of up to 510 characters.
void ReadText(const char* keyPath, const char* name, const char* defaultValue, char (&field)[512]) {
    unsigned int size = sizeof field - 1;
    cmnReadConfigurationString(keyPath, name, defaultValue, field, &size);
}

} // namespace

int SxConfigurationData::loadConfiguration() {
    ConfigurationData::loadConfiguration(kRoot);

    unsigned int modifier = ReadInt(kSnippetThreshold, "Modifier", 0);
    cmnLog(__FILE__, __LINE__, MESS, "SnippetThreshold\\Modifier : %u -> %d", modifier,
           static_cast<int>(modifier));
    int signedModifier = static_cast<int>(modifier);
    m_SnippetThreshold = signedModifier >= -2 && signedModifier <= 6 ? modifier + 3 : 3;
    m_SnippetThresholdSpeed = ReadInRange(kSnippetThreshold, "Speed", 4, 0, 9, 4);
    m_SnippetSpotNoiseEnable = ReadFlag(kSnippetSpotNoiseFilter, "Enable", 1);
    m_SnippetSpotNoiseMaxSize = ReadInRange(kSnippetSpotNoiseFilter, "MaxSize", 5, 1, 20, 5);
    m_G4ThresholdSpeed = ReadInRange(kImagePlus, "G4Speed", 4, 0, 9, 4);
    m_SpotNoiseEnable = ReadFlag(kImagePlus, "SpotNoiseFilterEnable", 1);
    m_SpotNoiseMaxSize = ReadInRange(kImagePlus, "SpotNoiseFilterMaxSize", 5, 1, 20, 5);
    m_ImageErrorsSaveEnable = ReadFlag(kWriteImageErr, "Enable", 1);
    ReadText(kWriteImageErr, "Path", "", m_ImageErrorsPath);
    m_ErrPrinter = ReadFlag(kFirmware, "ErrPrinter", 1);
    m_FeedAttemptCnt = ReadInRange(kFirmware, "FeedAttemptCnt", 1, 0, 10, 1);
    m_FeedAttemptDly = ReadInRange(kFirmware, "FeedAttemptDly", 500, 100, 5000, 500);
    m_FeederDrivingMode = ReadInRange(kFirmware, "FeederDrivingMode", 2, 0, 2, 2);
    m_TrackDrivingMode = ReadInRange(kFirmware, "TrackDrivingMode", 2, 0, 2, 2);
    ReadText(kMicrOcr, "ParamsPath", "", m_ParamsPath);
    ReadText(kMicrOcr, "ConfigPath", "", m_ConfigPath);
    ReadText(kMicrOcr, "EnginePath", "TolvanOCR.dll", m_EnginePath);
    m_RejectsCorrectionPolicy = ReadInRange(kMicrOcr, "RejectsCorrectionPolicy", 1, 0, 1, 1);
    m_RiraVizeEngine = ReadInRange(kRiraVize, "Engine", 1, 0, 1, 1);
    ReadText(kRiraVize, "TrainingSetPath", "", m_TrainingSetPath);
    m_MicrSamplingTime = ReadInRange(kFirmware, "MicrSamplingTime", 0, 0, 250, 0);
    m_DFDType = ReadInRange(kFirmware, "DFDType", 1, 0, 1, 1);
    m_DfdUsPaperThickness = ReadInRange(kFirmware, "DfdUsPaperThickness", 1, 0, 2, 1);
    m_DFDUsEnableSelfTest = ReadFlag(kFirmware, "DFDUsEnableSelfTest", 1);
    m_MicrOcrCons = ReadInt(kMicrOcr, "MicrOcrCons", 10);
    m_SaveBmp = ReadInt(kMicrOcr, "SaveBmp", 0);
    m_SaveBmpIr = ReadInt(kMicrOcr, "SaveBmpIr", 0);
    m_ForceEveryDoc = ReadInt(kMicrOcr, "ForceEveryDoc", 0);
    m_AutoCalibEnable = ReadFlag(kImagePlus, "AutoCalibEnable", 1);
    m_AutoCalibFrequency = ReadInRange(kImagePlus, "AutoCalibFrequency", 15, 2, 60, 15) * 60000u;
    unsigned int front = ReadInt(kImagePlus, "SnippetFrontResolution", 200);
    m_SnippetFrontResolution = front == 100 || front == 200 || front == 300 ? front : 200;
    unsigned int rear = ReadInt(kImagePlus, "SnippetRearResolution", 200);
    m_SnippetRearResolution = rear == 100 || rear == 200 || rear == 300 ? rear : 200;
    unsigned int brightness = ReadInt(kImagePlus, "UVBrightness", 100);
    m_UVBrightness = (static_cast<float>(brightness) - 100.0f) / 100.0f;
    unsigned int contrast = ReadInt(kImagePlus, "UVContrast", 100);
    m_UVContrast = contrast <= 200 ? (static_cast<float>(contrast) - 100.0f) / 100.0f : 100.0f;
    unsigned int removal = ReadInt(kImagePlus, "UVBackGroundRemoval", 0);
    if (removal == 0xFFFFFFFFu)
        m_UVBackGroundRemoval = -1.0f;
    else if (removal <= 100)
        m_UVBackGroundRemoval = static_cast<float>(removal) / 100.0f;
    else
        m_UVBackGroundRemoval = 0.0f;
    m_AutoUpdate = ReadFlag(kRoot, "AutoUpdate", 1);
    m_SaveFlash = ReadInt(kRoot, "SaveFlash", 0);
    m_FeederLimitType = ReadInRange(kFirmware, "FeederLimitType", 0, 0, 1, 0);
    m_OCREngine = 0;
    m_FeedingDelay = ReadInRange(kFirmware, "FeedingDelay", 0, 0, 120, 0);
    m_DisableFullPocketAutoStop = ReadFlag(kRoot, "DisableFullPocketAutoStop", 0);
    m_ResetBoardAfterFpgaUpdate = ReadFlag(kRoot, "ResetBoardAfterFpgaUpdate", 1);
    ReadText(kRoot, "ImageCalibResultsReport", "", m_ImageCalibResultsReport);
    m_SaveMagCardBitStream = ReadFlag(kRoot, "SaveMagCardBitStream", 0);
    m_AGPWarmingTargetTemp = ReadInRange(kRoot, "AGPWarmingTargetTemp", 35, 30, 45, 35);
    m_MsxDPMLengthDependent = ReadFlag(kRoot, "MsxDPMLengthDependent", 0);
    m_FlashCISLedCurrentsFront = ReadInRange(kRoot, "FlashCISLedCurrentsFront", 70, 1, 255, 70);
    m_FlashCISLedCurrentsRear = ReadInRange(kRoot, "FlashCISLedCurrentsRear", 70, 1, 255, 70);
    m_FlashMicrADCGain = ReadInRange(kRoot, "FlashMicrADCGain", 0, 0, 63, 0);
    m_EnableVLD = ReadFlag(kRoot, "EnableVLD", 0);

    const char* file = __FILE__;
    cmnLog(file, __LINE__, MESS, "EnableVLD %u", m_EnableVLD);
    cmnLog(file, __LINE__, MESS, "Snippet Threshold %u", m_SnippetThreshold);
    cmnLog(file, __LINE__, MESS, "Snippet Threshold Speed %u", m_SnippetThresholdSpeed);
    cmnLog(file, __LINE__, MESS, "Snippet Spot noise removal enable %u", m_SnippetSpotNoiseEnable);
    cmnLog(file, __LINE__, MESS, "Snippet Spot noise removal size   %u", m_SnippetSpotNoiseMaxSize);
    cmnLog(file, __LINE__, MESS, "G4 Threshold Speed %u", m_G4ThresholdSpeed);
    cmnLog(file, __LINE__, MESS, "Spot noise removal enable %u", m_SpotNoiseEnable);
    cmnLog(file, __LINE__, MESS, "Spot noise removal size   %u", m_SpotNoiseMaxSize);
    cmnLog(file, __LINE__, MESS, "Image errors save enable %u", m_ImageErrorsSaveEnable);
    cmnLog(file, __LINE__, MESS, "Image errors save path   \"%s\"", m_ImageErrorsPath);
    cmnLog(file, __LINE__, MESS, "Printer error enable %u", static_cast<unsigned int>(m_ErrPrinter));
    cmnLog(file, __LINE__, MESS, "Feed attempt Cnt %u", m_FeedAttemptCnt);
    cmnLog(file, __LINE__, MESS, "Feed attempt Dly %u", m_FeedAttemptDly);
    cmnLog(file, __LINE__, MESS, "Feeder driving mode %u", m_FeederDrivingMode);
    cmnLog(file, __LINE__, MESS, "Track driving mode %u", m_TrackDrivingMode);
    cmnLog(file, __LINE__, MESS, "Micr+Ocr Params \"%s\"", m_ParamsPath);
    cmnLog(file, __LINE__, MESS, "Micr+Ocr Table  \"%s\"", m_ConfigPath);
    cmnLog(file, __LINE__, MESS, "Micr+Ocr Engine \"%s\"", m_EnginePath);
    cmnLog(file, __LINE__, MESS, "Micr+Ocr Rejects policy %u", m_RejectsCorrectionPolicy);
    cmnLog(file, __LINE__, MESS, "RiraVize Engine %u", m_RiraVizeEngine);
    cmnLog(file, __LINE__, MESS, "Micr Sampling Time %u", m_MicrSamplingTime);
    cmnLog(file, __LINE__, MESS, "Auto-Calibration Enable %u", m_AutoCalibEnable);
    cmnLog(file, __LINE__, MESS, "Auto-Calibration Frequency %u min", m_AutoCalibFrequency / 60000u);
    cmnLog(file, __LINE__, MESS, "UVImageBrightness= %0.2f (%d)", static_cast<double>(m_UVBrightness),
           static_cast<int>(brightness));
    cmnLog(file, __LINE__, MESS, "UVImageContrast  = %0.2f (%d)", static_cast<double>(m_UVContrast),
           static_cast<int>(contrast));
    cmnLog(file, __LINE__, MESS, "UVImageBkgRemoval= %0.2f (%d 0x%X)",
           static_cast<double>(m_UVBackGroundRemoval), static_cast<int>(removal), removal);
    cmnLog(file, __LINE__, MESS, "Snippet Front resolution %u DPI", m_SnippetFrontResolution);
    cmnLog(file, __LINE__, MESS, "Snippet Rear  resolution %u DPI", m_SnippetRearResolution);
    cmnLog(file, __LINE__, MESS, "Auto Update Enable %u", m_AutoUpdate);
    cmnLog(file, __LINE__, MESS, "Save Flash Enable %u", m_SaveFlash);
    cmnLog(file, __LINE__, MESS, "Feeder limit type %u", m_FeederLimitType);
    cmnLog(file, __LINE__, MESS, "DFD Type %u", m_DFDType);
    cmnLog(file, __LINE__, MESS, "DFD US Tickness %u", m_DfdUsPaperThickness);
    cmnLog(file, __LINE__, MESS, "DFD US Self-test %u", m_DFDUsEnableSelfTest);
    return 1;
}

int PublishedSxConfiguration::reload() {
    const std::shared_ptr<const SxConfigurationData> current = get();
    if (current == nullptr)
        return 0;
    // Read with no lock held: the reader logs, and the log may reach the application.
    auto record = std::make_shared<SxConfigurationData>(*current);
    const int result = record->loadConfiguration();
    if (result == 0)
        return result;
    std::lock_guard<std::mutex> writing(m_WriteMutex);
    // A callback set while the file was read stays.
    record->SetOEMLogCallback(get()->GetOEMLogCallback());
    publish(std::move(record));
    return result;
}

void PublishedSxConfiguration::setOEMLogCallback(CMN_LOG_CALLBACK callback) {
    std::lock_guard<std::mutex> writing(m_WriteMutex);
    auto record = std::make_shared<SxConfigurationData>(*get());
    record->SetOEMLogCallback(callback);
    publish(std::move(record));
}

} // namespace SXEngine
