// Functions not in the library yet: each answers its "no scanner" value and traces why.

#include "Pending.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "Trace.h"

#include <cstring>

namespace brm {
namespace {

constexpr int kErrorGenericType = -615;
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

int funcLQ200GetStatus() {
    NotAvailable("funcLQ200GetStatus");
    return 0;
}

int funcLQ200GetOperatingMode() {
    NotAvailable("funcLQ200GetOperatingMode");
    return kErrorGenericType;
}

int funcLQ200SendPrtBmpFile(const char* name, int position, int mode) {
    (void)name, (void)position, (void)mode;
    NotAvailable("funcLQ200SendPrtBmpFile");
    return kErrorNoConnection;
}

int funcLQ200SendPrtBmpString(const char* text, int position, int mode) {
    (void)position, (void)mode;
    if (text == nullptr || *text == '\0')
        return 0;
    NotAvailable("funcLQ200SendPrtBmpString");
    return kErrorNoConnection;
}

int CheckPrintCarriage() {
    NotAvailable("CheckPrintCarriage");
    return 0;
}

int funcLQ200StatusCheck() {
    NotAvailable("funcLQ200StatusCheck");
    return kErrorNoConnection;
}

int SetLQ200Micr(const char* iniFileName, int number, int value) {
    (void)iniFileName, (void)number, (void)value;
    NotAvailable("SetLQ200Micr");
    return 1;
}

int LQ200GetScannerSerialNumber(char* serial, int* documentCounter, int* timeCounter) {
    (void)documentCounter, (void)timeCounter;
    if (serial != nullptr)
        serial[0] = '\0';
    NotAvailable("LQ200GetScannerSerialNumber");
    return kErrorNoConnection;
}

int CopySafeFileName(const char* source, char* target) {
    NotYet("CopySafeFileName");
    if (source == nullptr)
        return 0;
    const bool blanks = KELDGetParam(104) != 0;
    size_t n = 0;
    while (n < 255 && source[n] != '\0' && (blanks || source[n] != ' '))
        ++n;
    std::memmove(target, source, n);
    target[n] = '\0';
    return 1;
}

int funcLQ2ConvertQVStatus(int lastError) {
    (void)lastError;
    NotYet("funcLQ2ConvertQVStatus");
    return kErrorNoConnection;
}

int funcGetStatus(int deviceId) {
    (void)deviceId;
    NotYet("funcGetStatus");
    return -618;
}

void StatusChange() { NotYet("StatusChange"); }

int funcLQ200Update(int flags) {
    (void)flags;
    NotYet("funcLQ200Update");
    return kErrorNoConnection;
}

int funcEjectDocument(int pocket, int mode) {
    (void)pocket, (void)mode;
    NotYet("funcEjectDocument");
    return -125;
}

int funcClearDocument(int pocket, int mode) {
    (void)pocket, (void)mode;
    NotYet("funcClearDocument");
    return -125;
}

int funcLQ400ScanOne() {
    NotYet("funcLQ400ScanOne");
    return -125;
}

int LQ400SetPocket(int pocket) {
    (void)pocket;
    NotYet("LQ400SetPocket");
    return -125;
}

void BatchPrintString(int mode) {
    (void)mode;
    NotYet("BatchPrintString");
}

int BRMScanExpectFind(const char* codeLine) {
    (void)codeLine;
    NotYet("BRMScanExpectFind");
    return -1;
}

int BRMScanUVLocal(char* file, KELDMemImage* record, long* size, int mode) {
    (void)file, (void)record, (void)mode;
    NotYet("BRMScanUVLocal");
    if (size != nullptr)
        *size = 0;
    return -125;
}

int BRMAPIVersion() {
    // A constant; no trace, the scans ask for it per item.
    return 1211;
}

} // namespace brm
