// The working image over one description: ownership, pixel access and geometry edits.
#include "ImageInfo.h"

#include "Internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kDescSize = sizeof(tagMRLIMAGEINFO);

// ((width x bits + 31) / 32) x 4, or -1 on overflow.
long alignedSync(long width, long bits) {
    long total = 0;
    if (!Mrl::detail::mul(width, bits, total) || !Mrl::detail::add(total, 31, total) || total < 0)
        return -1;
    return total / 32 * 4;
}

tagMRLIMAGEINFO* newDesc() {
    auto* info = new (std::nothrow) tagMRLIMAGEINFO{};
    if (info != nullptr)
        info->dwSize = kDescSize;
    return info;
}

} // namespace

CImageInfo::CImageInfo() = default;

CImageInfo::CImageInfo(tagMRLIMAGEINFO* info) : m_pImageInfo(info) {
    if (info != nullptr)
        info->tImageSize = BufferSize(info->lSync, info->lHeight);
}

CImageInfo::CImageInfo(const tagMRLIMAGEINFO& value) { Init(value, 1); }

CImageInfo::CImageInfo(CImageInfo& other) : m_bBlackIs(other.m_bBlackIs) {
    if (other.m_pImageInfo == nullptr)
        return;
    m_pImageInfo = newDesc();
    if (m_pImageInfo == nullptr)
        return;
    m_bOwnImageInfo = true;
    *m_pImageInfo = *other.m_pImageInfo;
}

CImageInfo::CImageInfo(long width, long height, long bps, long spp, uint32_t order) {
    Init(width, alignedSync(width, bps), height, bps, spp, order);
}

CImageInfo::CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order) {
    Init(width, sync, height, bps, spp, order);
}

CImageInfo::CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order,
                       unsigned char* pixels, uint64_t size) {
    Init(width, sync, height, bps, spp, order, pixels, size);
}

CImageInfo::CImageInfo(long width, long sync, long height, long bps, long spp, uint32_t order,
                       unsigned char* pixels, uint64_t size, bool ownBuffer, bool allocTypeVirtual) {
    Init(width, sync, height, bps, spp, order, pixels, size);
    m_bOwnBuffer = ownBuffer;
    m_bAllocTypeVirtualYes = allocTypeVirtual;
}

CImageInfo::~CImageInfo() {
    CImageInfo::ReleaseImageBuffer();
    if (m_bOwnImageInfo)
        delete m_pImageInfo;
}

long CImageInfo::StoredLines() const {
    if (m_pImageInfo == nullptr)
        return 0;
    return m_pImageInfo->dwRGBOrder == Mrl::PLANE_ORDER ? m_pImageInfo->lHeight * m_pImageInfo->lSpp
                                                         : m_pImageInfo->lHeight;
}

uint64_t CImageInfo::BufferSize(long sync, long height) const {
    long lines = height, size = 0;
    if (m_pImageInfo != nullptr && m_pImageInfo->dwRGBOrder == Mrl::PLANE_ORDER &&
        !Mrl::detail::mul(height, m_pImageInfo->lSpp, lines))
        return 0;
    if (!Mrl::detail::mul(sync, lines, size) || size < 0)
        return 0;
    return static_cast<uint64_t>(size);
}

tagMRLIMAGEINFO* CImageInfo::CreateMrlImageInfoStruct() {
    if (m_pImageInfo == nullptr) {
        m_pImageInfo = newDesc();
        m_bOwnImageInfo = m_pImageInfo != nullptr;
    }
    return m_pImageInfo;
}

unsigned char* CImageInfo::AllocateBuffer(uint64_t size) {
    if (size == 0 || size > (uint64_t(1) << 40))
        return nullptr;
    auto* p = static_cast<unsigned char*>(std::calloc(size, 1));
    if (p != nullptr)
        m_bOwnBuffer = 1;
    return p;
}

void CImageInfo::ReleaseImageBuffer() {
    if (m_bOwnBuffer && m_pImageInfo != nullptr && m_pImageInfo->lpImage != nullptr) {
        if (!m_bAllocTypeVirtualYes)
            std::free(m_pImageInfo->lpImage);
        m_pImageInfo->lpImage = nullptr;
    }
    m_bOwnBuffer = 0;
    m_bAllocTypeVirtualYes = 0;
}

unsigned char* CImageInfo::DetachImageBuffer() {
    if (!m_bOwnBuffer || m_pImageInfo == nullptr)
        return nullptr;
    m_bOwnBuffer = 0;
    m_bAllocTypeVirtualYes = 0;
    return m_pImageInfo->lpImage;
}

unsigned char* CImageInfo::Init(long width, long sync, long height, long bps, long spp, uint32_t order) {
    if (CreateMrlImageInfoStruct() == nullptr)
        return nullptr;
    ReleaseImageBuffer();
    m_pImageInfo->lWidth = width;
    m_pImageInfo->lSync = sync;
    m_pImageInfo->lHeight = height;
    m_pImageInfo->lBps = bps;
    m_pImageInfo->lSpp = spp;
    m_pImageInfo->dwRGBOrder = order;
    const uint64_t size = sync < 0 || height < 0 ? 0 : BufferSize(sync, height);
    m_pImageInfo->lpImage = AllocateBuffer(size);
    m_pImageInfo->tImageSize = m_pImageInfo->lpImage != nullptr ? size : 0;
    return m_pImageInfo->lpImage;
}

tagMRLIMAGEINFO* CImageInfo::Init(const tagMRLIMAGEINFO& value, int copy) {
    const tagMRLIMAGEINFO source = value;
    // Pixels this object owns are the source itself: kept until they are copied.
    unsigned char* held = nullptr;
    if (copy && m_bOwnBuffer && !m_bAllocTypeVirtualYes && m_pImageInfo != nullptr && source.lpImage != nullptr &&
        source.lpImage == m_pImageInfo->lpImage) {
        held = DetachImageBuffer();
        m_pImageInfo->lpImage = nullptr;
    }
    if (Init(source.lWidth, source.lSync, source.lHeight, source.lBps, source.lSpp, source.dwRGBOrder) != nullptr &&
        copy && source.lpImage != nullptr)
        std::memcpy(m_pImageInfo->lpImage, source.lpImage, std::min(source.tImageSize, m_pImageInfo->tImageSize));
    std::free(held);
    return m_pImageInfo;
}

void CImageInfo::Init(long width, long sync, long height, long bps, long spp, uint32_t order, unsigned char* pixels,
                      uint64_t size) {
    if (CreateMrlImageInfoStruct() == nullptr)
        return;
    ReleaseImageBuffer();
    if (sync == 0)
        sync = alignedSync(width, bps);
    m_pImageInfo->lWidth = width;
    m_pImageInfo->lSync = sync;
    m_pImageInfo->lHeight = height;
    m_pImageInfo->lBps = bps;
    m_pImageInfo->lSpp = spp;
    m_pImageInfo->dwRGBOrder = order;
    m_pImageInfo->lpImage = pixels;
    m_pImageInfo->tImageSize = size;
}

CImageInfo* CImageInfo::CreateSameSize() const {
    if (m_pImageInfo == nullptr)
        return nullptr;
    auto* image = new (std::nothrow) CImageInfo();
    if (image == nullptr)
        return nullptr;
    const tagMRLIMAGEINFO& d = *m_pImageInfo;
    if (image->Init(d.lWidth, d.lSync, d.lHeight, d.lBps, d.lSpp, d.dwRGBOrder) == nullptr) {
        delete image;
        return nullptr;
    }
    return image;
}

CImageInfo* CImageInfo::CreateCopy() const {
    CImageInfo* image = CreateSameSize();
    if (image != nullptr && m_pImageInfo->lpImage != nullptr)
        std::memcpy(image->Pixels(), m_pImageInfo->lpImage,
                    std::min(image->Info()->tImageSize, m_pImageInfo->tImageSize));
    return image;
}

unsigned char* CImageInfo::SetPtr(unsigned char* p) {
    if (m_bOwnBuffer || m_pImageInfo == nullptr)
        return nullptr;
    m_pImageInfo->lpImage = p;
    return p;
}

void CImageInfo::SetWidth(long w) {
    if (m_pImageInfo)
        m_pImageInfo->lWidth = w;
}

void CImageInfo::SetSize(uint64_t n) {
    if (m_pImageInfo)
        m_pImageInfo->tImageSize = n;
}

void CImageInfo::SetRGBOrder(uint32_t code) {
    if (m_pImageInfo)
        m_pImageInfo->dwRGBOrder = code;
}

void CImageInfo::SetHeight(long h) {
    if (!m_pImageInfo)
        return;
    m_pImageInfo->lHeight = h;
    m_pImageInfo->tImageSize = BufferSize(m_pImageInfo->lSync, h);
}

void CImageInfo::SetSync(long s) {
    if (!m_pImageInfo)
        return;
    m_pImageInfo->lSync = s;
    m_pImageInfo->tImageSize = BufferSize(s, m_pImageInfo->lHeight);
}

void CImageInfo::SetResolution(long x, long y) {
    if (!m_pImageInfo)
        return;
    m_pImageInfo->lXResolution = x;
    if (y > 0)
        m_pImageInfo->lYResolution = y;
}

void CImageInfo::SetBps(long b) {
    if (!m_pImageInfo || b == m_pImageInfo->lBps || m_pImageInfo->lBps == 0)
        return;
    const long old = m_pImageInfo->lBps;
    m_pImageInfo->lBps = b;
    SetSync(b * m_pImageInfo->lSync / old);
}

// ---- pixel access ----

unsigned char* CImageInfo::GetPtr(long x, long y) const {
    if (m_pImageInfo == nullptr || m_pImageInfo->lpImage == nullptr)
        return nullptr;
    const tagMRLIMAGEINFO& d = *m_pImageInfo;
    if (d.dwRGBOrder == Mrl::PIXEL_ORDER && d.lSpp == 3)
        return d.lpImage + y * d.lSync + x * d.lBps * 3 / 8;
    if (d.dwRGBOrder == Mrl::PLANE_ORDER)
        return d.lpImage + y * d.lSync * d.lSpp + x * d.lBps / 8;
    return d.lpImage + y * d.lSync + x * d.lBps / 8;
}

#define INSIDE(x, y)                                                                                                   \
    (m_pImageInfo != nullptr && m_pImageInfo->lpImage != nullptr && (x) >= 0 && (y) >= 0 &&                          \
     (x) < m_pImageInfo->lWidth && (y) < m_pImageInfo->lHeight)

int CImageInfo::PGET2(long x, long y) const {
    if (!INSIDE(x, y))
        return 0;
    return *GetPtr(x, y) & (0x80 >> (x & 7));
}

void CImageInfo::PSET2(long x, long y, int v) {
    if (!INSIDE(x, y))
        return;
    unsigned char* p = GetPtr(x, y);
    const unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
    *p = v ? (*p | bit) : (*p & ~bit);
}

int CImageInfo::PGET8(long x, long y) const { return INSIDE(x, y) ? *GetPtr(x, y) : 0; }

void CImageInfo::PSET8(long x, long y, int v) {
    if (INSIDE(x, y))
        *GetPtr(x, y) = static_cast<unsigned char>(v);
}

int CImageInfo::PGET16(long x, long y) const {
    if (!INSIDE(x, y))
        return 0;
    uint16_t v;
    std::memcpy(&v, m_pImageInfo->lpImage + y * m_pImageInfo->lSync + 2 * x, 2);
    return v;
}

void CImageInfo::PSET16(long x, long y, int v) {
    if (!INSIDE(x, y))
        return;
    const uint16_t s = static_cast<uint16_t>(v);
    std::memcpy(m_pImageInfo->lpImage + y * m_pImageInfo->lSync + 2 * x, &s, 2);
}

void CImageInfo::PSET24(long x, long y, uint32_t value) {
    if (!INSIDE(x, y) || m_pImageInfo->lSpp != 3)
        return;
    unsigned char* p = GetPtr(x, y);
    const long step = m_pImageInfo->dwRGBOrder == Mrl::PLANE_ORDER ? m_pImageInfo->lSync : 1;
    p[0] = static_cast<unsigned char>(value);
    p[step] = static_cast<unsigned char>(value >> 8);
    p[2 * step] = static_cast<unsigned char>(value >> 16);
}

void CImageInfo::VertLine(long x, long y, long count, uint32_t value) {
    if (m_pImageInfo == nullptr || m_pImageInfo->lBps != 8)
        return;
    const bool plane3 = m_pImageInfo->lSpp == 3 && m_pImageInfo->dwRGBOrder == Mrl::PLANE_ORDER;
    if (m_pImageInfo->lSpp != 1 && !plane3)
        return;
    // Only the lines inside the image: a count far past them ends at once.
    const long from = std::max(0L, y);
    const long to = static_cast<long>(std::min<__int128>(Height(), static_cast<__int128>(y) + count));
    for (long line = from; line < to; ++line) {
        if (!INSIDE(x, line))
            continue;
        unsigned char* p = GetPtr(x, line);
        if (plane3) {
            p[0] = static_cast<unsigned char>(value >> 16);
            p[m_pImageInfo->lSync] = static_cast<unsigned char>(value >> 8);
            p[2 * m_pImageInfo->lSync] = static_cast<unsigned char>(value);
        } else {
            *p = static_cast<unsigned char>(value);
        }
    }
}

unsigned char* CImageInfo::GetHLineData(unsigned char* dst, long y) const {
    if (!INSIDE(0, y) || dst == nullptr)
        return dst;
    const tagMRLIMAGEINFO& d = *m_pImageInfo;
    const long bpp = d.lBps * d.lSpp;
    long bytes = 0;
    if (bpp == 8 || bpp == 16)
        bytes = d.lSync;
    else if (bpp == 24 && d.dwRGBOrder == Mrl::PLANE_ORDER)
        bytes = 3 * d.lSync;
    // The last line of a view right of its buffer's first column ends with the buffer.
    const unsigned char* line = GetPtr(0, y);
    const uint64_t offset = static_cast<uint64_t>(line - d.lpImage);
    if (bytes > 0 && offset < d.tImageSize)
        std::memcpy(dst, line, std::min<uint64_t>(static_cast<uint64_t>(bytes), d.tImageSize - offset));
    return dst;
}

unsigned char* CImageInfo::GetVLineData(unsigned char* dst, long x) const {
    if (!INSIDE(x, 0) || dst == nullptr)
        return dst;
    const tagMRLIMAGEINFO& d = *m_pImageInfo;
    const long bpp = d.lBps * d.lSpp;
    for (long y = 0; y < d.lHeight; ++y) {
        if (bpp == 8)
            dst[y] = *GetPtr(x, y);
        else if (bpp == 16)
            std::memcpy(dst + 2 * y, d.lpImage + y * d.lSync + 2 * x, 2);
    }
    return dst;
}

void CImageInfo::GetRectData(unsigned char* dst, long x, long y, long width, long, long height) const {
    if (Pixels() == nullptr || dst == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        width > m_pImageInfo->lWidth - x || height > m_pImageInfo->lHeight - y)
        return;
    const long bpp = m_pImageInfo->lBps * m_pImageInfo->lSpp;
    if (bpp != 8 && bpp != 16)
        return;
    for (long i = 0; i < height; ++i)
        std::memcpy(dst + i * m_pImageInfo->lSync, GetPtr(x, y + i), width);
}

void CImageInfo::GetRectData(unsigned char* dst, const tagMRLRECT& rect, long ignored) const {
    GetRectData(dst, rect.left, rect.top, rect.width, ignored, rect.height);
}

// ---- whole-image operations ----

void CImageInfo::Reverse() {
    if (Pixels() == nullptr)
        return;
    unsigned char* p = Pixels();
    for (uint64_t i = 0; i < m_pImageInfo->tImageSize; ++i)
        p[i] = static_cast<unsigned char>(~p[i]);
}

int CImageInfo::SetBlackIs(int b) {
    if ((b != 0) != (m_bBlackIs != 0)) {
        Reverse();
        m_bBlackIs = !m_bBlackIs;
    }
    return m_bBlackIs;
}

int CImageInfo::SetWhiteIs(int w) {
    if ((w != 0) == (m_bBlackIs != 0)) {
        Reverse();
        m_bBlackIs = !m_bBlackIs;
    }
    return !m_bBlackIs;
}

uint32_t CImageInfo::RectSum(const tagMRLRECT& rect, long& count) const {
    count = 0;
    if (Pixels() == nullptr || rect.left < 0 || rect.top < 0)
        return 0;
    const long width = std::min<long>(rect.width, Width() - rect.left);
    const long height = std::min<long>(rect.height, Height() - rect.top);
    if (width <= 0 || height <= 0)
        return 0;
    uint64_t sum = 0;
    for (long y = 0; y < height; ++y) {
        const unsigned char* p = GetPtr(rect.left, rect.top + y);
        for (long x = 0; x < width; ++x)
            sum += p[x];
    }
    count = width * height;
    return static_cast<uint32_t>(sum);
}

unsigned char CImageInfo::RectAve(const tagMRLRECT& rect) const {
    long count = 0;
    RectSum(rect, count);
    if (count == 0)
        return 0;
    // The sum again in 64 bits: the 32-bit result of RectSum may have wrapped.
    uint64_t sum = 0;
    const long width = std::min<long>(rect.width, Width() - rect.left);
    for (long y = 0; y < count / width; ++y) {
        const unsigned char* p = GetPtr(rect.left, rect.top + y);
        for (long x = 0; x < width; ++x)
            sum += p[x];
    }
    return static_cast<unsigned char>((sum + static_cast<uint64_t>(count) / 2) / static_cast<uint64_t>(count));
}

void CImageInfo::PutImage(long x, long y, const CImageInfo& other) {
    if (Pixels() == nullptr || other.Pixels() == nullptr || Spp() != other.Spp() || Bps() != other.Bps())
        return;
    if (x < -Width() || x > Width() || y < -Height() || y > Height())
        return;
    const long y0 = std::max(0L, y), y1 = std::min(Height(), y + other.Height());
    const long sy = std::max(0L, -y);
    const long x0 = std::max(0L, x), x1 = std::min(Width(), x + other.Width());
    const long sx = std::max(0L, -x);
    const long bpp = Bps() * Spp();
    for (long dy = y0, line = sy; dy < y1; ++dy, ++line) {
        if (bpp == 1) {
            if (x != 0)
                return;
            const long w = std::min(Width(), other.Width());
            unsigned char* d = GetPtr(0, dy);
            const unsigned char* s = other.GetPtr(0, line);
            std::memcpy(d, s, w / 8);
            if (w % 8) {
                const unsigned char mask = static_cast<unsigned char>(0xFF00 >> (w % 8));
                d[w / 8] = static_cast<unsigned char>((d[w / 8] & ~mask) | (s[w / 8] & mask));
            }
        } else if (bpp == 8 || bpp == 16) {
            const long b = bpp / 8;
            if (x1 > x0)
                std::memmove(GetPtr(x0, dy), other.GetPtr(sx, line), (x1 - x0) * b);
        } else if (bpp == 24) {
            if (Order() != Mrl::PLANE_ORDER || other.Order() != Mrl::PLANE_ORDER)
                return;
            for (int k = 0; k < 3 && x1 > x0; ++k)
                std::memmove(GetPtr(x0, dy) + k * Sync(), other.GetPtr(sx, line) + k * other.Sync(), x1 - x0);
        } else {
            return;
        }
    }
}

void CImageInfo::SetPack1(long x) {
    if (Pixels() == nullptr)
        return;
    const long samples = Order() == Mrl::PLANE_ORDER ? 1 : Spp();
    const long packed = (Bps() * Width() * samples + 7) / 8;
    if (packed == Sync() || packed > Sync() || x < 0)
        return;
    const long offset = x * Bps() / 8;
    if (offset + packed > Sync())
        return;
    unsigned char* p = Pixels();
    for (long i = 0; i < StoredLines(); ++i)
        std::memmove(p + i * packed, p + i * Sync() + offset, packed);
    SetSync(packed);
}

void CImageInfo::SetPackN(long n, long x) {
    if (Pixels() == nullptr || n <= 0)
        return;
    const long samples = Order() == Mrl::PLANE_ORDER ? 1 : Spp();
    const long bits = Bps() * Width() * samples;
    const long unit = 8 * n;
    const long sync = (bits + unit - 1) / unit * n;
    if (sync == Sync() || x < 0)
        return;
    if (sync < Sync()) {
        const long offset = x * Bps() / 8;
        if (offset + sync > Sync())
            return;
        unsigned char* p = Pixels();
        for (long i = 0; i < StoredLines(); ++i)
            std::memmove(p + i * sync, p + i * Sync() + offset, sync);
        SetSync(sync);
        return;
    }
    // Wider lines need a bigger buffer; only an owned one can be grown.
    const long lines = StoredLines();
    const uint64_t size = static_cast<uint64_t>(sync) * static_cast<uint64_t>(lines);
    if (!m_bOwnBuffer || m_bAllocTypeVirtualYes)
        return;
    auto* grown = static_cast<unsigned char*>(std::realloc(Pixels(), size));
    if (grown == nullptr)
        return;
    m_pImageInfo->lpImage = grown;
    const long old = Sync();
    const long offset = std::min(old, x * Bps() / 8);
    for (long i = lines - 1; i >= 0; --i) {
        std::memmove(grown + i * sync, grown + i * old + offset, old - offset);
        std::memset(grown + i * sync + (old - offset), 0, sync - (old - offset));
    }
    SetSync(sync);
}

void CImageInfo::CrearUnusedArea(unsigned char fill) {
    if (Pixels() == nullptr || Bps() != 8 || Order() != Mrl::PLANE_ORDER || Width() >= Sync() || Width() < 0)
        return;
    // A view's last line may end with its buffer before a whole line distance.
    const uint64_t size = m_pImageInfo->tImageSize;
    for (long i = 0; i < StoredLines(); ++i) {
        const uint64_t from = static_cast<uint64_t>(i * Sync() + Width());
        const uint64_t to = std::min(static_cast<uint64_t>((i + 1) * Sync()), size);
        if (from < to)
            std::memset(Pixels() + from, fill, to - from);
    }
}

void CImageInfo::ShiftLeft(long n) {
    if (Pixels() == nullptr || n < 0 || n > Width())
        return;
    const bool eight = Bps() == 8 && (Spp() == 1 || (Spp() == 3 && Order() == Mrl::PLANE_ORDER));
    const bool sixteen = Bps() == 16;
    if (!eight && !sixteen)
        return;
    const long bytes = n * Bps() / 8 * (sixteen && Order() == Mrl::PIXEL_ORDER ? Spp() : 1);
    const uint64_t size = m_pImageInfo->tImageSize;
    if (static_cast<uint64_t>(bytes) < size)
        std::memmove(Pixels(), Pixels() + bytes, size - bytes);
    SetWidth(Width() - n);
}

void CImageInfo::Shift(long n) {
    if (n < 0)
        ShiftLeft(-n);
}

void CImageInfo::CutOffH(long y, long n) {
    if (Pixels() == nullptr || n <= 0 || Height() <= 0)
        return;
    // The lines of [y, y + n) inside the image, the range's end taken from y before it is clamped.
    const long begin = std::clamp(y, 0L, Height());
    const long end = static_cast<long>(std::clamp<__int128>(static_cast<__int128>(y) + n, begin, Height()));
    const long removed = end - begin;
    if (removed == 0)
        return;
    const long perLine = Order() == Mrl::PLANE_ORDER ? Sync() * Spp() : Sync();
    // The lines below, up to the end of the buffer (a view's last line may end with it).
    const uint64_t from = static_cast<uint64_t>(end * perLine), size = m_pImageInfo->tImageSize;
    const uint64_t bytes = std::min(static_cast<uint64_t>((Height() - end) * perLine), from < size ? size - from : 0);
    std::memmove(Pixels() + begin * perLine, Pixels() + from, bytes);
    SetHeight(Height() - removed);
}

void CImageInfo::CutOffV(long x, long n) {
    if (n <= 0)
        return;
    ShiftLeft(x);
    SetWidth(std::max(0L, Width() - n));
}

void CImageInfo::TrimTo(long x, long y, long width, long height) {
    unsigned char* const start = Pixels();
    const uint64_t size = m_pImageInfo->tImageSize;
    unsigned char* p = GetPtr(x, y);
    SetWidth(width);
    m_pImageInfo->lHeight = height;
    SetPtr(p);
    // The size of the view, never past the end of the buffer it lies in.
    if (start != nullptr) {
        const uint64_t skip = static_cast<uint64_t>(Pixels() - start);
        const uint64_t view = BufferSize(Sync(), height);
        m_pImageInfo->tImageSize = skip >= size ? 0 : std::min(view, size - skip);
    }
}

void CImageInfo::Trim(double fraction) {
    if (m_pImageInfo == nullptr || !(fraction >= 0 && fraction < 1))
        return;
    const double m = (1 - fraction) / 2;
    const long dx = static_cast<long>(Width() * m), dy = static_cast<long>(Height() * m);
    TrimTo(dx, dy, Width() - 2 * dx, Height() - 2 * dy);
}

void CImageInfo::Trim(const tagMRLRECT& rect) {
    // A rectangle reaching outside the image would put the view past its buffer.
    if (m_pImageInfo == nullptr || rect.left < 0 || rect.top < 0 || rect.width < 0 || rect.height < 0 ||
        rect.width > Width() - rect.left || rect.height > Height() - rect.top)
        return;
    TrimTo(rect.left, rect.top, rect.width, rect.height);
}

bool operator==(const CImageInfo& a, const CImageInfo& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Bps() != b.Bps() || a.Spp() != b.Spp() ||
        a.Order() != b.Order())
        return false;
    if (a.Pixels() == nullptr || b.Pixels() == nullptr)
        return a.Pixels() == b.Pixels();
    const long bits = a.Width() * a.Bps() * (a.Order() == Mrl::PLANE_ORDER ? 1 : a.Spp());
    for (long i = 0; i < a.StoredLines(); ++i) {
        const unsigned char* p = a.Pixels() + i * a.Sync();
        const unsigned char* q = b.Pixels() + i * b.Sync();
        if (std::memcmp(p, q, bits / 8) != 0)
            return false;
        if (bits % 8) {
            const unsigned char mask = static_cast<unsigned char>(0xFF00 >> (bits % 8));
            if ((p[bits / 8] & mask) != (q[bits / 8] & mask))
                return false;
        }
    }
    return true;
}
