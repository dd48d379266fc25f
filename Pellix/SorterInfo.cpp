#include "SorterInfo.h"

#include "IniFile/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

const char* const DeprecatedFontComment = ";\"Font\" is deprecated. Use \"Fonts\".\n";

const char* CapabilityText(SorterInfo::SorterCapability value) {
    switch (value) {
    case SorterInfo::Capable:
        return "true";
    case SorterInfo::CapableMustEnable:
        return "MustEnable";
    default:
        return "false";
    }
}

const char* IncrementText(SorterInfo::IncrementCapability value) {
    switch (value) {
    case SorterInfo::IncrementOneOnly:
        return "OneOnly";
    case SorterInfo::IncrementUserDefined:
        return "UserDefined";
    default:
        return "None";
    }
}

} // namespace

// ---- feeders and readers ----

std::string SorterInfo::FeederTypeText(bool present, int32_t type) {
    if (!present)
        return {};
    if (type == 0)
        return "MultipleItems";
    if (type == 1)
        return "SingleItem";
    return {};
}

std::string SorterInfo::GetMainHopperType() const { return FeederTypeText(m_MainHopperPresent, m_MainHopperType); }
std::string SorterInfo::GetManualDropType() const { return FeederTypeText(m_DropStationPresent, m_ManualDropType); }

void SorterInfo::AddMicrReaderInfo(const std::string& fontList, PellixLocations location, bool newReader) {
    int32_t n = m_MicrReaderCount;
    // A continuation works on the last reader and counts it again. With no reader described yet
    // there is nothing to continue: the call describes a new reader.
    if (!newReader && n > 0)
        n = --m_MicrReaderCount;
    if (n > MaxMicrReaders - 1)
        return;
    MicrReaderInfo& reader = m_MicrReaders[n];
    std::string firstName = fontList.substr(0, fontList.find(','));
    if (reader.font == FontUnknown)
        reader.font = StringToFont(firstName);
    if (reader.fonts.empty())
        reader.fonts = fontList;
    if (fontList.find(',') != std::string::npos)
        reader.fonts = fontList;
    else
        reader.font = StringToFont(fontList);
    reader.location = location;
    m_MicrReaderCount = n + 1;
}

void SorterInfo::AddMicrReaderInfo(Fonts font, PellixLocations location, bool newReader) {
    AddMicrReaderInfo(FontToString(font), location, newReader);
}

bool SorterInfo::GetMicrReaderInfo(int32_t index, MicrReaderInfo& info) const {
    if (index < 1 || index > m_MicrReaderCount) {
        info = MicrReaderInfo();
        return false;
    }
    info = m_MicrReaders[index - 1];
    return true;
}

std::string SorterInfo::GetMicrFonts(int32_t index) const {
    if (index < 1 || index > m_MicrReaderCount)
        return {};
    return m_MicrReaders[index - 1].fonts;
}

void SorterInfo::AddOcrReaderInfo(const std::string& fontList, bool fixedPosition) {
    if (m_OcrReaderCount >= MaxOcrReaders)
        return;
    m_OcrReaders[m_OcrReaderCount] = {fontList, fixedPosition};
    ++m_OcrReaderCount;
}

void SorterInfo::AddOcrReaderInfo(int32_t count, const Fonts* fonts) {
    std::string list;
    // Counted down in 64 bits: one below the most negative count is still a number.
    for (int64_t i = int64_t{count} - 1; fonts != nullptr && i >= 0; --i) {
        if (!list.empty())
            list += ",";
        list += FontToString(fonts[i]);
    }
    AddOcrReaderInfo(list, false);
}

// ---- images ----

void SorterInfo::AddFrontImageInfo(int64_t imageNumber, PellixImageColorTypes colorType, const std::string& resolutions,
                                   const std::string& formats, ImagePortions portion, PellixLocations location,
                                   UVType uvType) {
    if (m_FrontImageCount >= MaxImagesPerSide)
        return;
    m_FrontImages[m_FrontImageCount] = {colorType, portion, location, resolutions, formats, uvType, imageNumber};
    ++m_FrontImageCount;
}

void SorterInfo::AddRearImageInfo(int64_t imageNumber, PellixImageColorTypes colorType, const std::string& resolutions,
                                  const std::string& formats, ImagePortions portion, PellixLocations location,
                                  UVType uvType) {
    if (m_RearImageCount >= MaxImagesPerSide)
        return;
    m_RearImages[m_RearImageCount] = {colorType, portion, location, resolutions, formats, uvType, imageNumber};
    ++m_RearImageCount;
}

namespace {

bool CopyImage(const std::array<SorterInfo::ImageInfo, SorterInfo::MaxImagesPerSide>& images, int32_t count,
               int32_t index, SorterInfo::ImageInfo& info) {
    if (index < 1 || index > count) {
        int64_t keptNumber = info.imageNumber;
        info = SorterInfo::ImageInfo();
        info.imageNumber = keptNumber;
        return false;
    }
    info = images[index - 1];
    return true;
}

} // namespace

bool SorterInfo::GetFrontImageInfo(int32_t index, ImageInfo& info) const {
    return CopyImage(m_FrontImages, m_FrontImageCount, index, info);
}

bool SorterInfo::GetRearImageInfo(int32_t index, ImageInfo& info) const {
    return CopyImage(m_RearImages, m_RearImageCount, index, info);
}

// ---- endorsers ----

void SorterInfo::SetEndorser(EndorserInfo& endorser, bool present, bool physicalPrinter, bool electronicPrinter,
                             int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor, bool inkLow,
                             bool inkEmpty, bool inkPercentRemaining, SorterCapability batchMode,
                             IncrementCapability batchModeIncrement, SorterCapability currentItemMode,
                             SorterCapability nextItemMode, SorterCapability csnNotation) {
    endorser = EndorserInfo();
    endorser.present = present;
    if (!present)
        return;
    endorser.physicalPrinterPresent = physicalPrinter;
    endorser.electronicPrinterPresent = electronicPrinter;
    endorser.maxLineLength = maxLineLength;
    endorser.supportsTrailEdgePositioning = trailEdgePositioning;
    endorser.inkCartridgeSensorPresent = inkCartridgeSensor;
    endorser.batchModeCapable = batchMode;
    endorser.batchModeIncrement = batchModeIncrement;
    endorser.currentItemModeCapable = currentItemMode;
    endorser.nextItemModeCapable = nextItemMode;
    endorser.csnNotationCapable = csnNotation;
    endorser.sensorIndicatesInkLow = inkLow;
    endorser.sensorIndicatesInkEmpty = inkEmpty;
    endorser.sensorIndicatesInkPercentRemaining = inkPercentRemaining;
}

void SorterInfo::SetFrontEndorserPresent(int32_t maxLines, bool present, bool physicalPrinter, bool electronicPrinter,
                                         int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor,
                                         bool inkLow, bool inkEmpty, bool inkPercentRemaining,
                                         SorterCapability batchMode, IncrementCapability batchModeIncrement,
                                         SorterCapability currentItemMode, SorterCapability nextItemMode,
                                         SorterCapability csnNotation) {
    m_FrontEndorserMaxLines = maxLines;
    SetEndorser(m_FrontEndorser, present, physicalPrinter, electronicPrinter, maxLineLength, trailEdgePositioning,
                inkCartridgeSensor, inkLow, inkEmpty, inkPercentRemaining, batchMode, batchModeIncrement,
                currentItemMode, nextItemMode, csnNotation);
}

void SorterInfo::SetRearEndorserPresent(int32_t maxLines, bool present, bool physicalPrinter, bool electronicPrinter,
                                        int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor,
                                        bool inkLow, bool inkEmpty, bool inkPercentRemaining,
                                        SorterCapability batchMode, IncrementCapability batchModeIncrement,
                                        SorterCapability currentItemMode, SorterCapability nextItemMode,
                                        SorterCapability csnNotation) {
    m_RearEndorserMaxLines = maxLines;
    SetEndorser(m_RearEndorser, present, physicalPrinter, electronicPrinter, maxLineLength, trailEdgePositioning,
                inkCartridgeSensor, inkLow, inkEmpty, inkPercentRemaining, batchMode, batchModeIncrement,
                currentItemMode, nextItemMode, csnNotation);
}

// ---- text forms ----

std::string SorterInfo::ImageColorTypeToString(PellixImageColorTypes value) {
    switch (value) {
    case ImageColorTypeUnknown:
        return "Unknown";
    case ImageColorTypeBitonal:
        return "Bitonal";
    case ImageColorTypeGrayscale:
        return "Grayscale";
    case ImageColorTypeColor:
        return "Color";
    case ImageColorTypeUltraviolet:
        return "Ultraviolet";
    default:
        return "Undefined";
    }
}

std::string SorterInfo::ImagePortionToString(ImagePortions value) {
    switch (value) {
    case ImagePortionUnknown:
        return "Unknown";
    case ImagePortionFullImage:
        return "Full Image";
    case ImagePortionMicrCli:
        return "MICR CLI";
    case ImagePortionOcrCli:
        return "OCR CLI";
    default:
        return "Undefined";
    }
}

std::string SorterInfo::LocationToString(PellixLocations value) {
    switch (static_cast<int32_t>(value)) {
    case -1:
        return "Unknown";
    case LocationUpstream:
        return "Upstream";
    case LocationDownstream:
        return "Downstream";
    default:
        return "Undefined";
    }
}

std::string SorterInfo::UVTypeToString(UVType value) {
    switch (value) {
    case UVTypeUnknown:
        return "Unknown";
    case UVTypeBitonal:
        return "Bitonal";
    case UVTypeGrayscale:
        return "Grayscale";
    case UVTypeColor:
        return "Color";
    case UVTypeConfigurable:
        return "Configurable";
    default:
        return "Undefined";
    }
}

// ---- writing the capability file ----

bool SorterInfo::WriteIniBool(QDR::IniFile::IniFile& ini, const std::string& section, const std::string& key,
                              bool value, bool skipIfFalse) {
    if (!value && skipIfFalse)
        return true;
    return ini.SetBool(section, key, value);
}

bool SorterInfo::WriteIniInt(QDR::IniFile::IniFile& ini, const std::string& section, const std::string& key,
                             int32_t value, bool skipIfZero) {
    if (value == 0 && skipIfZero)
        return true;
    return ini.SetInt(section, key, value);
}

// Appends only to a regular file: a pipe or a device in the file's place is left alone, and
// opening one never waits for a reader.
void SorterInfo::AppendLine(QDR::IniFile::IniFile& ini, const char* line) {
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(ini.GetFileName().c_str(), flags, 0666);
    if (fd < 0)
        return;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const char* rest = line;
        size_t left = std::strlen(line);
        while (left > 0) {
            const ssize_t written = ::write(fd, rest, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            rest += written;
            left -= static_cast<size_t>(written);
        }
    }
    ::close(fd);
}

void SorterInfo::AppendIniNewline(QDR::IniFile::IniFile& ini) { AppendLine(ini, "\n"); }

bool SorterInfo::WriteEndorser(QDR::IniFile::IniFile& ini, const std::string& section, const EndorserInfo& e,
                               int32_t maxLines) {
    bool ok = WriteIniInt(ini, section, "MaxLines", maxLines, true);
    ok &= WriteIniBool(ini, section, "PhysicalPrinterPresent", e.physicalPrinterPresent, true);
    ok &= WriteIniBool(ini, section, "ElectronicPrinterPresent", e.electronicPrinterPresent, true);
    ok &= WriteIniInt(ini, section, "MaxLineLength", e.maxLineLength, true);
    ok &= WriteIniBool(ini, section, "SupportsTrailEdgePositioning", e.supportsTrailEdgePositioning, true);
    ok &= WriteIniBool(ini, section, "InkCartridgeSensorPresent", e.inkCartridgeSensorPresent, true);
    if (e.inkCartridgeSensorPresent) {
        ok &= WriteIniBool(ini, section, "SensorIndicatesInkLow", e.sensorIndicatesInkLow, true);
        ok &= WriteIniBool(ini, section, "SensorIndicatesInkEmpty", e.sensorIndicatesInkEmpty, true);
        ok &= WriteIniBool(ini, section, "SensorIndicatesInkPercentRemaining", e.sensorIndicatesInkPercentRemaining,
                           true);
    }
    ok &= ini.SetString(section, "BatchModeCapable", CapabilityText(e.batchModeCapable));
    if (e.batchModeIncrement != IncrementNone)
        ok &= ini.SetString(section, "BatchModeIncrement", IncrementText(e.batchModeIncrement));
    ok &= ini.SetString(section, "CurrentItemModeCapable", CapabilityText(e.currentItemModeCapable));
    ok &= ini.SetString(section, "NextItemModeCapable", CapabilityText(e.nextItemModeCapable));
    ok &= ini.SetString(section, "CsnNotationCapable", CapabilityText(e.csnNotationCapable));
    return ok;
}

bool SorterInfo::WriteStamp(QDR::IniFile::IniFile& ini, const std::string& section, const StampInfo& stamp) {
    bool ok = ini.SetString(section, "StampType", stamp.stampType == StampTypeRollOn ? "Roll On" : "Programmable");
    ok &= ini.SetString(section, "PositionType", stamp.positionType == PositionTypeStatic ? "Static" : "Dynamic");
    return ok;
}

bool SorterInfo::WriteImage(QDR::IniFile::IniFile& ini, const std::string& section, const ImageInfo& image) {
    bool ok = ini.SetString(section, "ColorType", ImageColorTypeToString(image.colorType));
    ok &= ini.SetString(section, "ImagePortion", ImagePortionToString(image.imagePortion));
    ok &= ini.SetString(section, "Location", LocationToString(image.location));
    ok &= ini.SetString(section, "Resolutions", image.resolutions);
    ok &= ini.SetString(section, "Formats", image.formats);
    if (image.colorType == ImageColorTypeUltraviolet)
        ok &= ini.SetString(section, "Type", UVTypeToString(image.uvType));
    return ok;
}

bool SorterInfo::Write(QDR::IniFile::IniFile& ini) {
    const std::string General = "General";
    bool ok = true;

    ok &= ini.SetString(General, "Make", m_Make);
    ok &= ini.SetString(General, "Model", m_Model);
    ok &= ini.SetString(General, "SerialNumber", m_SerialNumber);
    ok &= ini.SetString(General, "NativeAPI", m_NativeAPI);
    ok &= ini.SetString(General, "NativeAPIVersion", m_NativeAPIVersion);
    ok &= ini.SetString(General, "FirmwareVersion", m_Firmware);
    AppendIniNewline(ini);

    ok &= WriteIniBool(ini, General, "MainHopperPresent", m_MainHopperPresent, true);
    ok &= WriteIniBool(ini, General, "MergeHopperPresent", m_MergeHopperPresent, true);
    ok &= WriteIniBool(ini, General, "DropStationPresent", m_DropStationPresent, true);
    ok &= WriteIniBool(ini, General, "CardScannerPresent", m_CardScannerPresent, true);
    ok &= WriteIniBool(ini, General, "ViewStationPresent", m_ViewStationPresent, true);
    ok &= WriteIniBool(ini, General, "MicrEncoderPresent", m_MicrEncoderPresent, true);
    ok &= WriteIniBool(ini, General, "FrontEndorserPresent", m_FrontEndorser.present, true);
    ok &= WriteIniBool(ini, General, "RearEndorserPresent", m_RearEndorser.present, true);
    ok &= WriteIniBool(ini, General, "FrontStampPresent", m_FrontStampPresent, true);
    ok &= WriteIniBool(ini, General, "RearStampPresent", m_RearStampPresent, true);
    ok &= WriteIniBool(ini, General, "MicrofilmerPresent", m_MicrofilmerPresent, true);
    ok &= WriteIniBool(ini, General, "DoubleDocDetectionPresent", m_DoubleDocDetectionPresent, true);
    ok &= WriteIniBool(ini, General, "UsesFixedEndorsement", m_UsesFixedEndorsement, true);
    ok &= WriteIniBool(ini, General, "UsesClearTrack", m_UsesClearTrack, true);
    ok &= WriteIniBool(ini, General, "StripperPresent", m_StripperPresent, true);
    AppendIniNewline(ini);

    ok &= WriteIniInt(ini, General, "MicrReaderCount", m_MicrReaderCount, true);
    if (m_MicrReaderCount > 0) {
        ok &= WriteIniBool(ini, General, "LeadingMICRSpaces", m_LeadingMICRSpacesPresent, true);
        ok &= WriteIniBool(ini, General, "TrailingMICRSpaces", m_TrailingMICRSpacesPresent, true);
        ok &= WriteIniBool(ini, General, "MidMICRSpaces", m_MidMICRSpacesPresent, true);
    }
    ok &= WriteIniInt(ini, General, "OcrReaderCount", m_OcrReaderCount, true);
    if (m_CardStripReaderCount > 0)
        ok &= WriteIniInt(ini, General, "CardStripReaderCount", m_CardStripReaderCount, false);
    AppendIniNewline(ini);

    ok &= WriteIniInt(ini, General, "FrontImageCount", m_FrontImageCount, true);
    ok &= WriteIniInt(ini, General, "RearImageCount", m_RearImageCount, true);
    if (m_FrontImageCount > 0)
        ok &= WriteIniInt(ini, General, "MaxStorableFrontImages", m_MaxStorableFrontImages, false);
    if (m_RearImageCount > 0)
        ok &= WriteIniInt(ini, General, "MaxStorableRearImages", m_MaxStorableRearImages, false);
    if (m_FrontImageCount > 0 || m_RearImageCount > 0) {
        if (m_ImageAvailableDuringOutputEventMustEnable)
            ok &= ini.SetString(General, "ImagesAvailableDuringOutputEvent", "MustEnable");
        else
            ok &= WriteIniBool(ini, General, "ImagesAvailableDuringOutputEvent", m_ImageAvailableDuringOutputEvent,
                               true);
        ok &= WriteIniBool(ini, General, "ImagesAvailableDuringPocketEvent", m_ImageAvailableDuringPocketEvent, true);
        ok &= WriteIniBool(ini, General, "CanSetImageRootDir", m_CanSetImageRootDir, true);
        ok &= WriteIniBool(ini, General, "FrontOnlySupported", m_FrontOnlySupported, true);
    }
    AppendIniNewline(ini);

    if (m_CanSuspendItems)
        ok &= ini.SetString(General, "CanSuspendItems", "true");
    AppendIniNewline(ini);

    ok &= WriteIniInt(ini, General, "PocketCount", m_PocketCount, true);
    ok &= WriteIniInt(ini, General, "HardwareRejectPocket", m_HardwareRejectPocket, true);
    ok &= WriteIniInt(ini, General, "HardwareDefaultPocket", m_HardwareDefaultPocket, true);
    AppendIniNewline(ini);

    ok &= WriteIniInt(ini, General, "MaximumDPM", m_MaximumDPM, true);
    AppendIniNewline(ini);

    ok &= ini.SetString(General, "ExceptionManager", m_ExceptionManager);
    ok &= WriteIniBool(ini, General, "AllowAutoHandPocket", m_AllowAutoHandPocket, true);
    if (m_PellixCleaningModeSupported || m_OemCleaningModeSupported || m_CancelPellixCleaningModeSupported ||
        m_CancelOemCleaningModeSupported) {
        AppendIniNewline(ini);
        ok &= WriteIniBool(ini, General, "PellixCleaningModeSupported", m_PellixCleaningModeSupported, true);
        ok &= WriteIniBool(ini, General, "OEMCleanModeSupported", m_OemCleaningModeSupported, true);
        ok &= WriteIniBool(ini, General, "CancelPellixCleaningModeSupported", m_CancelPellixCleaningModeSupported,
                           true);
        ok &= WriteIniBool(ini, General, "CancelOEMCleaningModeSupported", m_CancelOemCleaningModeSupported, true);
    }
    AppendIniNewline(ini);

    if (m_IQAPresent) {
        ok &= ini.SetString(General, "IQAPresent", "true");
        ok &= WriteIniBool(ini, General, "IQAAvailableDuringOutputEvent", m_IQAAvailableDuringOutputEvent, true);
        ok &= WriteIniBool(ini, General, "IQAAvailableDuringPocketEvent", m_IQAAvailableDuringPocketEvent, true);
    }
    AppendIniNewline(ini);

    if (m_MarletPresent) {
        ok &= ini.SetString(General, "MarletPresent", "true");
        ok &= WriteIniBool(ini, General, "MarletAvailableDuringOutputEvent", m_MarletAvailableDuringOutputEvent, true);
        ok &= WriteIniBool(ini, General, "MarletAvailableDuringPocketEvent", m_MarletAvailableDuringPocketEvent, true);
    }
    if (m_OsprelPresent)
        ok &= ini.SetString(General, "OsprelPresent", "true");
    AppendIniNewline(ini);

    if (m_CanWaterfallPocket) {
        ok &= ini.SetString("Pockets", "CanWaterfall", "true");
        AppendIniNewline(ini);
    }
    if (m_CanRoundRobinPocket) {
        ok &= ini.SetString("Pockets", "CanRoundRobin", "true");
        AppendIniNewline(ini);
    }
    AppendIniNewline(ini);

    if (m_MicrEncoderPresent)
        ok &= ini.SetString("Encoder", "Font", FontToString(m_MicrEncoderFont));
    AppendIniNewline(ini);

    if (m_CardScannerPresent) {
        if (m_CardScannerImagerPresent)
            ok &= ini.SetString("CardScanner", "ImagerPresent", "true");
        if (m_CardScannerMSRPresent)
            ok &= ini.SetString("CardScanner", "MSR", "true");
    }
    AppendIniNewline(ini);

    if (m_FrontEndorser.present)
        ok &= WriteEndorser(ini, "FrontEndorser", m_FrontEndorser, m_FrontEndorserMaxLines);
    AppendIniNewline(ini);
    if (m_RearEndorser.present)
        ok &= WriteEndorser(ini, "RearEndorser", m_RearEndorser, m_RearEndorserMaxLines);
    AppendIniNewline(ini);

    if (m_DoubleDocDetectionPresent) {
        const std::string section = "DoubleDocDetection";
        ok &= WriteIniBool(ini, section, "UltraSonicDoubleDocDetectionPresent", m_UltraSonicDoubleDocDetectionPresent,
                           true);
        ok &= WriteIniBool(ini, section, "InfraredDoubleDocDetectionPresent", m_InfraredDoubleDocDetectionPresent,
                           true);
        ok &= WriteIniBool(ini, section, "MechanicalDoubleDocDetectionPresent", m_MechanicalDoubleDocDetectionPresent,
                           true);
    }
    AppendIniNewline(ini);

    if (m_FrontStampPresent)
        ok &= WriteStamp(ini, "FrontStamp", m_FrontStamp);
    AppendIniNewline(ini);
    if (m_RearStampPresent)
        ok &= WriteStamp(ini, "RearStamp", m_RearStamp);
    AppendIniNewline(ini);

    if (m_MicrofilmerPresent)
        ok &= WriteIniInt(ini, "Microfilmer", "MaxLineLength", m_MicrofilmerMaxLineLength, true);
    AppendIniNewline(ini);

    for (int32_t n = 1; n <= m_MicrReaderCount; ++n) {
        const std::string section = "MicrReader" + std::to_string(n);
        const MicrReaderInfo& reader = m_MicrReaders[n - 1];
        ok &= ini.SetString(section, "Font", FontToString(reader.font));
        AppendLine(ini, DeprecatedFontComment);
        ok &= ini.SetString(section, "Font", FontToString(reader.font));
        ok &= ini.SetString(section, "Fonts", reader.fonts);
        AppendIniNewline(ini);
    }

    for (int32_t n = 1; n <= m_OcrReaderCount; ++n) {
        const std::string section = "OcrReader" + std::to_string(n);
        ok &= ini.SetString(section, "Fonts", m_OcrReaders[n - 1].fonts);
        if (m_OcrReaders[n - 1].fixedPosition)
            ok &= ini.SetString(section, "Position", "Fixed");
        AppendIniNewline(ini);
    }

    for (int32_t n = 1; n <= m_FrontImageCount; ++n) {
        ok &= WriteImage(ini, "FrontImage" + std::to_string(n), m_FrontImages[n - 1]);
        AppendIniNewline(ini);
    }
    for (int32_t n = 1; n <= m_RearImageCount; ++n) {
        ok &= WriteImage(ini, "RearImage" + std::to_string(n), m_RearImages[n - 1]);
        AppendIniNewline(ini);
    }

    std::string mainHopperType = GetMainHopperType();
    if (!mainHopperType.empty())
        ok &= ini.SetString("MainHopper", "FeederType", mainHopperType);
    AppendIniNewline(ini);
    if (m_FeederLimit > 0)
        ok &= WriteIniInt(ini, "MainHopper", "FeederLimit", m_FeederLimit, false);
    AppendIniNewline(ini);
    std::string manualDropType = GetManualDropType();
    if (!manualDropType.empty())
        ok &= ini.SetString("ManualDrop", "FeederType", manualDropType);
    AppendIniNewline(ini);

    ok &= WriteIniBool(ini, "Logging", "OEMLoggingCallbackSupported", m_OEMLoggingCallbackCapable, true);

    ReplaceOverrides(ini);
    return ok;
}

// ---- override file ----

std::string SorterInfo::GetOverrideFileName(const std::string& capabilityFile) {
    // Only a "." in the file's own name counts: a dotted folder such as ".Quandor" must not cut the
    // path.
    size_t lastSeparator = capabilityFile.rfind('/');
    size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    size_t dot = capabilityFile.rfind('.');
    std::string base = dot != std::string::npos && dot >= nameStart ? capabilityFile.substr(0, dot) : capabilityFile;
    return base + ".override.ini";
}

void SorterInfo::ReplaceWithOverrideValue(const std::string& section, const std::string& key,
                                          QDR::IniFile::IniFile& overrideIni, QDR::IniFile::IniFile& ini) {
    std::string value = overrideIni.GetString(section, key, "");
    if (!value.empty())
        ini.SetString(section, key, value);
}

void SorterInfo::ReplaceOverrides(QDR::IniFile::IniFile& ini) {
    std::string overridePath = GetOverrideFileName(ini.GetFileName());
    std::error_code error;
    if (!std::filesystem::exists(overridePath, error))
        return;
    QDR::IniFile::IniFile overrideIni(overridePath);
    ReplaceWithOverrideValue("General", "Make", overrideIni, ini);
    ReplaceWithOverrideValue("General", "Model", overrideIni, ini);
    ReplaceWithOverrideValue("General", "NativeAPI", overrideIni, ini);
    ReplaceWithOverrideValue("RearEndorser", "MaxLines", overrideIni, ini);
}
