#include "LogSources.h"

#include "BlowFish/BlowFish.h"
#include "IniFile/IniFile.h"
#include "Logging/LogCipherKeys.h"
#include "Logging/Utility.h"
#include "Util/HomeFolder.h"

#include <algorithm>
#include <filesystem>

namespace QDR::LogViewer {

std::string GetCommonAppDataPath() {
    return QDR::HomeFolder();
}

std::string CoreLogIniPath() {
    return GetCommonAppDataPath() + "/Quandor/Logging/Pellix/Pellix.ini";
}

bool OpenUtilityLog(EncryptedLog &logger) {
    return QDR::Logging::Utility::OpenSharedMemLoggingForUtility(
        logger, QDR::Logging::PellixRemote::GetRemoteLoggingIniPath());
}

} // namespace QDR::LogViewer

void OpenSharedMemLoggingForPellix(QDR::LogViewer::CoreLog &logger) {
    try {
        const std::string home = QDR::LogViewer::GetCommonAppDataPath();
        QDR::IniFile::IniFile ini(QDR::LogViewer::CoreLogIniPath());
        const std::string name = ini.GetString("Logging", "Name", "Pellix");
        const std::string diskPath =
            ini.GetString("Logging", "AutoLogToDiskPath", home + "/Quandor/Logging/Logs");
        // Read as the core reads them, so that the viewer creates the ring the core would.
        const uint32_t recordCount = uint32_t(std::max(0, ini.GetInt("Logging", "NumberOfRecords", 10000)));
        const uint32_t recordLength = uint32_t(std::max(0, ini.GetInt("Logging", "LengthOfRecord", 256)));
        const bool toDisk = ini.GetBool("Logging", "AutoLogToDiskEnabled", false);
        if (!logger.OpenGlobalOrLocal(name.c_str(), recordCount, recordLength))
            return;
        if (toDisk)
            logger.m_MemoryLogger.SetLoggingToDisk(diskPath.c_str(), "Pellix");
        else
            logger.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
    } catch (...) {
        // A log that cannot be opened leaves the logger unopened.
    }
}

namespace QDR::Logging::PellixRemote {

namespace {
constexpr const char *RemoteLogName = "PRMemVw";
constexpr unsigned DefaultRecordCount = 10000;
constexpr unsigned DefaultRecordLength = 1028;
} // namespace

std::string GetRemoteLoggingIniPath() { return QDR::Logging::Utility::GetPellixRemoteLoggingIniPath(); }

void GetMemoryConstants(std::string &name, unsigned &recordCount, unsigned &recordLength) {
    name = RemoteLogName;
    recordCount = DefaultRecordCount;
    recordLength = DefaultRecordLength;
    try {
        const std::string path = GetRemoteLoggingIniPath();
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error))
            return;
        QDR::IniFile::IniFile ini(path);
        const int32_t count = ini.GetInt("Logging", "NumberOfRecords", int32_t(DefaultRecordCount));
        const int32_t length = ini.GetInt("Logging", "LengthOfRecord", int32_t(DefaultRecordLength));
        recordCount = count < 0 ? DefaultRecordCount : unsigned(count);
        recordLength = length < 0 ? DefaultRecordLength : unsigned(length);
    } catch (...) {
        // An unreadable settings file leaves the defaults.
    }
}

bool OpenSharedMemLoggingForPellixRemote(QDR::LogViewer::EncryptedLog &logger) {
    try {
        std::string name;
        unsigned recordCount = 0;
        unsigned recordLength = 0;
        GetMemoryConstants(name, recordCount, recordLength);
        logger.OpenGlobalOrLocal(name.c_str(), recordCount, recordLength);
        logger.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
        // The remote-service writers build their key from the same setting as the utility log's.
        QDR::Logging::LogCipherKeys::Key key = QDR::Logging::LogCipherKeys::UtilityKey();
        logger.m_MemoryLogger.setEncrypter(
            QDR::BlowFish::CBlowFish(key.data(), key.size(), QDR::BlowFish::SBlock()));
    } catch (...) {
        // Best effort, as for the utility log.
    }
    return true;
}

} // namespace QDR::Logging::PellixRemote
