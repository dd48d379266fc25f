#include "Logging/Utility.h"

#include "BlowFish/BlowFish.h"
#include "IniFile/IniFile.h"
#include "Logging/LogCipherKeys.h"

#include <cstdlib>
#include <filesystem>

namespace QDR::Logging::Utility {

namespace {

constexpr const char* UtilityLogName = "UMemVw";
constexpr const char* DefaultIniPath = "/Quandor/Logging/Default.ini";
constexpr const char* IniPathVariable = "PELLIX_UTILITY_LOG_INI";
constexpr uint32_t DefaultRecordCount = 10000;
constexpr uint32_t DefaultRecordLength = 1028;

// The utility log of this module; built on first use and never destroyed, because threads and
// exit handlers may still log while the process ends.
struct UtilityLog {
    UtilitySharedLogger shared;
    UtilityLogger logger;
    UtilityLog() {
        OpenSharedMemLoggingForUtility(shared);
        logger.m_SharedLogger = &shared;
    }
};

} // namespace

std::string GetUtilityLogIniPath() {
    const char* path = std::getenv(IniPathVariable);
    return path && *path ? std::string(path) : std::string(DefaultIniPath);
}

void GetMemoryConstants(std::string& name, uint32_t& recordCount, uint32_t& recordLength) {
    name = UtilityLogName;
    recordCount = DefaultRecordCount;
    recordLength = DefaultRecordLength;
    try {
        // The ini reader creates a missing file; a missing settings file just means the defaults.
        const std::string path = GetUtilityLogIniPath();
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return;
        IniFile::IniFile ini(path);
        int32_t count = ini.GetInt("Logging", "NumberOfRecords", int32_t(DefaultRecordCount));
        int32_t length = ini.GetInt("Logging", "LengthOfRecord", int32_t(DefaultRecordLength));
        // Negative numbers make no ring; the ring itself clamps the count.
        recordCount = count < 0 ? DefaultRecordCount : uint32_t(count);
        recordLength = length < 0 ? DefaultRecordLength : uint32_t(length);
    } catch (...) {
        // An unreadable settings file leaves the defaults.
    }
}

bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log) {
    try {
        std::string name;
        uint32_t recordCount = 0;
        uint32_t recordLength = 0;
        GetMemoryConstants(name, recordCount, recordLength);
        if (!log.Open(name.c_str(), recordCount, recordLength, GlobalSegment))
            log.Open(name.c_str(), recordCount, recordLength, LocalSegment);
        log.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
        LogCipherKeys::Key key = LogCipherKeys::UtilityKey();
        log.m_MemoryLogger.setEncrypter(BlowFish::CBlowFish(key.data(), key.size(), BlowFish::SBlock()));
    } catch (...) {
        // The utility log is best effort: without it the module still runs.
    }
    return true;
}

UtilityLogger& GetUtilityLogger() {
    static UtilityLog* log = new UtilityLog();
    return log->logger;
}

} // namespace QDR::Logging::Utility
