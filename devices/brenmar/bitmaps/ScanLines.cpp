#include "ScanLines.h"

#include "WideTiles.h"

#include <array>
#include <atomic>
#include <cstring>

namespace brm {

namespace {

#if defined(__x86_64__)
const bool kHasWide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}();
#else
constexpr bool kHasWide = false;
#endif
std::atomic<bool> gWideOn{true};

} // namespace

bool WideLoops() { return kHasWide && gWideOn.load(std::memory_order_relaxed); }
void SetWideLoops(bool on) { gWideOn.store(on, std::memory_order_relaxed); }

namespace {

using Table = unsigned char[256];

unsigned char MapLevel(uint32_t v, uint32_t white, uint32_t black) {
    if (v <= black)
        return 0;
    if (v >= white)
        return 255;
    return static_cast<unsigned char>((v - black) * 255 / (white - black));
}

template <class Level> void BuildMode3(Table* table, unsigned pixels, const Level* white, const Level* black) {
    for (unsigned p = 0; p < pixels; ++p) {
        for (unsigned v = 0; v < 256; ++v)
            table[p][v] = MapLevel(v, white[p], black[p]);
        table[p][0] = 0;
    }
}

// Two factors that divide by a span D of 1..255 with 16-bit products: for x = d * scale,
// x + ((x * factor) >> 16) is floor(d * 255 / D) for every d < D, and 255 or a little more for
// d = D. The smallest scale leaves the factor the most bits.
struct Stretch {
    uint16_t scale, factor;
};

const Stretch* Stretches() {
    static const auto table = [] {
        std::array<Stretch, 256> all{};
        for (uint32_t span = 1; span < 256; ++span)
            for (uint32_t scale = 1; scale < 256; ++scale) {
                const uint32_t whole = (255u * 65536u + scale * span - 1) / (scale * span);
                if (whole >= 65536 && whole - 65536 <= 65535) {
                    all[span] = {static_cast<uint16_t>(scale), static_cast<uint16_t>(whole - 65536)};
                    break;
                }
            }
        return all;
    }();
    return table.data();
}

// Records how mode 3 maps the pixels of table `t`, for compensation to compute the entries; a
// span beyond 255 (white levels above 255 from mixed light) leaves the table to its lookups.
template <class Level>
void RecordStretches(CScanLines& lines, unsigned t, unsigned pixels, const Level* white, const Level* black) {
    lines.m_stretchPixels[t] = 0;
    const Stretch* stretches = Stretches();
    for (unsigned p = 0; p < pixels; ++p) {
        const uint32_t w = white[p], b = black[p];
        // A black level of 255 or more leaves every reading at 0; white <= black sends all above it to 255.
        const uint32_t span = b >= 255 || w <= b ? 1 : w - b;
        if (span > 255)
            return;
        lines.m_stretchBlack[t][p] = static_cast<unsigned char>(b >= 255 ? 255 : b);
        lines.m_stretchSpan[t][p] = static_cast<unsigned char>(span);
        lines.m_stretchScale[t][p] = stretches[span].scale;
        lines.m_stretchFactor[t][p] = stretches[span].factor;
    }
    lines.m_stretchPixels[t] = static_cast<int>(pixels);
}

unsigned WhiteOf(const unsigned char* white, unsigned p) { return white[p] == 0 ? 255 : white[p]; }

void BuildMode2(Table* table, unsigned pixels, const unsigned char* white) {
    for (unsigned p = 0; p < pixels; ++p) {
        const unsigned w = WhiteOf(white, p);
        const unsigned f = 261120 / w;
        for (unsigned v = 0; v < 256; ++v)
            table[p][v] = v < w ? static_cast<unsigned char>((v * f) >> 10) : 255;
    }
}

// Two 4-bit pixels per byte: both pixels of a pair share the table of the packed byte.
void BuildMode1(Table* table, unsigned pixels, unsigned capacity, const unsigned char* white) {
    for (unsigned g = 0; g < pixels; g += 2) {
        const unsigned second = g + 1 < capacity ? g + 1 : g;
        const unsigned w0 = WhiteOf(white, g);
        const unsigned w1 = WhiteOf(white, second);
        const unsigned f0 = 261120 / w0;
        const unsigned f1 = 261120 / w1;
        unsigned low[16], high[16];
        for (unsigned i = 0; i < 16; ++i)
            low[i] = high[i] = 15;
        for (unsigned v = 0; v < w0; ++v)
            low[v >> 4] = ((v * f0) >> 10) >> 4;
        for (unsigned v = 0; v < w1; ++v)
            high[v >> 4] = ((v * f1) >> 10) >> 4;
        for (unsigned a = 0; a < 16; ++a)
            for (unsigned b = 0; b < 16; ++b) {
                const unsigned char entry = static_cast<unsigned char>(high[a] << 4 | low[b]);
                table[g][16 * a + b] = entry;
                table[second][16 * a + b] = entry;
            }
    }
}

// Checks that every table pixel the columns of one line use lies below `pixels`.
bool PixelsInRange(bool reverse, unsigned s, unsigned k, unsigned columns, unsigned pixels) {
    if (columns == 0)
        return true;
    const uint64_t span = static_cast<uint64_t>(columns - 1) * k;
    if (reverse)
        return s >= span + 1 && s - 1 < pixels;
    return s + span < pixels;
}

// The columns of a line that go through the tables: a 4-bit line's last pixel of an odd width
// shares its byte with no other and is left as it is.
unsigned ColumnsLookedUp(int bits, unsigned width) { return bits == 4 ? width / 2 * 2 : width; }

unsigned PixelOf(bool reverse, unsigned s, unsigned k, unsigned c) { return reverse ? s - 1 - c * k : s + c * k; }

// Columns `from` to `to` (even bounds but the line's end) of one line of 8-bit or 4-bit levels
// through one table; `nibbleScale` turns a nibble into a level.
void MapLine(unsigned char* line, Table* table, bool fourBits, unsigned from, unsigned to, unsigned nibbleScale,
             bool reverse, unsigned s, unsigned k) {
    if (!fourBits) {
        if (!reverse && k == 1) {
            Table* t = table + s;
            for (unsigned c = from; c < to; ++c)
                line[c] = t[c][line[c]];
            return;
        }
        for (unsigned c = from; c < to; ++c)
            line[c] = table[PixelOf(reverse, s, k, c)][line[c]];
        return;
    }
    for (unsigned j = from / 2; j < to / 2; ++j) {
        const unsigned low = line[j] & 15;
        const unsigned high = line[j] >> 4;
        const unsigned newLow = table[PixelOf(reverse, s, k, 2 * j)][low * nibbleScale] >> 4;
        const unsigned newHigh = table[PixelOf(reverse, s, k, 2 * j + 1)][high * nibbleScale] >> 4;
        line[j] = static_cast<unsigned char>(newHigh << 4 | newLow);
    }
}

// Maps the lines one after the other: the tables of a line's pixels stay in the second-level cache
// while the lines stream past.
template <class MapOne> void MapLines(unsigned char* lines, int count, size_t advance, unsigned width, MapOne map) {
    unsigned char* line = lines;
    for (int n = 0; n < count; ++n, line += advance)
        map(line, 0u, width);
}

#if defined(__x86_64__)
// 64 lines by 16 columns through the columns' tables: turned so that each register holds one
// column of the 64 lines, looked up 64 at a time with byte permutes over the 256-byte table, and
// turned back. At an edge only the first `count` lines and the columns of `columns` are touched.
template <bool kEdge>
BRM_WIDE_TARGET void MapBlock(unsigned char* base, size_t advance, const unsigned char* const* tables, int count = 64,
                              __mmask16 columns = 0xFFFF) {
    __m512i r[16];
    const ptrdiff_t step = static_cast<ptrdiff_t>(advance);
    wide::LoadTile<kEdge>(r, base, step, count, columns);
    wide::TurnTiles(r);
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        const unsigned char* t = tables[k];
        const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(t), r[k], _mm512_loadu_si512(t + 64));
        const __m512i high =
            _mm512_permutex2var_epi8(_mm512_loadu_si512(t + 128), r[k], _mm512_loadu_si512(t + 192));
        r[k] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(r[k]), low, high);
    }
    wide::TurnTiles(r);
    wide::StoreTile<kEdge>(r, base, step, count, columns);
}
#endif

// The 8-bit levels of `count` lines (`advance` bytes apart), column c through table `tableOf(c)`,
// in blocks of 64 lines by 16 columns; false when the processor cannot, the lines untouched.
template <class TableOf>
bool MapLinesWide([[maybe_unused]] unsigned char* lines, int count, [[maybe_unused]] size_t advance, unsigned width,
                  [[maybe_unused]] TableOf tableOf) {
    if (!WideLoops() || count <= 0 || width == 0)
        return false;
#if defined(__x86_64__)
    // Bands of 256 lines: a band and the tables of its columns stay in the second-level cache.
    for (int band = 0; band < count; band += 256) {
        const int bandEnd = band + 256 < count ? band + 256 : count;
        for (unsigned c0 = 0; c0 < width; c0 += 16) {
            const unsigned n = width - c0 < 16 ? width - c0 : 16;
            const unsigned char* tables[16];
            for (unsigned k = 0; k < 16; ++k)
                tables[k] = tableOf(c0 + (k < n ? k : 0));
            for (int i = band; i < bandEnd; i += 64) {
                unsigned char* base = lines + static_cast<size_t>(i) * advance + c0;
                if (n == 16 && bandEnd - i >= 64)
                    MapBlock<false>(base, advance, tables);
                else
                    MapBlock<true>(base, advance, tables, bandEnd - i, static_cast<__mmask16>((1u << n) - 1));
            }
        }
    }
    return true;
#else
    return false;
#endif
}

// One plane of 8-bit lines through `table`, the wide loops first and the plain ones for the rest.
void MapPlane(unsigned char* lines, int count, size_t advance, unsigned width, Table* table, bool reverse, unsigned s,
              unsigned k) {
    if (MapLinesWide(lines, count, advance, width,
                     [&](unsigned c) -> const unsigned char* { return table[PixelOf(reverse, s, k, c)]; }))
        return;
    unsigned char* line = lines;
    for (int n = 0; n < count; ++n, line += advance)
        MapLine(line, table, false, 0, width, 16, reverse, s, k);
}

// The columns of one plane, in the layout of the vector loops: black levels and spans in column
// order, the 16-bit factors of each block of `block` columns as the block's low then high eight
// columns of each 16-byte lane.
struct StretchColumns {
    static constexpr unsigned kPadded = (CScanLines::kPixels + 63) / 64 * 64;
    alignas(64) unsigned char black[kPadded];
    alignas(64) unsigned char span[kPadded];
    alignas(64) uint16_t scale[kPadded];
    alignas(64) uint16_t factor[kPadded];

    void Gather(const CScanLines& lines, unsigned t, unsigned width, unsigned block, bool reverse, unsigned s,
                unsigned k) {
        const unsigned padded = (width + block - 1) / block * block;
        for (unsigned c = 0; c < padded; ++c) {
            const unsigned lane = c % block / 16, at = c % 16;
            const unsigned slot = c - c % block + (at < 8 ? 0 : block / 2) + 8 * lane + at % 8;
            if (c < width) {
                const unsigned p = PixelOf(reverse, s, k, c);
                black[c] = lines.m_stretchBlack[t][p];
                span[c] = lines.m_stretchSpan[t][p];
                scale[slot] = lines.m_stretchScale[t][p];
                factor[slot] = lines.m_stretchFactor[t][p];
            } else {
                black[c] = 255;
                span[c] = 1;
                scale[slot] = factor[slot] = 0;
            }
        }
    }
};

#if defined(__x86_64__)
inline __m128i Stretch16(__m128i v, const StretchColumns& cols, unsigned c) {
    auto at = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_min_epu8(_mm_subs_epu8(v, at(cols.black + c)), at(cols.span + c));
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), at(cols.scale + c));
    __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), at(cols.scale + c + 8));
    low = _mm_add_epi16(low, _mm_mulhi_epu16(low, at(cols.factor + c)));
    high = _mm_add_epi16(high, _mm_mulhi_epu16(high, at(cols.factor + c + 8)));
    return _mm_packus_epi16(low, high);
}

void StretchLines16(unsigned char* lines, int count, size_t advance, unsigned width, const StretchColumns& cols) {
    unsigned char* line = lines;
    for (int n = 0; n < count; ++n, line += advance) {
        unsigned c = 0;
        for (; c + 16 <= width; c += 16) {
            __m128i* at = reinterpret_cast<__m128i*>(line + c);
            _mm_storeu_si128(at, Stretch16(_mm_loadu_si128(at), cols, c));
        }
        if (c < width) {
            alignas(16) unsigned char rest[16] = {};
            std::memcpy(rest, line + c, width - c);
            _mm_store_si128(reinterpret_cast<__m128i*>(rest),
                            Stretch16(_mm_load_si128(reinterpret_cast<const __m128i*>(rest)), cols, c));
            std::memcpy(line + c, rest, width - c);
        }
    }
}

BRM_WIDE_TARGET inline __m512i Stretch64(__m512i v, const StretchColumns& cols, unsigned c) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i d =
        _mm512_min_epu8(_mm512_subs_epu8(v, _mm512_load_si512(cols.black + c)), _mm512_load_si512(cols.span + c));
    __m512i low = _mm512_mullo_epi16(_mm512_unpacklo_epi8(d, zero), _mm512_load_si512(cols.scale + c));
    __m512i high = _mm512_mullo_epi16(_mm512_unpackhi_epi8(d, zero), _mm512_load_si512(cols.scale + c + 32));
    low = _mm512_add_epi16(low, _mm512_mulhi_epu16(low, _mm512_load_si512(cols.factor + c)));
    high = _mm512_add_epi16(high, _mm512_mulhi_epu16(high, _mm512_load_si512(cols.factor + c + 32)));
    return _mm512_packus_epi16(low, high);
}

BRM_WIDE_TARGET void StretchLines64(unsigned char* lines, int count, size_t advance, unsigned width,
                                    const StretchColumns& cols) {
    unsigned char* line = lines;
    const unsigned whole = width / 64 * 64;
    const __mmask64 rest = width == whole ? 0 : (~0ull >> (64 - (width - whole)));
    for (int n = 0; n < count; ++n, line += advance) {
        for (unsigned c = 0; c < whole; c += 64)
            _mm512_storeu_si512(line + c, Stretch64(_mm512_loadu_si512(line + c), cols, c));
        if (rest)
            _mm512_mask_storeu_epi8(line + whole, rest,
                                    Stretch64(_mm512_maskz_loadu_epi8(rest, line + whole), cols, whole));
    }
}
#endif

// One plane of 8-bit lines whose table was built by mode 3, computed along the lines instead of
// looked up; false when the table was built otherwise or its record does not cover the pixels.
bool StretchPlane([[maybe_unused]] unsigned char* lines, [[maybe_unused]] int count,
                  [[maybe_unused]] size_t advance, [[maybe_unused]] unsigned width, const CScanLines& scan,
                  unsigned t, bool reverse, unsigned s, unsigned k) {
    const int recorded = scan.m_stretchPixels[t];
    if (recorded <= 0 || !PixelsInRange(reverse, s, k, width, static_cast<unsigned>(recorded)))
        return false;
#if defined(__x86_64__)
    StretchColumns cols;
    if (WideLoops()) {
        cols.Gather(scan, t, width, 64, reverse, s, k);
        StretchLines64(lines, count, advance, width, cols);
    } else {
        cols.Gather(scan, t, width, 16, reverse, s, k);
        StretchLines16(lines, count, advance, width, cols);
    }
    return true;
#else
    return false;
#endif
}

unsigned Clamp(int pixels, unsigned capacity) {
    return pixels < 0 ? 0 : static_cast<unsigned>(pixels) > capacity ? capacity : static_cast<unsigned>(pixels);
}

} // namespace

unsigned char StretchedLevel(unsigned d, int span) {
    const unsigned limit = span <= 0 ? 1u : static_cast<unsigned>(span);
    const Stretch stretch = Stretches()[limit];
    const uint32_t x = (d < limit ? d : limit) * stretch.scale;
    const uint32_t level = x + ((x * stretch.factor) >> 16);
    return static_cast<unsigned char>(level < 255 ? level : 255);
}

CScanLines::CScanLines() {
    for (unsigned t = 0; t < 8; ++t)
        std::memset(m_profiles[t], t % 2 == 0 ? 0 : 255, kPixels);
    std::memset(m_tables, 0, sizeof m_tables);
}

int CScanLines::LoadProfile(unsigned char* profile, unsigned type, unsigned length) {
    if (type < 8 && profile != nullptr)
        std::memcpy(m_profiles[type], profile, length < kPixels ? length : kPixels);
    return 1;
}

int CScanLines::isWhiteLight(unsigned first, unsigned, unsigned third) { return first == 33 && third == 33 ? 1 : 0; }

int CScanLines::BuildCompensationTable(int colour, unsigned first, unsigned second, unsigned third) {
    const unsigned mode = m_tableMode & 0xFF;
    if (mode < 1 || mode > 3 || (colour && mode != 3))
        return 0;
    const unsigned pixels = Clamp(m_tablePixels, kPixels);
    if (mode == 1) {
        BuildMode1(m_tables[0], pixels, kPixels, m_profiles[1]);
        m_stretchPixels[0] = 0;
    } else if (mode == 2) {
        BuildMode2(m_tables[0], pixels, m_profiles[1]);
        m_stretchPixels[0] = 0;
    } else if (colour) {
        for (unsigned t = 0; t < 3; ++t) {
            BuildMode3(m_tables[t], pixels, m_profiles[2 * t + 3], m_profiles[2 * t + 2]);
            RecordStretches(*this, t, pixels, m_profiles[2 * t + 3], m_profiles[2 * t + 2]);
        }
    } else if (isWhiteLight(first, second, third)) {
        BuildMode3(m_tables[0], pixels, m_profiles[1], m_profiles[0]);
        RecordStretches(*this, 0, pixels, m_profiles[1], m_profiles[0]);
    } else {
        uint32_t white[kPixels];
        uint32_t black[kPixels];
        for (unsigned p = 0; p < pixels; ++p) {
            white[p] = (m_profiles[3][p] * first + m_profiles[5][p] * second + m_profiles[7][p] * third) / 100;
            black[p] = (m_profiles[2][p] * first + m_profiles[4][p] * second + m_profiles[6][p] * third) / 100;
        }
        BuildMode3(m_tables[0], pixels, white, black);
        RecordStretches(*this, 0, pixels, white, black);
    }
    return 1;
}

int CScanLines::Compensate(int reverse, int half, unsigned start, unsigned end, unsigned offset) {
    if ((m_kind & 3) != kKindPerPixel)
        return 0;
    const int bits = m_bitsPerPixel;
    if (bits != 24 && bits != 8 && bits != 4)
        return 1;
    if (m_lines == nullptr || m_width < 0 || m_lineCount < 0 || m_stride < 0)
        return 0;
    const unsigned width = static_cast<unsigned>(m_width);
    const unsigned stride = static_cast<unsigned>(m_stride);
    const unsigned k = half ? 2 : 1;
    const unsigned s = reverse ? end : start;
    const uint64_t first = half ? offset / 2 : offset;
    const unsigned plane = stride / 3;
    // Every index and every byte must lie inside the tables and the line.
    const unsigned pixels = Clamp(m_tablePixels, kPixels);
    const uint64_t lineBytes = bits == 4 ? width / 2 : width;
    const uint64_t lineEnd = bits == 24 ? first + 2ull * plane + width : first + lineBytes;
    if (!PixelsInRange(reverse, s, k, ColumnsLookedUp(bits, width), pixels) || lineEnd > stride)
        return 0;
    // A colour line's three planes take three thirds of the stride.
    const size_t advance = bits == 24 ? 3 * plane : stride;
    // Planes that do not overlap map one after the other.
    if (bits == 8 || (bits == 24 && width <= plane)) {
        for (unsigned t = 0; t < (bits == 24 ? 3u : 1u); ++t)
            if (!StretchPlane(m_lines + first + t * plane, m_lineCount, advance, width, *this, t, reverse, s, k))
                MapPlane(m_lines + first + t * plane, m_lineCount, advance, width, m_tables[t], reverse, s, k);
        return 1;
    }
    MapLines(m_lines + first, m_lineCount, advance, width, [&](unsigned char* line, unsigned from, unsigned to) {
        if (bits == 24)
            for (unsigned t = 0; t < 3; ++t)
                MapLine(line + t * plane, m_tables[t], false, from, to, 16, reverse, s, k);
        else
            MapLine(line, m_tables[0], bits == 4, from, to, 16, reverse, s, k);
    });
    return 1;
}

CPICScanLines::CPICScanLines() {
    std::memset(m_white, 255, sizeof m_white);
    std::memset(m_black, 0, sizeof m_black);
    std::memset(m_table, 0, sizeof m_table);
}

int CPICScanLines::LoadProfile(unsigned char* profile, int white, unsigned length) {
    if (profile != nullptr)
        std::memcpy(white ? m_white : m_black, profile, length < kPixels ? length : kPixels);
    return 1;
}

int CPICScanLines::CreateProfile(int white) {
    if (m_bitsPerPixel != 8 || (m_mode & 0xFF) != 3 || m_lineCount < 5 || m_lines == nullptr || m_width < 0 ||
        static_cast<unsigned>(m_width) > kPixels || m_stride < m_width)
        return 0;
    const unsigned used = static_cast<unsigned>(m_lineCount / 5) * 3;
    const unsigned width = static_cast<unsigned>(m_width);
    unsigned char* profile = white ? m_white : m_black;
    const bool inOrder = (m_mode & kColumnsInPixelOrder) != 0;
    for (unsigned i = 0; i < width; ++i) {
        const unsigned column = inOrder ? i : width - 1 - i;
        unsigned sum = 0;
        for (unsigned n = 0; n < used; ++n)
            sum += m_lines[static_cast<size_t>(n) * static_cast<unsigned>(m_stride) + column];
        profile[i] = static_cast<unsigned char>(sum / used);
    }
    return 1;
}

int CPICScanLines::BuildCompensationTable() {
    const unsigned mode = m_mode & 0xFF;
    const unsigned pixels = Clamp(m_tablePixels, kPixels);
    if (mode == 1) {
        BuildMode1(m_table, pixels, kPixels, m_white);
    } else if (mode == 2) {
        BuildMode2(m_table, pixels, m_white);
    } else if (mode == 3) {
        // The first generation delivers 64 levels: only entries 0..63 are built.
        for (unsigned p = 0; p < pixels; ++p) {
            const unsigned w = m_white[p];
            const unsigned b = m_black[p];
            for (unsigned v = 0; v < 64; ++v)
                m_table[p][v] = v <= b / 4 ? 0 : v >= w / 4 ? 255 : static_cast<unsigned char>((4 * v - b) * 255 / (w - b));
            m_table[p][0] = 0;
        }
    } else {
        return 0;
    }
    return 1;
}

int CPICScanLines::Compensate(int reverse, int half, unsigned start, unsigned end) {
    if ((m_kind & 3) != 2)
        return 0;
    const int bits = m_bitsPerPixel;
    if (bits != 8 && bits != 4)
        return 1;
    if (m_lines == nullptr || m_width < 0 || m_lineCount < 0 || m_stride < 0)
        return 0;
    const unsigned width = static_cast<unsigned>(m_width);
    const unsigned k = half ? 2 : 1;
    const unsigned s = reverse ? end : start;
    const uint64_t lineBytes = bits == 4 ? width / 2 : width;
    if (!PixelsInRange(reverse, s, k, ColumnsLookedUp(bits, width), Clamp(m_tablePixels, kPixels)) ||
        lineBytes > static_cast<unsigned>(m_stride))
        return 0;
    MapLines(m_lines, m_lineCount, static_cast<size_t>(m_stride), width,
             [&](unsigned char* line, unsigned from, unsigned to) {
                 MapLine(line, m_table, bits == 4, from, to, 4, reverse, s, k);
             });
    return 1;
}

} // namespace brm
