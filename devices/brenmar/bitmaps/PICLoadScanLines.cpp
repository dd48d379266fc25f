#include "PICLoadScanLines.h"

#include "BrmFile.h"
#include "ScanLineDump.h"

#include <cstring>

namespace brm {

using dump::Get32;
using dump::Put32;
using dump::kMaxBytes;

int CPICLoadScanLines::CreateDIB(int orientation, int first, int last) {
    m_first = first;
    m_last = last == 0 ? m_width : last;
    last = m_last;
    if (first > last)
        return 0;
    const int bits = m_bitsPerPixel;
    const int64_t p = m_width;
    const bool lineFits = bits == 8 ? p <= m_stride : bits == 4 ? p <= 2 * int64_t(m_stride) : true;
    if (first < 1 || last > m_width || !lineFits || m_lineCount < 0 || m_stride < 0 ||
        (m_lines == nullptr && m_lineCount > 0))
        return 0;
    if (orientation != 0 && orientation != 1)
        return 0;
    const int n = last - first + 1;
    if (!(orientation == 1 ? CreateLocalDIB(m_lineCount, n, bits, m_bitmapWords[0])
                           : CreateLocalDIB(n, m_lineCount, bits, m_bitmapWords[0])))
        return 0;
    const int kind = m_kind & 0xFF;
    if (kind == 2 || kind == 3) {
        if (bits != 1 && bits != 4 && bits != 8)
            return 1;
        if (bits == 1)
            return 0; // the 1-bit writers are empty in this design
        return Write(orientation, (m_kind & kForward) != 0);
    }
    if (kind == 1)
        return bits == 1 || bits == 4 || bits == 8 ? 0 : 1;
    return 0;
}

// Forward writers take the pixels in sensor order, reverse ones from the other end of the line.
int CPICLoadScanLines::Write(int orientation, bool forward) {
    if (GetDIB() == nullptr)
        return 1;
    unsigned char* out = FindBits();
    const size_t outStride = WidthBytes();
    const int lines = m_lineCount;
    const int n = m_last - m_first + 1;
    const bool fourBits = m_bitsPerPixel == 4;
    const bool swap = fourBits && orientation == 0 && (m_kind & kSwapPairs) != 0;
    auto sensor = [&](int i, int j) -> unsigned {
        const int k = forward ? m_first - 1 + j : m_width - m_first - j;
        if (k < 0 || k >= m_width)
            return 0;
        const unsigned char* line = m_lines + static_cast<size_t>(i) * static_cast<size_t>(m_stride);
        return fourBits ? (k % 2 ? line[k / 2] >> 4 : line[k / 2] & 15) : line[k];
    };
    auto put = [&](int x, int y, unsigned value) {
        unsigned char* row = out + static_cast<size_t>(y) * outStride;
        if (!fourBits) {
            row[x] = static_cast<unsigned char>(value);
            return;
        }
        const unsigned shift = x % 2 ? 0 : 4; // the bitmap's left pixel is the high nibble
        row[x / 2] = static_cast<unsigned char>((row[x / 2] & ~(15u << shift)) | value << shift);
    };
    for (int i = 0; i < lines; ++i)
        for (int j = 0; j < n; ++j) {
            if (orientation == 1) {
                put(forward ? lines - 1 - i : i, j, sensor(i, j));
                continue;
            }
            // With swapped pairs, column j takes the pixel of its pair partner (j ^ 1).
            const int from = swap ? j ^ 1 : j;
            put(j, forward ? i : lines - 1 - i, sensor(i, from));
        }
    return 1;
}

int CPICLoadScanLines::SaveScanLines(char* path) {
    unsigned char header[kDumpHeader] = {};
    Put32(header, static_cast<uint32_t>(m_kind));
    Put32(header + 4, static_cast<uint32_t>(m_width));
    Put32(header + 8, static_cast<uint32_t>(m_bitsPerPixel));
    Put32(header + 12, static_cast<uint32_t>(m_bitmapWords[0]));
    Put32(header + 16, static_cast<uint32_t>(m_bitmapWords[1]));
    Put32(header + 20, static_cast<uint32_t>(m_bitmapWords[2]));
    Put32(header + 24, static_cast<uint32_t>(m_stride));
    Put32(header + 28, static_cast<uint32_t>(m_lineCount));
    const int64_t bytes = m_lineCount > 0 && m_stride > 0 ? int64_t(m_lineCount) * m_stride : 0;
    dump::Write(path, header, kDumpHeader, m_lines, bytes);
    return 1;
}

int CPICLoadScanLines::ReadScanLinesParms(char* path) {
    unsigned char header[kDumpHeader];
    if (!dump::ReadHeader(path, header, kDumpHeader))
        return 0;
    m_kind = Get32(header);
    m_width = Get32(header + 4);
    m_bitsPerPixel = Get32(header + 8);
    m_bitmapWords[0] = Get32(header + 12);
    m_bitmapWords[1] = Get32(header + 16);
    m_bitmapWords[2] = Get32(header + 20);
    m_stride = Get32(header + 24);
    m_lineCount = Get32(header + 28);
    const int64_t p = m_width;
    const bool depthFits = (m_bitsPerPixel == 8 && p <= m_stride) || (m_bitsPerPixel == 4 && p <= 2 * int64_t(m_stride)) ||
                           (m_bitsPerPixel == 1 && p <= 8 * int64_t(m_stride)) ||
                           (m_bitsPerPixel == 24 && p <= m_stride / 3);
    if (m_lineCount <= 0 || m_stride <= 0 || m_width < 0 || !depthFits ||
        uint64_t(m_lineCount) * uint64_t(m_stride) > kMaxBytes)
        return 0;
    return m_lineCount * m_stride;
}

int CPICLoadScanLines::ReadScanLinesData(char* path, unsigned char* buffer) {
    const int bytes = ReadScanLinesParms(path);
    if (bytes <= 0 || buffer == nullptr || !dump::ReadLines(path, kDumpHeader, buffer, bytes))
        return 0;
    m_lines = buffer;
    return 1;
}

int CPICLoadScanLines::SaveFileBMP(char* path) {
    return dump::SaveBmp(path, [this](CFile& file) { return SaveBMP(file); });
}

} // namespace brm
