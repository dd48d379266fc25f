// The documents with which the plug-in describes its device: the device configuration, gathered
// from the front library, and the supported unique options.

#include "PluginMain.h"

#include "IniFile/IniFile.h"
#include "PluginLogging.h"
#include "Util/stdString.h"

#include <unistd.h>

#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

namespace {

constexpr size_t NumberSize = 4;
constexpr size_t TextSize = 11;

std::string Bounded(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

} // namespace

PluginMain::Fonts PluginMain::StringToFont(const std::string& name) { return TolvanPlugin::StringToFont(name); }

const char* PluginMain::FontToString(Fonts font) { return TolvanPlugin::FontToString(font); }

void PluginMain::GetDeviceInformation(const std::string& deviceId) {
    QDR_CALL_LOGGER(call, mLog, deviceId);
    if (!m_pTolvanAPI)
        return;
    const DWORD xptId = GetTransportIdFromString(deviceId);
    TolvanPlugin::DeviceFeatures features{};
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        features = m_DeviceFeatures;
    }
    auto number = [&](DWORD feature, uint32_t& field) {
        m_pTolvanAPI->SKAPI_GetDeviceFeature(xptId, feature, &field, NumberSize);
    };
    auto text = [&](DWORD feature, char (&field)[TextSize]) {
        m_pTolvanAPI->SKAPI_GetDeviceFeature(xptId, feature, field, TextSize);
    };
    TolvanPlugin::DeviceFeatures& f = features;
    number(0, f.ModelCode);
    text(1, f.Feature1);
    text(2, f.Feature2);
    number(3, f.Feature3);
    text(4, f.Feature4);
    number(5, f.DeviceSpeed);
    number(6, f.FeederCapacity);
    number(7, f.FeederSD);
    number(8, f.HasMicrE13B);
    number(9, f.HasMicrCMC7);
    number(10, f.HasMicrAutoDetect);
    number(11, f.HasOcrE13B);
    number(12, f.HasOcrCMC7);
    f.HasOcrAuto = 1;
    number(13, f.EndorserKind);
    number(14, f.EndorserLines);
    number(15, f.Feature15);
    number(16, f.Feature16);
    number(17, f.FrontGrayImage);
    number(18, f.FrontColorImage);
    number(19, f.FrontColorImage2);
    number(20, f.Feature20);
    number(21, f.Feature21);
    number(22, f.Feature22);
    number(49, f.FrontUltravioletImage);
    number(23, f.RearGrayImage);
    number(24, f.RearColorImage);
    number(25, f.RearColorImage2);
    number(26, f.Feature26);
    number(27, f.Feature27);
    number(28, f.Feature28);
    number(50, f.RearUltravioletImage);
    number(29, f.OcrAbFonts);
    number(30, f.OcrE13BFonts);
    number(31, f.Barcode1D);
    number(32, f.Barcode2D);
    number(33, f.Feature33);
    if (!IsQmark(deviceId))
        number(34, f.Pockets);
    number(35, f.Feature35);
    number(36, f.DotrixPresent);
    number(37, f.Feature37);
    number(38, f.OcrReaderPresent);
    number(39, f.Feature39);
    number(40, f.Feature40);
    number(41, f.Feature41);
    number(43, f.CardScanner);
    number(42, f.UltrasonicDoubleFeed);
    std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
    m_DeviceFeatures = features;
}

bool PluginMain::GetDeviceConfiguration(std::string deviceId, std::string& xml) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginInterface::GetDeviceConfiguration(deviceId, xml))
        return call.Return(false);
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        m_DeviceFeatures = TolvanPlugin::DeviceFeatures{};
    }
    GetDeviceInformation(deviceId);

    TolvanPlugin::DeviceConfigurationSources sources;
    sources.deviceId = deviceId;
    const uint32_t xptId = GetTransportIdFromString(deviceId);
    const int32_t deviceType = GetTypeFromId(xptId);
    {
        std::lock_guard<std::mutex> lock(m_TransportMutex);
        for (const TransportID& entry : m_TransportIDs) {
            if (QDR::Util::stdString::equalToNoCase(entry.SerialNumber, deviceId)) {
                sources.deviceType = entry.DeviceType;
                break;
            }
        }
    }
    if (m_pTolvanAPI) {
        char engine[250] = {};
        m_pTolvanAPI->SKAPI_GetEngineApiRelease(deviceType, engine, sizeof engine);
        char firmware[250] = {};
        m_pTolvanAPI->SKAPI_GetFwVersion(xptId, firmware, sizeof firmware);
        char version[250] = {};
        m_pTolvanAPI->SKAPI_SkApiGetVersion(version, 249);
        char driver[250] = {};
        m_pTolvanAPI->SKAPI_GetDriverRelease(driver, 249);
        sources.engineRelease = Bounded(engine, sizeof engine);
        sources.firmwareVersion = Bounded(firmware, sizeof firmware);
        sources.apiVersion = Bounded(version, 249);
        sources.driverRelease = Bounded(driver, 249);
    }
    // The plug-in's options file is the driver options file the host names.
    std::string options = DriverOptionsFile();
    if (options.empty())
        options = m_LocalDataDirectory + "/Tolvan-ScryonAPI.ini";
    if (access(options.c_str(), R_OK) == 0) {
        QDR::IniFile::IniFile ini(options);
        sources.micrFont = ini.GetString("MICR", "Font", "Unknown");
        sources.micrSpaces = ini.GetString("MICR", "Spaces", "All");
    }
    sources.maxFrontImages = m_MaxFrontImages;
    sources.maxRearImages = m_MaxRearImages;

    TolvanPlugin::DeviceDescription description;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        sources.features = m_DeviceFeatures;
        description.micrFontOption = m_MicrFontOption;
    }
    description.numberOfPockets = m_NumberOfPockets;
    description.transportSpeed = m_TransportSpeed;
    description.micrFontCode = m_MicrFontCode;
    description.maxLines = m_MaxLines;
    description.maxLineLength = m_MaxLineLength;
    description.frontStampPresent = m_FrontStampPresent;

    const bool written = TolvanPlugin::BuildDeviceConfiguration(sources, description, xml);

    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        m_MicrFontOption = description.micrFontOption;
    }
    m_NumberOfPockets = description.numberOfPockets;
    m_TransportSpeed = description.transportSpeed;
    m_FrontImageCount = description.frontImageCount;
    m_RearImageCount = description.rearImageCount;
    m_MicrFontCode = description.micrFontCode;
    m_MaxLines = description.maxLines;
    m_MaxLineLength = description.maxLineLength;
    m_FrontStampPresent = description.frontStampPresent;
    return call.Return(written);
}

bool PluginMain::GetUniqueOptionsSupported(std::string deviceId, std::string& xml) {
    const CoreCall inside(*this);
    QDR_CALL_LOGGER_WITH_RETURN(call, mLog, deviceId);
    if (!PluginInterface::GetUniqueOptionsSupported(deviceId, xml))
        return call.Return(false);
    uint32_t front = 0, rear = 0;
    {
        std::lock_guard<std::mutex> lock(m_DeviceInfoMutex);
        front = m_DeviceFeatures.FrontUltravioletImage;
        rear = m_DeviceFeatures.RearUltravioletImage;
    }
    xml = TolvanPlugin::BuildUniqueOptionsSupported(front, rear);
    return call.Return(true);
}
