#pragma once
// Nothing thrown inside the library crosses its exports: each export runs its body through one of
// these, which traces "ERROR: ..." whatever the trace level and answers the export's failure value.

#include "ResultCodes.h"

#include <exception>
#include <new>

namespace brm {

void TraceExportFailure(const char* exportName, const char* what);

// KELD and BRM exports: -106 when memory ran out, -1 ("General Keld Error") for anything else.
template <typename Body>
int GuardedResult(const char* exportName, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        TraceExportFailure(exportName, "out of memory");
        return kErrorAllocatingMemory;
    } catch (const std::exception& failure) {
        TraceExportFailure(exportName, failure.what());
    } catch (...) {
        TraceExportFailure(exportName, "unknown exception");
    }
    return kGeneralKeldError;
}

// Exports with a pointer result answer null.
template <typename Body>
auto GuardedPointer(const char* exportName, Body body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        TraceExportFailure(exportName, "out of memory");
    } catch (const std::exception& failure) {
        TraceExportFailure(exportName, failure.what());
    } catch (...) {
        TraceExportFailure(exportName, "unknown exception");
    }
    return nullptr;
}

// The driver layer's LQ2 exports answer 0 (or null) with the library-wide last error -1.
extern int gLq2LastError;
template <typename Result, typename Body>
Result GuardedDriverCall(const char* exportName, Result failure, Body body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        TraceExportFailure(exportName, error.what());
    } catch (...) {
        TraceExportFailure(exportName, "unknown exception");
    }
    gLq2LastError = -1;
    return failure;
}

} // namespace brm
