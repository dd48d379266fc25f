// The exports of the SCSI generation: its dispatchers and scan glue, and the transport stubs,
// which ignore their arguments and fail.

#include "ExportGuard.h"
#include "Identification.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int funcGestErr() { return brm::GuardedResult("funcGestErr", [] { return brm::funcGestErr(); }); }

BRMAPI_EXPORT int funcGetScannerStatusMore(unsigned char* status, int flags) {
    return brm::GuardedResult("funcGetScannerStatusMore",
                              [&] { return brm::funcGetScannerStatusMore(status, flags); });
}

BRMAPI_EXPORT int eject_document() {
    return brm::GuardedResult("eject_document", [] { return brm::eject_document(); });
}

// Six arguments, none of them used.
BRMAPI_EXPORT int clear_Scan_errs(long, long, long, long, long, long) {
    return brm::GuardedResult("clear_Scan_errs", [] { return brm::funcClearScanErrs(); });
}

BRMAPI_EXPORT int funcSendPrtBMPString(int position, unsigned short* text) {
    return brm::GuardedResult("funcSendPrtBMPString", [&] { return brm::funcSendPrtBMPString(position, text); });
}

BRMAPI_EXPORT int funcLoadFont() { return brm::funcLoadFont(); }

BRMAPI_EXPORT int funcUnLoadFont() { return brm::funcUnLoadFont(); }

BRMAPI_EXPORT int funcScanScan() { return brm::funcScanScan(); }

BRMAPI_EXPORT int funcDelaySCSI() { return brm::funcDelaySCSI(); }

BRMAPI_EXPORT int funcLoadLQ4DLL(int generation, char* path) { return brm::funcLoadLQ4DLL(generation, path); }

BRMAPI_EXPORT int funcUnLoadLQ4DLL(int value) { return brm::funcUnLoadLQ4DLL(value); }

// The SCSI transport: every stub answers -125.
#define BRMAPI_SCSI_STUB(name)                                                                                   \
    BRMAPI_EXPORT int name() { return -125; }

BRMAPI_SCSI_STUB(SendASPI32Command)
BRMAPI_SCSI_STUB(GetASPI32SupportInfo)
BRMAPI_SCSI_STUB(scsi_tx_cmd)
BRMAPI_SCSI_STUB(scsi_rx_cmd)
BRMAPI_SCSI_STUB(wait_cmd_complete)
BRMAPI_SCSI_STUB(LQScsiIdGetInfo)
BRMAPI_SCSI_STUB(LQInit)
BRMAPI_SCSI_STUB(LQScannerInfo)
BRMAPI_SCSI_STUB(LQSetConfig)
BRMAPI_SCSI_STUB(LQCalib)
BRMAPI_SCSI_STUB(LQReadConfig)
BRMAPI_SCSI_STUB(LQUpdateFirmw)
BRMAPI_SCSI_STUB(LQReadCounters)
BRMAPI_SCSI_STUB(LQReadSN)
BRMAPI_SCSI_STUB(LQOpenScan)
BRMAPI_SCSI_STUB(LQCloseScan)
BRMAPI_SCSI_STUB(LQScanDoc)
BRMAPI_SCSI_STUB(LQScanDocToMem)
BRMAPI_SCSI_STUB(LQGetStatus)
BRMAPI_SCSI_STUB(LQClearErrors)
BRMAPI_SCSI_STUB(LQEject)
BRMAPI_SCSI_STUB(LQUpdPrtString)
BRMAPI_SCSI_STUB(LQStringIJ)
BRMAPI_SCSI_STUB(LQUpdPrtBitmap)
BRMAPI_SCSI_STUB(LQDwlPrinterFont)
BRMAPI_SCSI_STUB(LQClearPrintArea)
BRMAPI_SCSI_STUB(LQGetRIDO)
BRMAPI_SCSI_STUB(LQGetExtraRIDO)
BRMAPI_SCSI_STUB(LQSetDestinationPocket)
BRMAPI_SCSI_STUB(LQSetImageMemoryAcq)
BRMAPI_SCSI_STUB(LQReadFromMemory)
BRMAPI_SCSI_STUB(LQReadCodeline)
BRMAPI_SCSI_STUB(LQReadImageToFile)
BRMAPI_SCSI_STUB(LQReadImageToMem)
BRMAPI_SCSI_STUB(LQGetParam)
BRMAPI_SCSI_STUB(LQINITHandshake)
BRMAPI_SCSI_STUB(LQInquiryStatus)
BRMAPI_SCSI_STUB(LQTracer)
#undef BRMAPI_SCSI_STUB
