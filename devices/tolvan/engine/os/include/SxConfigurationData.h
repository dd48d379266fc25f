#pragma once
// The SX engine's settings from the configuration file, each checked against its range, and the
// published record through which a device's threads read them while a reload may run.

#include "ConfigurationData.h"

#include <memory>
#include <mutex>

namespace SXEngine {

class SxConfigurationData : public ConfigurationData {
public:
    SxConfigurationData() = default;
    SxConfigurationData(const SxConfigurationData&) = default;
    SxConfigurationData& operator=(const SxConfigurationData&) = default;

    // Reads every setting (a missing file or key leaves the default) and logs the summary. Answers 1.
    int loadConfiguration();

    unsigned int getSnippetThreshold() const { return m_SnippetThreshold; }
    unsigned int getSnippetThresholdSpeed() const { return m_SnippetThresholdSpeed; }
    unsigned int getSnippetSpotNoiseEnable() const { return m_SnippetSpotNoiseEnable; }
    unsigned int getSnippetSpotNoiseMaxSize() const { return m_SnippetSpotNoiseMaxSize; }
    unsigned int getG4ThresholdSpeed() const { return m_G4ThresholdSpeed; }
    unsigned int getSpotNoiseEnable() const { return m_SpotNoiseEnable; }
    unsigned int getSpotNoiseMaxSize() const { return m_SpotNoiseMaxSize; }
    unsigned int isImageErrorsSaveEnabled() const { return m_ImageErrorsSaveEnable; }
    const char* getImageErrorsPath() const { return m_ImageErrorsPath; }
    unsigned long long isErrPrinterEnabled() const { return m_ErrPrinter; }
    unsigned int getFeedAttemptsCnt() const { return m_FeedAttemptCnt; }
    unsigned int getFeedAttemptDly() const { return m_FeedAttemptDly; }
    unsigned int getMtr1Mode() const { return m_FeederDrivingMode; }
    unsigned int getMtr2Mode() const { return m_TrackDrivingMode; }
    const char* getA2iAParamsPath() const { return m_ParamsPath; }
    const char* getA2iATablePath() const { return m_ConfigPath; }
    const char* getA2iAEnginePath() const { return m_EnginePath; }
    unsigned int getRiraVizeEngine() const { return m_RiraVizeEngine; }
    const char* getRiraVizeTrainingSetPath() const { return m_TrainingSetPath; }
    unsigned int getMicrSamplingTime() const { return m_MicrSamplingTime; }
    unsigned int getDFDType() const { return m_DFDType; }
    unsigned int getDFDUsPaperTickness() const { return m_DfdUsPaperThickness; }
    unsigned int isDFDUsEnableSelfTestEnabled() const { return m_DFDUsEnableSelfTest; }
    unsigned int getRejectConsecutivi() const { return m_MicrOcrCons; }
    unsigned int isSaveMicrOcrBmpEnabled() const { return m_SaveBmp; }
    unsigned int isSaveMicrOcrIrBmpEnabled() const { return m_SaveBmpIr; }
    unsigned int isMicrOcrForceOnEveryDoc() const { return m_ForceEveryDoc; }
    unsigned int isForceMicrOcrEveryDocEnabled() const { return m_ForceEveryDoc; }
    unsigned int isAutoCalibEnabled() const { return m_AutoCalibEnable; }
    unsigned int getAutoCalibFrequency() const { return m_AutoCalibFrequency; } // milliseconds
    unsigned int getSnippetFrontResolution() const { return m_SnippetFrontResolution; }
    unsigned int getSnippetRearResolution() const { return m_SnippetRearResolution; }
    float getUVBrightness() const { return m_UVBrightness; }
    float getUVContrast() const { return m_UVContrast; }
    float getUVBackGroundRemoval() const { return m_UVBackGroundRemoval; }
    unsigned int isAutoUpdateEnabled() const { return m_AutoUpdate; }
    unsigned int isSaveFlashEnabled() const { return m_SaveFlash; }
    unsigned int getFeederLimitType() const { return m_FeederLimitType; }
    unsigned int getOCREngine() const { return m_OCREngine; }
    unsigned int getFeedingDelay() const { return m_FeedingDelay; }
    unsigned int isFullPocketAutoStopDisabled() const { return m_DisableFullPocketAutoStop; }
    unsigned int isResetBoardAfterFpgaUpdateEnabled() const { return m_ResetBoardAfterFpgaUpdate; }
    const char* getImageCalibResultsReport() const { return m_ImageCalibResultsReport; }
    unsigned int isSaveMagCardBitStreamEnabled() const { return m_SaveMagCardBitStream; }
    unsigned int getAGPWarmingTargetTemp() const { return m_AGPWarmingTargetTemp; }
    unsigned int isSetMsxDPMLengthDependentEnabled() const { return m_MsxDPMLengthDependent; }
    unsigned int getFlashCisLedCurrentsFront() const { return m_FlashCISLedCurrentsFront; }
    unsigned int getFlashCisLedCurrentsRear() const { return m_FlashCISLedCurrentsRear; }
    unsigned int getFlashMicrAdcGain() const { return m_FlashMicrADCGain; }
    unsigned int isVLDEnabled() const { return m_EnableVLD; }

private:
    unsigned int m_SnippetThreshold = 0;
    unsigned int m_SnippetThresholdSpeed = 0;
    unsigned int m_SnippetSpotNoiseEnable = 0;
    unsigned int m_SnippetSpotNoiseMaxSize = 0;
    unsigned int m_G4ThresholdSpeed = 0;
    unsigned int m_SpotNoiseEnable = 0;
    unsigned int m_SpotNoiseMaxSize = 0;
    unsigned int m_ImageErrorsSaveEnable = 0;
    char m_ImageErrorsPath[512] = {};
    unsigned long long m_ErrPrinter = 0;
    unsigned int m_FeedAttemptCnt = 0;
    unsigned int m_FeedAttemptDly = 0;
    unsigned int m_FeederDrivingMode = 0;
    unsigned int m_TrackDrivingMode = 0;
    char m_ParamsPath[512] = {};
    char m_ConfigPath[512] = {};
    char m_EnginePath[512] = {};
    unsigned int m_RejectsCorrectionPolicy = 0;
    unsigned int m_RiraVizeEngine = 0;
    char m_TrainingSetPath[512] = {};
    unsigned int m_MicrSamplingTime = 0;
    unsigned int m_DFDType = 0;
    unsigned int m_DfdUsPaperThickness = 0;
    unsigned int m_DFDUsEnableSelfTest = 0;
    unsigned int m_MicrOcrCons = 0;
    unsigned int m_SaveBmp = 0;
    unsigned int m_SaveBmpIr = 0;
    unsigned int m_ForceEveryDoc = 0;
    unsigned int m_AutoCalibEnable = 0;
    unsigned int m_AutoCalibFrequency = 0;
    unsigned int m_SnippetFrontResolution = 0;
    unsigned int m_SnippetRearResolution = 0;
    float m_UVBrightness = 0;
    float m_UVContrast = 0;
    float m_UVBackGroundRemoval = 0;
    unsigned int m_AutoUpdate = 0;
    unsigned int m_SaveFlash = 0;
    unsigned int m_FeederLimitType = 0;
    unsigned int m_OCREngine = 0;
    unsigned int m_FeedingDelay = 0;
    unsigned int m_DisableFullPocketAutoStop = 0;
    unsigned int m_ResetBoardAfterFpgaUpdate = 0;
    char m_ImageCalibResultsReport[512] = {};
    unsigned int m_SaveMagCardBitStream = 0;
    unsigned int m_AGPWarmingTargetTemp = 0;
    unsigned int m_MsxDPMLengthDependent = 0;
    unsigned int m_FlashCISLedCurrentsFront = 0;
    unsigned int m_FlashCISLedCurrentsRear = 0;
    unsigned int m_FlashMicrADCGain = 0;
    unsigned int m_EnableVLD = 0;
};

// One configuration as a whole record at a time: a reload reads the file into a new record and
// swaps it in, so that threads reading the settings never see a half-loaded one. A reader keeps the
// record it took for the length of one operation.
class PublishedSxConfiguration {
public:
    explicit PublishedSxConfiguration(const SxConfigurationData& initial)
        : m_Current(std::make_shared<const SxConfigurationData>(initial)) {}
    // Takes the record over; null publishes none.
    explicit PublishedSxConfiguration(std::unique_ptr<SxConfigurationData> initial)
        : m_Current(std::move(initial)) {}

    std::shared_ptr<const SxConfigurationData> get() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Current;
    }
    // One setting of the current record: the record stays alive to the end of the expression.
    std::shared_ptr<const SxConfigurationData> operator->() const { return get(); }
    // Reads the file again; the application's log callback carries over. The new record is
    // published when the load succeeded; the load's result is answered (0 with no record).
    int reload();
    void setOEMLogCallback(CMN_LOG_CALLBACK callback);

private:
    void publish(std::shared_ptr<const SxConfigurationData> record) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Current = std::move(record);
    }

    std::mutex m_WriteMutex; // one publication at a time
    mutable std::mutex m_Mutex;
    std::shared_ptr<const SxConfigurationData> m_Current;
};

} // namespace SXEngine
