// The exported binarisation functions: the legacy record over the process-wide method objects, the
// handle form over one method object per record, and the brightness-to-slice table.
#include "BinalizeMethods.h"
#include "Registry.h"

#include <cstring>
#include <mutex>
#include <new>

using namespace Mrl::detail;

namespace {

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

// The shared objects, made at load and destroyed at unload; each used by one call at a time.
CBFunc g_fixed;
CBFuncED g_diffusion;
CBFuncASC g_asc;
CBFuncLineAE g_lineAE;
CBFuncToMonoChrome g_monochrome;
CBFuncMedian g_median;
CBFuncSonoko g_sonoko;
CBFunc* const g_shared[7] = {&g_fixed, &g_diffusion, &g_asc, &g_lineAE, &g_monochrome, &g_median, &g_sonoko};
std::mutex g_sharedLock[7];

// Two straight segments through (0, 35), (128, 132) and (255, 245), rounded half up.
struct SliceTable {
    int32_t v[256];
    constexpr SliceTable() : v() {
        for (int b = 0; b < 256; ++b)
            v[b] = b <= 128 ? (35 * 128 + 97 * b + 64) / 128 : (2 * (132 * 127 + 113 * (b - 128)) + 127) / 254;
    }
};
constexpr SliceTable kSliceTable;

template <class F, class R> R guarded(F f, R failure) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    } catch (...) {
        IpSetLastError(Mrl::MRL_OUTOFMEMORY);
    }
    return failure;
}

void* create(tagBINFUNCINFO* info) {
    if (info->hFunc != nullptr)
        return registry().contains(info->hFunc) ? info->hFunc : nullptr; // a stale or foreign handle is not used
    std::unique_ptr<CBFunc> made;
    try {
        made = makeBinalizeMethod(info->dwMethod);
    } catch (...) {
        return nullptr;
    }
    if (made == nullptr || !registry().add(made.get()))
        return nullptr;
    info->hFunc = made.release();
    return info->hFunc;
}

int32_t rect(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info) {
    if (info == nullptr)
        return -1;
    if (info->dwSize == 20) {
        if (dst == nullptr && src == nullptr) {
            std::memset(reinterpret_cast<unsigned char*>(info) + 4, 0, 16);
            info->lSliceFirst = 128;
            info->lSlice = 128;
            return 0;
        }
        if (info->dwMethod > 6)
            return -1;
        if (dst == nullptr || src == nullptr) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return 0;
        }
        std::lock_guard<std::mutex> lock(g_sharedLock[info->dwMethod]);
        g_shared[info->dwMethod]->Rect(*dst, *src, *info);
        return 0;
    }
    if (info->dwSize != 32)
        return -1;
    auto* f = static_cast<CBFunc*>(create(info));
    if (f == nullptr)
        return -1;
    if (dst == nullptr || src == nullptr) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    f->Rect(*dst, *src, *info);
    return 0;
}

int32_t line(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info) {
    if (info == nullptr || info->dwSize < 32 || info->dwMethod > 6)
        return -1;
    std::lock_guard<std::mutex> lock(g_sharedLock[info->dwMethod]);
    CBFunc* f = g_shared[info->dwMethod];
    if (dst == nullptr || src == nullptr || !f->Fits(*dst, *src, 1)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    f->Line(*dst, *src, *info);
    return 0;
}

} // namespace

CBFunc* BFunc[8] = {&g_fixed, &g_diffusion, &g_asc, &g_lineAE, &g_monochrome, &g_median, &g_sonoko, nullptr};

extern "C" {

int32_t BinalizeRectEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return rect(dst, src, info); }, -1);
}

int32_t BinalizeLineEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagBINFUNCINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return line(dst, src, info); }, -1);
}

void* CreateBinalizeHandle(tagBINFUNCINFO* info) {
    IpSetLastError(0);
    // A record shorter than the handle form has no room for the handle.
    if (info == nullptr || info->dwSize < 32)
        return nullptr;
    return guarded([&] { return create(info); }, static_cast<void*>(nullptr));
}

void ReleaseBinalizeHandle(tagBINFUNCINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->dwSize < 32)
        return;
    if (info->hFunc != nullptr && registry().remove(info->hFunc))
        delete static_cast<CBFunc*>(info->hFunc);
    info->hFunc = nullptr;
}

int32_t BrightnessToSlicelevel(int32_t brightness) {
    IpSetLastError(0);
    if (static_cast<uint32_t>(brightness) > 254)
        return -1;
    return kSliceTable.v[brightness];
}

} // extern "C"
