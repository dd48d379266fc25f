// Functions not in the library yet: each answers its "no scanner" value and traces why.

#include "Pending.h"

#include "KeldState.h"
#include "Trace.h"

namespace brm {
namespace {

void NotAvailableYet(const char* name) { Trace(0, "ERROR: %s not available yet", name); }

} // namespace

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

int BRMScanUVLocal(char* file, KELDMemImage* record, long* size, int mode) {
    (void)file, (void)record, (void)mode;
    NotAvailableYet("BRMScanUVLocal");
    if (size != nullptr)
        *size = 0;
    return -125;
}

} // namespace brm
