#include "ExportGuard.h"

#include "Trace.h"

namespace brm {

int gLq2LastError = 0;

void TraceExportFailure(const char* exportName, const char* what) {
    try {
        Trace(0, "ERROR: %s failed: %s", TraceText(exportName), TraceText(what));
    } catch (...) {
    }
}

} // namespace brm
