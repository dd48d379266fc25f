// Options to driver parameters.

#include "PluginMain.h"

#include "PluginLogging.h"
#include "Util/stdString.h"

#include <algorithm>

PELLIX_PLUGIN_FILE_LOG()

namespace {

bool Is(const std::string& text, const char* word) { return QDR::Util::stdString::equalToNoCase(text, word); }

long Address(const std::string& text) { return static_cast<long>(reinterpret_cast<intptr_t>(text.c_str())); }

} // namespace

bool PluginMain::PrepareToChangeOptions(std::string deviceId) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::PrepareToChangeOptions(deviceId))
        return callLog.Return(false);
    m_NeedRearEndorser = false;
    ChangeDeviceState(DeviceId(), DeviceState_ReadyToChangeOptions);
    if (PellixInterface* host = m_pPellixInterface)
        host->ReadyToChangeOptions(deviceId);
    return callLog.Return(true);
}

bool PluginMain::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!MorrowPluginBase::EnableOptions(deviceId, genericXml, uniqueXml))
        return callLog.Return(false);
    PluginIniFileReader generic, unique;
    std::string genericRoot = "GenericOptions", uniqueRoot = "UniqueOptions";
    generic.Read(genericXml, genericRoot);
    unique.Read(uniqueXml, uniqueRoot);
    EnableLoggingOptions(generic, unique);
    EnableImageOptions(generic, unique);
    EnableScanOptions(generic, unique);
    EnableOcrOptions(generic, unique);
    EnableMicrOptions(generic, unique);
    EnablePrintOptions(generic, unique);
    PellixInterface* host = m_pPellixInterface;
    if (host != nullptr)
        host->OptionsEnabled(deviceId);
    ChangeDeviceState(DeviceId(), DeviceState_Idle);
    if (host != nullptr)
        host->DeviceIsIdle(deviceId);
    return callLog.Return(true);
}

void PluginMain::EnableLoggingOptions(PluginIniFileReader&, PluginIniFileReader& unique) {
    QDR_CALL_LOGGER(callLog, mLog);
    if (Is(unique.GetString("General", "EnableMorrowTrace", "Directory"), "Directory")) {
        msdset(538, 2);
        const std::string folder = unique.GetString("General", "MorrowTraceDir", "/tmp/morrow_tmp");
        msdset(539, Address(folder));
    } else {
        msdset(538, 0);
    }
}

void PluginMain::EnableImageOptions(PluginIniFileReader&, PluginIniFileReader& unique) {
    QDR_CALL_LOGGER(callLog, mLog);
    if (m_NeedImageType1) {
        msdset(169, 1);
        msdset(20, 1);
        msdset(171, 0);
        msdset(291, 0);
        msdset(171, Is(unique.GetString("FrontBitonalImage", "ImageMode", "Normal"), "Dither") ? 1 : 0);
    } else if (m_NeedImageType2) {
        msdset(169, 1);
        msdset(20, 8);
    } else if (m_NeedImageType3) {
        msdset(169, 3);
        msdset(20, 8);
    }
    msdset(8, 4);
    msdset(109, 90);
    msdset(12, 1);
    // Format and resolution come from the first wanted front kind.
    const char* section = m_NeedFrontImage1   ? "FrontBitonalImage"
                          : m_NeedFrontImage2 ? "FrontGrayscaleImage"
                          : m_NeedFrontImage3 ? "FrontColorImage"
                                              : nullptr;
    const std::string format = section != nullptr ? unique.GetString(section, "ImageFormat", "TIFF") : "TIFF";
    msdset(485, Is(format, "JPEG") ? 2 : Is(format, "BMP") ? 8 : 1);
    msdset(257, 0);
    if (m_NeedFrontImage1 || m_NeedFrontImage2 || m_NeedFrontImage3) {
        const int brightness = unique.GetInt("Imaging", "FrontBrightness", 128);
        const int contrast = unique.GetInt("Imaging", "FrontContrast", 4);
        msdset(205, brightness);
        msdset(207, contrast);
    }
    if (m_NeedRearImage1 || m_NeedRearImage2 || m_NeedRearImage3) {
        const int brightness = unique.GetInt("Imaging", "BackBrightness", 128);
        const int contrast = unique.GetInt("Imaging", "BackContrast", 4);
        msdset(206, brightness);
        msdset(208, contrast);
    }
    int resolution = section != nullptr ? unique.GetInt(section, "Resolution", 200) : 200;
    if (resolution != 100 && resolution != 200 && resolution != 300)
        resolution = 200;
    msdset(6, resolution);
    msdset(7, resolution);
    msdset(178, 4);
}

void PluginMain::EnableScanOptions(PluginIniFileReader&, PluginIniFileReader&) {
    QDR_CALL_LOGGER(callLog, mLog);
    msdset(3, m_NeedRearImage1 || m_NeedRearImage2 || m_NeedRearImage3 ? 1 : 0);
    msdset(17, 1);
}

void PluginMain::EnableOcrOptions(PluginIniFileReader&, PluginIniFileReader&) { QDR_CALL_LOGGER(callLog, mLog); }

void PluginMain::EnableMicrOptions(PluginIniFileReader&, PluginIniFileReader&) {
    QDR_CALL_LOGGER(callLog, mLog);
    msdset(131, 1);
    msdset(236, 0);
}

void PluginMain::EnablePrintOptions(PluginIniFileReader&, PluginIniFileReader& unique) {
    QDR_CALL_LOGGER(callLog, mLog);
    if (m_NeedRearEndorser) {
        if (PellixInterface* host = m_pPellixInterface)
            host->UseBatchEndorseMode(DeviceId(), TransportRear);
        msdset(60, 1);
        msdset(225, Is(unique.GetString("Endorser", "Font", "Small"), "Normal") ? 0 : 1);
        const int y = std::max(unique.GetInt("Endorser", "YPosition", 40), 0);
        if (Is(unique.GetString("Endorser", "PrintSide", "LeadEdge"), "TrailEdge")) {
            m_PrintEdge = 1;
            msdset(222, 1);
            msdset(65, std::min(y, 80));
        } else {
            m_PrintEdge = 0;
            msdset(222, 0);
            msdset(65, std::min(y, 230));
        }
    } else {
        msdset(60, 0);
    }
    msdset(282, m_NeedDoubleDocDetection ? 1 : 0);
}
