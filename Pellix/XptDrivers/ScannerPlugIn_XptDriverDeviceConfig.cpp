// The plug-in's device configuration document: taken when the device connects, read into the
// transport capability description when the transport has started.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

#include "PellixDLL/PellixPathManager.h"
#include "Util/stdString.h"
#include "XptDrivers/QdrFileUtil.h"

#include <cctype>
#include <climits>
#include <cstdio>

using QDR::StringFormat::str_obj;
using QDR::Thread::PARAM_TYPE;
using QDR::Util::stdString::equalToNoCase;

namespace {

constexpr char Root[] = "/DeviceConfiguration/";

// A switch is on only for the word "true", in any letter case.
bool IsOn(const std::string& text) { return equalToNoCase(text, "true"); }

// The decimal number at the start of the text: blanks skipped, an optional sign, then digits; 0
// without digits. A number beyond the 32-bit range stops at its end.
int32_t Number(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1)
            value = static_cast<long long>(INT32_MAX) + 1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return static_cast<int32_t>(value);
}

SorterInfo::SorterCapability Capability(const std::string& text) {
    if (equalToNoCase(text, "true"))
        return SorterInfo::Capable;
    if (equalToNoCase(text, "MustEnable"))
        return SorterInfo::CapableMustEnable;
    return SorterInfo::NotCapable;
}

SorterInfo::IncrementCapability Increment(const std::string& text) {
    if (equalToNoCase(text, "OneOnly"))
        return SorterInfo::IncrementOneOnly;
    if (equalToNoCase(text, "UserDefined"))
        return SorterInfo::IncrementUserDefined;
    return SorterInfo::IncrementNone;
}

std::string Value(const XmlFileInfo& document, const std::string& path) {
    return document.GetValue(Root + path, true);
}

bool Exists(const XmlFileInfo& document, const std::string& path) { return document.PathExists(Root + path); }

} // namespace

// ---------------------------------------------------------------------------------------------
// The device connects

void ScannerPlugIn_XptDriver::DeviceConnected(std::string deviceId) {
    QDR_CALL_LOGGER(call, Log(), deviceId);
    PellixInterface::DeviceConnected(deviceId);
    m_DeviceConnected = true;
    QueuePluginMessage("UM_OnPluginDeviceConnected", UM_OnPluginDeviceConnected, PackMessage(deviceId, "", false, 0),
                       nullptr);
}

void ScannerPlugIn_XptDriver::OnPluginDeviceConnected(PARAM_TYPE first, PARAM_TYPE) {
    QDR_CALL_LOGGER(call, Log());
    std::string deviceId = UnpackMessageDeviceId(first);
    {
        std::lock_guard<std::mutex> lock(m_DeviceIdMutex);
        m_DeviceId = deviceId;
    }
    CleanupMessage(first);
    if (!m_Plugin.IsPluginLoaded()) {
        Log().Log("No active plug-in. Ignoring message.");
        return;
    }
    std::string text;
    m_Plugin.GetDeviceConfiguration(deviceId, text);
    m_DeviceConfigurationXml = text;
    XmlFileInfo document;
    // A document that is not well-formed reads as empty.
    if (!document.Read(text))
        document.Clear();
    Log().Log("  Device Configuration XML:");
    WriteXmlStringToLog(text);

    std::lock_guard<std::recursive_mutex> lock(m_OptionsMutex);
    if (Exists(document, "General/NativeAPIVersion")) {
        if (!m_QdrData.WriteVersionInfo("NativeAPI", Value(document, "General/NativeAPIVersion")))
            Log().Log(m_QdrData.m_ErrorText);
    } else {
        Log().Log("XML does not have NativeAPIVersion!");
    }
    if (Exists(document, "General/FirmwareVersion")) {
        if (!m_QdrData.WriteVersionInfo("Firmware", Value(document, "General/FirmwareVersion")))
            Log().Log(m_QdrData.m_ErrorText);
    } else {
        Log().Log("XML does not have Firmware!");
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the document into the capability description

std::string ScannerPlugIn_XptDriver::XmlGetValue(const XmlFileInfo& document, const char* pathFormat, ...) {
    va_list arguments;
    va_start(arguments, pathFormat);
    std::string path = QDR::Util::stdString::typeUnsafe::FormatV(pathFormat, arguments);
    va_end(arguments);
    return document.GetValue(path, true);
}

void ScannerPlugIn_XptDriver::SetupSorterInfoVariables() {
    QDR_CALL_LOGGER(call, Log());
    XmlFileInfo document;
    if (!document.Read(m_DeviceConfigurationXml))
        document.Clear();
    m_FrontImageMap = {};
    m_RearImageMap = {};
    // The reading starts from nothing, as SorterInfo does: the document may be another device's
    // (or another plug-in's) than the one read at the previous start-up.
    m_OemCleaningAsynchronous = false;
    m_ConcurrentFeeding = false;
    SetUltravioletSlot(TransportFront, -1);
    SetUltravioletSlot(TransportRear, -1);
    ReadGeneralConfiguration(document);
    ReadFeederConfiguration(document);
    ReadEndorserConfiguration(document);
    ReadDoubleDocConfiguration(document);
    ReadStampConfiguration(document);
    ReadEncoderConfiguration(document);
    ReadMicrReaderConfiguration(document);
    ReadOcrReaderConfiguration(document);
    ReadImageConfiguration(document);
    ReadPocketConfiguration(document);
    ReadTrackConfiguration(document);
    ReadLoggingConfiguration(document);
}

void ScannerPlugIn_XptDriver::ReadGeneralConfiguration(XmlFileInfo& document) {
    std::string model = Value(document, "General/Model");
    m_SorterInfo.SetMake(Value(document, "General/Make"));
    m_SorterInfo.SetModel(model);
    m_SorterInfo.SetSerialNumber(Value(document, "General/SerialNumber"));

    // The plug-in's interface version is the part of its version text after the "-".
    Log().Log("Plugin API Build Version : ", m_PluginAPIBuildVersion.GetVersionAsString());
    if (m_PluginAPIBuildVersion >= QDR::Util::VersionInfo("2.4.3")) {
        Log().Log("Pellix Cleaning Mode supported.");
        m_SorterInfo.SetPellixCleaningModeSupported(true);
        m_SorterInfo.SetCancelPellixCleaningModeSupported(true);
    } else {
        Log().Log("Pellix Cleaning Mode not supported.");
    }
    if (IsOn(Value(document, "General/OemCleaningModeSupported")))
        m_SorterInfo.SetOemCleaningModeSupported(true);
    if (IsOn(Value(document, "General/CancelOemCleaningModeSupported")))
        m_SorterInfo.SetCancelOemCleaningModeSupported(true);
    if (IsOn(Value(document, "General/FrontOnlySupported")))
        m_SorterInfo.SetFrontOnlySupported(true);
    if (IsOn(Value(document, "General/OemCleaningAsynchronous")))
        m_OemCleaningAsynchronous = true;

    // A model's own options file; the model text cannot leave the data folder.
    std::string sanitised = model;
    for (char& c : sanitised) {
        if (std::string("/\\:*?\"<>|").find(c) != std::string::npos)
            c = '_';
    }
    if (!m_bDriverOptionsSetByApp.load()) {
        std::string path = PellixPathManager::JoinPath(m_PluginDataFolder.Get(), m_PluginName + "-" + sanitised + ".ini");
        const QdrFileUtil::FileKind kind = QdrFileUtil::KindOfFile(path);
        if (kind == QdrFileUtil::FileKind::Regular) {
            Log().Log("ScannerPlugIn_XptDriver Plug-in Options: ", path);
            SetDriverOptionFileName(path);
            m_DriverOptionsFromModel = true;
        } else if (kind == QdrFileUtil::FileKind::Other) {
            IsUsableOptionFile(path); // logs the refusal
        } else {
            Log().Log("ScannerPlugIn_XptDriver model specific Plug-in Options not found:", path);
        }
    }

    std::string nativeApi = Value(document, "General/NativeAPI");
    if (!nativeApi.empty())
        m_SorterInfo.SetNativeAPI(nativeApi);
    std::string nativeApiVersion = Value(document, "General/NativeAPIVersion");
    if (!nativeApiVersion.empty())
        m_SorterInfo.SetNativeAPIVersion(nativeApiVersion);
    std::string firmware = Value(document, "General/FirmwareVersion");
    if (!firmware.empty())
        m_SorterInfo.SetFirmware(firmware);
    if (IsOn(Value(document, "General/ConcurrentFeeding")))
        m_ConcurrentFeeding = true;
}

void ScannerPlugIn_XptDriver::ReadFeederConfiguration(XmlFileInfo& document) {
    if (IsOn(Value(document, "General/MainHopperPresent"))) {
        m_SorterInfo.SetMainHopperPresent(true);
        std::string type = Value(document, "MainHopper/HopperType");
        if (equalToNoCase(type, "SingleItem"))
            m_SorterInfo.SetSingleItemMainHopper(true);
        else if (equalToNoCase(type, "MultipleItems"))
            m_SorterInfo.SetSingleItemMainHopper(false);
        int32_t limit = Number(Value(document, "MainHopper/FeederLimit"));
        if (limit > 1)
            m_SorterInfo.SetFeederLimit(limit);
    }
    if (IsOn(Value(document, "General/DropStationPresent"))) {
        m_SorterInfo.SetDropStationPresent(true);
        std::string type = Value(document, "ManualDrop/HopperType");
        if (equalToNoCase(type, "SingleItem"))
            m_SorterInfo.SetSingleItemManualDrop(true);
        else if (equalToNoCase(type, "MultipleItems"))
            m_SorterInfo.SetSingleItemManualDrop(false);
    }
    if (IsOn(Value(document, "General/MergeHopperPresent")))
        m_SorterInfo.SetMergeHopperPresent(true);
    if (IsOn(Value(document, "General/CardScannerPresent"))) {
        m_SorterInfo.SetCardScannerPresent(true);
        if (Number(Value(document, "General/CardTrackReaderCount")) == 3)
            m_SorterInfo.SetCardStripReaderCount(3);
        if (IsOn(Value(document, "General/CardScannerImagerPresent")))
            m_SorterInfo.SetCardScannerImagerPresent(true);
        if (IsOn(Value(document, "General/CardMSRPresent")))
            m_SorterInfo.SetCardScannerMSRPresent(true);
    }
    if (IsOn(Value(document, "General/DoubleDocDetectionPresent")))
        m_SorterInfo.SetDoubleDocDetectionPresent(true);
}

void ScannerPlugIn_XptDriver::ReadEndorserConfiguration(XmlFileInfo& document) {
    if (IsOn(Value(document, "General/UsesFixedEndorsement")))
        m_SorterInfo.SetUsesFixedEndorsement(true);
    for (const char* side : {"Rear", "Front"}) {
        if (!IsOn(Value(document, std::string("General/") + side + "EndorserPresent")))
            continue;
        std::string element = std::string(side) + "Endorser/";
        auto get = [&](const char* name) { return Value(document, element + name); };
        int32_t maxLines = Number(get("MaxLines"));
        int32_t maxLineLength = Number(get("MaxLineLength"));
        bool trailEdge = IsOn(get("SupportsTrailEdgePositioning"));
        bool inkSensor = IsOn(get("InkCartridgeSensorPresent"));
        bool inkLow = IsOn(get("SensorIndicatesInkLow"));
        bool inkEmpty = IsOn(get("SensorIndicatesInkEmpty"));
        bool inkPercent = IsOn(get("SensorIndicatesInkPercentRemaining"));
        bool electronic = IsOn(get("ElectronicPrinterPresent"));
        bool physical = !equalToNoCase(get("PhysicalPrinterPresent"), "false");
        SorterInfo::SorterCapability batch = Capability(get("BatchModeCapable"));
        SorterInfo::IncrementCapability increment = Increment(get("BatchModeIncrement"));
        SorterInfo::SorterCapability currentItem = Capability(get("CurrentItemModeCapable"));
        SorterInfo::SorterCapability nextItem = Capability(get("NextItemModeCapable"));
        SorterInfo::SorterCapability csn = Capability(get("CsnNotationSupported"));
        if (std::string(side) == "Rear")
            m_SorterInfo.SetRearEndorserPresent(maxLines, true, physical, electronic, maxLineLength, trailEdge, inkSensor,
                                                inkLow, inkEmpty, inkPercent, batch, increment, currentItem, nextItem,
                                                csn);
        else
            m_SorterInfo.SetFrontEndorserPresent(maxLines, true, physical, electronic, maxLineLength, trailEdge,
                                                 inkSensor, inkLow, inkEmpty, inkPercent, batch, increment,
                                                 currentItem, nextItem, csn);
    }
}

void ScannerPlugIn_XptDriver::ReadDoubleDocConfiguration(XmlFileInfo& document) {
    if (!IsOn(Value(document, "General/DoubleDocDetectionPresent")))
        return;
    if (IsOn(Value(document, "DoubleDocDetection/UltraSonicDoubleDocDetectionPresent")))
        m_SorterInfo.SetUltraSonicDoubleDocDetectionPresent(true);
    if (IsOn(Value(document, "DoubleDocDetection/InfraredDoubleDocDetectionPresent")))
        m_SorterInfo.SetInfraredDoubleDocDetectionPresent(true);
    if (IsOn(Value(document, "DoubleDocDetection/MechanicalDoubleDocDetectionPresent")))
        m_SorterInfo.SetMechanicalDoubleDocDetectionPresent(true);
}

void ScannerPlugIn_XptDriver::ReadStampConfiguration(XmlFileInfo& document) {
    for (const char* side : {"Front", "Rear"}) {
        if (!IsOn(Value(document, std::string("General/") + side + "StampPresent")))
            continue;
        std::string element = std::string(side) + "Stamp/";
        StampTypes type =
            equalToNoCase(Value(document, element + "StampType"), "Programmable") ? StampTypeProgrammable : StampTypeRollOn;
        PositionTypes position = equalToNoCase(Value(document, element + "PositionType"), "Dynamic") ? PositionTypeDynamic
                                                                                                      : PositionTypeStatic;
        if (std::string(side) == "Front") {
            m_SorterInfo.SetFrontStampPresent(true);
            m_SorterInfo.SetFrontStampInfo(type, position);
        } else {
            m_SorterInfo.SetRearStampPresent(true);
            m_SorterInfo.SetRearStampInfo(type, position);
        }
    }
}

// The MICR encoder, under the names the capability file gives it: a switch in General, its font in
// its own element.
void ScannerPlugIn_XptDriver::ReadEncoderConfiguration(XmlFileInfo& document) {
    if (IsOn(Value(document, "General/MicrEncoderPresent")))
        m_SorterInfo.SetMicrEncoderPresent(StringToFont(Value(document, "Encoder/Font")), true);
}

void ScannerPlugIn_XptDriver::ReadMicrReaderConfiguration(XmlFileInfo& document) {
    int32_t count = Number(Value(document, "General/MicrReaderCount"));
    // A reader past the last one kept changes nothing (its Font would re-describe the one before
    // it), so the reading ends there, also for a count as large as a number goes.
    for (int32_t i = 1; i <= count && m_SorterInfo.GetMicrReaderCount() < SorterInfo::MaxMicrReaders; ++i) {
        std::string fonts = XmlGetValue(document, "/DeviceConfiguration/MicrReader%d/Fonts", i);
        m_SorterInfo.AddMicrReaderInfo(fonts, LocationUpstream, true);
        if (document.PathExists(QDR::Util::stdString::typeUnsafe::Format("/DeviceConfiguration/MicrReader%d/Font", i))) {
            std::string font = XmlGetValue(document, "/DeviceConfiguration/MicrReader%d/Font", i);
            m_SorterInfo.AddMicrReaderInfo(StringToFont(font), LocationUpstream, false);
        }
    }
    if (IsOn(Value(document, "General/LeadingMICRSpaces")))
        m_SorterInfo.SetLeadingMICRSpacesPresent(true);
    if (IsOn(Value(document, "General/MidMICRSpaces")))
        m_SorterInfo.SetMidMICRSpacesPresent(true);
    if (IsOn(Value(document, "General/TrailingMICRSpaces")))
        m_SorterInfo.SetTrailingMICRSpacesPresent(true);
}

void ScannerPlugIn_XptDriver::ReadOcrReaderConfiguration(XmlFileInfo& document) {
    int32_t count = Number(Value(document, "General/OcrReaderCount"));
    for (int32_t i = 1; i <= count && m_SorterInfo.GetOcrReaderCount() < SorterInfo::MaxOcrReaders; ++i) {
        std::string fonts = XmlGetValue(document, "/DeviceConfiguration/OcrReader%d/Fonts", i);
        std::string position = XmlGetValue(document, "/DeviceConfiguration/OcrReader%d/Position", i);
        if (position.empty())
            m_SorterInfo.AddOcrReaderInfo(fonts, false);
        else if (equalToNoCase(position, "Fixed"))
            m_SorterInfo.AddOcrReaderInfo(fonts, true);
        else
            Log().Log("ERROR: Unsupported OCR configuration \"Position\" value: \"", position, "\"");
    }
}

void ScannerPlugIn_XptDriver::ReadImageConfiguration(XmlFileInfo& document) {
    for (PellixSides side : {TransportFront, TransportRear}) {
        for (int32_t colorType = ImageColorTypeBitonal; colorType <= ImageColorTypeUltraviolet; ++colorType) {
            for (const char* suffix : {"s", "1", "2"})
                AddSorterInfoImage(side, static_cast<PellixImageColorTypes>(colorType), suffix, document);
        }
    }
    m_SorterInfo.SetMaxStorableImages(Number(Value(document, "General/FrontImagesPerDoc")),
                                      Number(Value(document, "General/RearImagesPerDoc")));
    std::string duringOutput = Value(document, "General/ImagesAvailableDuringOutputEvent");
    if (equalToNoCase(duringOutput, "true"))
        m_SorterInfo.SetImageAvailableDuringOutputEvent(true, false);
    else if (equalToNoCase(duringOutput, "MustEnable"))
        m_SorterInfo.SetImageAvailableDuringOutputEvent(true, true);
    if (IsOn(Value(document, "General/ImagesAvailableDuringPocketEvent")))
        m_SorterInfo.SetImageAvailableDuringPocketEvent(true);
    std::string speed = Value(document, "General/TransportSpeed");
    if (!speed.empty())
        m_SorterInfo.SetMaximumDPM(Number(speed));
}

bool ScannerPlugIn_XptDriver::AddSorterInfoImage(PellixSides side, PellixImageColorTypes colorType,
                                                 const std::string& suffix, XmlFileInfo& document) {
    static const char* const BaseNames[] = {"BitonalImage", "GrayscaleImage", "ColorImage", "UltravioletImage"};
    if (colorType < ImageColorTypeBitonal || colorType > ImageColorTypeUltraviolet)
        return false;
    std::string name = std::string(BaseNames[colorType]) + suffix;
    if (!Exists(document, name))
        return false;

    PellixLocations location = LocationUpstream;
    std::string text = Value(document, name + "/Location");
    if (text.empty())
        text = Value(document, name + "/Locations");
    if (!text.empty()) {
        location = text.rfind("Upstream", 0) == 0 ? LocationUpstream : LocationDownstream;
    } else {
        std::string own = Value(document, name + "/" + (side == TransportFront ? "Front" : "Rear") + "Locations");
        if (own.rfind("Upstream", 0) == 0)
            location = LocationUpstream;
        else if (own.rfind("Downstream", 0) == 0)
            location = LocationDownstream;
        else
            return false; // no image of this kind on this side
    }

    std::string portionText = Value(document, name + "/Portion");
    SorterInfo::ImagePortions portion = SorterInfo::ImagePortionFullImage;
    if (equalToNoCase(portionText, "MicrCli"))
        portion = SorterInfo::ImagePortionMicrCli;
    else if (equalToNoCase(portionText, "OcrCli"))
        portion = SorterInfo::ImagePortionOcrCli;
    std::string resolutions = Value(document, name + "/Resolutions");
    std::string formats = Value(document, name + "/Formats");

    SorterInfo::UVType uvType = SorterInfo::UVTypeUnknown;
    if (colorType == ImageColorTypeUltraviolet) {
        std::string type = Value(document, name + "/Type");
        if (equalToNoCase(type, "Bitonal"))
            uvType = SorterInfo::UVTypeBitonal;
        else if (equalToNoCase(type, "Grayscale"))
            uvType = SorterInfo::UVTypeGrayscale;
        else if (equalToNoCase(type, "Color"))
            uvType = SorterInfo::UVTypeColor;
        else if (equalToNoCase(type, "Configurable"))
            uvType = SorterInfo::UVTypeConfigurable;
    }
    int64_t number = suffix == "s" ? 1 : std::stoi(suffix);

    auto& map = side == TransportFront ? m_FrontImageMap : m_RearImageMap;
    int32_t before = side == TransportFront ? m_SorterInfo.GetFrontImageCount() : m_SorterInfo.GetRearImageCount();
    if (side == TransportFront)
        m_SorterInfo.AddFrontImageInfo(number, colorType, resolutions, formats, portion, location, uvType);
    else
        m_SorterInfo.AddRearImageInfo(number, colorType, resolutions, formats, portion, location, uvType);
    int32_t after = side == TransportFront ? m_SorterInfo.GetFrontImageCount() : m_SorterInfo.GetRearImageCount();
    if (after > before && after <= static_cast<int32_t>(map.size())) {
        SorterInfo::ImageInfo& record = map[static_cast<size_t>(after - 1)];
        record.colorType = colorType;
        record.imageNumber = number;
        record.imagePortion = portion;
        record.location = location;
        record.resolutions = resolutions;
        record.formats = formats;
        record.uvType = uvType;
    }

    if (colorType == ImageColorTypeUltraviolet) {
        int32_t stored = uvType == SorterInfo::UVTypeGrayscale  ? ImageColorTypeGrayscaleUV
                         : uvType == SorterInfo::UVTypeBitonal ? ImageColorTypeBitonalUV
                                                               : ImageColorTypeUltraviolet;
        // The first ultraviolet image of a side in the document decides.
        if (GetUltravioletSlot(side) == -1)
            SetUltravioletSlot(side, stored);
    }
    return true;
}

int32_t ScannerPlugIn_XptDriver::StringToPellixImageColorType(const std::string& text) {
    static const std::pair<const char*, PellixImageColorTypes> Names[] = {
        {"Color", ImageColorTypeColor},           {"Grayscale", ImageColorTypeGrayscale},
        {"Bitonal", ImageColorTypeBitonal},       {"Ultraviolet", ImageColorTypeUltraviolet},
        {"BitonalUV", ImageColorTypeBitonalUV},   {"GrayscaleUV", ImageColorTypeGrayscaleUV},
    };
    for (const auto& [name, value] : Names) {
        if (equalToNoCase(text, name))
            return value;
    }
    return -1;
}

void ScannerPlugIn_XptDriver::ReadPocketConfiguration(XmlFileInfo& document) {
    m_SorterInfo.SetPocketCount(Number(Value(document, "General/PocketCount")));
    m_SorterInfo.SetHardwareRejectPocket(Exists(document, "General/HardwareRejectPocket")
                                             ? Number(Value(document, "General/HardwareRejectPocket"))
                                             : 1);
    m_SorterInfo.SetHardwareDefaultPocket(Exists(document, "General/HardwareDefaultPocket")
                                              ? Number(Value(document, "General/HardwareDefaultPocket"))
                                              : 1);
}

void ScannerPlugIn_XptDriver::ReadTrackConfiguration(XmlFileInfo& document) {
    if (IsOn(Value(document, "General/UsesClearTrack")))
        m_SorterInfo.SetUsesClearTrack(true);
    if (IsOn(Value(document, "General/CanSuspendItems")))
        m_SorterInfo.SetCanSuspendItems(true);
    if (IsOn(Value(document, "Pockets/CanWaterfall")))
        m_SorterInfo.SetCanWaterfallPocket(true);
    if (IsOn(Value(document, "Pockets/CanRoundRobin")))
        m_SorterInfo.SetCanRoundRobinPocket(true);
}

void ScannerPlugIn_XptDriver::ReadLoggingConfiguration(XmlFileInfo& document) {
    if (IsOn(Value(document, "Logging/OEMLoggingCallbackSupported")))
        m_SorterInfo.SetOEMLoggingCallbackCapable(true);
}
