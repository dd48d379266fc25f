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

struct KELDMemImage;

namespace brm {

// One-call scan and remote-monitor log.
int OsprelInit();
int OsprelExit();
int BRMScanReleaseMemory();
// The ultraviolet image of the one-call scan.
int BRMScanUVLocal(char* file, KELDMemImage* record, long* size, int mode);

} // namespace brm
