#include "GenericOptions.h"

#include "IniFile/IniFile.h"
#include "PellixDLL/PellixPathManager.h"
#include "Util/stdString.h"

#include <algorithm>
#include <cstdlib>

namespace {

const char* const OptionalDevices = "OptionalDevices";

bool Is(const std::string& text, const char* word) { return QDR::Util::stdString::equalToNoCase(text, word); }

std::string Numbered(const char* text, int n) { return text + std::to_string(n); }

// The decimal value at the start of the text (blanks and a sign allowed, as atoi reads it), kept
// whole up to the range of a long long instead of being cut to an int.
long long LeadingNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

} // namespace

GenericOptions::GenericOptions() : m_AutoSaveLogsToFileDefaultPath(PellixPathManager::GetPellixDataPath()) {
    Reset();
}

// The default log folder is left alone: once the application has named its data folder, every
// later reading of the options must still save the logs there.
void GenericOptions::Reset() {
    m_AutoSaveLogsToFile = false;
    m_BWTiffCompliance = false;
    m_NeedMicrEncoder = false;
    m_NeedFrontEndorser = false;
    m_NeedRearEndorser = false;
    m_NeedFrontStamp = false;
    m_NeedRearStamp = false;
    m_NeedMicrofilmer = false;
    m_NeedDoubleDocDetection = false;
    m_NeedImaging = false;
    m_NeedOcr = false;
    m_OcrLineCount = 0;
    m_TransportOcrReaderCount = 0;
    m_FrontImageCount = 0;
    m_RearImageCount = 0;
    m_PocketFullCount = 0;
    m_PocketCount = 0;
    m_RejectPocket = -1;
    m_HighestLogicalPocket = 0;
    m_ExceptionHandlingEnabled = true;
    m_IncludeOEMLogging = false;
    m_HeaderLengthOffset = 1;
    m_NeedIQA = false;
    m_NeedIQAUpstream = false;
    m_NeedIQADownstream = false;
    m_NeedMarlet = false;
    m_NeedMarletTransparentMode = false;
    m_NeedMarletUpstream = false;
    m_NeedMarletDownstream = false;
    m_NeedOsprel = false;
    m_OcrLines.fill(OcrLineInfo());
    m_FrontImages.fill(ImageInfo());
    m_RearImages.fill(ImageInfo());
    ResetPocketTable();
    m_FrontStampStaticPosition = 0;
    m_RearStampStaticPosition = 0;
    m_FrontStampFiles.fill(std::string());
    m_RearStampFiles.fill(std::string());
    m_FrontStampCount = 0;
    m_RearStampCount = 0;
    m_ImageRootCaptureDirectory.clear();
    m_ImagesRequiredToMakePocketDecision = false;
    m_FrontImagesOnlyRequired = false;
    m_FrontStampType = static_cast<StampTypes>(0);
    m_RearStampType = static_cast<StampTypes>(0);
    m_PocketGroupsValid = false;
    m_NeedPocketGroups = false;
    m_CanAutoHandPocket = false;
    m_MaxHandPocketDisplayItems = 100;
    m_AllowSkipItemRecovery = false;
    m_DisplaySkipItemRecoveryButtonOnly = false;
    m_FrontEndorserEmulatedMode = -1;
    m_RearEndorserEmulatedMode = -1;
}

void GenericOptions::ResetPocketTable() {
    for (int32_t i = 1; i <= MaxPocketEntries; ++i)
        m_Pockets[i - 1] = {i, std::to_string(i)};
}

bool GenericOptions::Read(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    Reset();

    m_NeedMicrEncoder = ini.GetBool(OptionalDevices, "NeedMicrEncoder", false) && sorter.GetMicrEncoderPresent();

    ReadEndorser(ini, {"FrontEndorser", "NeedFrontEndorser", sorter.GetFrontEndorserPresent(),
                       sorter.GetFrontEndorserElectronicPrinterPresent(), sorter.GetFrontEndorserPhysicalPrinterPresent(),
                       m_FrontEndorserType, m_NeedFrontEndorser, m_FrontEndorserEmulatedMode});
    ReadEndorser(ini, {"RearEndorser", "NeedRearEndorser", sorter.GetRearEndorserPresent(),
                       sorter.GetRearEndorserElectronicPrinterPresent(), sorter.GetRearEndorserPhysicalPrinterPresent(),
                       m_RearEndorserType, m_NeedRearEndorser, m_RearEndorserEmulatedMode});

    m_ExceptionHandlingEnabled = ini.GetBool("ExceptionHandling", "Enabled", true);

    if (ini.GetBool(OptionalDevices, "NeedFrontStamp", false)) {
        SorterInfo::StampInfo stamp;
        sorter.GetFrontStampInfo(stamp);
        ReadStamp(ini, {"FrontStamp", sorter.GetFrontStampPresent(), stamp, m_FrontStampStaticPosition,
                        m_FrontStampType, m_FrontStampFiles, m_FrontStampCount});
        m_NeedFrontStamp = sorter.GetFrontStampPresent();
    }
    if (ini.GetBool(OptionalDevices, "NeedRearStamp", false)) {
        SorterInfo::StampInfo stamp;
        sorter.GetRearStampInfo(stamp);
        ReadStamp(ini, {"RearStamp", sorter.GetRearStampPresent(), stamp, m_RearStampStaticPosition, m_RearStampType,
                        m_RearStampFiles, m_RearStampCount});
        m_NeedRearStamp = sorter.GetRearStampPresent();
    }

    m_NeedMicrofilmer = ini.GetBool(OptionalDevices, "NeedMicrofilmer", false) && sorter.GetMicrofilmerPresent();
    m_NeedDoubleDocDetection =
        ini.GetBool(OptionalDevices, "NeedDoubleDocDetection", false) && sorter.GetDoubleDocDetectionPresent();

    if (ini.GetBool(OptionalDevices, "NeedOcr", false)) {
        ReadOcr(ini, sorter);
        m_NeedOcr = true;
    }
    if (ini.GetBool(OptionalDevices, "NeedImaging", false)) {
        ReadImaging(ini, sorter);
        m_NeedImaging = true;
    }

    ReadPockets(ini, sorter);
    ReadExceptionHandling(ini, sorter);
    ReadIQA(ini, sorter);
    ReadMarlet(ini, sorter);
    ReadOsprel(ini);

    m_HeaderLengthOffset = ini.GetInt("ImagingOverride", "HeaderLengthOffset", 1);
    m_BWTiffCompliance = !Is(ini.GetString(OptionalDevices, "BWTiffCompliance", "X9.100-181ZuvuvAviz"), "ScannerRaw");
    m_AutoSaveLogsToFile = ini.GetBool("Logging", "AutoSaveLogsToFile", false);
    m_IncludeOEMLogging = ini.GetBool("Logging", "IncludeOemLogging", false);
    m_AutoSaveLogsToFilePath = ini.GetString("Logging", "Path", "Default");
    if (Is(m_AutoSaveLogsToFilePath, "default"))
        m_AutoSaveLogsToFilePath = m_AutoSaveLogsToFileDefaultPath;
    return true;
}

void GenericOptions::ReadEndorser(QDR::IniFile::IniFile& ini, const EndorserRead& e) {
    e.type = ini.GetString(e.section, "Type", "All");
    e.type.erase(0, std::min(e.type.size(), e.type.find_first_not_of(" \t\n\v\f\r")));
    e.need = ini.GetBool(OptionalDevices, e.needKey, false) && e.present;
    if (!e.need)
        return;

    e.emulatedMode = -1;
    if (ini.GetBool(e.section, "EnableEmulationOfEndorserMode", false)) {
        std::string mode = ini.GetString(e.section, "Mode", "ScannerDefault");
        if (Is(mode, "CurrentItem"))
            e.emulatedMode = EndorseModeCurrentItem;
        else if (Is(mode, "NextItem"))
            e.emulatedMode = EndorseModeNextItem;
        else if (Is(mode, "Batch"))
            e.emulatedMode = EndorseModeOEM_Batch;
    }

    // Only the first word of the type counts.
    e.type = e.type.substr(0, e.type.find_first_of(",; /"));
    if (Is(e.type, "None"))
        e.need = false;
    else if (Is(e.type, "Electronic"))
        e.need = e.electronic;
    else if (Is(e.type, "Physical"))
        e.need = e.physical;
    else
        e.type = "All";
}

void GenericOptions::ReadStamp(QDR::IniFile::IniFile& ini, const StampRead& s) {
    if (!s.present)
        return;
    if (s.stamp.positionType == PositionTypeStatic)
        s.staticPosition = std::max(0, ini.GetInt(s.section, "StaticPosition", 0));
    s.type = s.stamp.stampType;
    if (s.type != StampTypeProgrammable) {
        s.count = 1;
        return;
    }
    s.count = 0;
    for (int n = 1; n <= MaxStampFiles; ++n) {
        std::string name = ini.GetString(s.section, Numbered("StampFile", n), "");
        if (name.empty())
            break;
        s.files[n - 1] = name;
        s.count = n;
    }
}

void GenericOptions::ReadOcr(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    m_TransportOcrReaderCount = sorter.GetOcrReaderCount();
    for (int n = 1; n <= MaxOcrLines; ++n) {
        if (!ini.GetBool(OptionalDevices, Numbered("NeedOcrReader", n), false) || n > m_TransportOcrReaderCount)
            continue;
        std::string section = Numbered("OcrReader", n);
        std::string font = ini.GetString(section, "Font", "");
        if (font.empty())
            return;
        OcrLineInfo& line = m_OcrLines[n - 1];
        line.needed = true;
        line.font = StringToFont(font);
        line.right = ini.GetInt(section, "Right", 0);
        line.verticalCenter = ini.GetInt(section, "VerticalCenter", 0);
        line.width = ini.GetInt(section, "Width", 0);
        line.height = ini.GetInt(section, "Height", 0);
        ++m_OcrLineCount;
    }
}

void GenericOptions::ReadImaging(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    int32_t maxFront = 0, maxRear = 0;
    sorter.GetMaxStorableImages(maxFront, maxRear);

    struct Side {
        const char* needKey;
        const char* section;
        const char* firstFile;
        const char* secondFile;
        int32_t firstStorage;
        int32_t transportCount;
        int32_t maxStorable;
        std::array<ImageInfo, MaxImagesPerSide>& entries;
        int32_t& count;
    };
    Side sides[] = {
        {"NeedFrontImage", "FrontImage", "FIM", "FI2", 0, sorter.GetFrontImageCount(), maxFront, m_FrontImages,
         m_FrontImageCount},
        {"NeedRearImage", "RearImage", "RIM", "RI2", 2, sorter.GetRearImageCount(), maxRear, m_RearImages,
         m_RearImageCount},
    };
    for (Side& side : sides) {
        int32_t stored = 0;
        for (int n = 1; n <= MaxImagesPerSide; ++n) {
            if (!ini.GetBool(OptionalDevices, Numbered(side.needKey, n), false) || n > side.transportCount)
                continue;
            ImageInfo& entry = side.entries[side.count];
            entry.needed = true;
            std::string file = ini.GetString(Numbered(side.section, n), "StorageFile", "");
            bool first = Is(file, side.firstFile);
            if (first || Is(file, side.secondFile)) {
                if (stored >= side.maxStorable)
                    continue; // no room in the file set: the image is skipped
                entry.imageNumber = n;
                entry.storage = side.firstStorage + (first ? 0 : 1);
                ++side.count;
                ++stored;
            } else {
                entry.imageNumber = n;
                entry.storage = -1;
                ++side.count;
            }
        }
    }

    m_ImageRootCaptureDirectory = ini.GetString("Imaging", "RootCaptureDirectory", "");
    if (m_ImageRootCaptureDirectory.empty() && sorter.GetCanSetImageRootDir())
        m_ImageRootCaptureDirectory = "images";

    std::string needed = ini.GetString("Imaging", "ImagesNeededToMakePocketDecision", "false");
    bool imagesConfigured = m_FrontImageCount > 0 || m_RearImageCount > 0;
    bool availableInOutputEvent =
        sorter.GetImageAvailableDuringOutputEvent() || sorter.GetImageAvailableDuringOutputEventMustEnable();
    if (imagesConfigured && availableInOutputEvent) {
        if (Is(needed, "true")) {
            m_ImagesRequiredToMakePocketDecision = true;
            m_FrontImagesOnlyRequired = false;
        } else if (Is(needed, "FrontOnly")) {
            m_ImagesRequiredToMakePocketDecision = true;
            m_FrontImagesOnlyRequired = true;
        }
    }
}

void GenericOptions::ReadPockets(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    m_PocketFullCount = ini.GetInt("Pockets", "PocketFullCount", 0);
    if (m_PocketFullCount < 1)
        m_PocketFullCount = 0;
    m_PocketCount = sorter.GetPocketCount();
    m_PocketGroupsValid = true;

    if (!ini.GetBool(OptionalDevices, "NeedPocketGroups", false)) {
        m_NeedPocketGroups = false;
        m_HighestLogicalPocket = m_PocketCount;
    } else {
        m_NeedPocketGroups = true;
        int32_t previous = 0;
        // The table has 48 entries; a transport with more pockets cannot group the rest.
        int32_t entries = std::min(m_PocketCount, MaxPocketEntries);
        for (int32_t i = 1; i <= entries; ++i) {
            std::string value = ini.GetString("Pockets", Numbered("PhysicalPocket", i), "");
            if (value.empty())
                continue;
            const long long number = LeadingNumber(value);
            if ((number != previous && number != previous + 1) || number < 1 || number > m_PocketCount) {
                m_PocketGroupsValid = false;
                break;
            }
            const auto v = static_cast<int32_t>(number);
            m_Pockets[i - 1].number = v;
            m_HighestLogicalPocket = v;
            previous = v;
            size_t comma = value.find(',');
            if (comma != std::string::npos) {
                std::string name = value.substr(comma + 1);
                QDR::Util::stdString::trim(name, " \"");
                m_Pockets[i - 1].name = name.substr(0, 2);
            }
        }
        if (!m_PocketGroupsValid) {
            ResetPocketTable();
            m_HighestLogicalPocket = m_PocketCount;
        }
    }

    std::string reject = ini.GetString("Pockets", "PellixRejectPocket", "UseHardwareDefault");
    if (Is(reject, "FirstPocket"))
        m_RejectPocket = 1;
    else if (Is(reject, "LastPocket"))
        m_RejectPocket = m_HighestLogicalPocket;
    else
        m_RejectPocket = sorter.GetHardwareRejectPocket();
}

void GenericOptions::ReadExceptionHandling(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    m_CanAutoHandPocket = false;
    m_MaxHandPocketDisplayItems = 100;
    if (ini.GetBool("ExceptionHandling", "AutoHandPocket", true) && sorter.GetAllowAutoHandPocket()) {
        m_CanAutoHandPocket = true;
        m_MaxHandPocketDisplayItems = ini.GetInt("ExceptionHandling", "MaxHandPocketDisplayItems", 100);
    }
    std::string skip = ini.GetString("ExceptionHandling", "AllowSkipItemRecovery", "false");
    m_AllowSkipItemRecovery = Is(skip, "true") || Is(skip, "both");
    m_DisplaySkipItemRecoveryButtonOnly = Is(skip, "true");
}

void GenericOptions::ReadIQA(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    m_NeedIQA = ini.GetBool(OptionalDevices, "NeedIQA", false);
    if (!m_NeedIQA) {
        m_NeedIQAUpstream = false;
        m_NeedIQADownstream = false;
        return;
    }
    m_NeedIQAUpstream = ini.GetBool(OptionalDevices, "NeedIQAUpstream", false) && sorter.GetIQAAvailableDuringOutputEvent();
    m_NeedIQADownstream =
        ini.GetBool(OptionalDevices, "NeedIQADownstream", false) && sorter.GetIQAAvailableDuringPocketEvent();
    m_NeedIQA = m_NeedIQAUpstream || m_NeedIQADownstream;
}

void GenericOptions::ReadMarlet(QDR::IniFile::IniFile& ini, SorterInfo& sorter) {
    m_NeedMarlet = ini.GetBool(OptionalDevices, "NeedMarlet", false);
    if (!m_NeedMarlet) {
        m_NeedMarletDownstream = false;
        m_NeedMarletUpstream = false;
        m_NeedMarletTransparentMode = false;
        return;
    }
    m_NeedMarletUpstream =
        ini.GetBool(OptionalDevices, "NeedMarletUpstream", false) && sorter.GetMarletAvailableDuringOutputEvent();
    m_NeedMarletDownstream =
        ini.GetBool(OptionalDevices, "NeedMarletDownstream", false) && sorter.GetMarletAvailableDuringPocketEvent();
    m_NeedMarletTransparentMode = ini.GetBool("Marlet", "NeedTransparentMode", false);
    if (!m_NeedMarletUpstream && !m_NeedMarletDownstream) {
        m_NeedMarlet = false;
        m_NeedMarletTransparentMode = false;
    } else {
        m_NeedMarlet = true;
    }
}

void GenericOptions::ReadOsprel(QDR::IniFile::IniFile& ini) {
    m_NeedOsprel = ini.GetBool(OptionalDevices, "NeedOsprel", false);
}

bool GenericOptions::GetOcrLineInfo(int line, OcrLineInfo& info) const {
    if (line < 1 || line > m_TransportOcrReaderCount || line > MaxOcrLines) {
        info = OcrLineInfo();
        return false;
    }
    info = m_OcrLines[line - 1];
    return true;
}

bool GenericOptions::GetFrontImageInfo(int index, ImageInfo& info) const {
    if (index < 1 || index > m_FrontImageCount) {
        info = ImageInfo();
        return false;
    }
    info = m_FrontImages[index - 1];
    return true;
}

bool GenericOptions::GetRearImageInfo(int index, ImageInfo& info) const {
    if (index < 1 || index > m_RearImageCount) {
        info = ImageInfo();
        return false;
    }
    info = m_RearImages[index - 1];
    return true;
}

bool GenericOptions::GetPocketInfo(int entry, PocketInfo& info) const {
    if (entry < 1 || entry > m_PocketCount) {
        info = PocketInfo();
        return false;
    }
    if (entry > MaxPocketEntries)
        info = {entry, std::to_string(entry)};
    else
        info = m_Pockets[entry - 1];
    return true;
}

std::string GenericOptions::GetFrontStampFileName(int index) const {
    if (index < 1 || index > m_FrontStampCount || index > MaxStampFiles || m_FrontStampType != StampTypeProgrammable)
        return {};
    return m_FrontStampFiles[index - 1];
}

std::string GenericOptions::GetRearStampFileName(int index) const {
    if (index < 1 || index > m_RearStampCount || index > MaxStampFiles || m_RearStampType != StampTypeProgrammable)
        return {};
    return m_RearStampFiles[index - 1];
}

bool GenericOptions::GetImagesRequiredToMakePocketDecision(bool* frontOnly) const {
    if (frontOnly)
        *frontOnly = m_FrontImagesOnlyRequired;
    return m_ImagesRequiredToMakePocketDecision;
}
