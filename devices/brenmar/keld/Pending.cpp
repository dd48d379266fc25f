// Functions not in the library yet: each answers its "no scanner" value and traces why.

#include "Pending.h"

#include "KeldState.h"
#include "Trace.h"

namespace brm {
namespace {

constexpr int kErrorNoConnection = -619;

void NotAvailable(const char* name) { Trace(0, "ERROR: %s is not available in this library", name); }
void NotYet(const char* name) { Trace(0, "ERROR: %s not available yet", name); }

} // namespace

int GetScannerType() {
    // The saved type is what this answers without a scanner; no trace, callers poll it.
    return iSaveScannerType;
}

int KELDGetScannerInfo(unsigned char* adapter, unsigned char* target, char* vendor, char* product, char* release,
                       int flag) {
    (void)adapter, (void)target, (void)vendor, (void)product, (void)release, (void)flag;
    NotAvailable("KELDGetScannerInfo");
    return -125;
}

int LQUpdPrtBitmap(const unsigned char* bitmap, int length) {
    (void)bitmap, (void)length;
    NotAvailable("LQUpdPrtBitmap");
    return -125;
}

int LQClearPrintArea(int a, int b) {
    (void)a, (void)b;
    NotAvailable("LQClearPrintArea");
    return -125;
}

int funcConvertQVStatus(int status) {
    (void)status;
    NotAvailable("funcConvertQVStatus");
    return iScannerType == 200 ? -213 : -211;
}

int funcLQ200Disable() {
    NotAvailable("funcLQ200Disable");
    return 1;
}

int funcVRKWriteIniFileLQ200(const char* fileName) {
    (void)fileName;
    NotAvailable("funcVRKWriteIniFileLQ200");
    return -106;
}

int funcLQ2ConvertQVStatus(int error) {
    (void)error;
    NotYet("funcLQ2ConvertQVStatus");
    return -213;
}

int funcLQ200Update(int flags) {
    (void)flags;
    NotYet("funcLQ200Update");
    return -213;
}

int WritePrivateProfileStringToMemory(const char* section, const char* key, const char* value, char* text,
                                      long size) {
    (void)section, (void)key, (void)value, (void)text, (void)size;
    NotYet("WritePrivateProfileStringToMemory");
    return -102;
}

void cbMICRRaw(int kind, void* record) {
    (void)kind, (void)record;
    NotYet("cbMICRRaw");
}

void cbFrontImage(int kind, uint64_t data) {
    (void)kind, (void)data;
    NotYet("cbFrontImage");
}

void cbRearImage(int kind, uint64_t data) {
    (void)kind, (void)data;
    NotYet("cbRearImage");
}

int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter) {
    (void)documentCounter, (void)timeCounter;
    if (serial != nullptr)
        serial[0] = '\0';
    NotAvailable("LQ200GetScannerSerialNumber");
    return kErrorNoConnection;
}

} // namespace brm
