// The plug-in description, the device configuration and the unique options the plug-in offers.

#include "PluginMain.h"

#include "PluginLogging.h"
#include "Util/XmlFileInfo.h"

PELLIX_PLUGIN_FILE_LOG()

namespace {

using Values = std::initializer_list<std::pair<const char*, std::string>>;

void AddValues(XmlFileInfo& document, const std::string& container, Values values) {
    std::string path;
    document.AddContainer(container, path);
    for (const auto& [name, value] : values)
        document.AddValueTranslated(path, name, value, true);
}

} // namespace

bool PluginMain::GetPluginDescription(std::string& description) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog);
    if (!PluginInterface::GetPluginDescription(description))
        return callLog.Return(false);
    XmlFileInfo document;
    AddValues(document, "/PellixScannerPlugin/Description",
              {{"OEM", "Morrow"},
               {"OriginalAuthor", "Quandor"},
               {"CurrentAuthor", "Quandor"},
               {"SupportContact", "Morrow Scanner Support, support@morrow.example, +1 555 0100"},
               {"Version", "2.0.0.0"},
               {"ReleaseDate", "2019.02.15"},
               {"Comments", ""},
               {"SupportedDevices", "MR_T4"},
               {"MaxConcurrentDevices", "1"}});
    return callLog.Return(document.Write(description));
}

bool PluginMain::GetDeviceConfiguration(std::string deviceId, std::string& configuration) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::GetDeviceConfiguration(deviceId, configuration))
        return callLog.Return(false);
    m_MaxLineLength = 50;
    const std::shared_ptr<MorrowScanApiWrapper> api = Api();
    const std::string firmware = api ? api->GetFirmversion() : "";
    XmlFileInfo document;
    std::string root;
    document.AddContainer("/DeviceConfiguration", root);
    // The serial number and the firmware version are device data: they go in as plain text.
    AddValues(document, root + "/General",
              {{"Make", "Morrow"},
               {"Model", "MR-T4"},
               {"SerialNumber", deviceId},
               {"FirmwareVersion", firmware},
               {"NativeAPI", "MsdCore for MRT4"},
               {"NativeAPIVersion", "1.0.0.0"},
               {"MainHopperPresent", "true"},
               {"DoubleDocDetectionPresent", "true"},
               {"DropStationPresent", "true"},
               {"RearEndorserPresent", "true"},
               {"UsesFixedEndorsement", "true"},
               {"FrontStampPresent", "false"},
               {"MicrReaderCount", "1"},
               {"FrontImageCount", "3"},
               {"RearImageCount", "3"},
               {"FrontImagesPerDoc", "1"},
               {"RearImagesPerDoc", "1"},
               {"ImagesAvailableDuringPocketEvent", "true"},
               {"PocketCount", "1"}});
    AddValues(document, root + "/RearEndorser", {{"MaxLines", "1"}, {"MaxLineLength", std::to_string(m_MaxLineLength)}});
    AddValues(document, root + "/DoubleDocDetection", {{"InfraredDoubleDocDetectionPresent", "true"}});
    AddValues(document, root + "/MicrReader1", {{"Fonts", "E13B"}});
    AddValues(document, root + "/BitonalImages", {{"Locations", "Upstream"}, {"Resolutions", "200"}, {"Formats", "TIFF-G4"}});
    AddValues(document, root + "/GrayscaleImages",
              {{"Locations", "Upstream"}, {"Resolutions", "200"}, {"Formats", "TIFF-JPEG"}});
    AddValues(document, root + "/ColorImages", {{"Locations", "Upstream"}, {"Resolutions", "200"}, {"Formats", "TIFF-JPEG"}});
    return callLog.Return(document.Write(configuration));
}

bool PluginMain::GetUniqueOptionsSupported(std::string deviceId, std::string& options) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId);
    if (!PluginInterface::GetUniqueOptionsSupported(deviceId, options))
        return callLog.Return(false);
    XmlFileInfo document;
    std::string root;
    document.AddContainer("/UniqueOptions", root);
    const auto section = [&](const char* name, const char* display) {
        AddValues(document, root + "/" + name, {{"DisplayName", display}});
    };
    const auto option = [&](const char* path, const char* display, const char* values, const char* defaultValue) {
        AddValues(document, root + "/" + path,
                  {{"DisplayName", display}, {"ValueType", "List"}, {"Values", values}, {"DefaultValue", defaultValue}});
    };
    section("General", "General Options");
    section("MICR", "MICR Options");
    option("MICR/Font", "Font", "E13B", "E13B");
    option("MICR/RemoveSpaces", "Remove Spaces from MICR", "false", "false");
    section("OCR", "OCR Options");
    section("Endorser", "Endorsing Options");
    option("Endorser/Font", "Font", "Small", "Small");
    const char* images[][2] = {{"FrontBitonalImage", "Front Bitonal Image Options"},
                               {"RearBitonalImage", "Rear Bitonal Image Options"},
                               {"FrontGrayscaleImage", "Front Grayscale Image Options"},
                               {"RearGrayscaleImage", "Rear Grayscale Image Options"},
                               {"FrontColorImage", "Front Color Image Options"},
                               {"RearColorImage", "Rear Color Image Options"}};
    for (int i = 0; i < 6; ++i) {
        const std::string name = images[i][0];
        section(images[i][0], images[i][1]);
        option((name + "/Resolution").c_str(), "Resolution", i < 4 ? "100,200,300" : "100,200", "200");
        option((name + "/ImageFormat").c_str(), "Image Format", i < 2 ? "BMP,TIFF" : "BMP,JPEG,TIFF", "TIFF");
    }
    return callLog.Return(document.Write(options));
}
