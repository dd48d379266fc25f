// The legacy edge filter: five 3×3 kernels over gray pages or the three planes of colour pages,
// its work area one object for the whole process, used by one caller at a time.
#include "MrlIp/Edge.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace Mrl::detail {

namespace {

struct LegacyArea {
    long width = 0;
    uint32_t type = 0;
    std::vector<unsigned char> held[3], above[3];
};

std::mutex g_legacyMutex;
std::unique_ptr<LegacyArea> g_area;

long planes(const tagMRLIMAGEINFO& i) { return i.lSpp == 3 ? 3 : 1; }
bool supported(const tagMRLIMAGEINFO& i) { return i.lBps == 8 && (i.lSpp == 1 || i.lSpp == 3); }

// Room for `lines` image lines of `width` bytes per plane.
bool holds(const tagMRLIMAGEINFO& i, long lines, long width) {
    if (lines <= 0)
        return true;
    if (i.lpImage == nullptr || i.lSync < width || width < 1)
        return false;
    long rows = 0, need = 0;
    return !__builtin_mul_overflow(lines, planes(i), &rows) && !__builtin_mul_overflow(rows - 1, i.lSync, &need) &&
           !__builtin_add_overflow(need, width, &need) && static_cast<uint64_t>(need) <= i.tImageSize;
}

unsigned char* planeLine(const tagMRLIMAGEINFO& i, long y, long p) {
    return i.lpImage + (y * planes(i) + p) * i.lSync;
}

int level(uint32_t type, long d) {
    const long a = d < 0 ? -d : d;
    switch (type) {
    case 1: return static_cast<int>(d / 16);
    case 3: return static_cast<int>(a <= 128 ? 0 : a <= 255 ? d / 16 : d / 8);
    case 4: return static_cast<int>(a <= 128 ? 0 : a <= 255 ? d / 4 : d / 2);
    case 5: return static_cast<int>(a <= 64 ? 0 : a <= 192 ? d / 2 : d);
    default: return 0;
    }
}

// One line from the line above, itself and the line below; borders copied.
void oneLine(unsigned char* out, const unsigned char* A, const unsigned char* C, const unsigned char* B, long W,
             uint32_t type) {
    std::memmove(out, C, static_cast<size_t>(W));
    if (type < 1 || type > 5 || type == 2)
        return;
    for (long x = 1; x < W - 1; ++x) {
        const long c = C[x];
        const long d = type == 1 ? A[x - 1] + A[x + 1] + B[x - 1] + B[x + 1] - 4 * c
                                 : 4 * c - A[x] - B[x] - C[x - 1] - C[x + 1];
        const long v = c + level(type, d);
        out[x] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// The planes a step filters, and whether plane 0's rows are copied into the other two.
long filteredPlanes(const tagMRLIMAGEINFO& src) { return src.lSpp == 3 && (src.dwRGBOrder & 2) == 0 ? 3 : 1; }

void spread(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, long y, long W) {
    if (src.lSpp == 3 && (src.dwRGBOrder & 2) != 0 && planes(dst) == 3)
        for (long p = 1; p < 3; ++p)
            std::memmove(planeLine(dst, y, p), planeLine(dst, y, 0), static_cast<size_t>(W));
}

} // namespace

void legacyEdgeStart(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, uint32_t type) {
    std::lock_guard<std::mutex> lock(g_legacyMutex);
    const long H = src.lHeight, W = src.lWidth;
    // A second start frees the first area, also when it refuses its page: the finish must not
    // write the earlier page's held line into this one.
    g_area.reset();
    if (!supported(src) || H < 2 || !holds(src, H, W))
        return;
    auto area = std::make_unique<LegacyArea>();
    area->width = W;
    area->type = type;
    const long np = filteredPlanes(src);
    for (long p = 0; p < 3; ++p) {
        area->held[p].assign(static_cast<size_t>(W), 0);
        area->above[p].assign(static_cast<size_t>(W), 0);
    }
    const bool write = dst.lpImage != nullptr && holds(dst, H - 1, W) && planes(dst) >= np;
    std::vector<unsigned char> prev(static_cast<size_t>(W)), cur(static_cast<size_t>(W)), out(static_cast<size_t>(W));
    for (long p = 0; p < np; ++p) {
        std::memcpy(area->held[p].data(), planeLine(src, H - 1, p), static_cast<size_t>(W));
        std::memcpy(area->above[p].data(), planeLine(src, H - 2, p), static_cast<size_t>(W));
        if (!write)
            continue;
        std::memcpy(prev.data(), planeLine(src, 0, p), static_cast<size_t>(W));
        std::memmove(planeLine(dst, 0, p), prev.data(), static_cast<size_t>(W));
        for (long y = 1; y <= H - 2; ++y) {
            std::memcpy(cur.data(), planeLine(src, y, p), static_cast<size_t>(W));
            oneLine(out.data(), prev.data(), cur.data(), planeLine(src, y + 1, p), W, type);
            std::memcpy(planeLine(dst, y, p), out.data(), static_cast<size_t>(W));
            prev.swap(cur);
        }
    }
    if (write)
        for (long y = 0; y <= H - 2; ++y)
            spread(dst, src, y, W);
    g_area = std::move(area);
}

void legacyEdgeCont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, uint32_t type) {
    std::lock_guard<std::mutex> lock(g_legacyMutex);
    LegacyArea* area = g_area.get();
    const long h = src.lHeight;
    if (area == nullptr || !supported(src) || h < 1 || src.lWidth != area->width)
        return;
    const long W = area->width, np = filteredPlanes(src);
    if (!holds(src, h, W) || !holds(dst, h, W) || planes(dst) < np)
        return;
    std::vector<unsigned char> prev(static_cast<size_t>(W)), cur(static_cast<size_t>(W)), out(static_cast<size_t>(W));
    for (long p = 0; p < np; ++p) {
        // Rows 0..h-1 are the held line, then source lines 0..h-2; each from unfiltered copies.
        prev = area->above[p];
        cur = area->held[p];
        for (long y = 0; y < h; ++y) {
            const unsigned char* below = planeLine(src, y, p);
            std::vector<unsigned char> next(below, below + W);
            oneLine(out.data(), prev.data(), cur.data(), next.data(), W, type);
            std::memcpy(planeLine(dst, y, p), out.data(), static_cast<size_t>(W));
            prev.swap(cur);
            cur.swap(next);
        }
        area->above[p] = prev;
        area->held[p] = cur;
    }
    for (long y = 0; y < h; ++y)
        spread(dst, src, y, W);
}

void legacyEdgeFinish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src) {
    std::lock_guard<std::mutex> lock(g_legacyMutex);
    LegacyArea* area = g_area.get();
    if (area == nullptr || !supported(src))
        return;
    const long W = area->width;
    if (holds(dst, 1, W)) {
        for (long p = 0; p < planes(dst); ++p) {
            const long from = filteredPlanes(src) == 3 ? p : 0;
            std::memcpy(planeLine(dst, 0, p), area->held[from].data(), static_cast<size_t>(W));
        }
    }
    g_area.reset();
}

} // namespace Mrl::detail
