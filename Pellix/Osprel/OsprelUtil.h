#pragma once
// The interface through which the driver would feed the remote-monitoring add-on. The add-on does
// not exist on this platform: every operation does nothing and the add-on never becomes enabled.

#include "PellixConstants.h"
#include "Logging/QdrLogger.h"

#include <string>

class ItemInfo;
class IQADllClass;

class COsprelScanner {
public:
    enum OsprelLoadInfo : int32_t {};
};

class COsprelUtil {
public:
    bool Enable(bool) { return false; }
    bool IsEnabled() const { return false; }
    bool Initialize() { return false; }
    bool InitLogging() { return false; }
    bool InitCollectionModule() { return false; }
    void Uninitialize() {}
    void Flush() {}
    void SendException() {}
    void SendExceptionStatistics() {}
    void UseLog(QDR::Logging::CoreLogger*) {}
    void SendScannerInitData(const std::string&, const std::string&, const std::string&) {}
    void SendScannerAPIInfo(const std::string&, const std::string&) {}
    void SetScannerAPIInfo(const std::string&, const std::string&) {}
    void SendItemInfo(ItemInfo*) {}
    void SendInkJetStatistics(ItemInfo*) {}
    void SendIQAStatistics(ItemInfo*) {}
    void SendMicrReadStatistics(ItemInfo*) {}
    void SendIQAPointer(IQADllClass*) {}
    void SendExceptionInfo(PellixExceptionTypes, PellixExceptionDevices, const std::string&, const std::string&, int) {}
    void WriteIQAData(ItemInfo*, PellixSides, PellixImageColorTypes, long, int) {}
    void WriteData(const std::string&, const std::string&, const std::string&) {}
    std::string OsprelCommandResultToString(COsprelScanner::OsprelLoadInfo) { return {}; }
    std::string CountScannerMicrRejectCharacters(ItemInfo*) { return {}; }
    std::string CountMisreadSuspects(ItemInfo*) { return {}; }
};
