#include "SizeScan.h"

#include "MrlIp/MrlIp.h"

#include <algorithm>
#include <atomic>

namespace Mrl::Ip {
namespace {

std::atomic<int> g_forcedLevel{-1};

int offered() {
#if defined(__x86_64__) || defined(__i386__)
    static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("sse2") ? 1 : 0;
    return level;
#else
    return 0;
#endif
}

} // namespace

bool sizeScanLevelOffered(int level) { return level >= 0 && level <= offered(); }

int sizeScanLevel() {
    if (!IsSSE2FeatureAvailable())
        return 0;
    const int forced = g_forcedLevel.load(std::memory_order_relaxed);
    return forced < 0 ? offered() : std::min(forced, offered());
}

void forceSizeScanLevelForTesting(int level) { g_forcedLevel.store(level, std::memory_order_relaxed); }

} // namespace Mrl::Ip
