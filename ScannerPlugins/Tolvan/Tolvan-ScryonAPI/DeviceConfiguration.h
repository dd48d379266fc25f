#pragma once
// The two documents with which the Tolvan plug-in describes its device to the core: the device
// configuration (built from the features, version texts and model family the front library
// reports and two MICR settings) and the supported unique options.

#include <cstdint>
#include <string>

namespace TolvanPlugin {

// The code-line fonts, with the core's values.
enum Fonts : int32_t {
    Unknown = 0,
    Loadable,
    OCRA,
    OCRANumeric,
    OCRASpecial,
    OCRANumericSpecial,
    OCRB,
    OCRBNumeric,
    OCRBSpecial,
    OCRBNumericSpecial,
    E13B,
    CMC7,
    IBRO,
    MarkSense,
    BarcodeCode39,
    Numeric7B,
    IBM1403Numeric,
    Numeric1428,
    MicrAutoDetect,
    CheckWriter,
    OCRAOCRBEuro,
    OCRBUK,
    E13BAndOCRBUK,
    Numeric1403,
    OCRAN1403,
    Barcode1DCode128,
    Barcode1DCode39,
    Barcode1DInterleaved2of5,
    Barcode1DUPCA,
    Barcode1DEAN13,
    Barcode1DUPCE,
    Barcode1DEAN8,
    Barcode2DPDF417,
    E13BPlusOCR,
    CMC7PlusOCR,
};

// The value whose text equals the name in any letter case; Unknown when none does.
Fonts StringToFont(const std::string& name);
// The font's text; "Undefined" outside the table.
const char* FontToString(Fonts font);

// The device's features as the front library reports them, one field per feature number; a
// field counts as set when it is not 0.
struct DeviceFeatures {
    uint32_t ModelCode;             // 0
    char Feature1[11];              // 1
    char Feature2[11];              // 2
    uint32_t Feature3;              // 3
    char Feature4[11];              // 4
    uint32_t DeviceSpeed;           // 5
    uint32_t FeederCapacity;        // 6
    uint32_t FeederSD;              // 7
    uint32_t HasMicrE13B;           // 8
    uint32_t HasMicrCMC7;           // 9
    uint32_t HasMicrAutoDetect;     // 10
    uint32_t HasOcrE13B;            // 11
    uint32_t HasOcrCMC7;            // 12
    uint32_t HasOcrAuto;            // not queried: always 1
    uint32_t EndorserKind;          // 13
    uint32_t EndorserLines;         // 14
    uint32_t Feature15;             // 15
    uint32_t Feature16;             // 16
    uint32_t FrontGrayImage;        // 17
    uint32_t FrontColorImage;       // 18
    uint32_t FrontColorImage2;      // 19
    uint32_t Feature20;             // 20
    uint32_t Feature21;             // 21
    uint32_t Feature22;             // 22
    uint32_t RearGrayImage;         // 23
    uint32_t RearColorImage;        // 24
    uint32_t RearColorImage2;       // 25
    uint32_t Feature26;             // 26
    uint32_t Feature27;             // 27
    uint32_t Feature28;             // 28
    uint32_t OcrAbFonts;            // 29
    uint32_t OcrE13BFonts;          // 30
    uint32_t Barcode1D;             // 31
    uint32_t Barcode2D;             // 32
    uint32_t Feature33;             // 33
    uint32_t Pockets;               // 34
    uint32_t Feature35;             // 35
    uint32_t DotrixPresent;         // 36
    uint32_t Feature37;             // 37
    uint32_t OcrReaderPresent;      // 38
    uint32_t Feature39;             // 39
    uint32_t Feature40;             // 40
    uint32_t Feature41;             // 41
    uint32_t FrontUltravioletImage; // 49
    uint32_t RearUltravioletImage;  // 50
    uint32_t CardScanner;           // 43
    uint32_t UltrasonicDoubleFeed;  // 42
};

// What the device configuration is built from.
struct DeviceConfigurationSources {
    std::string deviceId;
    // DeviceType of the started device of that id; -1 when the id names none.
    int32_t deviceType = -1;
    DeviceFeatures features{};
    std::string engineRelease, firmwareVersion, apiVersion, driverRelease;
    // [MICR] Font and Spaces of the plug-in's options file, or their defaults "Unknown" and "All".
    std::string micrFont = "Unknown";
    std::string micrSpaces = "All";
    int32_t maxFrontImages = 2;
    int32_t maxRearImages = 2;
};

// The plug-in's device description that building the document sets; it starts from the values
// the plug-in holds, and what a device's branch does not touch keeps them.
struct DeviceDescription {
    int32_t numberOfPockets = 0;
    int32_t transportSpeed = 0;
    // The image counts the document reports.
    int32_t frontImageCount = 0;
    int32_t rearImageCount = 0;
    std::string micrFontOption;
    int32_t micrFontCode = 0;
    int32_t maxLines = 4;
    uint64_t maxLineLength = 0;
    bool frontStampPresent = false;
};

// The /DeviceConfiguration document in `xml`; the answer is that of writing it.
bool BuildDeviceConfiguration(const DeviceConfigurationSources& sources, DeviceDescription& description,
                              std::string& xml);

// The /UniqueOptions document; the ultraviolet groups only for a side whose feature is set.
std::string BuildUniqueOptionsSupported(uint32_t frontUltraviolet, uint32_t rearUltraviolet);

} // namespace TolvanPlugin
