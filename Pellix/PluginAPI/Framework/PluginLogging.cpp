#include "PluginLogging.h"

#include "IniFile/IniFile.h"
#include "Util/HomeFolder.h"

#include <unistd.h>

#include <cstdlib>

namespace QDR::PluginFramework {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr)
        return home;
    return QDR::PasswordEntryHome();
}

bool OpenPluginLog(QDR::Logging::CoreSharedLogger& memLog) {
    try {
        const std::string home = HomeFolder();
        // The ini reader creates a missing file; do that only where the folder already exists, so
        // that loading a bundle never litters a home folder.
        const std::string iniPath = home + "/Quandor/Logging/Pellix/Pellix.ini";
        std::string name = "Pellix";
        std::string diskPath = home + "/Quandor/Logging/Logs";
        int32_t records = 10000;
        int32_t length = 256;
        bool toDisk = false;
        if (access(iniPath.c_str(), R_OK) == 0) {
            QDR::IniFile::IniFile ini(iniPath);
            name = ini.GetString("Logging", "Name", name);
            diskPath = ini.GetString("Logging", "AutoLogToDiskPath", diskPath);
            records = ini.GetInt("Logging", "NumberOfRecords", records);
            length = ini.GetInt("Logging", "LengthOfRecord", length);
            toDisk = ini.GetBool("Logging", "AutoLogToDiskEnabled", toDisk);
        }
        if (records <= 0 || length <= 0)
            return false;
        bool open = memLog.OpenGlobalOrLocal(name.c_str(), static_cast<uint32_t>(records), static_cast<uint32_t>(length));
        if (toDisk)
            memLog.m_MemoryLogger.SetLoggingToDisk(diskPath.c_str(), "Pellix");
        else
            memLog.m_MemoryLogger.SetLoggingToDisk(nullptr, nullptr);
        return open;
    } catch (...) {
        return false;
    }
}

} // namespace QDR::PluginFramework
