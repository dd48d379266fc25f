// What the plug-in tells the core of the attached scanner: the device configuration document, in
// which the plug-in also settles its picture of the scanner, and the unique options catalogue.

#include "IniFile/IniFile.h"
#include "PluginLogging.h"
#include "PluginMain.h"
#include "Util/stdString.h"

#include <cstring>

PELLIX_PLUGIN_FILE_LOG()

namespace {

constexpr size_t InfoBufferSize = 256;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Adds the container `path` below the root and hands back its path for the values.
std::string Container(XmlFileInfo& document, const std::string& path) {
    std::string out;
    document.AddContainer(path, out);
    return out;
}

void Value(XmlFileInfo& document, const std::string& container, const char* name, const std::string& value) {
    document.AddValueTranslated(container, name, value, true);
}

} // namespace

bool PluginMain::DoCorvaneCheck() const {
    std::lock_guard<std::mutex> lock(m_TextMutex);
    return m_SerialNumber.size() >= 6 && m_SerialNumber[5] == '4';
}

bool PluginMain::GetDeviceConfiguration(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::GetDeviceConfiguration(deviceId, xml))
        return callLog.Return(false);
    BrmAPI* driver = Driver();
    if (driver == nullptr)
        return callLog.Return(false);
    XmlFileInfo document;
    const std::string apiVersion = std::to_string(driver->BRMAPIVersion());

    unsigned char adapter[InfoBufferSize] = {}, target[InfoBufferSize] = {};
    char vendor[InfoBufferSize] = {}, product[InfoBufferSize] = {}, revision[InfoBufferSize] = {};
    driver->KELDGetScannerInfo(adapter, target, vendor, product, revision, 0);
    std::string info(product, strnlen(product, sizeof product - 1));
    const std::string firmware(revision, strnlen(revision, sizeof revision - 1));

    const int p = driver->KELDGetParam(167);
    m_NumberOfPockets = (p < 300 || p == 501) ? 1 : 2;
    int model;
    if (p > 400) {
        model = p;
    } else {
        const int t = driver->GetScannerType();
        model = (p == 30 && t == 200) ? 30 : (t <= 0 ? 0 : t);
    }
    m_ScannerModel = model;

    if (Contains(info, "230")) {
        const int q = driver->KELDGetParam(167);
        if (q == 30 || q == 215) {
            info = "Ledgerline Scanner Lq" + std::to_string(q);
            driver->KELDSetParam(109, 5000);
        } else {
            if (q != 230)
                mLog.Log("WARNING: KELDGetParam(CFG_MISC_SCANNER_TYPE) returned ", q, ", expected 230 or 215");
            driver->KELDSetParam(109, 500);
        }
    } else if (model == 7200) {
        driver->KELDSetParam(109, 500);
    }
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        m_ScannerInfo = info;
    }
    enum class Family { ZA440, VU30, PW7200, LQ200 };
    const Family family = (Contains(info, "440") || Contains(info, "4120")) ? Family::ZA440
                          : Contains(info, "QN")                           ? Family::VU30
                          : Contains(info, "PW")                           ? Family::PW7200
                                                                           : Family::LQ200;

    CheckForKELDError(driver->KELDSetParam(33, 1), "TBPARAM_PRINT_FILE");
    const int printer = driver->KELDGetParam(31);
    CheckForKELDError(driver->KELDSetParam(31, 1), "BPARAM_PRINTER");
    driver->KELDSetParam(31, printer);
    CheckForKELDError(driver->KELDSetParam(106, 1), "CFG_SETUP_BMPLOADONCE");

    // The cartridge this request finds: one put back since an earlier request counts again.
    const bool cartridgePresent = driver->KELDGetParam(207) != 0;
    QDR::IniFile::IniFile ini(IniFilePath());
    const std::string treatMissing = ini.GetString("Misc", "TreatMissingInkCartridgeAsNoEndorser", "false");
    m_EndorserAvailable = cartridgePresent || !QDR::Util::stdString::equalToNoCase(treatMissing, "true");

    const int liveType = driver->GetScannerType();
    const bool corvane = DoCorvaneCheck();
    std::string make;
    {
        std::lock_guard<std::mutex> lock(m_TextMutex);
        make = m_ScannerMake;
    }
    const std::string general = Container(document, "/DeviceConfiguration/General");
    Value(document, general, "Make", corvane ? "Corvane" : make);
    Value(document, general, "Model", corvane ? (p == 215 ? "cv715" : "cv7x0") : info);
    Value(document, general, "SerialNumber", deviceId);
    Value(document, general, "FirmwareVersion", firmware);
    Value(document, general, "NativeAPI", "BRMAPI");
    Value(document, general, "NativeAPIVersion", apiVersion);
    Value(document, general, "MainHopperPresent", "true");
    Value(document, general, "DropStationPresent", "true");
    if (liveType == 501) {
        Value(document, general, "CardScannerPresent", "true");
        Value(document, general, "CardScannerImagerPresent", "true");
    }
    Value(document, general, "ImagesAvailableDuringPocketEvent", "true");
    const bool sortByPC =
        QDR::Util::stdString::equalToNoCase(ini.GetString("Sorting", "SortBy", "None"), "PC");
    Value(document, general, "ImagesAvailableDuringOutputEvent",
          (model == 7200 || model == 440) && sortByPC ? "false" : "true");
    if (driver->KELDGetParam(210) != 0)
        Value(document, general, "FrontStampPresent", "true");
    Value(document, general, "RearEndorserPresent", "true");
    if (family != Family::VU30)
        Value(document, general, "DoubleDocDetectionPresent", "true");
    Value(document, general, "UsesFixedEndorsement", "true");
    Value(document, general, "MicrReaderCount", "1");
    Value(document, general, "LeadingMICRSpaces", "true");
    Value(document, general, "MidMICRSpaces", "true");
    Value(document, general, "OcrReaderCount", "1");
    m_UVCapable = driver->KELDGetParam(230) > 0 ? 1 : 0;
    driver->KELDSetParam(119, 0);
    Value(document, general, "FrontImageCount", m_UVCapable == 1 ? "4" : "3");
    Value(document, general, "RearImageCount", "3");
    if (m_UVCapable == 0)
        m_NeedFrontImage4 = false;
    Value(document, general, "FrontImagesPerDoc", "2");
    Value(document, general, "RearImagesPerDoc", "2");
    if (model == 30)
        Value(document, general, "CanSuspendItems", "true");
    Value(document, general, "PocketCount", std::to_string(m_NumberOfPockets.load()));
    Value(document, general, "OemCleaningModeSupported", "true");
    if (liveType != 501)
        Value(document, general, "CancelOemCleaningModeSupported", "true");
    Value(document, general, "OemCleaningAsynchronous", "true");

    const std::string endorser = Container(document, "/DeviceConfiguration/RearEndorser");
    if (m_EndorserAvailable) {
        const bool vu30 = model == 30;
        Value(document, endorser, "Modes", vu30 ? "Batch,CurrentItem" : "Batch,NextItem");
        Value(document, endorser, "BatchModeCapable", vu30 ? "MustEnable" : "true");
        Value(document, endorser, "BatchModeIncrement", "UserDefined");
        if (vu30)
            Value(document, endorser, "CurrentItemModeCapable", "true");
        else
            Value(document, endorser, "NextItemModeCapable", "MustEnable");
        Value(document, endorser, "CsnNotationSupported", "true");
        Value(document, endorser, "ElectronicPrinterPresent", "true");
        const bool fourLines = driver->KELDGetParam(215) != 0;
        m_MaxEndorseLines = fourLines ? 4 : 1;
        m_MaxEndorseLineLength = fourLines ? 240 : 64;
        Value(document, endorser, "MaxLines", fourLines ? "4" : "1");
        Value(document, endorser, "MaxLineLength", std::to_string(m_MaxEndorseLineLength.load()));
    } else {
        Value(document, endorser, "Modes", model == 30 ? "Batch,CurrentItem" : "Batch,NextItem");
        Value(document, endorser, "MaxLines", "1");
        m_MaxEndorseLineLength = 64;
        Value(document, endorser, "ElectronicPrinterPresent", "true");
        Value(document, endorser, "SupportsTrailEdgePositioning", "true");
        Value(document, endorser, "PhysicalPrinterPresent", "false");
        Value(document, endorser, "MaxLineLength", "64");
    }
    if (driver->KELDGetParam(210) != 0) {
        const std::string stamp = Container(document, "/DeviceConfiguration/FrontStamp");
        Value(document, stamp, "StampType", "Roll On");
        Value(document, stamp, "PositionType", "Static");
    }
    const std::string location = model == 440 && sortByPC ? "DownStream" : "Upstream";
    Value(document, Container(document, "/DeviceConfiguration/MicrReader1"), "Fonts", "E13B,CMC7");
    const std::string ocr = Container(document, "/DeviceConfiguration/OcrReader1");
    Value(document, ocr, "Fonts", "E13B");
    Value(document, ocr, "Position", "Fixed");
    const std::string doubleDoc = Container(document, "/DeviceConfiguration/DoubleDocDetection");
    if (family == Family::PW7200)
        Value(document, doubleDoc, "UltraSonicDoubleDocDetectionPresent", "true");
    else
        Value(document, doubleDoc, "InfraredDoubleDocDetectionPresent", "true");
    const std::string bitonal = Container(document, "/DeviceConfiguration/BitonalImages");
    Value(document, bitonal, "Locations", location);
    Value(document, bitonal, "Resolutions", liveType == 501 ? "200,300,600" : "200,300");
    Value(document, bitonal, "Formats", liveType == 240 ? "TIFF" : "TIFF,JPEG");
    const std::string gray = Container(document, "/DeviceConfiguration/GrayscaleImages");
    Value(document, gray, "Locations", location);
    Value(document, gray, "Resolutions", liveType == 240 ? "100,200" : "200,300");
    Value(document, gray, "Formats", "TIFF,JPEG");
    const std::string color = Container(document, "/DeviceConfiguration/ColorImages");
    Value(document, color, "Locations", location);
    Value(document, color, "Resolutions", liveType == 240 ? "200,300" : "200");
    Value(document, color, "Formats", "TIFF,JPEG");
    if (m_UVCapable == 1) {
        const std::string uv = Container(document, "/DeviceConfiguration/UltravioletImages");
        Value(document, uv, "FrontLocations", location);
        Value(document, uv, "Resolutions", "200");
        Value(document, uv, "Formats", "TIFF-JPEG");
    }
    Value(document, Container(document, "/DeviceConfiguration/MainHopper"), "HopperType",
          liveType == 30 ? "SingleItem" : "MultipleItems");
    Value(document, Container(document, "/DeviceConfiguration/Logging"), "OEMLoggingCallbackSupported", "true");
    xml.clear();
    return callLog.Return(document.Write(xml));
}

bool PluginMain::GetUniqueOptionsSupported(std::string deviceId, std::string& xml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::GetUniqueOptionsSupported(deviceId, xml))
        return callLog.Return(false);
    BrmAPI* driver = Driver();
    const int liveType = driver != nullptr ? driver->GetScannerType() : -1;
    const bool printQuality = m_ScannerModel == 501 && driver != nullptr && driver->KELDGetParam(215) > 0;
    struct Option {
        const char* key;
        const char* displayName;
        const char* valueType;
        const char* values;
        const char* defaultValue; // null: no element
    };
    const Option imaging[] = {
        {"BitonalImageResolution", "Bitonal Image Resolution", "List", liveType == 501 ? "200,300,600" : "200,300", "200"},
        {"GrayImageFormat", "Gray Image Format", "List", "TIFF, JPEG, BMP", "TIFF"},
        {"JPEGImageResolution", "JPEG Image Resolution", "List", "100, 200", "200"},
        {"JpegQuality", "JPEG Quality", "List", "25,50,75", "75"},
        {"ColorImageFormat", "Color Image Format", "List", "TIFF, JPEG", "JPEG"},
        {"UltravioletImageFormat", "Ultraviolet Image Format", "List", "TIFF, JPEG", "JPEG"},
        {"AdaptiveThresholdEnabled", "Adaptive Threshold Enabled", "List", "false,true", "true"},
    };
    const Option endorsement[] = {
        {"MaxPixelWidth", "Max Pixel Width", "Text", "3,0123456789", nullptr},
        {"PrintQuality", "Print Quality", "Text", "3,0123456789", "4"},
        {"FontHeight", "Font Height", "Text", "2,0123456789", nullptr},
        {"UseBold", "Use Bold", "List", "false, true", "false"},
        {"UseItalic", "Use Italic", "List", "false, true", "false"},
        {"EdgeOffset", "Edge Offset", "Text", "3,0123456789", nullptr},
        {"Font", "Font", "Text", "30,abcdefghijklmnopqrstuvwxyz", "arial"},
    };
    const Option virtualEndorsement[] = {
        {"Mode", "Mode", "List", "None, Front, Rear, Both", "None"},
        {"UseBold", "Use Bold", "List", "false, true", "false"},
        {"UseItalic", "Use Italic", "List", "false, true", "false"},
        {"PixelsFromEdge", "Pixels From Edge", "Text", "3,0123456789", "300"},
        {"PixelsFromTop", "Pixels From Top", "Text", "3,0123456789", "300"},
        {"TextHeightPixels", "Text Height Pixels", "Text", "2,0123456789", "50"},
        {"Font", "Font", "Text", "30,abcdefghijklmnopqrstuvwxyz", "arial"},
        {"RotateDirection", "Rotate Direction", "List", "0, 1, 2, 3", "0"},
    };
    XmlFileInfo document;
    document.Clear();
    Container(document, "/UniqueOptions");
    const auto group = [&](const char* name, const char* displayName, const Option* options, size_t count) {
        const std::string groupPath = Container(document, std::string("/UniqueOptions/") + name);
        Value(document, groupPath, "DisplayName", displayName);
        for (size_t i = 0; i < count; ++i) {
            const Option& option = options[i];
            if (std::strcmp(option.key, "PrintQuality") == 0 && !printQuality)
                continue;
            const std::string path = Container(document, std::string("/UniqueOptions/") + name + "/" + option.key);
            Value(document, path, "DisplayName", option.displayName);
            Value(document, path, "ValueType", option.valueType);
            Value(document, path, "Values", option.values);
            if (option.defaultValue != nullptr)
                Value(document, path, "DefaultValue", option.defaultValue);
        }
    };
    group("Imaging", "Imaging", imaging, std::size(imaging));
    group("Endorsement", "Endorsement Options", endorsement, std::size(endorsement));
    group("VirtualEndorsement", "Virtual  Endorsement", virtualEndorsement, std::size(virtualEndorsement));
    xml.clear();
    document.Write(xml);
    return callLog.Return(true);
}
