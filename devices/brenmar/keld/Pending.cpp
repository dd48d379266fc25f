// Functions not in the library yet: each answers its "no scanner" value and traces why.

#include "Pending.h"

#include "KeldState.h"
#include "Trace.h"

namespace brm {
namespace {

constexpr int kErrorGenericType = -615;
constexpr int kErrorNoConnection = -619;

void NotAvailable(const char* name) { Trace(0, "ERROR: %s is not available in this library", name); }
void NotAvailableYet(const char* name) { Trace(0, "ERROR: %s not available yet", name); }

} // namespace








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


int funcGetStatus(int device) {
    (void)device;
    NotAvailableYet("funcGetStatus");
    return kErrorNoConnection;
}

// The scanner's status read is answered as "ready" so that an initialisation can go on.
int funcLQ200Status() {
    NotAvailableYet("funcLQ200Status");
    return 0;
}

int funcLQ200EjectDocument(int pocket, int mode) {
    (void)pocket, (void)mode;
    NotAvailableYet("funcLQ200EjectDocument");
    return kErrorNoConnection;
}

int funcLQ200ClearDocument(int a, int b) {
    (void)a, (void)b;
    NotAvailableYet("funcLQ200ClearDocument");
    return 0;
}

int funcLQ200DownLoadFirmWare(const char* name) {
    (void)name;
    NotAvailableYet("funcLQ200DownLoadFirmWare");
    return kErrorNoConnection;
}

int BRMSetPocket(int pocket) {
    (void)pocket;
    NotAvailableYet("BRMSetPocket");
    return kErrorNoConnection;
}

int OsprelInit() {
    NotAvailableYet("OsprelInit");
    return 0;
}

int OsprelExit() {
    NotAvailableYet("OsprelExit");
    return 0;
}

int BRMScanReleaseMemory() {
    NotAvailableYet("BRMScanReleaseMemory");
    return 0;
}

} // namespace brm
