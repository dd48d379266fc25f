#pragma once
// What the connected transport can do: filled from the plug-in's device configuration at every
// start-up and written to the capability file "TransportInfo.ini" (never read back from it).

#include "CommonConst.h"
#include "PellixConstants.h"

#include <array>
#include <cstdint>
#include <string>

namespace QDR::IniFile {
class IniFile;
}

enum StampTypes : int32_t {
    StampTypeRollOn = 1,
    StampTypeProgrammable = 2,
};

enum PositionTypes : int32_t {
    PositionTypeStatic = 1,
    PositionTypeDynamic = 2,
};

class SorterInfo {
public:
    enum SorterCapability : int32_t {
        NotCapable = 0,
        Capable = 1,
        CapableMustEnable = 2,
    };
    enum IncrementCapability : int32_t {
        IncrementNone = 0,
        IncrementOneOnly = 1,
        IncrementUserDefined = 2,
    };
    enum ImagePortions : int32_t {
        ImagePortionUnknown = 0,
        ImagePortionFullImage = 1,
        ImagePortionMicrCli = 2,
        ImagePortionOcrCli = 3,
    };
    enum UVType : int32_t {
        UVTypeUnknown = 0,
        UVTypeBitonal = 1,
        UVTypeGrayscale = 2,
        UVTypeColor = 3,
        UVTypeConfigurable = 4,
    };

    struct MicrReaderInfo {
        Fonts font = FontUnknown;
        std::string fonts; // font names separated by ","
        PellixLocations location = static_cast<PellixLocations>(-1);
    };
    struct OcrReaderInfo {
        std::string fonts = "Unknown";
        bool fixedPosition = false;
    };
    struct ImageInfo {
        PellixImageColorTypes colorType = ImageColorTypeUnknown;
        ImagePortions imagePortion = ImagePortionUnknown;
        PellixLocations location = static_cast<PellixLocations>(-1);
        std::string resolutions;
        std::string formats;
        UVType uvType = UVTypeUnknown;
        int64_t imageNumber = 0;
    };
    struct StampInfo {
        StampTypes stampType = static_cast<StampTypes>(0);
        PositionTypes positionType = static_cast<PositionTypes>(0);
    };
    struct EndorserInfo {
        bool present = false;
        bool physicalPrinterPresent = false;
        bool electronicPrinterPresent = false;
        int32_t maxLineLength = 0;
        bool supportsTrailEdgePositioning = false;
        bool inkCartridgeSensorPresent = false;
        SorterCapability batchModeCapable = NotCapable;
        IncrementCapability batchModeIncrement = IncrementNone;
        SorterCapability currentItemModeCapable = NotCapable;
        SorterCapability nextItemModeCapable = NotCapable;
        SorterCapability csnNotationCapable = NotCapable;
        bool sensorIndicatesInkLow = false;
        bool sensorIndicatesInkEmpty = false;
        bool sensorIndicatesInkPercentRemaining = false;
    };

    static constexpr int32_t MaxMicrReaders = 5;
    static constexpr int32_t MaxOcrReaders = 10;
    static constexpr int32_t MaxImagesPerSide = 10;

    // Identity.
    void SetMake(const std::string& value) { m_Make = value; }
    std::string GetMake() const { return m_Make; }
    void SetModel(const std::string& value) { m_Model = value; }
    std::string GetModel() const { return m_Model; }
    void SetSerialNumber(const std::string& value) { m_SerialNumber = value; }
    std::string GetSerialNumber() const { return m_SerialNumber; }
    void SetNativeAPI(const std::string& value) { m_NativeAPI = value; }
    std::string GetNativeAPI() const { return m_NativeAPI; }
    void SetExceptionManager(const std::string& value) { m_ExceptionManager = value; }
    void SetNativeAPIVersion(const std::string& value) { m_NativeAPIVersion = value; }
    std::string GetNativeAPIVersion() const { return m_NativeAPIVersion; }
    void SetFirmware(const std::string& value) { m_Firmware = value; }
    std::string GetFirmware() const { return m_Firmware; }

    // Devices.
    void SetMainHopperPresent(bool value) { m_MainHopperPresent = value; }
    bool GetMainHopperPresent() const { return m_MainHopperPresent; }
    void SetCardScannerPresent(bool value) { m_CardScannerPresent = value; }
    bool GetCardScannerPresent() const { return m_CardScannerPresent; }
    void SetCardScannerImagerPresent(bool value) { m_CardScannerImagerPresent = value; }
    void SetCardScannerMSRPresent(bool value) { m_CardScannerMSRPresent = value; }
    bool GetCardMSRPresent() const { return m_CardScannerMSRPresent; }
    void SetMergeHopperPresent(bool value) { m_MergeHopperPresent = value; }
    bool GetMergeHopperPresent() const { return m_MergeHopperPresent; }
    void SetDropStationPresent(bool value) { m_DropStationPresent = value; }
    bool GetDropStationPresent() const { return m_DropStationPresent; }
    void SetAlternateScannerPresent(bool value) { m_AlternateScannerPresent = value; }
    bool GetAlternateScannerPresent() const { return m_AlternateScannerPresent; }
    void SetViewStationPresent(bool value) { m_ViewStationPresent = value; }
    void SetMicrEncoderPresent(Fonts font, bool present) {
        m_MicrEncoderFont = font;
        m_MicrEncoderPresent = present;
    }
    bool GetMicrEncoderPresent() const { return m_MicrEncoderPresent; }
    Fonts GetMicrEncoderFont() const { return m_MicrEncoderFont; }
    void SetFrontStampPresent(bool value) { m_FrontStampPresent = value; }
    bool GetFrontStampPresent() const { return m_FrontStampPresent; }
    void SetRearStampPresent(bool value) { m_RearStampPresent = value; }
    bool GetRearStampPresent() const { return m_RearStampPresent; }
    void SetMicrofilmerPresent(int32_t maxLineLength, bool present) {
        m_MicrofilmerMaxLineLength = maxLineLength;
        m_MicrofilmerPresent = present;
    }
    bool GetMicrofilmerPresent() const { return m_MicrofilmerPresent; }
    int32_t GetMicrofilmerMaxLineLength() const { return m_MicrofilmerMaxLineLength; }
    void SetDoubleDocDetectionPresent(bool value) { m_DoubleDocDetectionPresent = value; }
    bool GetDoubleDocDetectionPresent() const { return m_DoubleDocDetectionPresent; }
    void SetUltraSonicDoubleDocDetectionPresent(bool value) { m_UltraSonicDoubleDocDetectionPresent = value; }
    bool GetUltraSonicDoubleDocDetectionPresent() const { return m_UltraSonicDoubleDocDetectionPresent; }
    void SetInfraredDoubleDocDetectionPresent(bool value) { m_InfraredDoubleDocDetectionPresent = value; }
    bool GetInfraredDoubleDocDetectionPresent() const { return m_InfraredDoubleDocDetectionPresent; }
    void SetMechanicalDoubleDocDetectionPresent(bool value) { m_MechanicalDoubleDocDetectionPresent = value; }
    bool GetMechanicalDoubleDocDetectionPresent() const { return m_MechanicalDoubleDocDetectionPresent; }
    void SetUsesFixedEndorsement(bool value) { m_UsesFixedEndorsement = value; }
    bool GetUsesFixedEndorsement() const { return m_UsesFixedEndorsement; }
    void SetUsesClearTrack(bool value) { m_UsesClearTrack = value; }
    bool GetUsesClearTrack() const { return m_UsesClearTrack; }
    void SetOEMLoggingCallbackCapable(bool value) { m_OEMLoggingCallbackCapable = value; }
    void SetStripperPresent(bool value) { m_StripperPresent = value; }
    bool GetStripperPresent() const { return m_StripperPresent; }

    // Feeders: the type is -1 (not stated), 0 (multiple items) or 1 (single item).
    void SetSingleItemMainHopper(bool single) { m_MainHopperType = single ? 1 : 0; }
    void SetSingleItemManualDrop(bool single) { m_ManualDropType = single ? 1 : 0; }
    // "MultipleItems", "SingleItem", or empty when the feeder is absent or its type not stated.
    std::string GetMainHopperType() const;
    std::string GetManualDropType() const;
    void SetMaximumDPM(int32_t value) {
        if (value > 0)
            m_MaximumDPM = value;
    }
    int32_t GetMaximumDPM() const { return m_MaximumDPM; }
    void SetFeederLimit(int32_t value) { m_FeederLimit = value; }
    int32_t GetFeederLimit() const { return m_FeederLimit; }

    // Readers.
    // A new reader (flag set) or a continuation of the last one (flag clear); at most five.
    void AddMicrReaderInfo(const std::string& fontList, PellixLocations location, bool newReader);
    void AddMicrReaderInfo(Fonts font, PellixLocations location, bool newReader);
    int32_t GetMicrReaderCount() const { return m_MicrReaderCount; }
    bool GetMicrReaderInfo(int32_t index, MicrReaderInfo& info) const;
    std::string GetMicrFonts(int32_t index) const;
    void AddOcrReaderInfo(const std::string& fontList, bool fixedPosition);
    // The list holds the fonts' names from the array's last element to its first.
    void AddOcrReaderInfo(int32_t count, const Fonts* fonts);
    int32_t GetOcrReaderCount() const { return m_OcrReaderCount; }
    void SetCardStripReaderCount(int32_t value) { m_CardStripReaderCount = value; }
    int32_t GetCardStripReaderCount() const { return m_CardStripReaderCount; }

    // Images.
    void AddFrontImageInfo(int64_t imageNumber, PellixImageColorTypes colorType, const std::string& resolutions,
                           const std::string& formats, ImagePortions portion, PellixLocations location, UVType uvType);
    void AddRearImageInfo(int64_t imageNumber, PellixImageColorTypes colorType, const std::string& resolutions,
                          const std::string& formats, ImagePortions portion, PellixLocations location, UVType uvType);
    int32_t GetFrontImageCount() const { return m_FrontImageCount; }
    int32_t GetRearImageCount() const { return m_RearImageCount; }
    bool GetFrontImageInfo(int32_t index, ImageInfo& info) const;
    bool GetRearImageInfo(int32_t index, ImageInfo& info) const;
    void SetMaxStorableImages(int32_t front, int32_t rear) {
        m_MaxStorableFrontImages = front;
        m_MaxStorableRearImages = rear;
    }
    void GetMaxStorableImages(int32_t& front, int32_t& rear) const {
        front = m_MaxStorableFrontImages;
        rear = m_MaxStorableRearImages;
    }
    void SetCanSetImageRootDir(bool value) { m_CanSetImageRootDir = value; }
    bool GetCanSetImageRootDir() const { return m_CanSetImageRootDir; }
    void SetImageAvailableDuringOutputEvent(bool available, bool mustEnable) {
        m_ImageAvailableDuringOutputEvent = available;
        m_ImageAvailableDuringOutputEventMustEnable = mustEnable;
    }
    bool GetImageAvailableDuringOutputEvent() const { return m_ImageAvailableDuringOutputEvent; }
    bool GetImageAvailableDuringOutputEventMustEnable() const { return m_ImageAvailableDuringOutputEventMustEnable; }
    void SetImageAvailableDuringPocketEvent(bool value) { m_ImageAvailableDuringPocketEvent = value; }
    bool GetImageAvailableDuringPocketEvent() const { return m_ImageAvailableDuringPocketEvent; }
    void SetFrontOnlySupported(bool value) { m_FrontOnlySupported = value; }
    bool GetFrontOnlySupported() const { return m_FrontOnlySupported; }

    // Pockets.
    void SetPocketCount(int32_t value) { m_PocketCount = value; }
    int32_t GetPocketCount() const { return m_PocketCount; }
    void SetHardwareRejectPocket(int32_t value) { m_HardwareRejectPocket = value; }
    int32_t GetHardwareRejectPocket() const { return m_HardwareRejectPocket; }
    void SetHardwareDefaultPocket(int32_t value) { m_HardwareDefaultPocket = value; }
    int32_t GetHardwareDefaultPocket() const { return m_HardwareDefaultPocket; }
    void SetAllowAutoHandPocket(bool value) { m_AllowAutoHandPocket = value; }
    bool GetAllowAutoHandPocket() const { return m_AllowAutoHandPocket; }
    void SetCanSuspendItems(bool value) { m_CanSuspendItems = value; }
    bool GetCanSuspendItems() const { return m_CanSuspendItems; }
    void SetCanWaterfallPocket(bool value) { m_CanWaterfallPocket = value; }
    bool GetCanWaterfallPocket() const { return m_CanWaterfallPocket; }
    void SetCanRoundRobinPocket(bool value) { m_CanRoundRobinPocket = value; }
    bool GetCanRoundRobinPocket() const { return m_CanRoundRobinPocket; }

    // Endorsers: the line count and the present flag are always stored; the rest of the
    // description only when present, else it is cleared.
    void SetFrontEndorserPresent(int32_t maxLines, bool present, bool physicalPrinter, bool electronicPrinter,
                                 int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor,
                                 bool inkLow, bool inkEmpty, bool inkPercentRemaining, SorterCapability batchMode,
                                 IncrementCapability batchModeIncrement, SorterCapability currentItemMode,
                                 SorterCapability nextItemMode, SorterCapability csnNotation);
    void SetRearEndorserPresent(int32_t maxLines, bool present, bool physicalPrinter, bool electronicPrinter,
                                int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor, bool inkLow,
                                bool inkEmpty, bool inkPercentRemaining, SorterCapability batchMode,
                                IncrementCapability batchModeIncrement, SorterCapability currentItemMode,
                                SorterCapability nextItemMode, SorterCapability csnNotation);
    int32_t GetFrontEndorserMaxLines() const { return m_FrontEndorserMaxLines; }
    int32_t GetRearEndorserMaxLines() const { return m_RearEndorserMaxLines; }
    bool GetFrontEndorserPresent() const { return m_FrontEndorser.present; }
    bool GetFrontEndorserPhysicalPrinterPresent() const { return m_FrontEndorser.physicalPrinterPresent; }
    bool GetFrontEndorserElectronicPrinterPresent() const { return m_FrontEndorser.electronicPrinterPresent; }
    int32_t GetFrontEndorserMaxLineLength() const { return m_FrontEndorser.maxLineLength; }
    bool GetFrontEndorserSupportsTrailEdgePositioning() const { return m_FrontEndorser.supportsTrailEdgePositioning; }
    bool GetFrontEndorserInkCartridgeSensorPresent() const { return m_FrontEndorser.inkCartridgeSensorPresent; }
    bool GetRearEndorserPresent() const { return m_RearEndorser.present; }
    bool GetRearEndorserPhysicalPrinterPresent() const { return m_RearEndorser.physicalPrinterPresent; }
    bool GetRearEndorserElectronicPrinterPresent() const { return m_RearEndorser.electronicPrinterPresent; }
    int32_t GetRearEndorserMaxLineLength() const { return m_RearEndorser.maxLineLength; }
    bool GetRearEndorserSupportsTrailEdgePositioning() const { return m_RearEndorser.supportsTrailEdgePositioning; }
    bool GetRearEndorserInkCartridgeSensorPresent() const { return m_RearEndorser.inkCartridgeSensorPresent; }
    SorterCapability GetRearEndorserBatchModeCapable() const { return m_RearEndorser.batchModeCapable; }
    IncrementCapability GetBatchModeIncrement() const { return m_RearEndorser.batchModeIncrement; }
    SorterCapability GetRearEndorserCurrentItemModeCapable() const { return m_RearEndorser.currentItemModeCapable; }
    SorterCapability GetRearEndorserNextItemModeCapable() const { return m_RearEndorser.nextItemModeCapable; }

    // Stamps.
    void SetFrontStampInfo(StampTypes stampType, PositionTypes positionType) { m_FrontStamp = {stampType, positionType}; }
    void GetFrontStampInfo(StampInfo& info) const { info = m_FrontStamp; }
    void SetRearStampInfo(StampTypes stampType, PositionTypes positionType) { m_RearStamp = {stampType, positionType}; }
    void GetRearStampInfo(StampInfo& info) const { info = m_RearStamp; }

    // Image quality analysis and add-ons.
    void SetIQAPresent(bool value) { m_IQAPresent = value; }
    bool GetIQAPresent() const { return m_IQAPresent; }
    void SetIQAAvailableDuringOutputEvent(bool value) { m_IQAAvailableDuringOutputEvent = value; }
    bool GetIQAAvailableDuringOutputEvent() const { return m_IQAAvailableDuringOutputEvent; }
    void SetIQAAvailableDuringPocketEvent(bool value) { m_IQAAvailableDuringPocketEvent = value; }
    bool GetIQAAvailableDuringPocketEvent() const { return m_IQAAvailableDuringPocketEvent; }
    void SetMarletPresent(bool value) { m_MarletPresent = value; }
    bool GetMarletPresent() const { return m_MarletPresent; }
    void SetMarletAvailableDuringOutputEvent(bool value) { m_MarletAvailableDuringOutputEvent = value; }
    bool GetMarletAvailableDuringOutputEvent() const { return m_MarletAvailableDuringOutputEvent; }
    void SetMarletAvailableDuringPocketEvent(bool value) { m_MarletAvailableDuringPocketEvent = value; }
    bool GetMarletAvailableDuringPocketEvent() const { return m_MarletAvailableDuringPocketEvent; }
    void SetOsprelPresent(bool value) { m_OsprelPresent = value; }
    bool GetOsprelPresent() const { return m_OsprelPresent; }

    // Code-line spaces.
    void SetLeadingMICRSpacesPresent(bool value) { m_LeadingMICRSpacesPresent = value; }
    bool GetLeadingMICRSpacesPresent() const { return m_LeadingMICRSpacesPresent; }
    void SetTrailingMICRSpacesPresent(bool value) { m_TrailingMICRSpacesPresent = value; }
    bool GetTrailingMICRSpacesPresent() const { return m_TrailingMICRSpacesPresent; }
    void SetMidMICRSpacesPresent(bool value) { m_MidMICRSpacesPresent = value; }
    bool GetMidMICRSpacesPresent() const { return m_MidMICRSpacesPresent; }

    // Cleaning modes.
    void SetPellixCleaningModeSupported(bool value) { m_PellixCleaningModeSupported = value; }
    bool GetPellixCleaningModeSupported() const { return m_PellixCleaningModeSupported; }
    void SetOemCleaningModeSupported(bool value) { m_OemCleaningModeSupported = value; }
    bool GetOemCleaningModeSupported() const { return m_OemCleaningModeSupported; }
    void SetCancelPellixCleaningModeSupported(bool value) { m_CancelPellixCleaningModeSupported = value; }
    bool GetCancelPellixCleaningModeSupported() const { return m_CancelPellixCleaningModeSupported; }
    void SetCancelOemCleaningModeSupported(bool value) { m_CancelOemCleaningModeSupported = value; }
    bool GetCancelOemCleaningModeSupported() const { return m_CancelOemCleaningModeSupported; }

    // The file's own short text forms (not the enumerator names).
    static std::string ImageColorTypeToString(PellixImageColorTypes value);
    static std::string ImagePortionToString(ImagePortions value);
    static std::string LocationToString(PellixLocations value);
    static std::string UVTypeToString(UVType value);

    // Writes the description into the (freshly removed) capability file and applies the override
    // file beside it. False when any value could not be stored; every value is tried.
    bool Write(QDR::IniFile::IniFile& ini);
    // Copies [General] Make, Model, NativeAPI and [RearEndorser] MaxLines from the override file.
    void ReplaceOverrides(QDR::IniFile::IniFile& ini);
    // The override file's path: the capability file's path cut before a "." of its last element,
    // followed by ".override.ini".
    static std::string GetOverrideFileName(const std::string& capabilityFile);

    bool WriteIniBool(QDR::IniFile::IniFile& ini, const std::string& section, const std::string& key, bool value,
                      bool skipIfFalse);
    bool WriteIniInt(QDR::IniFile::IniFile& ini, const std::string& section, const std::string& key, int32_t value,
                     bool skipIfZero);
    // Appends one empty line to the end of the file; nothing when it cannot be opened or is not a
    // regular file.
    void AppendIniNewline(QDR::IniFile::IniFile& ini);
    void ReplaceWithOverrideValue(const std::string& section, const std::string& key,
                                  QDR::IniFile::IniFile& overrideIni, QDR::IniFile::IniFile& ini);

private:
    static void SetEndorser(EndorserInfo& endorser, bool present, bool physicalPrinter, bool electronicPrinter,
                            int32_t maxLineLength, bool trailEdgePositioning, bool inkCartridgeSensor, bool inkLow,
                            bool inkEmpty, bool inkPercentRemaining, SorterCapability batchMode,
                            IncrementCapability batchModeIncrement, SorterCapability currentItemMode,
                            SorterCapability nextItemMode, SorterCapability csnNotation);
    static std::string FeederTypeText(bool present, int32_t type);
    bool WriteEndorser(QDR::IniFile::IniFile& ini, const std::string& section, const EndorserInfo& endorser,
                       int32_t maxLines);
    bool WriteImage(QDR::IniFile::IniFile& ini, const std::string& section, const ImageInfo& image);
    bool WriteStamp(QDR::IniFile::IniFile& ini, const std::string& section, const StampInfo& stamp);
    void AppendLine(QDR::IniFile::IniFile& ini, const char* line);

    std::string m_Make = "Unknown";
    std::string m_Model = "Unknown";
    std::string m_SerialNumber = "Unknown";
    std::string m_NativeAPI = "Unknown";
    std::string m_ExceptionManager = "Pellix";
    std::string m_NativeAPIVersion;
    std::string m_Firmware;
    bool m_MainHopperPresent = false;
    bool m_CardScannerPresent = false;
    bool m_CardScannerImagerPresent = false;
    bool m_CardScannerMSRPresent = false;
    bool m_MergeHopperPresent = false;
    bool m_DropStationPresent = false;
    bool m_AlternateScannerPresent = false;
    bool m_ViewStationPresent = false;
    bool m_MicrEncoderPresent = false;
    bool m_FrontStampPresent = false;
    bool m_RearStampPresent = false;
    bool m_MicrofilmerPresent = false;
    bool m_DoubleDocDetectionPresent = false;
    bool m_UltraSonicDoubleDocDetectionPresent = false;
    bool m_InfraredDoubleDocDetectionPresent = false;
    bool m_MechanicalDoubleDocDetectionPresent = false;
    bool m_UsesFixedEndorsement = false;
    bool m_UsesClearTrack = false;
    bool m_OEMLoggingCallbackCapable = false;
    bool m_StripperPresent = false;
    int32_t m_MainHopperType = -1;
    int32_t m_ManualDropType = -1;
    int32_t m_MaximumDPM = 0;
    int32_t m_FeederLimit = 0;
    int32_t m_MicrReaderCount = 0;
    int32_t m_OcrReaderCount = 0;
    int32_t m_CardStripReaderCount = 0;
    int32_t m_FrontImageCount = 0;
    int32_t m_MaxStorableFrontImages = 0;
    int32_t m_RearImageCount = 0;
    int32_t m_MaxStorableRearImages = 0;
    bool m_CanSetImageRootDir = true;
    int32_t m_PocketCount = 0;
    int32_t m_HardwareRejectPocket = 1;
    int32_t m_HardwareDefaultPocket = 1;
    Fonts m_MicrEncoderFont = FontUnknown;
    int32_t m_FrontEndorserMaxLines = 0;
    int32_t m_RearEndorserMaxLines = 0;
    int32_t m_MicrofilmerMaxLineLength = 0;
    bool m_AllowAutoHandPocket = false;
    EndorserInfo m_FrontEndorser;
    EndorserInfo m_RearEndorser;
    std::array<MicrReaderInfo, MaxMicrReaders> m_MicrReaders;
    std::array<OcrReaderInfo, MaxOcrReaders> m_OcrReaders;
    std::array<ImageInfo, MaxImagesPerSide> m_FrontImages;
    std::array<ImageInfo, MaxImagesPerSide> m_RearImages;
    StampInfo m_FrontStamp;
    StampInfo m_RearStamp;
    bool m_ImageAvailableDuringOutputEvent = false;
    bool m_ImageAvailableDuringOutputEventMustEnable = false;
    bool m_ImageAvailableDuringPocketEvent = false;
    bool m_CanSuspendItems = false;
    bool m_CanWaterfallPocket = false;
    bool m_CanRoundRobinPocket = false;
    bool m_IQAPresent = false;
    bool m_IQAAvailableDuringOutputEvent = false;
    bool m_IQAAvailableDuringPocketEvent = false;
    bool m_MarletPresent = false;
    bool m_MarletAvailableDuringOutputEvent = false;
    bool m_MarletAvailableDuringPocketEvent = false;
    bool m_LeadingMICRSpacesPresent = false;
    bool m_TrailingMICRSpacesPresent = false;
    bool m_MidMICRSpacesPresent = false;
    bool m_OsprelPresent = false;
    bool m_PellixCleaningModeSupported = false;
    bool m_OemCleaningModeSupported = false;
    bool m_CancelPellixCleaningModeSupported = false;
    bool m_CancelOemCleaningModeSupported = false;
    bool m_FrontOnlySupported = false;
};
