#pragma once
// The three logs the viewer knows and how each one is opened: the core log (plain records, settings
// below the home folder), the remote-service log "PRMemVw" and the utility log "UMemVw" (enciphered
// records, settings in one file at a fixed absolute path). Every operation opens what it needs and
// lets it go at its end.

#include "Logging/EncryptedMemoryLogger.h"
#include "Logging/MemoryLogger.h"
#include "Logging/SharedMemoryLogger.h"
#include "Logging/Utility.h"

#include <string>

namespace QDR::LogViewer {
using CoreLog = QDR::Logging::SharedMemoryLogger<QDR::Logging::MemoryLogger>;
using EncryptedLog = QDR::Logging::SharedMemoryLogger<QDR::Logging::EncryptedMemoryLogger>;

// HOME, or the home folder of the user's password entry when HOME is not set.
std::string GetCommonAppDataPath();
// "<home>/Quandor/Logging/Pellix/Pellix.ini".
std::string CoreLogIniPath();
} // namespace QDR::LogViewer

// Opens the core log into an unopened logger; the logger stays unopened when no segment can be had.
void OpenSharedMemLoggingForPellix(QDR::LogViewer::CoreLog &logger);

namespace QDR::Logging::PellixRemote {

// The settings file of both enciphered logs: "/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini",
// or the value of this variable when it is set and not empty.
inline constexpr const char *RemoteLoggingIniVariable = QDR::Logging::Utility::PellixRemoteLoggingIniVariable;
std::string GetRemoteLoggingIniPath();

// Name "PRMemVw"; count and length from [Logging] of the remote settings file (10000 and 1028).
void GetMemoryConstants(std::string &name, unsigned &recordCount, unsigned &recordLength);
// Opens the remote-service log, turns snapshots off and gives it the remote-service key (the same
// key setting as the utility log's). Always true.
bool OpenSharedMemLoggingForPellixRemote(QDR::LogViewer::EncryptedLog &logger);

} // namespace QDR::Logging::PellixRemote

namespace QDR::LogViewer {
// The utility log through the common runtime's routine, with the remote settings file.
bool OpenUtilityLog(EncryptedLog &logger);
} // namespace QDR::LogViewer
