#pragma once
// The Morrow plug-in's one device class. It reaches the scanner only through the plug-in core
// binding, reports each scanned item to the core on its message thread, maps options to driver
// parameters and driver result codes to exceptions.

#include "CMrlQueue.h"
#include "MorrowPluginBase.h"
#include "MorrowScanApiWrapper.h"
#include "PluginIniFileReader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

enum PluginMainMessages : unsigned {
    UM_DoNewItem = 1,
    UM_DoEndOfUpstreamData = 2,
    UM_DoItemFinished = 3,
    UM_DoStartedExceptionHandling = 4,
    UM_EndedExceptionHandling = 5,
    // Internal: frees the current item set on the message thread at shut-down.
    UM_FreeCurrentItemSet = 6,
};

class PluginMain : public MorrowPluginBase {
public:
    static constexpr const char* Version = "4.0.0";

    // One row of the exception table.
    struct ExceptionRow {
        const char* severity;
        int type;
        int device;
        const char* description;
        const char* instructions;
        bool powerDown; // a code without a row of its own
    };

    explicit PluginMain(std::string version);
    ~PluginMain() override;

    bool GetPluginDescription(std::string& description) override;
    bool InitializePlugin(std::string xml) override;
    bool ShutdownPlugin() override;
    void ReceivePassThroughMessage(std::string deviceId, std::string xml) override;
    PluginDeviceAttachedStatus AreDevicesAttached() override;
    bool InitializeDevices() override;
    bool GetDeviceConfiguration(std::string deviceId, std::string& configuration) override;
    bool GetUniqueOptionsSupported(std::string deviceId, std::string& options) override;
    bool PrepareToChangeOptions(std::string deviceId) override;
    bool EnableOptions(std::string deviceId, std::string genericXml, std::string uniqueXml) override;
    bool StartFeeding(std::string deviceId, PellixFeedSources source, int count) override;
    bool StopFeeding(std::string deviceId) override;
    bool ProcessItem(std::string deviceId, std::string instructions) override;
    bool SuspendItem(std::string deviceId, int value) override;
    bool SetEndorseText(std::string deviceId, PellixSides side, std::string& endorseText) override;
    bool EjectItems(std::string deviceId) override;
    bool ExceptionProcessed(std::string deviceId) override;
    bool ExceptionProcessing(std::string deviceId, bool& cleared, std::string& exceptionXml) override;

    // The plug-in core's scan thread.
    static void ScannerCallbackGlobal(long message, void* data, void* user, long batch);
    void ScannerCallback(long message, void* data, long batch);

    // Message handlers.
    void DoNewItem(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoStartedExceptionHandling(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);
    void DoEndedExceptionHandling(QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second);

    // Exceptions.
    void ReportException(int code);
    static std::string ErrorCodeToString(int code, int = 0, int = 0);
    static ExceptionRow ExceptionRowOf(int code);
    void SendExceptionXML(int device, int type, std::string description, std::string instructions, std::string number,
                          std::string severity, std::string name, std::string deviceId);
    std::string GetExceptionMessage(std::string section, std::string key);

    // Options.
    void EnableLoggingOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void EnableImageOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void EnableScanOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void EnableOcrOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void EnableMicrOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);
    void EnablePrintOptions(PluginIniFileReader& generic, PluginIniFileReader& unique);

    // How long the scan thread waits for the message thread to take an item set.
    static constexpr std::chrono::milliseconds kHandOffLimit{30000};

private:
    long msdset(long id, long value);
    long msdget(long id);
    // The host calls of one item, all from its own set and number.
    // `batch` is the batch the set was scanned in; only a set of the running batch counts for it.
    void ReportItem(CItemSet* set, int itemNumber, long batch);
    void ProvideImages(CItemSet* set, const std::string& itemNumber);
    void DoEndOfUpstreamData(CItemSet* set, int itemNumber);
    // `batch` is -1 for an item that does not count for the running batch.
    void DoItemFinished(int itemNumber, long batch);
    // Stops feeding, powers down, closes the hand-off and frees every item set and the binding.
    void TearDown();

    std::atomic<int32_t> m_ItemCount{0};
    int32_t m_CurrentItemNumber = 0; // message thread
    // Replaced by InitializePlugin and dropped by the shut-down on the core's thread, used on the
    // message thread too: each use holds its own reference.
    std::shared_ptr<MorrowScanApiWrapper> Api() const;
    mutable std::mutex m_ApiMutex;
    std::shared_ptr<MorrowScanApiWrapper> m_MorrowApi;
    int32_t m_MaxLineLength = 0;
    std::atomic<bool> m_FeedingStarted{false};
    std::atomic<bool> m_StopFeedingCalled{false};
    // Counts the batches: an end message carries the number of the batch it ends.
    std::atomic<long> m_Batch{0};
    // The batch whose scan ended with the exception reported last; its end ends only that batch.
    std::atomic<long> m_ExceptionBatch{0};
    // Guards a batch's start against the counting of an item set of the previous scan; never held
    // while calling the host.
    std::mutex m_BatchMutex;
    CMrlQueue<CItemSet*> m_ItemSetQueue;
    std::unique_ptr<CItemSet> m_pCurrentItemSet; // message thread
    // The print edge the options chose (1 trailing, 0 leading); endorsements count from it.
    std::atomic<long> m_PrintEdge{0};
};
