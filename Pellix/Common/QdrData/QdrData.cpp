#include "Common/QdrData/QdrData.h"

#include "IniFile/IniFile.h"
#include "PellixDLL/PellixPathManager.h"
#include "Util/Folders.h"
#include "XptDrivers/QdrFileUtil.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace {

// The file lies in the user's folder: anything but a regular file there is not read; the error
// text says what lies there. (Writes need no such check: the ini file opens nothing but regular
// files, and a refused write fails with its own text.)
bool IsUsable(const std::string& path, std::string& error) {
    std::string what;
    if (QdrFileUtil::IsRegularFileOrMissing(path, &what))
        return true;
    error = "ERROR: " + path + " is " + what + ", not a regular file.";
    return false;
}

} // namespace

QdrData::QdrData() {
    std::string folder =
        PellixPathManager::JoinPath(PellixPathManager::JoinPath(PellixPathManager::GetGenericDataPath(), ".Quandor"),
                                    "Common");
    QDR::CreateOwnerOnlyFolders(folder);
    m_FilePath = PellixPathManager::JoinPath(folder, "QdrData.ini");
}

bool QdrData::FileExists() const {
    std::error_code error;
    return std::filesystem::exists(m_FilePath, error);
}

bool QdrData::Fail(const std::string& text) {
    m_ErrorText = text;
    if (!FileExists())
        m_ErrorText += "  " + m_FilePath + " does not exist";
    return false;
}

bool QdrData::ClearVersion() {
    m_ErrorText.clear();
    QDR::IniFile::IniFile ini(m_FilePath);
    if (!ini.RemoveSection("Version"))
        return Fail("Clearing of [Version] section failed.");
    return true;
}

bool QdrData::WriteVersionInfo(const std::string& key, const std::string& value) {
    m_ErrorText.clear();
    QDR::IniFile::IniFile ini(m_FilePath);
    if (!ini.SetString("Version", key, value))
        return Fail("Write failed. [Version]" + key + "=" + value);
    if (!ini.SetString("PreviousVersion", key, value))
        return Fail("Write failed. [PreviousVersion]" + key + "=" + value);
    return true;
}

bool QdrData::WriteInfo(const std::string& section, const std::string& key, const std::string& value) {
    m_ErrorText.clear();
    QDR::IniFile::IniFile ini(m_FilePath);
    if (!ini.SetString(section, key, value))
        return Fail("Write failed. [" + section + "]" + key);
    return true;
}

bool QdrData::GetInfo(const std::string& section, const std::string& key, std::string& value) {
    m_ErrorText.clear();
    value.clear();
    // Checked first: opening the ini file would create it.
    if (!FileExists()) {
        m_ErrorText = "  " + m_FilePath + " does not exist";
        return false;
    }
    if (!IsUsable(m_FilePath, m_ErrorText))
        return false;
    QDR::IniFile::IniFile ini(m_FilePath);
    value = ini.GetString(section, key, "");
    return true;
}

bool QdrData::ClearValue(const std::string& section, const std::string& key) {
    m_ErrorText.clear();
    QDR::IniFile::IniFile ini(m_FilePath);
    if (!ini.SetString(section, key, ""))
        return Fail("Clearing of [" + section + "]" + key + " failed!");
    return true;
}
