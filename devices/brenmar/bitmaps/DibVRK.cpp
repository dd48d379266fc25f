#include "DibVRK.h"

#include "BrmFile.h"
#include "ScanLines.h"
#include "WideTiles.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <unistd.h>

namespace brm {

namespace {

constexpr unsigned kInfoHeaderSize = 40;
constexpr unsigned kFileHeaderSize = 14;
// Largest BMP file or raw bitmap taken from outside.
constexpr uint64_t kMaxBlock = 256u << 20;
// Largest bitmap the container creates.
constexpr uint64_t kMaxCreate = 1u << 31;

uint32_t Get32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Get16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Put32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// 300 to 200 dpi of one group of three 8-bit rows: each 3 x 3 block becomes 2 x 2.
void ThreeRowsTo200Plain(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2, unsigned char* t0,
                         unsigned char* t1, int from, int blocks) {
    for (int i = from; i < blocks; ++i) {
        const int x = 3 * i;
        t0[2 * i] = r0[x];
        t0[2 * i + 1] = static_cast<unsigned char>((r0[x + 1] + r0[x + 2]) >> 1);
        t1[2 * i] = static_cast<unsigned char>((r1[x] + r2[x]) >> 1);
        t1[2 * i + 1] = static_cast<unsigned char>((r1[x + 1] + r1[x + 2] + r2[x + 1] + r2[x + 2]) >> 2);
    }
}

#if defined(__x86_64__)
// Byte k of the mask for column o of a block and register q takes byte 3k + o of 48 when it lies in q.
struct SplitMasks {
    alignas(16) unsigned char m[3][3][16];
    SplitMasks() {
        for (int o = 0; o < 3; ++o)
            for (int q = 0; q < 3; ++q)
                for (int k = 0; k < 16; ++k) {
                    const int b = 3 * k + o;
                    m[o][q][k] = b / 16 == q ? static_cast<unsigned char>(b % 16) : 0x80;
                }
    }
};
const SplitMasks kSplit;

__attribute__((target("ssse3"))) inline void SplitThree(const unsigned char* p, const __m128i (&mask)[3][3],
                                                        __m128i* column) {
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o)
        column[o] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(x0, mask[o][0]), _mm_shuffle_epi8(x1, mask[o][1])),
                                 _mm_shuffle_epi8(x2, mask[o][2]));
}

// (a + b) >> 1 per byte.
__attribute__((target("ssse3"))) inline __m128i HalfSum(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// (a + b + c + d) >> 2 per byte.
__attribute__((target("ssse3"))) inline __m128i QuarterSum(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
    return _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2));
}

inline void Store2(unsigned char* t, __m128i even, __m128i odd) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_unpacklo_epi8(even, odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 16), _mm_unpackhi_epi8(even, odd));
}

// Sixteen blocks at a time.
__attribute__((target("ssse3"))) int ThreeRowsTo200Wide(const unsigned char* r0, const unsigned char* r1,
                                                        const unsigned char* r2, unsigned char* t0, unsigned char* t1,
                                                        int blocks) {
    __m128i mask[3][3];
    for (int o = 0; o < 3; ++o)
        for (int q = 0; q < 3; ++q)
            mask[o][q] = _mm_load_si128(reinterpret_cast<const __m128i*>(kSplit.m[o][q]));
    int i = 0;
    for (; i + 16 <= blocks; i += 16) {
        __m128i a[3], b[3], c[3];
        SplitThree(r0 + 3 * i, mask, a);
        SplitThree(r1 + 3 * i, mask, b);
        SplitThree(r2 + 3 * i, mask, c);
        Store2(t0 + 2 * i, a[0], HalfSum(a[1], a[2]));
        Store2(t1 + 2 * i, HalfSum(b[0], c[0]), QuarterSum(b[1], b[2], c[1], c[2]));
    }
    return i;
}

// Byte permutes of 64 blocks at a time (192 bytes a row): column o of block k is byte 3k + o,
// taken from the first two 64-byte words where it lies there, else from the third; the two
// results of a row pair interleave into 128 bytes.
struct WideMasks {
    alignas(64) unsigned char low[3][64], high[3][64], interleave[2][64];
    uint64_t fromThird[3];
    WideMasks() {
        for (int o = 0; o < 3; ++o) {
            fromThird[o] = 0;
            for (int k = 0; k < 64; ++k) {
                const int b = 3 * k + o;
                low[o][k] = static_cast<unsigned char>(b & 127);
                high[o][k] = static_cast<unsigned char>(b >= 128 ? 64 + b - 128 : 0);
                if (b >= 128)
                    fromThird[o] |= uint64_t{1} << k;
            }
        }
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 32; ++i) {
                interleave[h][2 * i] = static_cast<unsigned char>(32 * h + i);
                interleave[h][2 * i + 1] = static_cast<unsigned char>(64 + 32 * h + i);
            }
    }
};
const WideMasks kWide;

BRM_WIDE_TARGET inline void SplitRow(const unsigned char* p, __m512i* column) {
    const __m512i x0 = _mm512_loadu_si512(p), x1 = _mm512_loadu_si512(p + 64), x2 = _mm512_loadu_si512(p + 128);
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
        const __m512i a = _mm512_permutex2var_epi8(x0, _mm512_load_si512(kWide.low[o]), x1);
        column[o] = _mm512_mask_permutex2var_epi8(a, kWide.fromThird[o], _mm512_load_si512(kWide.high[o]), x2);
    }
}

// (a + b) >> 1 per byte.
BRM_WIDE_TARGET inline __m512i HalfSum64(__m512i a, __m512i b) {
    return _mm512_sub_epi8(_mm512_avg_epu8(a, b), _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1)));
}

// (a + b + c + d) >> 2 per byte: half the halves, with the carry when both halves dropped a 1.
BRM_WIDE_TARGET inline __m512i QuarterSum64(__m512i a, __m512i b, __m512i c, __m512i d) {
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i carry = _mm512_and_si512(_mm512_and_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d)), one);
    return HalfSum64(HalfSum64(a, b), _mm512_add_epi8(HalfSum64(c, d), carry));
}

BRM_WIDE_TARGET inline void Store128(unsigned char* t, __m512i even, __m512i odd) {
    _mm512_storeu_si512(t, _mm512_permutex2var_epi8(even, _mm512_load_si512(kWide.interleave[0]), odd));
    _mm512_storeu_si512(t + 64, _mm512_permutex2var_epi8(even, _mm512_load_si512(kWide.interleave[1]), odd));
}

BRM_WIDE_TARGET int ThreeRowsTo200Permuted(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2,
                                           unsigned char* t0, unsigned char* t1, int blocks) {
    int i = 0;
    for (; i + 64 <= blocks; i += 64) {
        __m512i a[3], b[3], c[3];
        SplitRow(r0 + 3 * i, a);
        SplitRow(r1 + 3 * i, b);
        SplitRow(r2 + 3 * i, c);
        Store128(t0 + 2 * i, a[0], HalfSum64(a[1], a[2]));
        Store128(t1 + 2 * i, HalfSum64(b[0], c[0]), QuarterSum64(b[1], b[2], c[1], c[2]));
    }
    return i;
}

const bool kHasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

void ThreeRowsTo200(const unsigned char* r0, const unsigned char* r1, const unsigned char* r2, unsigned char* t0,
                    unsigned char* t1, int blocks) {
    int from = 0;
#if defined(__x86_64__)
    if (WideLoops())
        from = ThreeRowsTo200Permuted(r0, r1, r2, t0, t1, blocks);
    if (kHasSsse3)
        from += ThreeRowsTo200Wide(r0 + 3 * from, r1 + 3 * from, r2 + 3 * from, t0 + 2 * from, t1 + 2 * from,
                                   blocks - from);
#endif
    ThreeRowsTo200Plain(r0, r1, r2, t0, t1, from, blocks);
}

void Put16(unsigned char* p, uint16_t v) { std::memcpy(p, &v, 2); }

uint64_t Stride(uint64_t width, uint64_t bits) { return (width * bits + 31) / 32 * 4; }

unsigned ColorsOf(const unsigned char* dib) {
    const unsigned used = Get32(dib + 32) & 0xFFFF;
    if (used != 0)
        return used;
    switch (Get16(dib + 14)) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

uint32_t PixelsPerMetre(int dpi) { return static_cast<uint32_t>((static_cast<int64_t>(dpi) * 3937 + 50) / 100); }

// The information header of a new bitmap and the bytes the whole bitmap takes; `pixels` gets those
// of its rows.
uint64_t NewHeader(unsigned char* header, int width, int height, int bitsPerPixel, int dpi, uint64_t& pixels) {
    std::memset(header, 0, kInfoHeaderSize);
    const uint64_t stride = Stride(static_cast<uint64_t>(width), static_cast<uint64_t>(bitsPerPixel));
    pixels = stride * static_cast<uint64_t>(height);
    Put32(header, kInfoHeaderSize);
    Put32(header + 4, static_cast<uint32_t>(width));
    Put32(header + 8, static_cast<uint32_t>(height));
    Put16(header + 12, 1);
    Put16(header + 14, static_cast<uint16_t>(bitsPerPixel));
    Put32(header + 20, static_cast<uint32_t>(pixels));
    Put32(header + 24, PixelsPerMetre(dpi));
    Put32(header + 28, PixelsPerMetre(dpi));
    return kInfoHeaderSize + ((ColorsOf(header) * 4) & 0xFFFF) + pixels;
}

} // namespace

CDibVRK::~CDibVRK() { Release(); }

void CDibVRK::Release() {
    if (m_owned)
        std::free(m_dib);
    m_dib = nullptr;
    m_owned = 0;
}

unsigned char* CDibVRK::Detach(int* owned) {
    unsigned char* dib = m_dib;
    *owned = m_owned;
    m_dib = nullptr;
    m_owned = 0;
    return dib;
}

void CDibVRK::Restore(unsigned char* dib, int owned) {
    Release();
    m_dib = dib;
    m_owned = owned;
}

int CDibVRK::SetSize(int size) {
    Release();
    if (size < 0)
        return 0;
    m_dib = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(size) + 32, 1));
    m_owned = m_dib != nullptr ? 1 : 0;
    return m_owned;
}

CDibVRK& CDibVRK::operator=(CDibVRK& source) {
    if (&source == this)
        return *this;
    Release();
    if (source.m_dib == nullptr)
        return *this;
    const unsigned size = source.GetDIBSize();
    m_dib = static_cast<unsigned char*>(std::malloc(size));
    if (m_dib != nullptr) {
        std::memcpy(m_dib, source.m_dib, size);
        m_owned = 1;
    }
    return *this;
}

unsigned CDibVRK::PaletteSize() const { return (NumColors() * 4) & 0xFFFF; }
unsigned CDibVRK::WidthBytes() const {
    return static_cast<unsigned>(Stride(static_cast<uint32_t>(Width()), static_cast<uint32_t>(BitPerPixel())));
}
// Without a bitmap every measure is 0 and there are no bits.
int CDibVRK::Width() const { return m_dib ? static_cast<int>(Get32(m_dib + 4)) : 0; }
int CDibVRK::Height() const { return m_dib ? static_cast<int>(Get32(m_dib + 8)) : 0; }
unsigned CDibVRK::NumColors() const { return m_dib ? ColorsOf(m_dib) : 0; }
int CDibVRK::BitPerPixel() const { return m_dib ? Get16(m_dib + 14) : 0; }
unsigned CDibVRK::BmBitsSize() const { return WidthBytes() * static_cast<unsigned>(Height()); }
unsigned char* CDibVRK::FindBits() const { return m_dib ? m_dib + Get32(m_dib) + PaletteSize() : nullptr; }
int CDibVRK::Dpi() const { return static_cast<int>(static_cast<int64_t>(static_cast<int32_t>(Get32(m_dib + 24))) * 100 / 3937); }

unsigned CDibVRK::GetDIBSize() const {
    const uint32_t compression = Get32(m_dib + 16);
    const unsigned pixels = compression == 1 || compression == 2 ? Get32(m_dib + 20) : BmBitsSize();
    return kInfoHeaderSize + PaletteSize() + pixels;
}

int CDibVRK::IsSoundDIB(const unsigned char* dib, uint64_t length) {
    if (dib == nullptr || length < kInfoHeaderSize || Get32(dib) != kInfoHeaderSize || Get16(dib + 12) != 1 ||
        Get32(dib + 16) != 0)
        return 0;
    const int32_t width = static_cast<int32_t>(Get32(dib + 4));
    const int32_t height = static_cast<int32_t>(Get32(dib + 8));
    const unsigned bits = Get16(dib + 14);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
        return 0;
    const unsigned colors = ColorsOf(dib);
    if (colors > (bits == 24 ? 256u : 1u << bits))
        return 0;
    const uint64_t needed = kInfoHeaderSize + ((colors * 4) & 0xFFFF) + Stride(static_cast<uint64_t>(width), bits) *
                                                                            static_cast<uint64_t>(height);
    return needed <= length ? 1 : 0;
}

int CDibVRK::Delete() {
    if (m_dib == nullptr || !m_owned)
        return 0;
    Release();
    return 1;
}

unsigned char* CDibVRK::AtachExternalDIB(unsigned char* dib) {
    Release();
    m_dib = dib;
    m_owned = 0;
    return dib;
}

int CDibVRK::SaveBMP(CFile& file) {
    if (m_dib == nullptr)
        return 0;
    unsigned char header[kFileHeaderSize] = {'B', 'M'};
    Put32(header + 2, kFileHeaderSize + GetDIBSize());
    Put32(header + 10, kFileHeaderSize + Get32(m_dib) + PaletteSize());
    // A file that is not written whole is not saved.
    const int size = static_cast<int>(GetDIBSize());
    return file.Write(reinterpret_cast<char*>(header), kFileHeaderSize) == static_cast<int>(kFileHeaderSize) &&
                   file.Write(reinterpret_cast<char*>(m_dib), size) == size
               ? 1
               : 0;
}

int CDibVRK::Save(CFile& file) {
    if (m_dib == nullptr)
        return 0;
    const int size = static_cast<int>(GetDIBSize());
    return file.Write(reinterpret_cast<char*>(m_dib), size) == size ? 1 : 0;
}

int CDibVRK::ReadBMP(CFile& file) {
    const long length = file.GetLength();
    unsigned char header[kFileHeaderSize];
    if (file.Read(reinterpret_cast<char*>(header), kFileHeaderSize) != static_cast<int>(kFileHeaderSize) ||
        header[0] != 'B' || header[1] != 'M')
        return 0;
    Release();
    if (length < static_cast<long>(kFileHeaderSize) || static_cast<uint64_t>(length) > kMaxBlock)
        return 0;
    const long body = length - static_cast<long>(kFileHeaderSize);
    unsigned char* block = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(length), 1));
    if (block == nullptr)
        return 0;
    if (file.Read(reinterpret_cast<char*>(block), static_cast<int>(body)) != body ||
        !IsSoundDIB(block, static_cast<uint64_t>(body))) {
        std::free(block);
        return 0;
    }
    m_dib = block;
    m_owned = 1;
    return 1;
}

int CDibVRK::Read(CFile& file) {
    Release();
    const long length = file.GetLength();
    if (length <= 0 || static_cast<uint64_t>(length) > kMaxBlock)
        return 0;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(length), 1));
    if (block == nullptr)
        return 0;
    if (file.Read(reinterpret_cast<char*>(block), static_cast<int>(length)) != length ||
        !IsSoundDIB(block, static_cast<uint64_t>(length))) {
        std::free(block);
        return 0;
    }
    m_dib = block;
    m_owned = 1;
    return 1;
}

int CDibVRK::CreateLocalDIB(int width, int height, int bitsPerPixel, int dpi) {
    return Create(width, height, bitsPerPixel, dpi, true);
}

int CDibVRK::CreateLocalDIBUncleared(int width, int height, int bitsPerPixel, int dpi) {
    return Create(width, height, bitsPerPixel, dpi, false);
}

int CDibVRK::Create(int width, int height, int bitsPerPixel, int dpi, bool clear) {
    if ((m_maxWidth > 0 && width > m_maxWidth) || (m_maxHeight > 0 && height > m_maxHeight))
        return 0;
    Release();
    if (width < 0 || height < 0 || bitsPerPixel < 0 || bitsPerPixel > 32)
        return 0;
    unsigned char header[kInfoHeaderSize];
    uint64_t pixels = 0;
    const uint64_t size = NewHeader(header, width, height, bitsPerPixel, dpi, pixels);
    if (size > kMaxCreate)
        return 0;
    // New bitmaps start all 0, so pixels no rule writes are black rather than heap contents.
    m_dib = static_cast<unsigned char*>(clear ? std::calloc(static_cast<size_t>(size), 1)
                                              : std::malloc(static_cast<size_t>(size)));
    if (m_dib == nullptr)
        return 0;
    m_owned = 1;
    if (!clear)
        std::memset(m_dib, 0, static_cast<size_t>(size - pixels));
    std::memcpy(m_dib, header, kInfoHeaderSize);
    BuildGrayPalette();
    return 1;
}

int CDibVRK::BuildGrayPalette() {
    unsigned char* palette = m_dib + kInfoHeaderSize;
    auto entry = [&](unsigned i, unsigned level) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(level);
        palette[4 * i + 3] = 0;
    };
    switch (BitPerPixel()) {
    case 8:
        for (unsigned i = 0; i < 256; ++i)
            entry(i, i);
        break;
    case 4:
        for (unsigned i = 0; i < 16; ++i)
            entry(i, 17 * i);
        break;
    case 1:
        entry(0, 0);
        entry(1, 255);
        break;
    default:
        break;
    }
    return 1;
}

int CDibVRK::ExtractArea(int x1, int x2, int y1, int y2) {
    if (m_dib == nullptr)
        return 0;
    const int w = Width();
    const int h = Height();
    if (w < 1 || h < 1)
        return 0;
    auto first = [](int v, int n) {
        if (v < 0)
            return -static_cast<int64_t>(v) < n ? v + n : 0;
        return v >= n ? n - 1 : v;
    };
    x1 = first(x1, w);
    y1 = first(y1, h);
    x2 = x2 == 0 ? w - 1 : first(x2, w);
    // A last row of 0 is row 0 itself (a cut of the bottom row).
    y2 = first(y2, h);
    if (x2 < x1 || y2 < y1)
        return 0;
    const unsigned colors = NumColors();
    if (colors == 2)
        x1 -= x1 % 8;
    else if (colors == 16)
        x1 -= x1 % 2;
    const int bits = BitPerPixel();
    const unsigned oldStride = WidthBytes();
    const unsigned char* oldRows = FindBits();
    const int dpi = Dpi();
    if (ExtractAreaInPlace(x1, x2, y1, y2, oldRows, oldStride, bits, dpi))
        return 1;
    int owned = 0;
    unsigned char* old = Detach(&owned);
    // Every row is written: its bytes from the old row, the rest of the stride 0.
    if (!CreateLocalDIBUncleared(x2 - x1 + 1, y2 - y1 + 1, bits, dpi)) {
        Restore(old, owned);
        return 0;
    }
    const unsigned newStride = WidthBytes();
    const unsigned offset = static_cast<unsigned>(static_cast<uint64_t>(x1) * static_cast<unsigned>(bits) / 8);
    const unsigned copy = offset >= oldStride ? 0 : (newStride < oldStride - offset ? newStride : oldStride - offset);
    unsigned char* rows = FindBits();
    for (int y = y1; y <= y2; ++y) {
        unsigned char* row = rows + static_cast<size_t>(y - y1) * newStride;
        std::memcpy(row, oldRows + static_cast<size_t>(y) * oldStride + offset, copy);
        if (copy < newStride)
            std::memset(row + copy, 0, newStride - copy);
    }
    if (owned)
        std::free(old);
    return 1;
}

// The cut of an owned bitmap made in its own block: the rows move towards its start and the
// header and palette become those of a new bitmap, so the bytes are those of a new one. Only
// where the rows start no later than before and a new bitmap of the cut's size could be made.
bool CDibVRK::ExtractAreaInPlace(int x1, int x2, int y1, int y2, const unsigned char* oldRows, unsigned oldStride,
                                 int bits, int dpi) {
    const int width = x2 - x1 + 1, height = y2 - y1 + 1;
    if (!m_owned || (m_maxWidth > 0 && width > m_maxWidth) || (m_maxHeight > 0 && height > m_maxHeight))
        return false;
    unsigned char header[kInfoHeaderSize];
    uint64_t pixels = 0;
    const uint64_t size = NewHeader(header, width, height, bits, dpi, pixels);
    const uint64_t newStride = Stride(static_cast<uint64_t>(width), static_cast<uint64_t>(bits));
    const uint64_t rowsAt = size - pixels;
    if (size > kMaxCreate || m_dib + rowsAt > oldRows || newStride > oldStride)
        return false;
    const unsigned offset = static_cast<unsigned>(static_cast<uint64_t>(x1) * static_cast<unsigned>(bits) / 8);
    const unsigned copy =
        offset >= oldStride ? 0 : (newStride < oldStride - offset ? unsigned(newStride) : oldStride - offset);
    unsigned char* rows = m_dib + rowsAt;
    for (int y = y1; y <= y2; ++y) {
        unsigned char* row = rows + static_cast<size_t>(y - y1) * newStride;
        std::memmove(row, oldRows + static_cast<size_t>(y) * oldStride + offset, copy);
        if (copy < newStride)
            std::memset(row + copy, 0, newStride - copy);
    }
    std::memset(m_dib + kInfoHeaderSize, 0, rowsAt - kInfoHeaderSize);
    std::memcpy(m_dib, header, kInfoHeaderSize);
    BuildGrayPalette();
    return true;
}

int CDibVRK::Convert256GTo16G() {
    if (m_dib == nullptr || NumColors() != 256 || BitPerPixel() != 8)
        return 0;
    const int w = Width();
    const int h = Height();
    const unsigned oldStride = WidthBytes();
    const unsigned char* oldRows = FindBits();
    const int dpi = Dpi();
    int owned = 0;
    unsigned char* old = Detach(&owned);
    if (!CreateLocalDIB(w, h, 4, dpi)) {
        Restore(old, owned);
        return 0;
    }
    const unsigned newStride = WidthBytes();
    unsigned char* rows = FindBits();
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = oldRows + static_cast<size_t>(y) * oldStride;
        unsigned char* t = rows + static_cast<size_t>(y) * newStride;
        for (int x = 0; x < w; x += 2)
            t[x / 2] = static_cast<unsigned char>((s[x] & 0xF0) | (s[x + 1] >> 4));
    }
    if (owned)
        std::free(old);
    return 1;
}

int CDibVRK::SaveBufferAsBmp(int width, int height, void* rows, char* path, int bitsPerPixel, int dpi) {
    CDibVRK dib;
    if (rows == nullptr || path == nullptr || !dib.CreateLocalDIB(width, height, bitsPerPixel, dpi))
        return 0;
    std::memcpy(dib.FindBits(), rows, dib.BmBitsSize());
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::modeOwnerOnly | CFile::typeBinary))
        return 0;
    unsigned char header[kFileHeaderSize] = {'B', 'M'};
    Put32(header + 2, kFileHeaderSize + dib.GetDIBSize());
    Put32(header + 10, kFileHeaderSize + kInfoHeaderSize + dib.PaletteSize());
    const bool ok = file.Write(reinterpret_cast<char*>(header), kFileHeaderSize) == static_cast<int>(kFileHeaderSize) &&
                    file.Write(reinterpret_cast<char*>(dib.GetDIB()), static_cast<int>(dib.GetDIBSize())) ==
                        static_cast<int>(dib.GetDIBSize());
    file.Close();
    if (!ok) {
        ::unlink(path);
        return 0;
    }
    return 1;
}

namespace {

// The three channels of a 24-bit pixel, summed and divided together by the conversion rules.
struct Bgr {
    unsigned b = 0, g = 0, r = 0;
    Bgr& operator+=(Bgr o) {
        b += o.b;
        g += o.g;
        r += o.r;
        return *this;
    }
    friend Bgr operator+(Bgr a, Bgr o) { return a += o; }
    friend Bgr operator*(unsigned k, Bgr a) { return {k * a.b, k * a.g, k * a.r}; }
    friend Bgr operator/(Bgr a, unsigned d) { return {a.b / d, a.g / d, a.r / d}; }
    friend Bgr operator>>(Bgr a, unsigned n) { return {a.b >> n, a.g >> n, a.r >> n}; }
};

// A side of the held bitmap, wide enough for the target sides worked out from it.
int64_t Side(int side) { return side; }

} // namespace

// The frame every resolution conversion shares: 8-bit grey or 24-bit only, target created zeroed,
// the source kept when anything fails.
template <class Rule, class Rows> int CDibVRK::Convert(int64_t width, int64_t height, int dpi, Rule rule, Rows rows) {
    // A target side an int cannot hold is not made.
    if (m_dib == nullptr || width > INT32_MAX || height > INT32_MAX)
        return 0;
    const int bits = BitPerPixel();
    const unsigned colors = NumColors();
    if (!((bits == 8 && colors == 256) || (bits == 24 && colors == 0)))
        return 0;
    const int w = Width();
    const int h = Height();
    const unsigned stride = WidthBytes();
    const unsigned char* src = FindBits();
    int owned = 0;
    unsigned char* old = Detach(&owned);
    if (!CreateLocalDIB(static_cast<int>(width), static_cast<int>(height), bits, dpi)) {
        Restore(old, owned);
        return 0;
    }
    const unsigned targetStride = WidthBytes();
    unsigned char* dst = FindBits();
    if (bits == 8) {
        if constexpr (!std::is_same_v<Rows, std::nullptr_t>)
            rows(src, stride, dst, targetStride, w, h);
        else
            rule([&](int x, int y) -> unsigned { return src[static_cast<size_t>(y) * stride + x]; },
                 [&](int x, int y, unsigned v) {
                     dst[static_cast<size_t>(y) * targetStride + x] = static_cast<unsigned char>(v);
                 },
                 w, h);
    } else {
        // One pass: each source pixel is read once with its three channels.
        rule(
            [&](int x, int y) {
                const unsigned char* p = src + static_cast<size_t>(y) * stride + 3 * static_cast<size_t>(x);
                return Bgr{p[0], p[1], p[2]};
            },
            [&](int x, int y, Bgr v) {
                unsigned char* p = dst + static_cast<size_t>(y) * targetStride + 3 * static_cast<size_t>(x);
                p[0] = static_cast<unsigned char>(v.b);
                p[1] = static_cast<unsigned char>(v.g);
                p[2] = static_cast<unsigned char>(v.r);
            },
            w, h);
    }
    if (owned)
        std::free(old);
    return 1;
}

int CDibVRK::Convert200DpiTo100Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(Side(Width()) / 2, Side(Height()) / 2, 100, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x)
                T(x, y, (S(2 * x, 2 * y) + S(2 * x + 1, 2 * y) + S(2 * x, 2 * y + 1) + S(2 * x + 1, 2 * y + 1)) >> 2);
    });
}

int CDibVRK::Convert200x300DpiTo100x100Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(Side(Width()) / 2, Side(Height()) / 3, 100, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h / 3; ++y)
            for (int x = 0; x < w / 2; ++x) {
                decltype(S(0, 0)) sum{};
                for (int j = 0; j < 3; ++j)
                    sum += S(2 * x, 3 * y + j) + S(2 * x + 1, 3 * y + j);
                T(x, y, sum / 6);
            }
    });
}

int CDibVRK::Convert300DpiTo100Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(Side(Width()) / 3, Side(Height()) / 3, 100, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h / 3; ++y)
            for (int x = 0; x < w / 3; ++x) {
                decltype(S(0, 0)) sum{};
                for (int j = 0; j < 3; ++j)
                    sum += S(3 * x, 3 * y + j) + S(3 * x + 1, 3 * y + j) + S(3 * x + 2, 3 * y + j);
                T(x, y, sum / 9);
            }
    });
}

int CDibVRK::Convert100x300DpiTo100x100Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(Side(Width()), Side(Height()) / 3, 100, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h / 3; ++y)
            for (int x = 0; x < w; ++x)
                T(x, y, (S(x, 3 * y) + S(x, 3 * y + 1) + S(x, 3 * y + 2)) / 3);
    });
}

int CDibVRK::Convert100x300DpiTo200x200Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(2 * Side(Width()), 2 * Side(Height()) / 3, 200, [](auto S, auto T, int w, int h) {
        for (int g = 0; g < h / 3; ++g)
            for (int x = 0; x < w; ++x) {
                const int r = x + 1 < w ? x + 1 : w - 1; // the last column is its own right neighbour
                T(2 * x, 2 * g, S(x, 3 * g));
                T(2 * x + 1, 2 * g, (S(x, 3 * g) + S(r, 3 * g)) >> 1);
                T(2 * x, 2 * g + 1, (S(x, 3 * g + 1) + S(x, 3 * g + 2)) >> 1);
                T(2 * x + 1, 2 * g + 1, (S(x, 3 * g + 1) + S(x, 3 * g + 2) + S(r, 3 * g + 1) + S(r, 3 * g + 2)) >> 2);
            }
    });
}

int CDibVRK::Convert300DpiTo200Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(
        2 * Side(Width()) / 3, 2 * Side(Height()) / 3, 200,
        [](auto S, auto T, int w, int h) {
            for (int g = 0; g < h / 3; ++g)
                for (int i = 0; i < w / 3; ++i) {
                    const int x = 3 * i;
                    const int y = 3 * g;
                    T(2 * i, 2 * g, S(x, y));
                    T(2 * i + 1, 2 * g, (S(x + 1, y) + S(x + 2, y)) >> 1);
                    T(2 * i, 2 * g + 1, (S(x, y + 1) + S(x, y + 2)) >> 1);
                    T(2 * i + 1, 2 * g + 1, (S(x + 1, y + 1) + S(x + 2, y + 1) + S(x + 1, y + 2) + S(x + 2, y + 2)) >> 2);
                }
        },
        [](const unsigned char* src, size_t stride, unsigned char* dst, size_t targetStride, int w, int h) {
            for (int g = 0; g < h / 3; ++g) {
                const unsigned char* s = src + 3 * static_cast<size_t>(g) * stride;
                unsigned char* t = dst + 2 * static_cast<size_t>(g) * targetStride;
                ThreeRowsTo200(s, s + stride, s + 2 * stride, t, t + targetStride, w / 3);
            }
        });
}

int CDibVRK::Convert200x300DpiTo200x200Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(Side(Width()), 2 * Side(Height()) / 3, 200, [](auto S, auto T, int w, int h) {
        for (int g = 0; g < h / 3; ++g)
            for (int x = 0; x < w; ++x) {
                T(x, 2 * g, S(x, 3 * g));
                T(x, 2 * g + 1, (S(x, 3 * g + 1) + S(x, 3 * g + 2)) >> 1);
            }
    });
}

int CDibVRK::Convert100x300DpiTo300x300Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(3 * Side(Width()), Side(Height()), 300, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x + 1 < w; ++x) {
                T(3 * x, y, S(x, y));
                T(3 * x + 1, y, (2u * S(x, y) + S(x + 1, y)) / 3);
                T(3 * x + 2, y, (2u * S(x + 1, y) + S(x, y)) / 3);
            }
            if (w > 0)
                for (int k = 0; k < 3; ++k)
                    T(3 * (w - 1) + k, y, S(w - 1, y));
        }
    });
}

int CDibVRK::Convert200x300DpiTo300x300Dpi() {
    if (m_dib == nullptr)
        return 0;
    return Convert(3 * Side(Width()) / 2, Side(Height()), 300, [](auto S, auto T, int w, int h) {
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w / 2; ++i) {
                T(3 * i, y, S(2 * i, y));
                T(3 * i + 1, y, (S(2 * i, y) + S(2 * i + 1, y)) >> 1);
                T(3 * i + 2, y, S(2 * i + 1, y));
            }
    });
}

} // namespace brm
