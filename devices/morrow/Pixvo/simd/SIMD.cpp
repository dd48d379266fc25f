#include "SIMD.h"

#include "util/Logger.h"

#include <cpuid.h>

#include <exception>

namespace {

SIMD* g_instance = nullptr;

bool HasSSE2() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (edx & (1u << 26)) != 0;
}

} // namespace

void SIMD::initialize() {
    if (g_instance != nullptr)
        return;
    try {
        if (HasSSE2())
            g_instance = new SSE;
        else
            g_instance = new NoSIMD;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void SIMD::finalize() {
    delete g_instance;
    g_instance = nullptr;
}

bool SIMD::isEnabled() { return g_instance != nullptr && g_instance->usesSSE(); }

SIMD* SIMD::instance() { return g_instance; }
