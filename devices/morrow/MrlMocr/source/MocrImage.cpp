#include "MocrImage.h"

#include "Failure.h"
#include "MrlWin/MrlWin.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

CMocrImage::~CMocrImage() {
    delete m_table;
    delete[] m_pixels;
}

long CMocrImage::StrideOf(long width, long samples, long bits) {
    if (bits == 1)
        return width <= 32 ? 4 : ((width + 7) / 8 + 3) / 4 * 4;
    return (width * samples + 3) / 4 * 4;
}

long CMocrImage::Create(long width, long height, long samples, long bits, long resolution, const ColorTable* table) {
    if (m_pixels != nullptr)
        return kAlreadyCreated;
    const long wide = std::max(width, 0L);
    const long tall = std::max(height, 0L);
    // A stride or size beyond the arithmetic is memory that cannot be had.
    size_t size = 0;
    if (samples < 0 || wide > (LONG_MAX - 8) / std::max(samples, 1L) ||
        __builtin_mul_overflow(static_cast<size_t>(StrideOf(wide, samples, bits)), static_cast<size_t>(tall), &size))
        throw std::bad_alloc();
    m_xResolution = m_yResolution = resolution;
    m_width = wide;
    m_height = tall;
    m_samples = samples;
    m_bits = bits;
    m_stride = StrideOf(m_width, samples, bits);
    m_size = size;
    m_pixels = new unsigned char[m_size > 0 ? m_size : 1]();
    delete m_table;
    m_table = nullptr;
    if (bits == 1 && samples == 1) {
        m_table = new ColorTable;
        if (table != nullptr && table->Count() == 2)
            *m_table = *table;
        else
            m_table->colors = {0x000000u, 0xFFFFFFu};
    } else if (bits == 8 && samples == 1) {
        m_table = new ColorTable;
        if (table != nullptr && table->Count() == 256) {
            *m_table = *table;
        } else {
            m_table->colors.resize(256);
            for (uint32_t i = 0; i < 256; ++i)
                m_table->colors[i] = i | (i << 8) | (i << 16);
        }
    }
    return 0;
}

long CMocrImage::Create(const tagMOCRIMAGEINFO* info) {
    if (info == nullptr)
        return mocr::kInvalid;
    const long answer = Create(info->lWidth, info->lHeight, info->lSpp, info->lBps, info->lResolution, nullptr);
    if (answer != 0 || info->lpImage == nullptr)
        return answer;
    const size_t length = static_cast<size_t>(std::min(m_stride, std::max(info->lSync, 0L)));
    for (long line = 0; line < m_height; ++line)
        std::memcpy(m_pixels + static_cast<size_t>(line) * m_stride, info->lpImage + static_cast<size_t>(line) * info->lSync,
                    length);
    return 0;
}

void CMocrImage::GetImageInfo(tagMOCRIMAGEINFO& info) const {
    info.lpImage = m_pixels;
    info.lWidth = m_width;
    info.lHeight = m_height;
    info.lSync = m_stride;
    info.lResolution = m_xResolution;
    info.lBps = m_bits;
    info.lSpp = m_samples;
}

void CMocrImage::GetByteBoundaryImagePtr(unsigned char* buffer, size_t* size) const {
    if (!IsBinary())
        return;
    const size_t packed = static_cast<size_t>(m_width + 7) / 8;
    if (buffer == nullptr) {
        if (size != nullptr)
            *size = packed * m_height;
        return;
    }
    for (long line = 0; line < m_height; ++line)
        std::memcpy(buffer + line * packed, m_pixels + static_cast<size_t>(line) * m_stride, packed);
}

tagRGBQUAD CMocrImage::GetPixel(long x, long y) const {
    if (m_pixels == nullptr || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return 0;
    const unsigned char* line = Line(y);
    if (m_bits == 1)
        return (line[x / 8] & (0x80 >> (x % 8))) != 0 ? 0xFFFFFFu : 0u;
    if (m_samples == 1)
        return line[x] | (line[x] << 8) | (line[x] << 16);
    const unsigned char* p = line + 3 * x;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void CMocrImage::SetPixel(long x, long y, tagRGBQUAD colour) {
    if (m_pixels == nullptr || x < 0 || x >= m_width || y < 0 || y >= m_height)
        return;
    unsigned char* line = Line(y);
    const auto red = static_cast<unsigned char>(colour >> 16);
    if (m_bits == 1) {
        const auto bit = static_cast<unsigned char>(0x80 >> (x % 8));
        line[x / 8] = red != 0 ? (line[x / 8] | bit) : (line[x / 8] & ~bit);
    } else if (m_samples == 1) {
        line[x] = red;
    } else {
        unsigned char* p = line + 3 * x;
        p[0] = static_cast<unsigned char>(colour);
        p[1] = static_cast<unsigned char>(colour >> 8);
        p[2] = red;
    }
}

void CMocrImage::Inverse() {
    if (!IsBinary())
        return;
    size_t i = 0;
    for (; i + 8 <= m_size; i += 8) {
        uint64_t w;
        std::memcpy(&w, m_pixels + i, sizeof w);
        w = ~w;
        std::memcpy(m_pixels + i, &w, sizeof w);
    }
    for (; i < m_size; ++i)
        m_pixels[i] = static_cast<unsigned char>(~m_pixels[i]);
}

void CMocrImage::Fat(int passes) {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::Fat this is not binary image");
        return;
    }
    const mocrbits::Path path = mocrbits::BestPath();
    mocrbits::BitShifts(m_pixels, m_size, passes, path);
    mocrbits::Osero(m_pixels, m_width, m_height, m_stride, path);
}

void CMocrImage::BitShift() {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::BitShift() this is not binary image");
        return;
    }
    mocrbits::BitShift(m_pixels, m_size);
}

void CMocrImage::Osero() {
    if (!IsBinary()) {
        mocr::Trace().TraceLog("CMocrImage::BitShift() this is not binary image");
        return;
    }
    mocrbits::Osero(m_pixels, m_width, m_height, m_stride, mocrbits::BestPath());
}

namespace mocrbits {
namespace {
// Eight bytes of the stream as one word, the stream's first bit in the top bit.
uint64_t LoadWord(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}
void StoreWord(unsigned char* p, uint64_t w) {
    w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

// One byte after n passes away from the stream's ends: each of its bits ANDed with the n bits on
// either side, taken from the bytes before and after.
unsigned char ErodedByte(unsigned before, unsigned own, unsigned after, int n) {
    const uint32_t w = (before << 16) | (own << 8) | after;
    uint32_t r = own;
    for (int k = 1; k <= n; ++k)
        r &= (w >> (8 + k)) & (w >> (8 - k));
    return static_cast<unsigned char>(r);
}

// Bytes [from, to) of the passes away from the ends (1 <= from, to < size), in place: each byte's
// neighbours are read before they are written; before is the byte before from as it was.
void ErodePortable(unsigned char* p, size_t from, size_t to, int n, unsigned before) {
    size_t i = from;
    // Eight bytes at a time as one word, with the byte on either side.
    for (; i + 8 <= to; i += 8) {
        const uint64_t own = LoadWord(p + i);
        const uint64_t after = p[i + 8];
        uint64_t r = own;
        for (int k = 1; k <= n; ++k)
            r &= ((own >> k) | (uint64_t{before} << (64 - k))) & ((own << k) | (after >> (8 - k)));
        StoreWord(p + i, r);
        before = static_cast<unsigned>(own & 0xFF);
    }
    for (; i < to; ++i) {
        const unsigned own = p[i];
        p[i] = ErodedByte(before, own, p[i + 1], n);
        before = own;
    }
}

#if defined(__x86_64__)
// Per byte: the bits of own shifted by k toward the low end, the top k filled from before's low
// bits (the stream k bits earlier); and the mirror toward the high end from after.
struct Shifts128 {
    __m128i count[9], rest[9], low[9], high[9];
    explicit Shifts128(int n) {
        for (int k = 1; k <= n; ++k) {
            count[k] = _mm_cvtsi32_si128(k);
            rest[k] = _mm_cvtsi32_si128(8 - k);
            low[k] = _mm_set1_epi8(static_cast<char>(0xFF >> k));
            high[k] = _mm_set1_epi8(static_cast<char>((0xFF << k) & 0xFF));
        }
    }
};

__m128i Eroded128(__m128i before, __m128i own, __m128i after, int n, const Shifts128& s) {
    __m128i r = own;
    for (int k = 1; k <= n; ++k) {
        if (k == 8) {
            r = _mm_and_si128(r, _mm_and_si128(before, after));
            break;
        }
        const __m128i left = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(own, s.count[k]), s.low[k]),
                                          _mm_andnot_si128(s.low[k], _mm_sll_epi16(before, s.rest[k])));
        const __m128i right = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(own, s.count[k]), s.high[k]),
                                           _mm_andnot_si128(s.high[k], _mm_srl_epi16(after, s.rest[k])));
        r = _mm_and_si128(r, _mm_and_si128(left, right));
    }
    return r;
}

// The window before each block is read before the block is written, so every load sees the
// bytes as they were. Answers where it stopped, with the byte before that, as it was, in original.
size_t ErodeSse2(unsigned char* p, size_t from, size_t to, int n, unsigned& original) {
    const Shifts128 s(n);
    size_t i = from;
    if (i + 16 > to)
        return i;
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
    for (; i + 16 <= to; i += 16) {
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        original = p[i + 15];
        const __m128i next =
            i + 32 <= to ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 15)) : _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), Eroded128(before, own, after, n, s));
        before = next;
    }
    return i;
}

__attribute__((target("avx2"))) size_t ErodeAvx2(unsigned char* p, size_t from, size_t to, int n,
                                                 unsigned& original) {
    __m256i low[9], high[9];
    __m128i count[9], rest[9];
    for (int k = 1; k <= n; ++k) {
        count[k] = _mm_cvtsi32_si128(k);
        rest[k] = _mm_cvtsi32_si128(8 - k);
        low[k] = _mm256_set1_epi8(static_cast<char>(0xFF >> k));
        high[k] = _mm256_set1_epi8(static_cast<char>((0xFF << k) & 0xFF));
    }
    size_t i = from;
    if (i + 32 > to)
        return i;
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1));
    for (; i + 32 <= to; i += 32) {
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
        original = p[i + 31];
        const __m256i next = i + 64 <= to ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 31))
                                          : _mm256_setzero_si256();
        __m256i r = own;
        for (int k = 1; k <= n; ++k) {
            if (k == 8) {
                r = _mm256_and_si256(r, _mm256_and_si256(before, after));
                break;
            }
            const __m256i left = _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi16(own, count[k]), low[k]),
                                                 _mm256_andnot_si256(low[k], _mm256_sll_epi16(before, rest[k])));
            const __m256i right = _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(own, count[k]), high[k]),
                                                  _mm256_andnot_si256(high[k], _mm256_srl_epi16(after, rest[k])));
            r = _mm256_and_si256(r, _mm256_and_si256(left, right));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), r);
        before = next;
    }
    return i;
}

// Lone pixels of bytes from j on that hold no end pixel (up to bytes - 2), 16 at a time: each
// block reads one byte either side within the line. The window before a block is read before the
// block before it is written (either value gives the same result). Answers where it stopped.
long OseroSse2(unsigned char* l, long j, long bytes) {
    if (j + 17 > bytes)
        return j;
    const __m128i count = _mm_cvtsi32_si128(1), rest = _mm_cvtsi32_si128(7);
    const __m128i low = _mm_set1_epi8(0x7F), high = _mm_set1_epi8(static_cast<char>(0xFE));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + j - 1));
    for (; j + 17 <= bytes; j += 16) {
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + j));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + j + 1));
        const __m128i next =
            j + 33 <= bytes ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + j + 15)) : _mm_setzero_si128();
        const __m128i left = _mm_or_si128(_mm_and_si128(_mm_srl_epi16(own, count), low),
                                          _mm_andnot_si128(low, _mm_sll_epi16(before, rest)));
        const __m128i right = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(own, count), high),
                                           _mm_andnot_si128(high, _mm_srl_epi16(after, rest)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l + j), _mm_and_si128(own, _mm_or_si128(left, right)));
        before = next;
    }
    return j;
}

__attribute__((target("avx2"))) long OseroAvx2(unsigned char* l, long j, long bytes) {
    if (j + 33 > bytes)
        return j;
    const __m128i count = _mm_cvtsi32_si128(1), rest = _mm_cvtsi32_si128(7);
    const __m256i low = _mm256_set1_epi8(0x7F), high = _mm256_set1_epi8(static_cast<char>(0xFE));
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + j - 1));
    for (; j + 33 <= bytes; j += 32) {
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + j));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + j + 1));
        const __m256i next = j + 65 <= bytes ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + j + 31))
                                             : _mm256_setzero_si256();
        const __m256i left = _mm256_or_si256(_mm256_and_si256(_mm256_srl_epi16(own, count), low),
                                             _mm256_andnot_si256(low, _mm256_sll_epi16(before, rest)));
        const __m256i right = _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(own, count), high),
                                              _mm256_andnot_si256(high, _mm256_srl_epi16(after, rest)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l + j), _mm256_and_si256(own, _mm256_or_si256(left, right)));
        before = next;
    }
    return j;
}
#endif

// Up to 8 passes at once.
void BitShiftsAtOnce(unsigned char* p, size_t size, int n, Path path) {
    if (size < 8) {
        for (int k = 0; k < n; ++k)
            BitShift(p, size);
        return;
    }
    // The ends: the first byte has no left test and the last no right test, and what that changes
    // reaches at most n <= 8 bits inward. Bytes 0, 1 and the last two come from the passes run on
    // four end bytes alone; the ones between follow the rule away from the ends.
    unsigned char head[4], tail[4];
    std::memcpy(head, p, 4);
    std::memcpy(tail, p + size - 4, 4);
    for (int k = 0; k < n; ++k) {
        BitShift(head, 4);
        BitShift(tail, 4);
    }
    size_t from = 2;
    const size_t to = size - 2;
    unsigned before = p[1];
#if defined(__x86_64__)
    if (path == Path::kAvx2)
        from = ErodeAvx2(p, from, to, n, before);
    else if (path == Path::kSse2)
        from = ErodeSse2(p, from, to, n, before);
#else
    (void)path;
#endif
    ErodePortable(p, from, to, n, before);
    std::memcpy(p, head, 2);
    std::memcpy(p + size - 2, tail + 2, 2);
}
} // namespace

bool Available(Path path) {
#if defined(__x86_64__)
    if (path == Path::kAvx2)
        return __builtin_cpu_supports("avx2");
    return true;
#else
    return path == Path::kPortable;
#endif
}

Path BestPath() {
    static const Path best = Available(Path::kAvx2) ? Path::kAvx2
                             : Available(Path::kSse2) ? Path::kSse2
                                                      : Path::kPortable;
    return best;
}

void BitShift(unsigned char* p, size_t size) {
    if (size == 0)
        return;
    const size_t words = size / 8;
    // First pass: a 1-bit stays when its left neighbour, as the pass found it, is 1; the first byte
    // is not tested.
    const unsigned char first = p[0];
    uint64_t beforeBit = 0;
    for (size_t k = 0; k < words; ++k) {
        const uint64_t own = LoadWord(p + 8 * k);
        StoreWord(p + 8 * k, own & ((own >> 1) | (beforeBit << 63)));
        beforeBit = own & 1;
    }
    unsigned char before = static_cast<unsigned char>(beforeBit);
    for (size_t i = 8 * words; i < size; ++i) {
        const unsigned char own = p[i];
        p[i] = static_cast<unsigned char>(own & ((own >> 1) | (before << 7)));
        before = own & 1;
    }
    p[0] = first;
    // Second pass: a 1-bit stays when its right neighbour, as the first pass left it, is 1; the last
    // byte is not tested.
    const unsigned char last = p[size - 1];
    for (size_t k = 0; k < words; ++k) {
        const uint64_t own = LoadWord(p + 8 * k);
        const uint64_t nextBit = 8 * (k + 1) < size ? (p[8 * (k + 1)] >> 7) & 1u : 0;
        StoreWord(p + 8 * k, own & ((own << 1) | nextBit));
    }
    for (size_t i = 8 * words; i + 1 < size; ++i)
        p[i] = static_cast<unsigned char>(p[i] & ((p[i] << 1) | (p[i + 1] >> 7)));
    p[size - 1] = last;
}

void BitShifts(unsigned char* p, size_t size, int n, Path path) {
    for (int done = 0; done < n; done += 8)
        BitShiftsAtOnce(p, size, std::min(n - done, 8), path);
}

void Osero(unsigned char* p, long width, long height, long stride, Path path) {
    if (width < 3)
        return;
    // A pixel cleared here has a 0 on its right, so clearing in order equals clearing at once, and
    // a byte may be read before or after its left neighbour was written. Pixels 0 and width - 1
    // (and the padding) are not tested.
    const long bytes = (width + 7) / 8;
    const long lastPixel = width - 1;
    const auto one = [&](unsigned char* l, long j) {
        const unsigned own = l[j];
        const unsigned before = j > 0 ? l[j - 1] : 0;
        const unsigned next = j + 1 < bytes ? l[j + 1] : 0;
        unsigned keep = 0xFF;
        if (j == 0)
            keep &= 0x7F;
        if (j == lastPixel / 8)
            keep &= static_cast<unsigned>(0xFF00 >> (lastPixel % 8)) & 0xFF;
        const unsigned sides = (own >> 1) | (before << 7) | (own << 1) | (next >> 7);
        l[j] = static_cast<unsigned char>((own & ~keep) | (own & sides & keep));
    };
    for (long line = 0; line < height; ++line) {
        unsigned char* l = p + static_cast<size_t>(line) * stride;
        long j = 0;
        one(l, j++);
#if defined(__x86_64__)
        if (path == Path::kAvx2)
            j = OseroAvx2(l, j, bytes);
        if (path != Path::kPortable)
            j = OseroSse2(l, j, bytes);
#else
        (void)path;
#endif
        for (; j + 9 <= bytes; j += 8) {
            const uint64_t own = LoadWord(l + j);
            const uint64_t sides = (own >> 1) | (uint64_t{l[j - 1]} << 63) | (own << 1) | (l[j + 8] >> 7);
            StoreWord(l + j, own & sides);
        }
        for (; j < bytes; ++j)
            one(l, j);
    }
}
} // namespace mocrbits

CMocrImage* CMocrImage::CreatePartialImage(long x, long y, long width, long height) const {
    x = std::max(x, 0L);
    y = std::max(y, 0L);
    auto part = std::make_unique<CMocrImage>();
    part->Create(width, height, m_samples, m_bits, m_xResolution, m_table);
    for (long i = 0; i < part->m_height; ++i) {
        for (long j = 0; j < part->m_width; ++j)
            part->SetPixel(j, i, GetPixel(j + x, i + y));
    }
    return part.release();
}

CMocrImage* CMocrImage::GetColoredImage() const {
    if (m_samples == 3 && m_bits == 8)
        return CreatePartialImage(0, 0, m_width, m_height);
    auto colour = std::make_unique<CMocrImage>();
    colour->Create(m_width, m_height, 3, 8, m_xResolution, nullptr);
    for (long y = 0; y < m_height; ++y) {
        for (long x = 0; x < m_width; ++x)
            colour->SetPixel(x, y, GetPixel(x, y));
    }
    return colour.release();
}

void CMocrImage::VerticalReverse() {
    if (m_pixels == nullptr)
        return;
    for (long top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(m_pixels + static_cast<size_t>(top) * m_stride, m_pixels + static_cast<size_t>(top + 1) * m_stride,
                         m_pixels + static_cast<size_t>(bottom) * m_stride);
}

namespace {
void Put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}
} // namespace

int CMocrImage::SaveToBitmapFile(const char* path) const {
    if (path == nullptr || m_pixels == nullptr)
        return 1;
    const uint32_t entries = m_table != nullptr ? static_cast<uint32_t>(m_table->Count()) : 0;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(54 + 4 * entries + m_size));
    Put32(header + 10, 54 + 4 * entries);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(m_width));
    Put32(header + 22, static_cast<uint32_t>(m_height));
    Put16(header + 26, 1);
    Put16(header + 28, static_cast<uint32_t>(m_bits * m_samples));
    Put32(header + 34, static_cast<uint32_t>(m_size));
    const auto perMetre = static_cast<uint32_t>(m_xResolution / 25.4 * 1000);
    Put32(header + 38, perMetre);
    Put32(header + 42, perMetre);
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 1, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::vector<unsigned char> table(4 * entries);
    for (uint32_t i = 0; i < entries; ++i)
        Put32(table.data() + 4 * i, m_table->colors[i] & 0xFFFFFFu);
    DWORD written = 0;
    bool ok = WriteFile(file, header, sizeof header, &written, nullptr) != 0 && written == sizeof header;
    if (ok && entries > 0)
        ok = WriteFile(file, table.data(), static_cast<DWORD>(table.size()), &written, nullptr) != 0 &&
             written == table.size();
    if (ok)
        ok = WriteFile(file, m_pixels, static_cast<DWORD>(m_size), &written, nullptr) != 0 && written == m_size;
    // The writes sit in the stream's buffer until flushed; closing would lose a refusal.
    ok = ok && FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return ok ? 0 : 1;
}

void CColorToGray::Func(const CMocrImage& source, CMocrImage& destination) {
    if (source.GetImagePtr() == nullptr)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImagePtr() == NULL");
    if (source.GetImageBps() != 8)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImageBps() != 8");
    if (source.GetImageSpp() != 3)
        MOCR_RAISE(mocr::kInvalid, "CColorToGray::Func src.GetImageSpp() != 3");
    destination.Create(source.GetWidth(), source.GetHeight(), 1, 8, source.GetResolution(), nullptr);
    for (long line = 0; line < source.GetHeight(); ++line) {
        const unsigned char* from = source.GetImagePtr() + static_cast<size_t>(line) * source.GetStride();
        unsigned char* to = destination.GetImagePtr() + static_cast<size_t>(line) * destination.GetStride();
        for (long x = 0; x < source.GetWidth(); ++x)
            to[x] = from[3 * x + 1];
    }
}
