// The option files (TransportInfo.ini, GenericOptions.ini, DriverOptions.ini), the maker's common
// data file, the application's data folder and saving the log.

#include "PellixDriverBase.h"

#include "PellixDLL/PellixPathManager.h"
#include "Util/stdString.h"

using QDR::StringFormat::str_obj;
using QDR::Util::stdString::charToString;

bool PellixDriverBase::SetSorterInfoFile(std::string path) {
    {
        std::lock_guard lock(m_OptionsMutex);
        m_TransportInfoIni.SetFileName(path);
    }
    m_bTransportInfoSetByApp.store(true);
    return true;
}

bool PellixDriverBase::SetTransportInfoFileName(const char* path) {
    if (m_PellixState.load() != TransportShutDown) {
        LogWrongStateMethodError("PellixDriverBase::SetTransportInfoFileName");
        return false;
    }
    return SetSorterInfoFile(charToString(path));
}

std::string PellixDriverBase::GetSorterInfoFileName() {
    std::lock_guard lock(m_OptionsMutex);
    return m_TransportInfoIni.GetFileName();
}

std::string PellixDriverBase::GetTransportInfoFileName() {
    return GetSorterInfoFileName();
}

std::string PellixDriverBase::GetTransportInfo(const char* section, const char* key) {
    std::lock_guard lock(m_OptionsMutex);
    return m_TransportInfoIni.GetString(charToString(section), charToString(key), "");
}

bool PellixDriverBase::SetGenericOptionFileName(std::string path) {
    {
        std::lock_guard lock(m_OptionsMutex);
        m_GenericOptionsIni.SetFileName(path);
    }
    m_bGenericOptionsSetByApp.store(true);
    SaveOutPellixDataFile();
    return true;
}

std::string PellixDriverBase::GetGenericOptionFileName() {
    std::lock_guard lock(m_OptionsMutex);
    return m_GenericOptionsIni.GetFileName();
}

bool PellixDriverBase::SetGenericOption(const char* section, const char* key, const char* value) {
    std::lock_guard lock(m_OptionsMutex);
    if (!m_GenericOptionsIni.SetString(charToString(section), charToString(key), charToString(value))) {
        Log().Log("ERROR: SetGenericOption() Error: ");
        return false;
    }
    return true;
}

std::string PellixDriverBase::GetGenericOption(const char* section, const char* key) {
    std::lock_guard lock(m_OptionsMutex);
    return m_GenericOptionsIni.GetString(charToString(section), charToString(key), "");
}

bool PellixDriverBase::SetDriverOptionFileName(std::string path) {
    {
        std::lock_guard lock(m_OptionsMutex);
        m_DriverOptionsIni.SetFileName(path);
    }
    m_bDriverOptionsSetByApp.store(true);
    SaveOutPellixDataFile();
    return true;
}

std::string PellixDriverBase::GetDriverOptionFileName() {
    std::lock_guard lock(m_OptionsMutex);
    return m_DriverOptionsIni.GetFileName();
}

bool PellixDriverBase::SetDriverOption(const char* section, const char* key, const char* value) {
    std::lock_guard lock(m_OptionsMutex);
    if (!m_DriverOptionsIni.SetString(charToString(section), charToString(key), charToString(value))) {
        Log().Log("ERROR: SetDriverOption() Error: ");
        return false;
    }
    return true;
}

std::string PellixDriverBase::GetDriverOption(const char* section, const char* key) {
    std::lock_guard lock(m_OptionsMutex);
    return m_DriverOptionsIni.GetString(charToString(section), charToString(key), "");
}

std::string PellixDriverBase::GetInfo(const char* section, const char* key) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(section), str_obj(key));
    std::string lookup = charToString(key);
    // "Pellix" names the core's own entry, which is kept under the core library's path.
    if (lookup == "Pellix")
        lookup = PellixPathManager::GetPellixPath();
    std::string value;
    std::lock_guard lock(m_OptionsMutex);
    if (!m_QdrData.GetInfo(charToString(section), lookup, value))
        Log().Log(m_QdrData.m_ErrorText);
    return call.Return(value);
}

bool PellixDriverBase::SetApplicationSpecifiedDataDirectory(std::string folder) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), folder);
    {
        std::lock_guard lock(m_OptionsMutex);
        m_ApplicationSpecifiedDataDirectory = folder;
        m_GenericOptions.SetAutoSaveLogsToFileDefaultPath(folder);
    }
    return call.Return(true);
}

PellixReturnValues PellixDriverBase::SaveLogToFileEx(const char* fileName, bool clear) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(fileName), clear);
    return call.Return(PellixAPIInterfaceBase::SaveLogToFileEx(fileName, clear));
}

bool PellixDriverBase::SaveLogToFile(const char* fileName, bool clear) {
    QDR_CALL_LOGGER_WITH_RETURN(call, Log(), str_obj(fileName), clear);
    return call.Return(SaveLogToFileEx(fileName, clear) == PellixReturn_Success);
}
