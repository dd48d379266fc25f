// The last error (one per calling thread) and the processor-feature answers.
#include "MrlIp/MrlIp.h"

#include "Internal.h"

#include <atomic>
#include <mutex>

namespace {

thread_local int32_t g_lastError = 0;

std::once_flag g_sse2Once;
std::once_flag g_mmxOnce;
bool g_sse2 = false;
bool g_mmx = false;
// -1: as the processor says; 0: plain paths forced; 1: vector paths where offered.
std::atomic<int> g_forced{-1};

bool askProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace

void Mrl::detail::setVectorPathsForTesting(bool on) { g_forced.store(on ? 1 : 0); }

extern "C" {

int32_t IpGetLastError() { return g_lastError; }

void IpSetLastError(int32_t code) { g_lastError = code; }

bool IsSSE2FeatureAvailable() {
    try {
        std::call_once(g_sse2Once, [] { g_sse2 = askProcessor(); });
    } catch (...) {
        return false;
    }
    const int forced = g_forced.load();
    return forced < 0 ? g_sse2 : forced == 1 && g_sse2;
}

bool IsMMXFeatureAvailable() {
    try {
        std::call_once(g_mmxOnce, [] { g_mmx = askProcessor(); });
    } catch (...) {
        return false;
    }
    const int forced = g_forced.load();
    return forced < 0 ? g_mmx : forced == 1 && g_mmx;
}

} // extern "C"
