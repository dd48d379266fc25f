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

// Name "UMemVw"; count and length from the utility log ini (defaults 10000 and 1028).
void GetMemoryConstants(std::string& name, uint32_t& recordCount, uint32_t& recordLength);
bool OpenSharedMemLoggingForUtility(UtilitySharedLogger& log);
// The module-wide utility logger, opened on first use (function-local statics, so it is safe to
// use from load-time initialisers).
UtilityLogger& GetUtilityLogger();

} // namespace Utility
} // namespace QDR::Logging
