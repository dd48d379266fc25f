#include "LoadScanLines.h"

#include "BrmFile.h"
#include "ScanLineDump.h"
#include "WideTiles.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brm {

using dump::Get32;
using dump::Put32;

#if defined(__SSE2__)
namespace {

// r[i] holds byte j of line i; afterwards r[j] holds byte j of every line. Each round interleaves
// register i with register i + 8, which turns the 8-bit index (register, byte) one place.
inline void Transpose16(__m128i* r) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(r[i], r[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            r[i] = t[i];
    }
}

} // namespace
#endif

#if defined(__x86_64__)
namespace {

// 8-bit lines to columns with tiles of 64 lines by 16 pixels. Line i comes from `lines` + i *
// `stride`, window pixel j from byte `k0` + j (`k0` - j when mirrored) of its line, and goes to
// byte `column(i)` of memory row j (row n - 1 - j when mirrored).
BRM_WIDE_TARGET void WriteColumnsWide(const unsigned char* lines, size_t stride, int count, int k0, int n,
                                      bool mirrored, bool rightToLeft, unsigned char* out, size_t outStride) {
    const ptrdiff_t step = rightToLeft ? -static_cast<ptrdiff_t>(stride) : static_cast<ptrdiff_t>(stride);
    for (int i0 = 0; i0 < count; i0 += 64) {
        const int h = count - i0 < 64 ? count - i0 : 64;
        // Lines in the order of their columns: the last first when right to left.
        const unsigned char* first = lines + static_cast<size_t>(rightToLeft ? i0 + h - 1 : i0) * stride;
        unsigned char* column = out + (rightToLeft ? count - i0 - h : i0);
        const __mmask64 used = h == 64 ? ~__mmask64{0} : (__mmask64{1} << h) - 1;
        for (int j0 = 0; j0 < n; j0 += 16) {
            const int w = n - j0 < 16 ? n - j0 : 16;
            // Byte b of a tile row is window pixel j0 + b, or j0 + 15 - b when mirrored.
            const unsigned char* from = first + (mirrored ? k0 - j0 - 15 : k0 + j0);
            const unsigned mask = (1u << w) - 1;
            const __mmask16 bytes = static_cast<__mmask16>(mirrored ? mask << (16 - w) : mask);
            // The memory rows four tiles on are asked for while this one turns: the rows of a new
            // bitmap are rarely in the cache, and each tile row spans two cache lines.
            constexpr int kAhead = 64;
            for (int j = j0 + kAhead; j < j0 + kAhead + 16 && j < n; ++j) {
                const unsigned char* p = column + static_cast<size_t>(j) * outStride;
                __builtin_prefetch(p, 1, 3);
                __builtin_prefetch(p + 63, 1, 3);
            }
            __m512i r[16];
            if (h == 64 && w == 16)
                wide::LoadTile<false>(r, from, step);
            else
                wide::LoadTile<true>(r, from, step, h, bytes);
            wide::TurnTiles(r);
            for (int b = 0; b < 16; ++b) {
                if (((bytes >> b) & 1) == 0)
                    continue;
                const int j = mirrored ? j0 + 15 - b : j0 + b;
                _mm512_mask_storeu_epi8(column + static_cast<size_t>(j) * outStride, used, r[b]);
            }
        }
    }
}

} // namespace
#endif

int CLoadScanLines::CLSDelete() {
    if (m_bitmap.GetDIB() == nullptr)
        return 0;
    if (!m_bitmap.Delete())
        m_bitmap.AtachExternalDIB(nullptr); // an attached bitmap stays its owner's
    return 1;
}

int CLoadScanLines::CLSCreateDIB(int orientation, int first, int last) {
    m_first = first;
    m_last = last == 0 ? m_width : last;
    last = m_last;
    if (first > last || !WindowFits())
        return 0;
    if (orientation != 0 && orientation != 1)
        return 0;
    const int bits = m_bitsPerPixel;
    const int n = last - first + 1;
    const int dpi = m_bitmapWord1;
    const int kind = m_kind & 0xFF;
    // The 8-bit columns cover every pixel of the bitmap; only the row ends are cleared.
    const bool covered = orientation == 1 && bits == 8 && (kind == 2 || kind == 3);
    if (covered) {
        if (!m_bitmap.CreateLocalDIBUncleared(m_lineCount, n, bits, dpi))
            return 0;
        const size_t outStride = m_bitmap.WidthBytes();
        const size_t used = static_cast<size_t>(m_lineCount);
        if (outStride > used)
            for (int j = 0; j < n; ++j)
                std::memset(m_bitmap.FindBits() + j * outStride + used, 0, outStride - used);
    } else if (!(orientation == 1 ? m_bitmap.CreateLocalDIB(m_lineCount, n, bits, dpi)
                                  : m_bitmap.CreateLocalDIB(n, m_lineCount, bits, dpi))) {
        return 0;
    }
    const bool rightToLeft = (m_kind & kRightToLeft) != 0;
    const int mirrored = (m_kind & kMirrored) != 0;
    if (kind == 2 || kind == 3) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 24)
            return 1;
        if (orientation == 0) {
            switch (bits) {
            case 1:
                return rightToLeft ? BtoT_2g() : TtoB_2g();
            case 4:
                return rightToLeft ? BtoT_16g() : TtoB_16g();
            case 8:
                return rightToLeft ? BtoT_256g() : TtoB_256g();
            default:
                return rightToLeft ? BtoT_Color24() : TtoB_Color24();
            }
        }
        if (bits == 1)
            return rightToLeft ? RtoL_2g(mirrored) : LtoR_2g(mirrored);
        return Write(rightToLeft, mirrored);
    }
    if (kind == 1) {
        const int r = rightToLeft ? 1 : 0;
        switch (bits) {
        case 1:
            return orientation == 0 ? fr2g(r) : ufr2g(r);
        case 4:
            return orientation == 0 ? fr16g(r) : ufr16g(r);
        case 8:
            return orientation == 0 ? fr256g(r) : ufr256g(r);
        default:
            return 1;
        }
    }
    return 0;
}

bool CLoadScanLines::WindowFits() const {
    // The window must lie in the line and the line in its stride, and there must be lines.
    const int bits = m_bitsPerPixel;
    const int64_t p = m_width;
    const int64_t stride = m_stride;
    const bool lineFits = bits == 8 ? p <= stride : bits == 4 ? p <= 2 * stride : bits == 24 ? p <= stride / 3 : true;
    return m_first >= 1 && m_first <= m_last && m_last <= m_width && lineFits && m_lineCount >= 0 && m_stride >= 0 &&
           (m_lines != nullptr || m_lineCount == 0);
}

// Every line becomes a column (right to left or left to right); window pixel j becomes memory
// row j, counted from the other end of the line when mirrored. Only into the bitmap that the lines
// and the window make: nothing is written into another one.
int CLoadScanLines::Write(bool rightToLeft, int mirrored) {
    const int lines = m_lineCount;
    if (!WindowFits() || m_bitmap.GetDIB() == nullptr || m_bitmap.Width() != lines ||
        m_bitmap.Height() != m_last - m_first + 1 || m_bitmap.BitPerPixel() != m_bitsPerPixel)
        return 0;
    unsigned char* out = m_bitmap.FindBits();
    const int n = m_last - m_first + 1;
    const size_t outStride = m_bitmap.WidthBytes();
    const size_t stride = static_cast<size_t>(m_stride);
    const int bits = m_bitsPerPixel;
    auto sensorPixel = [&](int j) { return mirrored ? m_width - m_first - j : m_first - 1 + j; };
    if (bits == 8) {
        const int step = mirrored ? -1 : 1;
        const int k0 = sensorPixel(0);
#if defined(__x86_64__)
        if (WideLoops()) {
            WriteColumnsWide(m_lines, stride, lines, k0, n, mirrored != 0, rightToLeft, out, outStride);
            return 1;
        }
#endif
        int wideLines = 0, wideRows = 0;
#if defined(__SSE2__)
        // Tiles of 16 lines by 16 pixels turn in registers.
        wideLines = lines / 16 * 16;
        wideRows = n / 16 * 16;
        // Line i0 + m comes from `from` + m * lineStep and row j0 + m goes to `to` + m * rowStep.
        const ptrdiff_t lineStep = rightToLeft ? -static_cast<ptrdiff_t>(stride) : static_cast<ptrdiff_t>(stride);
        const ptrdiff_t rowStep = mirrored ? -static_cast<ptrdiff_t>(outStride) : static_cast<ptrdiff_t>(outStride);
        for (int i0 = 0; i0 < wideLines; i0 += 16) {
            const unsigned char* lineBase = m_lines + static_cast<size_t>(rightToLeft ? i0 + 15 : i0) * stride;
            unsigned char* columnBase = out + (rightToLeft ? lines - 16 - i0 : i0);
            for (int j0 = 0; j0 < wideRows; j0 += 16) {
                const unsigned char* from = lineBase + (mirrored ? k0 - j0 - 15 : k0 + j0);
                unsigned char* to = columnBase + static_cast<size_t>(mirrored ? j0 + 15 : j0) * outStride;
                __m128i r[16];
#pragma GCC unroll 16
                for (int m = 0; m < 16; ++m)
                    r[m] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + m * lineStep));
                Transpose16(r);
#pragma GCC unroll 16
                for (int m = 0; m < 16; ++m)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + m * rowStep), r[m]);
            }
        }
#endif
        // The rest byte by byte: the rows below the tiles for the tiled lines, then every row of the other lines.
        auto plain = [&](int i0, int i1, int j0) {
            for (int i = i0; i < i1; ++i) {
                const unsigned char* from = m_lines + static_cast<size_t>(i) * stride + k0;
                unsigned char* to = out + (rightToLeft ? lines - 1 - i : i);
                for (int j = j0; j < n; ++j)
                    to[static_cast<size_t>(j) * outStride] = from[static_cast<ptrdiff_t>(j) * step];
            }
        };
        plain(0, wideLines, wideRows);
        plain(wideLines, lines, 0);
        return 1;
    }
    auto lineOfColumn = [&](int column) {
        return m_lines + static_cast<size_t>(rightToLeft ? lines - 1 - column : column) * stride;
    };
    if (bits == 4) {
        // Two neighbouring columns at a time, so that every output byte is written whole: the
        // left one in the high nibble; the last byte of an odd count has only its left column.
        auto level = [](const unsigned char* line, int k) -> unsigned {
            return k % 2 ? line[k / 2] >> 4 : line[k / 2] & 15;
        };
        for (int column = 0; column < lines; column += 2) {
            const unsigned char* left = lineOfColumn(column);
            const unsigned char* right = column + 1 < lines ? lineOfColumn(column + 1) : nullptr;
            unsigned char* to = out + column / 2;
            for (int j = 0; j < n; ++j, to += outStride) {
                const int k = sensorPixel(j);
                *to = static_cast<unsigned char>(level(left, k) << 4 | (right != nullptr ? level(right, k) : 0));
            }
        }
        return 1;
    }
    if (bits == 24) {
        const size_t plane = stride / 3;
        for (int column = 0; column < lines; ++column) {
            const unsigned char* line = lineOfColumn(column);
            unsigned char* to = out + 3 * static_cast<size_t>(column);
            for (int j = 0; j < n; ++j, to += outStride) {
                const int k = sensorPixel(j);
                to[0] = line[2 * plane + k]; // blue plane
                to[1] = line[plane + k];
                to[2] = line[k]; // red plane
            }
        }
    }
    return 1;
}

bool CLoadScanLines::SoundDumpHeader() const {
    if (m_lineCount <= 0 || m_stride <= 0 || m_width < 0 ||
        static_cast<uint64_t>(m_lineCount) * static_cast<uint64_t>(m_stride) > kMaxDumpBytes)
        return false;
    const int64_t p = m_width;
    switch (m_bitsPerPixel) {
    case 1:
        return p <= 8 * int64_t(m_stride);
    case 4:
        return p <= 2 * int64_t(m_stride);
    case 8:
        return p <= m_stride;
    case 24:
        return m_stride % 3 == 0 && p <= m_stride / 3;
    default:
        return false;
    }
}

int CLoadScanLines::CLSSaveScanLines(char* path) {
    unsigned char header[kDumpHeader] = {};
    Put32(header, static_cast<uint32_t>(m_kind));
    Put32(header + 4, static_cast<uint32_t>(m_width));
    Put32(header + 8, static_cast<uint32_t>(m_bitsPerPixel));
    Put32(header + 12, static_cast<uint32_t>(m_bitmapWord1));
    Put32(header + 16, static_cast<uint32_t>(m_bitmapWord2));
    Put32(header + 20, static_cast<uint32_t>(m_stride));
    Put32(header + 24, static_cast<uint32_t>(m_lineCount));
    // Bytes 28..35 stay 0: no memory address is written to the file.
    const int64_t bytes = m_lineCount > 0 && m_stride > 0 ? int64_t(m_lineCount) * m_stride : 0;
    dump::Write(path, header, kDumpHeader, m_lines, bytes);
    return 1;
}

int CLoadScanLines::CLSReadScanLinesParms(char* path) {
    unsigned char header[kDumpHeader];
    if (!dump::ReadHeader(path, header, kDumpHeader))
        return 0;
    const int kept[] = {m_kind, m_width, m_bitsPerPixel, m_bitmapWord1, m_bitmapWord2, m_stride, m_lineCount};
    m_kind = Get32(header);
    m_width = Get32(header + 4);
    m_bitsPerPixel = Get32(header + 8);
    m_bitmapWord1 = Get32(header + 12);
    m_bitmapWord2 = Get32(header + 16);
    m_stride = Get32(header + 20);
    m_lineCount = Get32(header + 24);
    if (!SoundDumpHeader()) {
        RestoreFields(kept);
        return 0;
    }
    return m_lineCount * m_stride;
}

void CLoadScanLines::RestoreFields(const int (&kept)[7]) {
    m_kind = kept[0];
    m_width = kept[1];
    m_bitsPerPixel = kept[2];
    m_bitmapWord1 = kept[3];
    m_bitmapWord2 = kept[4];
    m_stride = kept[5];
    m_lineCount = kept[6];
}

// A dump that cannot be read whole leaves the lines and their geometry as they were.
int CLoadScanLines::CLSReadScanLinesData(char* path, unsigned char* buffer) {
    const int kept[] = {m_kind, m_width, m_bitsPerPixel, m_bitmapWord1, m_bitmapWord2, m_stride, m_lineCount};
    const int bytes = CLSReadScanLinesParms(path);
    if (bytes <= 0 || buffer == nullptr || !dump::ReadLines(path, kDumpHeader, buffer, bytes)) {
        RestoreFields(kept);
        return 0;
    }
    m_lines = buffer;
    return 1;
}

int CLoadScanLines::CLSSaveFileBMP(char* path) {
    return dump::SaveBmp(path, [this](CFile& file) { return CLSSaveBMP(file); });
}

} // namespace brm
