#pragma once
// The parts of the KELD layer that its entry, read cycle and conversions call across.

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
// The one-call scan's memory, special documents, ultraviolet image and remote-monitor log.
#include "NoScan.h"
#include "Osprel.h"
#include "ScanState.h"
#include "SpecialProcessing.h"
