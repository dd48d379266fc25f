#pragma once
// Functions of the KELD layer whose own parts are not in the library yet. Until then each answers
// what its part answers without a scanner, and says so in the trace.

#include <cstdint>

// Scanner identification, status conversion, configuration and ini files.
#include "Identification.h"
#include "IniFiles.h"
#include "ScannerInfo.h"
#include "StatusConversion.h"
// Status polling, device control and printing.
#include "BatchPrinting.h"
#include "DeviceControl.h"
#include "StatusPolling.h"
// Special documents.
#include "SpecialProcessing.h"

namespace brm {

// One-call scan and remote-monitor log.
int OsprelInit();
int OsprelExit();

} // namespace brm
