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
    if (first > last || !WindowFits())
        return 0;
    if (orientation != 0 && orientation != 1)
        return 0;
    const int bits = m_bitsPerPixel;
    const int n = last - first + 1;
    if (!(orientation == 1 ? CreateLocalDIB(m_lineCount, n, bits, m_bitmapWords[0])
                           : CreateLocalDIB(n, m_lineCount, bits, m_bitmapWords[0])))
        return 0;
    const int kind = m_kind & 0xFF;
    const bool forward = (m_kind & kForward) != 0;
    if (kind == 2 || kind == 3) {
        if (bits != 1 && bits != 4 && bits != 8)
            return 1;
        if (bits == 1)
            return orientation == 0 ? (forward ? r2g() : f2g()) : (forward ? ur2g() : uf2g());
        return Write(orientation, forward);
    }
    if (kind == 1) {
        const int r = forward ? 1 : 0;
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

bool CPICLoadScanLines::WindowFits() const {
    const int bits = m_bitsPerPixel;
    const int64_t p = m_width;
    const bool lineFits = bits == 8 ? p <= m_stride : bits == 4 ? p <= 2 * int64_t(m_stride) : true;
    return m_first >= 1 && m_first <= m_last && m_last <= m_width && lineFits && m_lineCount >= 0 && m_stride >= 0 &&
           (m_lines != nullptr || m_lineCount == 0);
}

// Forward writers take the pixels in sensor order, reverse ones from the other end of the line.
// Every output byte is written whole: 4-bit rows a pair of columns at a time, 4-bit columns two
// lines at a time. Only into the bitmap that the lines and the window make for the orientation.
int CPICLoadScanLines::Write(int orientation, bool forward) {
    const int lines = m_lineCount;
    const int n = m_last - m_first + 1;
    if (!WindowFits() || GetDIB() == nullptr || Width() != (orientation == 0 ? n : lines) ||
        Height() != (orientation == 0 ? lines : n) || BitPerPixel() != m_bitsPerPixel)
        return 0;
    unsigned char* out = FindBits();
    const size_t outStride = WidthBytes();
    const bool fourBits = m_bitsPerPixel == 4;
    const bool swap = fourBits && orientation == 0 && (m_kind & kSwapPairs) != 0;
    auto lineOf = [&](int i) { return m_lines + static_cast<size_t>(i) * static_cast<size_t>(m_stride); };
    // Window position j of a line in reading order (j = n is the pixel after the window); 0
    // outside the line.
    auto sensor = [&](const unsigned char* line, int j) -> unsigned {
        const int k = forward ? m_first - 1 + j : m_width - m_first - j;
        if (k < 0 || k >= m_width)
            return 0;
        return fourBits ? (k % 2 ? line[k / 2] >> 4 : line[k / 2] & 15) : line[k];
    };
    if (orientation == 0) {
        for (int i = 0; i < lines; ++i) {
            const unsigned char* line = lineOf(i);
            unsigned char* row = out + static_cast<size_t>(forward ? i : lines - 1 - i) * outStride;
            if (!fourBits && forward) {
                std::memcpy(row, line + m_first - 1, static_cast<size_t>(n));
            } else if (!fourBits) {
                for (int j = 0; j < n; ++j)
                    row[j] = static_cast<unsigned char>(sensor(line, j));
            } else {
                // The left column in the high nibble; with swapped pairs each column takes its
                // partner's pixel.
                for (int j = 0; j < n; j += 2) {
                    const unsigned high = sensor(line, swap ? j + 1 : j);
                    const unsigned low = j + 1 < n ? sensor(line, swap ? j : j + 1) : 0;
                    row[j / 2] = static_cast<unsigned char>(high << 4 | low);
                }
            }
        }
        return 1;
    }
    // Line i goes to column N - 1 - i forward, column i in reverse.
    auto lineOfColumn = [&](int column) { return lineOf(forward ? lines - 1 - column : column); };
    if (!fourBits) {
        for (int column = 0; column < lines; ++column) {
            const unsigned char* line = lineOfColumn(column);
            for (int j = 0; j < n; ++j)
                out[static_cast<size_t>(j) * outStride + column] = static_cast<unsigned char>(sensor(line, j));
        }
        return 1;
    }
    for (int column = 0; column < lines; column += 2) {
        const unsigned char* left = lineOfColumn(column);
        const unsigned char* right = column + 1 < lines ? lineOfColumn(column + 1) : nullptr;
        unsigned char* to = out + column / 2;
        for (int j = 0; j < n; ++j, to += outStride)
            *to = static_cast<unsigned char>(sensor(left, j) << 4 | (right != nullptr ? sensor(right, j) : 0));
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

namespace {

// The header fields of a dump, kept to be put back when a read fails.
struct DumpFields {
    int kind, width, bits, words[3], stride, count;
    explicit DumpFields(const CPICScanLines& l)
        : kind(l.m_kind), width(l.m_width), bits(l.m_bitsPerPixel),
          words{l.m_bitmapWords[0], l.m_bitmapWords[1], l.m_bitmapWords[2]}, stride(l.m_stride), count(l.m_lineCount) {}
    void Restore(CPICScanLines& l) const {
        l.m_kind = kind;
        l.m_width = width;
        l.m_bitsPerPixel = bits;
        std::memcpy(l.m_bitmapWords, words, sizeof words);
        l.m_stride = stride;
        l.m_lineCount = count;
    }
};

} // namespace

int CPICLoadScanLines::ReadScanLinesParms(char* path) {
    unsigned char header[kDumpHeader];
    if (!dump::ReadHeader(path, header, kDumpHeader))
        return 0;
    const DumpFields kept(*this);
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
        uint64_t(m_lineCount) * uint64_t(m_stride) > kMaxBytes) {
        kept.Restore(*this);
        return 0;
    }
    return m_lineCount * m_stride;
}

// A dump that cannot be read whole leaves the lines and their geometry as they were.
int CPICLoadScanLines::ReadScanLinesData(char* path, unsigned char* buffer) {
    const DumpFields kept(*this);
    const int bytes = ReadScanLinesParms(path);
    if (bytes <= 0 || buffer == nullptr || !dump::ReadLines(path, kDumpHeader, buffer, bytes)) {
        kept.Restore(*this);
        return 0;
    }
    m_lines = buffer;
    return 1;
}

int CPICLoadScanLines::SaveFileBMP(char* path) {
    return dump::SaveBmp(path, [this](CFile& file) { return SaveBMP(file); });
}

} // namespace brm
