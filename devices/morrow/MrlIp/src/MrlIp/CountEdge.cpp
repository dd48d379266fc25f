// Edge counting: the page binarised (or a bilevel page as it is), then the horizontal and vertical
// black/white transitions inside an area counted on 64-bit words.
#include "MrlIp/Binalize.h"
#include "MrlIp/PageMeasures.h"

#include "ImageServicesInternal.h"
#include "PageCheck.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace CountEdgeFunc {

// Raised inside the operation; its code becomes the last error.
class CExcp {
public:
    explicit CExcp(int32_t c) : code(c) {}
    virtual ~CExcp() = default;
    int32_t code;
};

namespace {

// A bilevel working image; rows padded to 8 bytes, most significant bit leftmost.
struct BitImage {
    long width = 0, height = 0, sync = 0;
    std::vector<unsigned char> bits;
    BitImage(long w, long h) : width(w), height(h), sync((w + 63) / 64 * 8) {
        bits.assign(static_cast<size_t>(sync) * static_cast<size_t>(h), 0);
    }
    const unsigned char* row(long y) const { return bits.data() + y * sync; }
};

inline uint64_t load(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Branch-free population count by pairwise sums of bit fields.
inline uint32_t numofbit64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// The same on 32 bits; the counting works on 64-bit words.
[[maybe_unused]] inline uint32_t numofbit32(uint32_t v) {
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return (v * 0x01010101u) >> 24;
}

// Bits of columns [a, b) inside the word that holds columns [64k, 64k + 64).
inline uint64_t span(long k, long a, long b) {
    const long lo = std::max(a - 64 * k, 0L), hi = std::min(b - 64 * k, 64L);
    if (hi <= lo)
        return 0;
    const uint64_t upper = lo == 0 ? ~0ull : (~0ull >> lo);
    const uint64_t lower = hi == 64 ? ~0ull : ~(~0ull >> hi);
    return upper & lower;
}

struct Area {
    long left, top, right, bottom;
};

void EdgeCountCore_Normal(const BitImage& b, const Area& a, uint32_t& countX, uint32_t& countY) {
    const long words = b.sync / 8;
    const long k0 = a.left / 64, k1 = (a.right + 63) / 64;
    // Vertical: row y against row y + 1; the last image row has none.
    uint64_t y = 0;
    const long lastY = std::min(a.bottom, b.height - 1);
    for (long r = a.top; r < lastY; ++r) {
        const unsigned char* p = b.row(r);
        const unsigned char* q = b.row(r + 1);
        for (long k = k0; k < k1; ++k)
            y += numofbit64((load(p + 8 * k) ^ load(q + 8 * k)) & span(k, a.left, a.right));
    }
    // Horizontal: pixel x against pixel x + 1; the last image column has none.
    uint64_t x = 0;
    const long lastX = std::min(a.right, b.width - 1);
    const long kx1 = (lastX + 63) / 64;
    for (long r = a.top; r < a.bottom; ++r) {
        const unsigned char* p = b.row(r);
        for (long k = k0; k < kx1; ++k) {
            const uint64_t w = load(p + 8 * k);
            const uint64_t next = k + 1 < words ? load(p + 8 * (k + 1)) : 0;
            x += numofbit64((w ^ ((w << 1) | (next >> 63))) & span(k, a.left, lastX));
        }
    }
    countX = static_cast<uint32_t>(x);
    countY = static_cast<uint32_t>(y);
}

void Binarize(BitImage& dst, tagMRLIMAGEINFO* src, const tagCOUNT_EDGE_INFO& info) {
    tagMRLIMAGEINFO out{};
    out.dwSize = sizeof out;
    out.lpImage = dst.bits.data();
    out.lWidth = dst.width;
    out.lHeight = dst.height;
    out.lSync = dst.sync;
    out.tImageSize = dst.bits.size();
    out.lBps = 1;
    out.lSpp = 1;
    out.lXResolution = src->lXResolution;
    out.lYResolution = src->lYResolution;
    tagBINFUNCINFO bin{};
    bin.dwSize = sizeof bin;
    bin.dwMethod = info.dwBinMethod;
    bin.lSliceFirst = info.lLevel1;
    bin.lSlice = info.lLevel2;
    const int32_t result = BinalizeRectEx(&out, src, &bin);
    ReleaseBinalizeHandle(&bin);
    // A page that could not be binarised would count as blank.
    if (result != 0)
        throw CExcp(Mrl::MRL_INVALID_PARAM);
}

void GrayEdgeCountProcess(tagMRLIMAGEINFO* page, const tagCOUNT_EDGE_INFO& info, const Area& a, uint32_t& x, uint32_t& y) {
    BitImage b(page->lWidth, page->lHeight);
    Binarize(b, page, info);
    EdgeCountCore_Normal(b, a, x, y);
}

void BinaryEdgeCountProcess(const tagMRLIMAGEINFO* page, const Area& a, uint32_t& x, uint32_t& y) {
    BitImage b(page->lWidth, page->lHeight);
    const size_t bytes = static_cast<size_t>((page->lWidth + 7) / 8);
    for (long r = 0; r < page->lHeight; ++r)
        std::memcpy(b.bits.data() + r * b.sync, page->lpImage + r * page->lSync, bytes);
    EdgeCountCore_Normal(b, a, x, y);
}

// One channel of a colour page counted as a gray page.
void Color_2_GrayProcess(const tagMRLIMAGEINFO* page, const tagCOUNT_EDGE_INFO& info, const Area& a, int channel,
                         uint32_t& x, uint32_t& y) {
    const long w = page->lWidth, h = page->lHeight;
    std::vector<unsigned char> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
    tagMRLIMAGEINFO gray{};
    gray.dwSize = sizeof gray;
    gray.lpImage = plane.data();
    gray.lWidth = w;
    gray.lHeight = h;
    gray.lSync = w;
    gray.tImageSize = plane.size();
    gray.lBps = 8;
    gray.lSpp = 1;
    gray.lXResolution = page->lXResolution;
    gray.lYResolution = page->lYResolution;
    if (page->dwRGBOrder == Mrl::PLANE_ORDER)
        for (long r = 0; r < h; ++r)
            std::memcpy(plane.data() + r * w, page->lpImage + (r * 3 + channel) * page->lSync, static_cast<size_t>(w));
    else
        CExtractRGBElementFromColor().Rect(&gray, page, channel);
    tagCOUNT_EDGE_INFO own = info;
    GrayEdgeCountProcess(&gray, own, a, x, y);
}

// Channels 0, 2 and 1 in turn, each counted as a gray page; the mean of the three.
void ColorEdgeCountProcess(const tagMRLIMAGEINFO* page, const tagCOUNT_EDGE_INFO& info, const Area& a, uint32_t& x,
                           uint32_t& y) {
    uint64_t sumX = 0, sumY = 0;
    for (int channel : {0, 2, 1}) {
        uint32_t cx = 0, cy = 0;
        Color_2_GrayProcess(page, info, a, channel, cx, cy);
        sumX += cx;
        sumY += cy;
    }
    x = static_cast<uint32_t>(sumX / 3);
    y = static_cast<uint32_t>(sumY / 3);
}

// The counts of a bilevel working image; the same as EdgeCountCore_Normal.
[[maybe_unused]] void EdgeCountCore(const BitImage& b, const Area& a, uint32_t& countX, uint32_t& countY) {
    EdgeCountCore_Normal(b, a, countX, countY);
}

int32_t CountEdgeCore(tagMRLIMAGEINFO* image, tagCOUNT_EDGE_INFO* info) {
    if (info == nullptr)
        throw CExcp(Mrl::MRL_INVALID_PARAM);
    if (info->dwSize < sizeof(tagCOUNT_EDGE_INFO))
        throw CExcp(-1);
    tagCOUNT_EDGE_INFO local{};
    std::memcpy(&local, info, sizeof local);
    if (image == nullptr || image->lpImage == nullptr || image->lWidth < 1 || image->lHeight < 1)
        throw CExcp(-1);
    const long bpp = image->lBps * image->lSpp;
    // Any other format is refused: counted as nothing, the page would pass for blank.
    const bool known = (image->lBps == 1 && image->lSpp == 1) || (image->lBps == 8 && image->lSpp == 1) ||
                       (image->lBps == 8 && image->lSpp == 3);
    if (!known || !Mrl::detail::pageReadable(image))
        throw CExcp(Mrl::MRL_INVALID_PARAM);
    const long w = image->lWidth, h = image->lHeight;
    Area a{std::clamp<long>(local.rcArea.left, 0, w), std::clamp<long>(local.rcArea.top, 0, h),
           std::clamp<long>(local.rcArea.right, 0, w), std::clamp<long>(local.rcArea.bottom, 0, h)};
    a.right = std::max(a.right, a.left);
    a.bottom = std::max(a.bottom, a.top);
    uint32_t x = 0, y = 0;
    if (bpp == 1)
        BinaryEdgeCountProcess(image, a, x, y);
    else if (bpp == 8)
        GrayEdgeCountProcess(image, local, a, x, y);
    else
        ColorEdgeCountProcess(image, local, a, x, y);
    info->dwEdgeCountX = x;
    info->dwEdgeCountY = y;
    return 0;
}

} // namespace

int32_t _CountEdge(tagMRLIMAGEINFO* image, tagCOUNT_EDGE_INFO* info) {
    IpSetLastError(0);
    try {
        return CountEdgeCore(image, info);
    } catch (const CExcp& e) {
        IpSetLastError(e.code);
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
    } catch (...) {
    }
    return -1;
}

} // namespace CountEdgeFunc

extern "C" int32_t CountEdge(tagMRLIMAGEINFO* image, tagCOUNT_EDGE_INFO* info) {
    return CountEdgeFunc::_CountEdge(image, info);
}
