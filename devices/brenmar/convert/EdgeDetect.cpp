#include "Convert.h"

#include "BitRows.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "KeldParts.h"
#include "ScanLines.h"
#include "Trace.h"
#include "WideTiles.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using brm::convert::GetBit;
using brm::convert::RowBytes;
using brm::convert::SetBit;

constexpr int kBadParameter = -552;
constexpr int kNoMemory = -106;
constexpr int kLineBuffer = 1024;

using brm::convert::Block;

// Grey values of a 4- or 8-bit record, columns counted from the left margin.
struct Grey {
    const uint8_t* rows;
    int64_t rowBytes;
    int left;
    bool four;
    int At(int y, int x) const { return four ? At4(y, x) : At8(y, x); }
    int At8(int y, int x) const { return rows[y * rowBytes + left + x]; }
    int At4(int y, int x) const {
        const int c = left + x;
        const uint8_t b = rows[y * rowBytes + (c >> 1)];
        return (c & 1) ? (b & 15) : (b >> 4);
    }
    template <bool Four>
    int Get(int y, int x) const {
        return Four ? At4(y, x) : At8(y, x);
    }
};

// Sixteen histogram bins to black and white thresholds (levels at 4 bits).
void Thresholds(const int64_t* bins, uint32_t options, bool four, int& black, int& white) {
    int64_t n = 0;
    for (int i = 0; i < 16; ++i)
        n += bins[i];
    int k = 0;
    int64_t a = bins[0];
    while (a < n / 10 && k < 14)
        a += bins[++k];
    if ((options & 0x004) == 0) {
        if (a > n / 4)
            k -= 1;
        else if (a < n / 8 && bins[k + 1] < n / 16)
            k += 1;
    } else if (a > n / 4) {
        k -= k > 6 ? 2 : 1;
    }
    int j = 15;
    a = bins[15];
    while (a < n / 2 && j > 3)
        a += bins[--j];
    j -= 1;
    if ((options & 0x008) != 0 && j - k < 2)
        k = j - 2;
    if ((options & 0x010) != 0 && k > 2)
        k -= 1;
    k = std::clamp(k, 2, 6);
    const int unit = four ? 1 : 16;
    black = unit * k;
    white = 14 * unit;
    j = 15;
    a = bins[15];
    while (a < n / 10 && j > 6)
        a += bins[--j];
    if (j < 14)
        white = unit * j;
    const int p = static_cast<int8_t>(options >> 24);
    if (p > 10 && p < 95) {
        j = 15;
        a = bins[15];
        while (a < n * p / 100 && j > 5)
            a += bins[--j];
        if (j < 14)
            white = unit * j;
    }
}

// Margin columns of dark scanner background at one side (0..100).
int Margin(const Grey& g, int width, int height, int threshold, bool fromRight) {
    int rows[20];
    for (int k = 0; k < 20; ++k)
        rows[k] = height * k / 32 + height / 8;
    auto document = [&](int column) {
        int bright = 0;
        for (int k = 0; k < 20 && bright < 4; ++k)
            bright += g.At(rows[k], column) > threshold;
        return bright >= 4;
    };
    if (!g.four) {
        for (int m = 0; m < 100 && m < width; ++m)
            if (document(fromRight ? width - 1 - m : m))
                return m;
        return 100;
    }
    const int64_t last = g.rowBytes - 1;
    for (int m = 2; m < 100; m += 2) {
        const int64_t byte = fromRight ? last - m / 2 : m / 2;
        if (byte >= 0 && byte <= last && document(static_cast<int>(2 * byte)))
            return m;
    }
    return 100;
}

int64_t CountBlack(const uint8_t* rows, int64_t bytes) {
    int64_t dark = 0;
    for (int64_t i = 0; i < bytes; ++i)
        dark += __builtin_popcount(rows[i]);
    return dark;
}

#if defined(__x86_64__)
// Bit x - 2 of `paper` (words from 0) is set where pixel x of `row`, x from 2 to `last`, is plain
// paper as Decide takes it: above the black level, at or above the white level and not darker
// than the pixel before by 96 or more. Bit x - 2 of `ink` is set where it is dark: at or below the
// black level or darker than the pixel before by 96 or more (pixel 2 is left to the pixel loop).
// The bits after `last` are 0.
BRM_WIDE_TARGET void PaperAndInk(const uint8_t* row, int last, int white, int black, uint64_t* paper,
                                 uint64_t* ink) {
    const __m512i whiteLevel = _mm512_set1_epi8(char(std::clamp(white, 0, 255)));
    const __m512i aboveBlack = _mm512_set1_epi8(char(std::clamp(black + 1, 0, 255)));
    const __m512i blackLevel = _mm512_set1_epi8(char(std::clamp(black, 0, 255)));
    const __m512i drop = _mm512_set1_epi8(char(96));
    int w = 0;
    for (int x = 2; x <= last; x += 64, ++w) {
        const int count = last + 1 - x < 64 ? last + 1 - x : 64;
        const __mmask64 used = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(used, row + x);
        const __m512i before = _mm512_maskz_loadu_epi8(used, row + x - 1);
        const __m512i limit = _mm512_subs_epu8(before, drop);
        paper[w] = _mm512_mask_cmpge_epu8_mask(used, v, whiteLevel) & _mm512_cmpge_epu8_mask(v, aboveBlack) &
                   _mm512_cmpgt_epu8_mask(v, limit);
        const uint64_t atOrBelowBlack =
            black < 0 ? 0 : black > 255 ? uint64_t(used) : _mm512_mask_cmple_epu8_mask(used, v, blackLevel);
        const uint64_t fell = _mm512_mask_cmpge_epu8_mask(used, before, drop) & _mm512_cmple_epu8_mask(v, limit);
        ink[w] = (atOrBelowBlack | fell) & (x == 2 ? ~uint64_t{1} : ~uint64_t{0});
    }
    paper[w] = ink[w] = 0;
}

// Sets bits `from` to `from` + `count` - 1 of a row, the first bit of a byte its highest.
void SetBitRun(uint8_t* row, int from, int count) {
    int end = from + count;
    for (; from < end && (from & 7) != 0; ++from)
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
    if (const int bytes = (end - from) >> 3; bytes > 0) {
        std::memset(row + (from >> 3), 0xFF, size_t(bytes));
        from += bytes * 8;
    }
    for (; from < end; ++from)
        row[from >> 3] |= static_cast<uint8_t>(0x80 >> (from & 7));
}
#endif

// Clears the isolated black pixels of `row` (no black pixel above in `above`, left or right) 64
// columns at a time, for the words whose columns all lie from 1 to `span` - 2; the first column it
// leaves to the pixel loop.
int ClearIsolatedWords(uint8_t* row, const uint8_t* above, int span, int64_t rowBytes) {
    auto load = [](const uint8_t* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return __builtin_bswap64(w); // column 64 i + j at bit 63 - j
    };
    int64_t words = std::min<int64_t>(rowBytes / 8, (int64_t(span) - 1) / 64);
    uint64_t left = 0;
    for (int64_t i = 0; i < words; ++i) {
        const uint64_t w = load(row + 8 * i);
        const uint64_t next = i + 1 < rowBytes / 8 ? load(row + 8 * i + 8) : uint64_t(row[8 * i + 8]) << 56;
        const uint64_t isolated = w & ~load(above + 8 * i) & ~(w >> 1 | left << 63) & ~(w << 1 | next >> 63) &
                                  (i == 0 ? ~(uint64_t{1} << 63) : ~uint64_t{0});
        left = w & 1;
        if (isolated != 0) {
            const uint64_t kept = __builtin_bswap64(w & ~isolated);
            std::memcpy(row + 8 * i, &kept, sizeof kept);
        }
    }
    return words > 0 ? int(words * 64) : 1;
}

// The number of set bits from bit `b` on, up to the first clear one.
int RunOfSetBits(const uint64_t* bits, int b) {
    int k = 0;
    for (int w = b >> 6, s = b & 63;; ++w, s = 0) {
        const uint64_t ones = bits[w] >> s;
        const int n = ~ones == 0 ? 64 : __builtin_ctzll(~ones);
        k += n;
        if (n < 64 - s)
            return k;
    }
}

// The pixel decisions into the working rows. The edge strength S, the sum of the gradient over a
// 3×3 block, is only wanted between the two thresholds, so it is formed there from the pixels.
template <bool Four>
void Decide(const Grey& g, uint8_t* rows, int H, int span, int64_t rowBytes, int black, int white, int threshold) {
    constexpr int scale = Four ? 16 : 1;
    auto gradient = [&](int y, int x) {
        const int sum = (std::abs(g.Get<Four>(y, x - 1) - g.Get<Four>(y, x + 1)) +
                         std::abs(g.Get<Four>(y - 1, x) - g.Get<Four>(y + 1, x))) * scale;
        return sum < 255 ? sum : 255;
    };
    auto strength = [&](int y, int x) {
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += gradient(y + dy, x + dx);
        return sum;
    };
    constexpr int darkStep = 96, brightStep = Four ? 4 : 64, weakStep = Four ? 3 : 32;
    const int quarter = threshold / 4;
#if defined(__SSE2__)
    const __m128i whiteLevel = _mm_set1_epi8(char(std::clamp(white, 0, 255)));
    const __m128i aboveBlack = _mm_set1_epi8(char(std::clamp(black + 1, 0, 255)));
#endif
#if defined(__x86_64__)
    // Eight-bit rows with wide loops find their plain paper a row at a time.
    const bool wide = !Four && brm::WideLoops();
    std::vector<uint64_t> paper(wide ? size_t(span) / 64 + 2 : 0), ink(paper.size());
#endif
    for (int y = 2; y <= H - 3; ++y) {
        uint8_t* out = rows + int64_t(y - 2) * rowBytes;
        bool c = false;
        int n = 2;
        int q = g.Get<Four>(y, 2);
        const int last = span - 3;
#if defined(__x86_64__)
        const uint8_t* row = g.rows + y * g.rowBytes + g.left;
        if (wide)
            PaperAndInk(row, last, white, black, paper.data(), ink.data());
#endif
        for (int x = 2; x <= last;) {
#if defined(__x86_64__)
            if (wide) {
                if (const int k = RunOfSetBits(paper.data(), x - 2); k > 0) {
                    n = c ? k : n + k;
                    c = false;
                    q = row[x + k - 1];
                    x += k;
                    continue;
                }
                // A run of ink: each pixel dark, so black, the colour kept or turned.
                if (const int k = RunOfSetBits(ink.data(), x - 2); k > 0) {
                    n = c ? n + k : k;
                    c = true;
                    SetBitRun(out, x + 2, k);
                    q = row[x + k - 1];
                    x += k;
                    continue;
                }
            } else
#endif
#if defined(__SSE2__)
            if constexpr (!Four) {
                // A run of plain paper: neither dark, nor darker than the pixel before by 96, but at
                // or above the white threshold. It turns and keeps the colour white.
                if (x + 16 <= last + 1) {
                    const uint8_t* p = g.rows + y * g.rowBytes + g.left + x;
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
                    const __m128i limit = _mm_subs_epu8(before, _mm_set1_epi8(char(darkStep)));
                    const __m128i bright = _mm_cmpeq_epi8(_mm_max_epu8(v, whiteLevel), v);
                    const __m128i notBlack = _mm_cmpeq_epi8(_mm_max_epu8(v, aboveBlack), v);
                    const __m128i notDrop = _mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit);
                    const unsigned plain = unsigned(_mm_movemask_epi8(_mm_andnot_si128(notDrop, _mm_and_si128(bright, notBlack))));
                    const int k = plain == 0xFFFF ? 16 : __builtin_ctz(~plain);
                    if (k > 0) {
                        n = c ? k : n + k;
                        c = false;
                        q = p[k - 1];
                        x += k;
                        continue;
                    }
                }
            }
#endif
            const int v = g.Get<Four>(y, x);
            bool colour;
            bool restart = false;
            int s = 0;
            if (v <= black || (!Four && v <= q - darkStep)) {
                colour = true;
            } else if (v >= white || v >= q + brightStep) {
                colour = false;
            } else if ((s = strength(y, x)) >= threshold || (c && s >= quarter)) {
                const int lap = g.Get<Four>(y - 2, x) + g.Get<Four>(y + 2, x) + g.Get<Four>(y, x - 2) +
                                g.Get<Four>(y, x + 2) - 4 * v;
                colour = lap >= 0;
                restart = colour;
            } else if (c && n >= 8 && v < q + weakStep) {
                colour = false;
            } else {
                colour = c;
            }
            if (restart) {
                c = true;
                n = 1;
            } else if (colour == c) {
                ++n;
            } else {
                c = colour;
                n = 1;
            }
            if (c)
                out[(x + 2) >> 3] |= static_cast<uint8_t>(0x80 >> ((x + 2) & 7));
            q = v;
            ++x;
        }
    }
}

} // namespace

BRM_CONVERT_EXPORT int funcConvGrayImageEdgeDetectBWEx(const KELDMemImage* source, const char* target, int threshold,
                                                       uint32_t options, KELDMemImage* output) {
    try {
        brm::Trace(1, "funcConvGrayImageEdgeDetectBW(%s, %d, %d [%x])", brm::TraceText(target), threshold,
                   static_cast<int>(options), options);
        if (brm::GetScannerType() >= 0 && source != nullptr)
            brm::Trace(1, "Edge Image %d by %d by %d by %d", source->width, source->height, source->bitsPerPixel,
                       source->resolution);
        const int checked = brm::convert::CheckGreySource(source, true);
        if (checked < 0)
            return checked;
        const int W = source->width, H = source->height;
        Block grey;
        const KELDMemImage* image = brm::convert::GreyOf(source, grey);
        if (image == nullptr)
            return kNoMemory;
        const bool four = image->bitsPerPixel == 4;
        const int resolution = image->resolution;
        Grey g{brm::imagefiles::Pixels(image), RowBytes(W, four ? 4 : 8), 0, four};
        int L = 0, R = 0;
        if ((options & 0x100) != 0) {
            const int t = four ? brm::KELDGetParam(108) / 16 : brm::KELDGetParam(108);
            L = Margin(g, W, H, t, false);
            R = Margin(g, W, H, t, true);
            // Margins that leave no document keep the whole width.
            if (W - L - R < 16)
                L = R = 0;
        }
        g.left = L;
        const int width = W - L - R;  // output width
        const int span = W - L;       // columns read from the margin on
        if ((span + 4 + 7) / 8 > kLineBuffer)
            return kBadParameter;
        brm::convert::BitonalTiffOutput tiff;
        if (output == nullptr) {
            const int started = tiff.Start(target, width, resolution);
            if (started < 0)
                return started;
        }
        const int64_t rowBytes = (int64_t(W) + 7) / 8;
        Block work(static_cast<uint8_t*>(std::calloc(size_t(H) * rowBytes + 8192, 1)));
        if (work == nullptr)
            return kNoMemory; // the output's destructor ends the compression and removes its file
        uint8_t* rows = work.get();

        int black = four ? 4 : 64, white = four ? 14 : 224;
        if ((options & 0x002) != 0) {
            int64_t bins[16] = {};
            funcGetHistogram(image, 2, bins);
            Thresholds(bins, options, four, black, white);
            brm::Trace(1, "iAutoThreshold => %d, iWhiteThreshold %d", black, white);
        }

        if (four)
            Decide<true>(g, rows, H, span, rowBytes, black, white, threshold);
        else
            Decide<false>(g, rows, H, span, rowBytes, black, white, threshold);
        const int outRows = H - 4;

        if ((options & 0x040) != 0) {
            const int64_t lastByte = (span - 2) >> 3;
            const bool words = brm::WideLoops();
            for (int r = 1; r <= H - 6; ++r)
                for (int c = words ? ClearIsolatedWords(rows + r * rowBytes, rows + (r - 1) * rowBytes, span, rowBytes)
                                   : 1;
                     c <= span - 2; ++c)
                    if (rows[r * rowBytes + (c >> 3)] == 0)
                        c = int(brm::NextInkByte(rows + r * rowBytes, (c >> 3) + 1, lastByte)) * 8 - 1; // white bytes have nothing to clear
                    else if (GetBit(rows, rowBytes, r, c) && !GetBit(rows, rowBytes, r - 1, c) &&
                        !GetBit(rows, rowBytes, r, c - 1) && !GetBit(rows, rowBytes, r, c + 1))
                        SetBit(rows, rowBytes, r, c, false);
        }

        bool publish = false;
        int64_t counted = 0, dark = 0;
        if ((options & 0x400) != 0 && !four) {
            counted = int64_t(outRows) * 8 * rowBytes;
            dark = CountBlack(rows, outRows * rowBytes);
            auto darken = [&](int r0, int r1, int c0, int c1, int limit) {
                for (int r = r0; r <= r1; ++r)
                    for (int c = std::max(c0, 2); c <= c1; ++c)
                        if (!GetBit(rows, rowBytes, r, c) && g.At(r + 2, c - 2) <= limit) {
                            SetBit(rows, rowBytes, r, c, true);
                            ++dark;
                        }
            };
            for (int t = 0; t < 8 && dark * 32 < counted && black < 200; ++t) {
                brm::Trace(2, "Density Low!! %8d, Total %8d, Percent %2d, BlackThreshold %d", int(counted), int(dark),
                           counted > 0 ? int(dark * 100 / counted) : 0, black);
                black += 16;
                darken(0, H - 7, 2, std::min(49, span - 3), black);
                darken(0, H - 7, std::max(50, span - 50), span - 3, black);
                darken(0, std::min(49, H - 7), 50, span - 51, black);
                if (t >= 3 && dark * 32 < counted)
                    darken(50, H - 7, 50, span - 51, black - 48);
            }
            publish = true;
        }

        if ((options & 0x200) != 0)
            brm::convert::CleanUpFilter(rows, rowBytes, 2, H - 7, 2, span - 3);

        if ((options & 0x080) != 0) {
            counted = dark = 0;
            for (int r = 48; r < outRows - 32; ++r) {
                if (rowBytes <= 12)
                    break;
                counted += (rowBytes - 12) * 8;
                dark += CountBlack(rows + r * rowBytes + 6, rowBytes - 12);
            }
            if (counted > 0)
                brm::Trace(1, "Density On %8d, Total %8d, Percent %2d", int(counted), int(dark),
                           int(dark * 100 / counted));
            publish = true;
        }
        if (publish)
            brm::convert::PublishDensity(static_cast<int>(counted), static_cast<int>(dark));

        const int64_t cut = (int64_t(width) + 7) / 8;
        if (output != nullptr) {
            output->width = static_cast<int16_t>(width);
            output->height = static_cast<int16_t>(outRows);
            output->bitsPerPixel = 1;
            output->resolution = static_cast<int16_t>(resolution);
            uint8_t* o = brm::imagefiles::Pixels(output);
            const uint8_t tail = static_cast<uint8_t>(0xFF00 >> (width & 7 ? width & 7 : 8));
            for (int r = 0; r < outRows; ++r) {
                std::memcpy(o + r * cut, rows + r * rowBytes, static_cast<size_t>(cut));
                o[r * cut + cut - 1] &= tail;
            }
            return 0;
        }
        for (int r = 0; r < outRows; ++r)
            tiff.Line(rows + r * rowBytes);
        return tiff.Finish(rows, rowBytes, outRows);
    } catch (...) {
        brm::Trace(0, "ERROR: funcConvGrayImageEdgeDetectBW failed");
        return kNoMemory;
    }
}

BRM_CONVERT_EXPORT int funcConvGrayImageEdgeDetectBW(const KELDMemImage* source, const char* target, int threshold,
                                                     uint32_t options) {
    return funcConvGrayImageEdgeDetectBWEx(source, target, threshold, options, nullptr);
}
