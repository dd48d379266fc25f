// The exported edge functions: the legacy record over the process-wide filter, the handle form over
// one filter object per page, the handles checked against the live filters.
#include "EdgeFilters.h"
#include "Registry.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace Mrl::detail;

namespace {

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

bool isSeed(uintptr_t v) { return v == 0 || v == 1 || v == 3 || v == 5; }

// The live filter in the record, or null (seeds and values below 4096 are never objects).
CEdgeFunc* live(const tagEDGEINFO& info) {
    const auto v = reinterpret_cast<uintptr_t>(info.hHandle);
    if (v < 4096 || !registry().contains(info.hHandle))
        return nullptr;
    return static_cast<CEdgeFunc*>(info.hHandle);
}

long lineBytes(const tagMRLIMAGEINFO& i) {
    long out = i.lSync;
    if (i.dwRGBOrder == 1 && __builtin_mul_overflow(i.lSync, i.lSpp, &out))
        return -1;
    return out;
}

// Runs f; out of memory answers -1 with last error 8, any other failure -1 with last error 14.
template <class F> int32_t guarded(F f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    } catch (...) {
        IpSetLastError(Mrl::MRL_OUTOFMEMORY);
    }
    return -1;
}

void* create(tagEDGEINFO* info) {
    const auto seed = reinterpret_cast<uintptr_t>(info->hHandle);
    if (!isSeed(seed))
        return live(*info) != nullptr ? info->hHandle : nullptr;
    CEdgeFunc* made = nullptr;
    try {
        made = makeEdgeFunc(static_cast<unsigned>(seed), *info).release();
    } catch (...) {
        return nullptr;
    }
    if (made == nullptr)
        return nullptr;
    if (!registry().add(made)) {
        delete made;
        return nullptr;
    }
    info->hHandle = made;
    return made;
}

void legacyCont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagEDGEINFO& info) {
    const long h = src.lHeight;
    legacyEdgeCont(dst, src, info.dwType);
    info.dwLine += static_cast<uint32_t>(h);
    dst.lHeight = h;
}

// The held line of the legacy filter into the row after `rows` rows of dst.
void legacyFlush(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, long rows) {
    tagMRLIMAGEINFO view = dst;
    long skip = 0, stride = 0;
    view.lHeight = 1;
    if (dst.lpImage == nullptr || dst.lSync <= 0 || __builtin_mul_overflow(dst.lSync, src.lSpp == 3 ? 3L : 1L, &stride) ||
        __builtin_mul_overflow(stride, std::max(0L, rows), &skip) ||
        static_cast<uint64_t>(skip) >= dst.tImageSize) {
        view.lpImage = nullptr; // no row there: nothing written, the area still freed
        view.tImageSize = 0;
    } else {
        view.lpImage = dst.lpImage + skip;
        view.tImageSize = dst.tImageSize - static_cast<uint64_t>(skip);
    }
    legacyEdgeFinish(view, src);
}

int32_t start(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    if (info == nullptr || dst == nullptr || src == nullptr)
        return -1;
    if (info->dwSize == 12) {
        const long h = src->lHeight;
        legacyEdgeStart(*dst, *src, info->dwType);
        dst->lHeight = h - 1;
        info->dwLine = static_cast<uint32_t>(h - 1);
        return 0;
    }
    if (info->dwSize < 24)
        return -1;
    void* const entry = info->hHandle;
    CEdgeFunc* f = live(*info);
    const bool made = f == nullptr;
    if (f == nullptr) {
        auto seed = reinterpret_cast<uintptr_t>(info->hHandle);
        if (!isSeed(seed))
            return -1; // stale, foreign or released handle, or a seed of no filter family
        if (seed == 0) {
            // A three-sample page in pixel order is seeded as such.
            seed = src->lSpp == 3 && src->dwRGBOrder == 0 ? 5 : static_cast<uintptr_t>(src->lSpp);
            info->hHandle = reinterpret_cast<void*>(seed);
            if (!isSeed(seed)) {
                info->hHandle = nullptr;
                return -1;
            }
        }
        f = static_cast<CEdgeFunc*>(create(info));
        if (f == nullptr) {
            info->hHandle = nullptr;
            return -1;
        }
    }
    // A filter made here for a page it refuses is dropped again: the record is left as it came.
    auto drop = [&] {
        if (made && registry().remove(f)) {
            delete f;
            info->hHandle = entry;
        }
    };
    const tagMRLIMAGEINFO source = *src;
    int started = -1;
    try {
        started = f->Start(*dst, source, *info);
    } catch (...) {
        drop();
        throw;
    }
    if (started >= 0)
        return 0;
    drop();
    return -1;
}

int32_t cont(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    if (info == nullptr || dst == nullptr || src == nullptr)
        return -1;
    if (info->dwSize == 12) {
        legacyCont(*dst, *src, *info);
        return 0;
    }
    if (info->dwSize < 24)
        return -1;
    CEdgeFunc* f = live(*info);
    if (f == nullptr)
        return -1;
    const tagMRLIMAGEINFO source = *src;
    return f->Cont(*dst, source, *info) ? 0 : -1;
}

int32_t finish(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    if (info == nullptr || dst == nullptr)
        return -1;
    if (info->dwSize == 12) {
        if (src == nullptr)
            return -1;
        const long h = std::max(0L, src->lHeight);
        if (h > 0)
            legacyCont(*dst, *src, *info);
        legacyFlush(*dst, *src, h);
        info->dwLine += 1;
        dst->lHeight = h + 1;
        return 0;
    }
    if (info->dwSize < 24)
        return -1;
    CEdgeFunc* f = live(*info);
    if (f == nullptr)
        return -1;
    tagMRLIMAGEINFO source{};
    if (src != nullptr)
        source = *src;
    const bool done = f->Finish(*dst, src != nullptr ? &source : nullptr, *info);
    ReleaseEdgeFuncHandle(info);
    return done ? 0 : -1;
}

int32_t whole(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    if (info == nullptr)
        return -1;
    if (info->dwSize == 12) {
        if (dst == nullptr && src == nullptr) {
            std::memset(reinterpret_cast<unsigned char*>(info) + 4, 0, 8);
            info->dwType = 1;
            return 0;
        }
        if (dst == nullptr || src == nullptr)
            return -1;
        legacyEdgeStart(*dst, *src, info->dwType);
        legacyFlush(*dst, *src, src->lHeight - 1);
        return 0;
    }
    if (info->dwSize < 24 || dst == nullptr || src == nullptr)
        return -1;
    tagMRLIMAGEINFO copy = *dst;
    if (start(&copy, src, info) != 0)
        return -1;
    const long n = copy.lHeight;
    int32_t r = 0;
    if (n < src->lHeight) {
        tagMRLIMAGEINFO view = *dst;
        const long bpl = lineBytes(*dst);
        view.lYpos = 0;
        view.lHeight = std::min(dst->lHeight, src->lHeight) - n;
        long skip = 0, size = 0;
        if (dst->lpImage == nullptr || bpl <= 0 || n < 0 || view.lHeight <= 0 || __builtin_mul_overflow(n, bpl, &skip) ||
            __builtin_mul_overflow(view.lHeight, bpl, &size) || static_cast<uint64_t>(skip) >= dst->tImageSize) {
            view.lpImage = nullptr; // no room for the held line
            view.lHeight = 0;
            view.tImageSize = 0;
        } else {
            // The rest of the buffer, however many lines the record claims.
            view.lpImage = dst->lpImage + skip;
            view.tImageSize = std::min(static_cast<uint64_t>(size), dst->tImageSize - static_cast<uint64_t>(skip));
        }
        r = finish(&view, nullptr, info);
    }
    dst->lHeight = src->lHeight;
    return r;
}

} // namespace

extern "C" {

void* CreateEdgeFuncHandle(tagEDGEINFO* info) {
    if (info == nullptr || info->dwSize < 24)
        return nullptr; // no handle field in the record
    return create(info);
}

void ReleaseEdgeFuncHandle(tagEDGEINFO* info) {
    IpSetLastError(0);
    if (info == nullptr || info->dwSize < 24)
        return;
    if (info->hHandle != nullptr) {
        auto* f = static_cast<CEdgeFunc*>(info->hHandle);
        if (reinterpret_cast<uintptr_t>(info->hHandle) >= 4096 && registry().remove(f))
            delete f;
    }
    info->hHandle = nullptr;
}

bool UseParameter(tagEDGEINFO* info) { return info != nullptr && info->dwSize >= 80 && info->bUseParameter != 0; }

int32_t EdgeFuncStartEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return start(dst, src, info); });
}

int32_t EdgeFuncContEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return cont(dst, src, info); });
}

int32_t EdgeFuncFinishEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return finish(dst, src, info); });
}

int32_t EdgeFuncEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info) {
    IpSetLastError(0);
    return guarded([&] { return whole(dst, src, info); });
}

} // extern "C"

namespace Mrl::detail {

bool extractRGBElement(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, int element) {
    if (element < 0 || element > 2 || dst.lWidth != src.lWidth || dst.lHeight != src.lHeight)
        return false;
    const long W = src.lWidth, H = src.lHeight;
    if (H <= 0 || W <= 0)
        return true;
    if (src.lpImage == nullptr || dst.lpImage == nullptr || src.lSync < 3 * W || dst.lSync < W)
        return false;
    if (static_cast<uint64_t>((H - 1) * src.lSync + 3 * W) > src.tImageSize ||
        static_cast<uint64_t>((H - 1) * dst.lSync + W) > dst.tImageSize)
        return false;
    for (long y = 0; y < H; ++y) {
        const unsigned char* s = src.lpImage + y * src.lSync + element;
        unsigned char* d = dst.lpImage + y * dst.lSync;
        for (long x = 0; x < W; ++x)
            d[x] = s[3 * x];
    }
    return true;
}

} // namespace Mrl::detail
