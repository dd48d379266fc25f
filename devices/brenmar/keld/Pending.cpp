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

} // namespace brm
