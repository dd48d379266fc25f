#include "DeviceConfiguration.h"

#include "PluginLogging.h"
#include "Util/XmlFileInfo.h"
#include "Util/stdString.h"

#include <iterator>
#include <utility>
#include <vector>

PELLIX_PLUGIN_FILE_LOG()

namespace TolvanPlugin {

namespace {

const char* const FontNames[] = {"Unknown",
                                 "Loadable",
                                 "OCRA",
                                 "OCRA Numeric",
                                 "OCRA Special",
                                 "OCRA Numeric Special",
                                 "OCRB",
                                 "OCRB Numeric",
                                 "OCRB Special",
                                 "OCRB Numeric Special",
                                 "E13B",
                                 "CMC7",
                                 "IBRO",
                                 "Mark Sense",
                                 "Barcode Code39",
                                 "7B Numeric",
                                 "IBM 1403 Numeric",
                                 "1428 Numeric",
                                 "MicrAutoDetect",
                                 "CheckWriter",
                                 "OCRA OCRB Euro",
                                 "OCRB UK",
                                 "E13B and OCRB-UK",
                                 "1403 Numeric",
                                 "OCRAN 1403",
                                 "Barcode 1D Code 128",
                                 "Barcode 1D Code 39",
                                 "Barcode 1D Interleaved 2 of 5",
                                 "Barcode 1D UPCA",
                                 "Barcode 1D EAN13",
                                 "Barcode 1D UPCE",
                                 "Barcode 1D EAN8",
                                 "Barcode 2D PDF417",
                                 "E13B+OCR",
                                 "CMC7+OCR"};

const char* ModelName(uint32_t code) {
    switch (code) {
    case 0:
        return "My Scryon X";
    case 1:
        return "Scryon X";
    case 2:
        return "Scryon S";
    case 3:
        return "Q:Mark";
    case 4:
        return "wQ:Mark";
    case 5:
        return "Brevant";
    case 7:
        return "Scryon Halvo";
    default:
        return "Unknown";
    }
}

// A list of names, each appended with a leading comma, then trimmed of commas at both ends.
std::string List(const std::vector<std::pair<bool, const char*>>& names) {
    std::string list;
    for (const auto& [present, name] : names) {
        if (present)
            list += std::string(",") + name;
    }
    QDR::Util::stdString::trim(list, ",");
    return list;
}

// Whether the device reads the requested font, or one later in the chain.
bool FontAvailable(int32_t code, const DeviceFeatures& f) {
    switch (code) {
    case MicrAutoDetect:
        if (f.HasMicrAutoDetect)
            return true;
        [[fallthrough]];
    case E13B:
        if (f.HasMicrE13B)
            return true;
        [[fallthrough]];
    case CMC7:
        if (f.HasMicrCMC7)
            return true;
        [[fallthrough]];
    case E13BPlusOCR:
        if (f.HasOcrE13B)
            return true;
        [[fallthrough]];
    case CMC7PlusOCR:
        return f.HasOcrCMC7 != 0;
    default:
        return false;
    }
}

class Document {
public:
    std::string Container(const std::string& path) {
        std::string added;
        m_Xml.AddContainer(path, added);
        return added;
    }
    void Value(const std::string& path, const char* name, const std::string& text) {
        m_Xml.AddValueTranslated(path, name, text, true);
    }
    bool Write(std::string& out) const { return m_Xml.Write(out); }

private:
    XmlFileInfo m_Xml;
};

} // namespace

Fonts StringToFont(const std::string& name) {
    for (size_t i = 0; i < std::size(FontNames); ++i) {
        if (QDR::Util::stdString::equalToNoCase(name, FontNames[i]))
            return static_cast<Fonts>(i);
    }
    return Unknown;
}

const char* FontToString(Fonts font) {
    const auto value = static_cast<int32_t>(font);
    return value >= 0 && value < static_cast<int32_t>(std::size(FontNames)) ? FontNames[value] : "Undefined";
}

bool BuildDeviceConfiguration(const DeviceConfigurationSources& s, DeviceDescription& d, std::string& xml) {
    const DeviceFeatures& f = s.features;
    const bool qmark = s.deviceType == 2;
    const bool wqmark = s.deviceType == 3;
    const bool brevant = s.deviceType == 4;
    const bool halvo = s.deviceType == 6;
    const bool sx = s.deviceType == 0;
    auto number = [](auto value) { return std::to_string(value); };

    Document doc;
    const std::string root = doc.Container("/DeviceConfiguration");
    const std::string general = doc.Container(root + "/General");
    doc.Value(general, "Make", "Tolvan");
    doc.Value(general, "SerialNumber", s.deviceId);
    doc.Value(general, "FirmwareVersion", s.firmwareVersion);
    doc.Value(general, "NativeAPI", "Scryon API");
    doc.Value(general, "NativeTransportEngineVersion", s.engineRelease);
    doc.Value(general, "NativeAPIVersion", s.apiVersion);
    doc.Value(general, "NativeUSBDriverVersion", s.driverRelease);
    doc.Value(general, "MainHopperPresent", "true");
    doc.Value(general, "DropStationPresent", "true");
    doc.Value(general, "ImagesAvailableDuringOutputEvent", "MustEnable");
    doc.Value(general, "ImagesAvailableDuringPocketEvent", "true");
    doc.Value(general, "HardwareRejectPocket", "1");
    doc.Value(general, "Model", ModelName(f.ModelCode));
    d.transportSpeed = static_cast<int32_t>(f.DeviceSpeed);
    doc.Value(general, "TransportSpeed", number(d.transportSpeed));
    auto imageCount = [](uint32_t grey, bool colour, uint32_t ultraviolet) {
        int count = grey ? 2 : 0;
        if (colour)
            count |= 1;
        if (ultraviolet)
            count += 1;
        return count;
    };
    d.frontImageCount = imageCount(f.FrontGrayImage, f.FrontColorImage || f.FrontColorImage2, f.FrontUltravioletImage);
    d.rearImageCount = imageCount(f.RearGrayImage, f.RearColorImage || f.RearColorImage2, f.RearUltravioletImage);
    doc.Value(general, "FrontImageCount", number(d.frontImageCount));
    doc.Value(general, "RearImageCount", number(d.rearImageCount));
    doc.Value(general, "FrontImagesPerDoc", number(s.maxFrontImages + 1));
    doc.Value(general, "RearImagesPerDoc", number(s.maxRearImages + 1));
    if (f.EndorserKind == 1) {
        doc.Value(general, "RearEndorserPresent", "true");
        if (f.DotrixPresent == 0)
            doc.Value(general, "UsesFixedEndorsement", "true");
    }
    if (f.EndorserKind == 2) {
        doc.Value(general, "RearStampPresent", "true");
        doc.Value(general, "RearEndorserPresent", "true");
    }

    // The model family's part.
    if (qmark || wqmark) {
        d.numberOfPockets = 2;
        doc.Value(general, "PocketCount", "2");
        if (wqmark) {
            doc.Value(general, "CardScannerPresent", "true");
            doc.Value(general, "CardScannerImagerPresent", "true");
        }
        doc.Value(general, "FrontStampPresent", "true");
        d.frontStampPresent = true;
        doc.Value(general, "RearEndorserPresent", "true");
        doc.Value(general, "UsesFixedEndorsement", "true");
        const std::string stamp = doc.Container(root + "/FrontStamp");
        doc.Value(stamp, "StampType", "Roll On");
        doc.Value(stamp, "PositionType", "Dynamic");
        const std::string endorser = doc.Container(root + "/RearEndorser");
        if (wqmark)
            d.maxLines = 10;
        doc.Value(endorser, "MaxLines", wqmark ? std::string("1") : number(d.maxLines));
        doc.Value(endorser, "ElectronicPrinterPresent", "true");
        doc.Value(endorser, "SupportsTrailEdgePositioning", "true");
        if (qmark)
            doc.Value(endorser, "PhysicalPrinterPresent", "false");
        d.maxLineLength = 50;
        doc.Value(endorser, "MaxLineLength", "50");
        doc.Value(endorser, "Modes", "NextItem, Batch");
        doc.Value(endorser, "BatchModeCapable", "MustEnable");
        doc.Value(endorser, "BatchModeIncrement", "UserDefined");
        doc.Value(endorser, "NextItemModeCapable", "true");
        doc.Value(endorser, "CsnNotationSupported", "true");
        const std::string hopper = doc.Container(root + "/MainHopper");
        doc.Value(hopper, "HopperType", "SingleItem");
    } else if (brevant) {
        d.numberOfPockets = 1;
        doc.Value(general, "PocketCount", "1");
        doc.Value(general, "CardScannerPresent", "false");
        doc.Value(general, "FrontStampPresent", "false");
        d.frontStampPresent = false;
        doc.Value(general, "RearEndorserPresent", "false");
        doc.Value(general, "UsesFixedEndorsement", "false");
        const std::string hopper = doc.Container(root + "/MainHopper");
        doc.Value(hopper, "HopperType", "SingleItem");
    } else {
        d.numberOfPockets = static_cast<int32_t>(f.Pockets);
        doc.Value(general, "PocketCount", number(f.Pockets));
        if (halvo) {
            if (f.CardScanner) {
                doc.Value(general, "CardScannerPresent", "true");
                doc.Value(general, "CardScannerImagerPresent", "true");
            }
            doc.Value(general, "FrontStampPresent", "false");
        }
        doc.Value(general, "DoubleDocDetectionPresent", "true");
        const std::string hopper = doc.Container(root + "/MainHopper");
        const bool single = f.FeederCapacity == 1 || (!halvo && (f.FeederSD == 2 || f.FeederSD == 3));
        doc.Value(hopper, "HopperType", single ? "SingleItem" : "MultipleItems");
        if (f.FeederCapacity >= 2)
            doc.Value(hopper, "FeederLimit", number(f.FeederCapacity));
    }

    // MICR reader: always present, as optical automatic reading always counts.
    if (!brevant)
        doc.Value(general, "MicrReaderCount", "1");
    const std::string micrFonts = List({{f.HasMicrAutoDetect != 0, "MicrAutoDetect"},
                                        {f.HasMicrE13B != 0, "E13B"},
                                        {f.HasMicrCMC7 != 0, "CMC7"},
                                        {f.HasOcrE13B != 0, "OCRE13B"},
                                        {f.HasOcrCMC7 != 0, "OCRCMC7"},
                                        {f.HasOcrAuto != 0, "OCRAuto"}});
    d.micrFontOption = s.micrFont;
    d.micrFontCode = StringToFont(d.micrFontOption);
    std::string using_ = d.micrFontOption;
    if (!FontAvailable(d.micrFontCode, f)) {
        mLog.Log("Warning: Requested MICR font unavailable (", d.micrFontOption, ")");
        d.micrFontCode = f.HasMicrAutoDetect ? MicrAutoDetect : f.HasMicrE13B ? E13B : CMC7;
        using_ = FontToString(static_cast<Fonts>(d.micrFontCode));
    }
    mLog.Log("  Using (", using_, ")");
    const std::string micr = doc.Container(root + "/MicrReader1");
    doc.Value(micr, "Fonts", micrFonts);
    doc.Value(micr, "Font", d.micrFontOption);
    if (!QDR::Util::stdString::equalToNoCase(s.micrSpaces, "None"))
        doc.Value(general, "MidMICRSpaces", "true");

    if (f.EndorserKind != 0) {
        d.maxLineLength = 128;
        if (f.EndorserKind == 2)
            d.maxLines = f.EndorserLines != 0 ? static_cast<int32_t>(f.EndorserLines) : 4;
        else
            d.maxLines = 1;
        const std::string endorser = doc.Container(root + "/RearEndorser");
        doc.Value(endorser, "MaxLines", number(d.maxLines));
        doc.Value(endorser, "MaxLineLength", "128");
        doc.Value(endorser, "SupportsTrailEdgePositioning", "true");
        doc.Value(endorser, "BatchModeCapable", "MustEnable");
        doc.Value(endorser, "BatchModeIncrement", "UserDefined");
        doc.Value(endorser, "CurrentItemModeCapable", "MustEnable");
        doc.Value(endorser, "NextItemModeCapable", "true");
        doc.Value(endorser, "CsnNotationSupported", "true");
        if (f.EndorserKind == 2) {
            const std::string stamp = doc.Container(root + "/RearStamp");
            doc.Value(stamp, "StampType", "Programmable");
            doc.Value(stamp, "PositionType", "Static");
        }
    }

    if (halvo || sx) {
        const std::string detection = doc.Container(root + "/DoubleDocDetection");
        if (sx)
            doc.Value(detection, "InfraredDoubleDocDetectionPresent", "true");
        if (!sx && f.UltrasonicDoubleFeed)
            doc.Value(detection, "UltraSonicDoubleDocDetectionPresent", "true");
    }

    auto images = [&](const char* name, bool front, bool rear, bool always, const char* formats) {
        if (!always && !front && !rear)
            return;
        const std::string path = doc.Container(root + "/" + name);
        if (front)
            doc.Value(path, "FrontLocations", "Downstream");
        if (rear)
            doc.Value(path, "RearLocations", "Downstream");
        doc.Value(path, "Resolutions", "100,200,300");
        doc.Value(path, "Formats", formats);
    };
    images("BitonalImages", f.FrontGrayImage, f.RearGrayImage, true, "TIFF");
    images("GrayscaleImages", f.FrontGrayImage, f.RearGrayImage, true, "BMP,JPEG,TIFF,PNG");
    images("ColorImages", f.FrontColorImage || f.FrontColorImage2, f.RearColorImage || f.RearColorImage2, false,
           "BMP,JPEG,TIFF,PNG");
    images("UltravioletImages", f.FrontUltravioletImage, f.RearUltravioletImage, false,
           "JPEG,JPEG_NEGATIVE,GIV,GIV_NEGATIVE,TIFF,PNG");

    if (f.OcrReaderPresent && (f.OcrAbFonts || f.OcrE13BFonts || f.Barcode1D || f.Barcode2D)) {
        doc.Value(general, "OcrReaderCount", "10");
        const bool ab = f.OcrAbFonts != 0, e13b = f.OcrE13BFonts != 0, one = f.Barcode1D != 0, two = f.Barcode2D != 0;
        const std::string ocrFonts = List({{ab, "OCRA Numeric"},
                                           {ab, "OCRB Numeric"},
                                           {ab, "OCRA OCRB Euro"},
                                           {ab, "OCRB UK"},
                                           {ab, "OCRA"},
                                           {ab, "OCRB"},
                                           {ab, "1403 Numeric"},
                                           {ab, "OCRAN 1403"},
                                           {e13b, "E13B"},
                                           {e13b, "E13B and OCRB-UK"},
                                           {one, "Barcode 1D Code 128"},
                                           {one, "Barcode 1D Code 39"},
                                           {one, "Barcode 1D Interleaved 2 of 5"},
                                           {one, "Barcode 1D UPCA"},
                                           {one, "Barcode 1D EAN13"},
                                           {one, "Barcode 1D UPCE"},
                                           {one, "Barcode 1D EAN8"},
                                           {two, "Barcode 2D PDF417"}});
        for (int reader = 1; reader <= 10; ++reader) {
            const std::string path = doc.Container(root + "/OcrReader" + std::to_string(reader));
            doc.Value(path, "Fonts", ocrFonts);
        }
    }

    const std::string logging = doc.Container(root + "/Logging");
    doc.Value(logging, "OEMLoggingCallbackSupported", "true");
    xml.clear();
    return doc.Write(xml);
}

std::string BuildUniqueOptionsSupported(uint32_t frontUltraviolet, uint32_t rearUltraviolet) {
    struct Option {
        const char* name;
        const char* displayName;
        const char* valueType;
        const char* values;  // null: absent
        const char* deflt;   // null: absent
        const char* help;    // null: absent
    };
    const Option resolution{"Resolution", "Image resolution", "List", "100, 200, 300", "200", nullptr};
    const Option threshold{"Threshold", "The threshold used to convert an image to bitonal.", "List",
                           "1, 2, 3, 4, 5, 6, 7, 8, 9", "3", nullptr};
    const Option dropOut{"ColorDropOut", "Color DropOut.", "List", "None, Red, Green, Blue", "None", nullptr};
    const Option depth{"ColorDepth", "The color depth used to capture images at the hardware level.", "List",
                       "256, 64, 16", "256", nullptr};
    auto format = [](const char* values, const char* deflt) {
        return Option{"ImageFormat", "Image format", "List", values, deflt, nullptr};
    };
    auto quality = [](const char* deflt) {
        return Option{"CompressionQuality", "Compression Quality(0-99)", "Text", "2,0123456789", deflt, nullptr};
    };
    const char* greyFormats = "TIFF, JPEG, BMP, NATIVE_BMP, PNG";

    struct Group {
        const char* name;
        const char* displayName;
        bool present;
        std::vector<Option> options;
    };
    const std::vector<Group> groups = {
        {"MICR",
         "MICR Options",
         true,
         {{"Font", "MICR font type", "List", "E13B, CMC7, MicrAutoDetect, E13B+OCR, CMC7+OCR, Auto+OCR",
           "MicrAutoDetect", "Micr font"},
          {"Spaces", "MICR Spaces in line", "List", "All, One, None", "All",
           "The spaces that will remain in the MICR string."}}},
        {"Image.Front.BW", "Front Bitonal Imaging Options", true, {resolution, threshold, dropOut, depth}},
        {"Image.Rear.BW", "Rear Bitonal Imaging Options", true, {resolution, threshold, dropOut, depth}},
        {"Image.Front.Grayscale",
         "Front Grayscale Imaging Options",
         true,
         {resolution, format(greyFormats, "TIFF"), quality("None"), depth}},
        {"Image.Rear.Grayscale",
         "Rear Grayscale Imaging Options",
         true,
         {resolution, format(greyFormats, "TIFF"), quality(nullptr), depth}},
        {"Image.Front.UltraViolet",
         "Front UltraViolet Imaging Options",
         frontUltraviolet != 0,
         {resolution, format("TIFF, JPEG, JPEG_NEGATIVE, GIV, GIV_NEGATIVE", "JPEG"), quality(nullptr)}},
        {"Image.Rear.UltraViolet",
         "Rear UltraViolet Imaging Options",
         rearUltraviolet != 0,
         {resolution, format("TIFF, JPEG", "JPEG"), quality(nullptr)}},
        {"PellixFlex",
         "MICR Capture Configurationn (for Testing Only)",
         true,
         {{"CaptureMICR", "Enable MICR Capture", "Boolean", nullptr, "False", nullptr},
          {"CaptureMICRFilename", "Capture Filename", "Text", "260", nullptr, nullptr}}},
        {"Other",
         "USB Driver Options",
         true,
         {{"ReConnectTimer", "Timer for USB reconnect wait", "Text", "5,0123456789", "30000", nullptr}}},
        {"DoubleFeedDetection",
         "DoubleFeed Options",
         true,
         {{"PhotocellPower", "The power level adjustment for the photocell to detect double feeding", "List",
           "2, 3, 4, 5, 6, 7, 8", "5", nullptr},
          {"Delay", "The distance from the leading edge to where double-feeding detection starts(10-150).", "Text",
           "3,0123456789", "50", nullptr},
          {"Confidence", "Detection confidence. Higher indicates greater reliability of detection(2-10)", "Text",
           "3,0123456789", "7", nullptr}}},
        {"Inkjet",
         "Inkjet Endorser Options",
         true,
         {{"PrintEdge", "Endorsement Offset Edge(leading or trailing)", "List", "Leading, Trailing", "Leading", nullptr},
          {"EndorsementOffset", "Endorsement Offset (Measured in millimeters)", "Text", "5,0123456789", "0", nullptr},
          {"AGPQuality", "Quality of AGP Printer (only on AGP enabled Machines)", "List", "Draft, Normal, High",
           "Draft", nullptr}}},
    };

    Document doc;
    const std::string root = doc.Container("/UniqueOptions");
    for (const Group& group : groups) {
        if (!group.present)
            continue;
        const std::string groupPath = doc.Container(root + "/" + group.name);
        doc.Value(groupPath, "DisplayName", group.displayName);
        for (const Option& option : group.options) {
            const std::string path = doc.Container(groupPath + "/" + option.name);
            doc.Value(path, "DisplayName", option.displayName);
            doc.Value(path, "ValueType", option.valueType);
            if (option.values != nullptr)
                doc.Value(path, "Values", option.values);
            if (option.deflt != nullptr)
                doc.Value(path, "DefaultValue", option.deflt);
            if (option.help != nullptr)
                doc.Value(path, "Help", option.help);
        }
    }
    std::string xml;
    doc.Write(xml);
    return xml;
}

} // namespace TolvanPlugin
