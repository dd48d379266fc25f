#pragma once
// The application's generic options ("GenericOptions.ini"), read against the transport's
// capabilities: an option the transport cannot provide is off.

#include "CommonConst.h"
#include "SorterInfo.h"

#include <array>
#include <cstdint>
#include <string>

namespace QDR::IniFile {
class IniFile;
}

class GenericOptions {
public:
    struct OcrLineInfo {
        bool needed = false;
        Fonts font = FontUnknown;
        int32_t verticalCenter = 0;
        int32_t right = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct ImageInfo {
        bool needed = false;
        int32_t imageNumber = 0;
        int32_t storage = -1; // 0 "FIM", 1 "FI2", 2 "RIM", 3 "RI2", -1 not stored
    };
    struct PocketInfo {
        int32_t number = 0;
        std::string name;
    };
    struct StampInfo {
        int32_t staticPosition = 0;
    };

    static constexpr int32_t MaxOcrLines = 10;
    static constexpr int32_t MaxImagesPerSide = 10;
    static constexpr int32_t MaxPocketEntries = 48;
    static constexpr int32_t MaxStampFiles = 10;

    GenericOptions();
    virtual ~GenericOptions() = default;

    void Reset();
    // Always true.
    bool Read(QDR::IniFile::IniFile& ini, SorterInfo& sorter);

    bool NeedAutoSaveLogsToFile() const { return m_AutoSaveLogsToFile; }
    std::string GetAutoSaveLogsToFilePath() const { return m_AutoSaveLogsToFilePath; }
    // Stays until set again; Reset and Read keep it (the core's data folder until then).
    void SetAutoSaveLogsToFileDefaultPath(const std::string& path) { m_AutoSaveLogsToFileDefaultPath = path; }
    bool NeedBWTiffCompliance() const { return m_BWTiffCompliance; }
    bool NeedMicrEncoder() const { return m_NeedMicrEncoder; }
    bool NeedFrontEndorser() const { return m_NeedFrontEndorser; }
    bool NeedRearEndorser() const { return m_NeedRearEndorser; }
    bool NeedFrontStamp() const { return m_NeedFrontStamp; }
    bool NeedRearStamp() const { return m_NeedRearStamp; }
    bool NeedMicrofilmer() const { return m_NeedMicrofilmer; }
    bool NeedDoubleDocDetection() const { return m_NeedDoubleDocDetection; }
    bool NeedImaging() const { return m_NeedImaging; }
    bool NeedOcr() const { return m_NeedOcr; }
    int32_t GetOcrLineCount() const { return m_OcrLineCount; }
    int32_t GetFrontImageCount() const { return m_FrontImageCount; }
    int32_t GetRearImageCount() const { return m_RearImageCount; }
    int32_t GetPocketFullCount() const { return m_PocketFullCount; }
    int32_t GetPocketCount() const { return m_PocketCount; }
    int32_t GetRejectPocketNumber() const { return m_RejectPocket; }
    int32_t HighestLogicalPocket() const { return m_HighestLogicalPocket; }
    bool ExceptionHandlingIsEnabled() const { return m_ExceptionHandlingEnabled; }
    void SetExceptionHandlingEnabled(bool enabled) { m_ExceptionHandlingEnabled = enabled; }
    bool IncludeOEMLoggingIsEnabled() const { return m_IncludeOEMLogging; }
    int32_t GetHeaderLengthOffset() const { return m_HeaderLengthOffset; }
    bool NeedIQA() const { return m_NeedIQA; }
    bool NeedIQAUpstream() const { return m_NeedIQAUpstream; }
    bool NeedIQADownstream() const { return m_NeedIQADownstream; }
    bool NeedMarlet() const { return m_NeedMarlet; }
    bool NeedMarletTransparentMode() const { return m_NeedMarletTransparentMode; }
    bool NeedMarletUpstream() const { return m_NeedMarletUpstream; }
    bool NeedMarletDownstream() const { return m_NeedMarletDownstream; }
    bool NeedOsprel() const { return m_NeedOsprel; }
    std::string GetImageRootCaptureDirectory() const { return m_ImageRootCaptureDirectory; }
    bool PocketGroupsValid() const { return m_PocketGroupsValid; }
    bool NeedPocketGroups() const { return m_NeedPocketGroups; }
    bool CanAutoHandPocket() const { return m_CanAutoHandPocket; }
    int32_t MaxHandPocketDisplayItems() const { return m_MaxHandPocketDisplayItems; }
    bool AllowSkipItemRecovery() const { return m_AllowSkipItemRecovery; }
    bool DisplaySkipItemRecoveryButtonOnly() const { return m_DisplaySkipItemRecoveryButtonOnly; }
    std::string GetFrontEndorserType() const { return m_FrontEndorserType; }
    int32_t GetFrontEndorserEmulatedMode() const { return m_FrontEndorserEmulatedMode; }
    std::string GetRearEndorserType() const { return m_RearEndorserType; }
    int32_t GetRearEndorserEmulatedMode() const { return m_RearEndorserEmulatedMode; }
    int32_t GetFrontStampCount() const { return m_FrontStampCount; }
    int32_t GetRearStampCount() const { return m_RearStampCount; }

    // Line 1 to the transport's OCR reader count.
    bool GetOcrLineInfo(int line, OcrLineInfo& info) const;
    bool GetFrontImageInfo(int index, ImageInfo& info) const;
    bool GetRearImageInfo(int index, ImageInfo& info) const;
    // Entry 1 to the transport's pocket count. Pockets beyond the 48 entries of the table keep
    // their own number and name.
    bool GetPocketInfo(int entry, PocketInfo& info) const;
    void GetFrontStampInfo(StampInfo& info) const { info.staticPosition = m_FrontStampStaticPosition; }
    void GetRearStampInfo(StampInfo& info) const { info.staticPosition = m_RearStampStaticPosition; }
    // Empty unless the index is within the side's stamp count and the stamp is programmable.
    std::string GetFrontStampFileName(int index) const;
    std::string GetRearStampFileName(int index) const;
    // The front-only value is stored through the pointer when it is not null.
    bool GetImagesRequiredToMakePocketDecision(bool* frontOnly) const;

private:
    struct EndorserRead {
        const char* section;
        const char* needKey;
        bool present, electronic, physical;
        std::string& type;
        bool& need;
        int32_t& emulatedMode;
    };
    struct StampRead {
        const char* section;
        bool present;
        SorterInfo::StampInfo stamp;
        int32_t& staticPosition;
        StampTypes& type;
        std::array<std::string, MaxStampFiles>& files;
        int32_t& count;
    };

    void ReadEndorser(QDR::IniFile::IniFile& ini, const EndorserRead& e);
    void ReadStamp(QDR::IniFile::IniFile& ini, const StampRead& s);
    void ReadOcr(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadImaging(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadPockets(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadExceptionHandling(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadIQA(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadMarlet(QDR::IniFile::IniFile& ini, SorterInfo& sorter);
    void ReadOsprel(QDR::IniFile::IniFile& ini);
    void ResetPocketTable();

    bool m_AutoSaveLogsToFile = false;
    std::string m_AutoSaveLogsToFilePath;
    std::string m_AutoSaveLogsToFileDefaultPath;
    bool m_BWTiffCompliance = false;
    bool m_NeedMicrEncoder = false;
    bool m_NeedFrontEndorser = false;
    bool m_NeedRearEndorser = false;
    bool m_NeedFrontStamp = false;
    bool m_NeedRearStamp = false;
    bool m_NeedMicrofilmer = false;
    bool m_NeedDoubleDocDetection = false;
    bool m_NeedImaging = false;
    bool m_NeedOcr = false;
    int32_t m_OcrLineCount = 0;
    int32_t m_TransportOcrReaderCount = 0;
    int32_t m_FrontImageCount = 0;
    int32_t m_RearImageCount = 0;
    int32_t m_PocketFullCount = 0;
    int32_t m_PocketCount = 0;
    int32_t m_RejectPocket = -1;
    int32_t m_HighestLogicalPocket = 0;
    bool m_ExceptionHandlingEnabled = true;
    bool m_IncludeOEMLogging = false;
    int32_t m_HeaderLengthOffset = 1;
    bool m_NeedIQA = false;
    bool m_NeedIQAUpstream = false;
    bool m_NeedIQADownstream = false;
    bool m_NeedMarlet = false;
    bool m_NeedMarletTransparentMode = false;
    bool m_NeedMarletUpstream = false;
    bool m_NeedMarletDownstream = false;
    bool m_NeedOsprel = false;
    std::array<OcrLineInfo, MaxOcrLines> m_OcrLines;
    std::array<ImageInfo, MaxImagesPerSide> m_FrontImages;
    std::array<ImageInfo, MaxImagesPerSide> m_RearImages;
    std::array<PocketInfo, MaxPocketEntries> m_Pockets;
    int32_t m_FrontStampStaticPosition = 0;
    int32_t m_RearStampStaticPosition = 0;
    std::array<std::string, MaxStampFiles> m_FrontStampFiles;
    std::array<std::string, MaxStampFiles> m_RearStampFiles;
    int32_t m_FrontStampCount = 0;
    int32_t m_RearStampCount = 0;
    std::string m_ImageRootCaptureDirectory;
    bool m_ImagesRequiredToMakePocketDecision = false;
    bool m_FrontImagesOnlyRequired = false;
    StampTypes m_FrontStampType = static_cast<StampTypes>(0);
    StampTypes m_RearStampType = static_cast<StampTypes>(0);
    bool m_PocketGroupsValid = false;
    bool m_NeedPocketGroups = false;
    bool m_CanAutoHandPocket = false;
    int32_t m_MaxHandPocketDisplayItems = 100;
    bool m_AllowSkipItemRecovery = false;
    bool m_DisplaySkipItemRecoveryButtonOnly = false;
    std::string m_FrontEndorserType;
    int32_t m_FrontEndorserEmulatedMode = -1;
    std::string m_RearEndorserType;
    int32_t m_RearEndorserEmulatedMode = -1;
};
