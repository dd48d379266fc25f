#pragma once
// The Morrow plug-in's variant of the framework's plug-in base: the double-document option, three
// image kinds per side with grey cancelling colour, the order of the option readers, the device
// id, and a FeedingStopped that reports the idle device directly.

#include "PluginBase.h"

#include <atomic>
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
    // The one report of a batch: only the caller that claims the reason from -1 reports.
    bool ClaimFeedingStopped(PellixFeedingStoppedReasons reason);

    std::string DeviceId() const;
    void SetDeviceId(const std::string& deviceId);

protected:
    std::atomic<bool> m_NeedDoubleDocDetection{false};
    std::atomic<bool> m_NeedImageType1{false}, m_NeedImageType2{false}, m_NeedImageType3{false};
    std::atomic<int> m_ScannedItemSets{0};

private:
    mutable std::mutex m_DeviceIdMutex;
    std::string m_DeviceId;
};
