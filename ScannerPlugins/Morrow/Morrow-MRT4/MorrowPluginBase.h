#pragma once
// The Morrow plug-in's variant of the framework's plug-in base: the double-document option, three
// image kinds per side with grey cancelling colour, the order of the option readers, the device
// id, and a FeedingStopped that reports the idle device directly.

#include "PluginBase.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class MorrowPluginBase : public PluginBase {
public:
    explicit MorrowPluginBase(const std::string& version) : PluginBase(version) {}

    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) override;
    virtual void ReadDoubleDocOptions(XmlFileInfo& genericOptions);
    void ReadImagingOptions(XmlFileInfo& genericOptions) override;

    // Reports the stop and the idle device for m_DeviceId, every time it is called.
    void FeedingStopped(PellixFeedingStoppedReasons reason);
    // The one report of batch `batch`: only the caller that claims it while no reason was
    // reported for that batch reports; a claim for an earlier batch fails.
    bool ClaimFeedingStopped(PellixFeedingStoppedReasons reason, long batch);
    // A new batch, with no reason reported yet.
    void BeginBatch(long batch);

    std::string DeviceId() const;
    void SetDeviceId(const std::string& deviceId);

protected:
    std::atomic<bool> m_NeedDoubleDocDetection{false};
    std::atomic<bool> m_NeedImageType1{false}, m_NeedImageType2{false}, m_NeedImageType3{false};
    std::atomic<int> m_ScannedItemSets{0};
    // The batch number in the high half, the reported reason + 1 in the low half (0: none yet).
    std::atomic<uint64_t> m_StopClaim{0};

private:
    mutable std::mutex m_DeviceIdMutex;
    std::string m_DeviceId;
};
