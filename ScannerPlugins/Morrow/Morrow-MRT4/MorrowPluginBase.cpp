#include "MorrowPluginBase.h"

#include "FrameworkNames.h"
#include "PluginLogging.h"

PELLIX_PLUGIN_FILE_LOG()

bool MorrowPluginBase::EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) {
    QDR_CALL_LOGGER_WITH_RETURN(callLog, mLog, deviceId, "...", "...");
    if (!PluginInterface::EnableOptions(deviceId, genericXml, uniqueXml))
        return callLog.Return(false);
    XmlFileInfo options;
    options.Read(genericXml);
    ReadEndorsementOptions(options);
    ReadDoubleDocOptions(options);
    ReadImagingOptions(options);
    return callLog.Return(true);
}

void MorrowPluginBase::ReadDoubleDocOptions(XmlFileInfo& genericOptions) {
    m_NeedDoubleDocDetection = GetXmlBool(genericOptions, "/GenericOptions/OptionalDevices/NeedDoubleDocDetection");
}

void MorrowPluginBase::ReadImagingOptions(XmlFileInfo& genericOptions) {
    QDR_CALL_LOGGER(callLog, mLog);
    m_NeedImageType1 = false;
    m_NeedImageType2 = false;
    m_NeedImageType3 = false;
    std::atomic<bool>* flags[] = {&m_NeedFrontImage1, &m_NeedFrontImage2, &m_NeedFrontImage3,
                                  &m_NeedRearImage1,  &m_NeedRearImage2,  &m_NeedRearImage3};
    const char* keys[] = {"NeedFrontImage1", "NeedFrontImage2", "NeedFrontImage3",
                          "NeedRearImage1",  "NeedRearImage2",  "NeedRearImage3"};
    const bool imaging = GetXmlBool(genericOptions, "/GenericOptions/OptionalDevices/NeedImaging");
    for (int i = 0; i < 6; ++i)
        *flags[i] = imaging && GetXmlBool(genericOptions, (std::string("/GenericOptions/OptionalDevices/") + keys[i]).c_str());
    if (!imaging)
        return;
    m_NeedImageType1 = m_NeedFrontImage1 || m_NeedRearImage1;
    if (m_NeedFrontImage2 || m_NeedRearImage2) {
        m_NeedImageType2 = true;
        m_NeedFrontImage3 = false;
        m_NeedRearImage3 = false;
    } else {
        m_NeedImageType3 = m_NeedFrontImage3 || m_NeedRearImage3;
    }
}

void MorrowPluginBase::FeedingStopped(PellixFeedingStoppedReasons reason) {
    QDR_CALL_LOGGER(callLog, mLog, QDR::PluginFramework::FeedingStoppedReasonName(reason));
    m_FeedingStoppedReason = reason;
    m_Feeding = false;
    const std::string deviceId = DeviceId();
    if (PellixInterface* host = m_pPellixInterface)
        host->FeedingStopped(deviceId, static_cast<PellixFeedSources>(m_FeedSource.load()), reason);
    ChangeDeviceState(deviceId, DeviceState_Idle);
    if (PellixInterface* host = m_pPellixInterface)
        host->DeviceIsIdle(deviceId);
}

bool MorrowPluginBase::ClaimFeedingStopped(PellixFeedingStoppedReasons reason, long batch) {
    uint64_t expected = static_cast<uint64_t>(static_cast<uint32_t>(batch)) << 32;
    const uint64_t claimed = expected | static_cast<uint32_t>(static_cast<int32_t>(reason) + 1);
    if (!m_StopClaim.compare_exchange_strong(expected, claimed))
        return false;
    FeedingStopped(reason);
    return true;
}

void MorrowPluginBase::BeginBatch(long batch) {
    m_StopClaim = static_cast<uint64_t>(static_cast<uint32_t>(batch)) << 32;
}

std::string MorrowPluginBase::DeviceId() const {
    std::lock_guard<std::mutex> lock(m_DeviceIdMutex);
    return m_DeviceId;
}

void MorrowPluginBase::SetDeviceId(const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(m_DeviceIdMutex);
    m_DeviceId = deviceId;
}
