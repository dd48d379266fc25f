#pragma once
// The enciphered utility log ("UMemVw") that the thread executors of a module write into.

#include "Logging/EncryptedMemoryLogger.h"
#include "Logging/QdrLogger.h"

#include <cstdint>
#include <string>

namespace QDR::Logging {

using UtilitySharedLogger = SharedMemoryLogger<EncryptedMemoryLogger>;
using UtilityLogger = QdrLogger<UtilitySharedLogger>;

namespace Utility {

// Settings file of the utility log; the environment variable PELLIX_UTILITY_LOG_INI replaces the
// fixed path "/Quandor/Logging/Default.ini". The Morrow plug-in's copy of the runtime (built with
// QDR_COMMON_MORROW_PLUGIN_BUILD) reads GetPellixRemoteLoggingIniPath() instead.
std::string GetUtilityLogIniPath();
// The remote-service settings file, "/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini" or the
// value of this variable.
inline constexpr const char* PellixRemoteLoggingIniVariable = "PELLIX_REMOTE_LOGGING_INI";
std::string GetPellixRemoteLoggingIniPath();
// Name "UMemVw"; count and length from [Logging] NumberOfRecords and LengthOfRecord of the
// utility log ini (defaults 10000 and 1028).
void GetMemoryConstants(std::string& name, uint32_t& recordCount, uint32_t& recordLength);
// The same with count and length read from the settings file `iniPath` (a program that reads the
// ring with settings of its own, such as the log viewer).
void GetMemoryConstants(const std::string& iniPath, std::string& name, uint32_t& recordCount, uint32_t& recordLength);
// Opens the ring (system-wide name first), turns snapshots off and installs the utility key.
bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log);
// The same with the ring's settings read from `iniPath`.
bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log, const std::string& iniPath);
// The module-wide utility logger, opened on first use (safe from load-time initialisers) and freed
// when the module is unloaded or the process ends, after the destructors of the module's other
// static objects. Anything asking after that gets a logger that logs nothing.
UtilityLogger& GetUtilityLogger();

} // namespace Utility
} // namespace QDR::Logging
