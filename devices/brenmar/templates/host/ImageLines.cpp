#include "ImageLines.h"

#include "LoadScanLines.h"

#include <cstring>
#include <new>

namespace brm::host {

unsigned DistancePixels(int tenths, unsigned dpi, unsigned pixels, unsigned zero) {
    if (tenths == 0)
        return zero;
    const uint64_t d = tenths > 0 ? uint64_t(tenths) : uint64_t(-int64_t(tenths));
    const uint64_t p = d * dpi / 254;
    if (tenths > 0)
        return unsigned(p);
    return unsigned(uint64_t(pixels) - p); // as unsigned: past the line it wraps and is refused below
}

KeptArea KeptAreaOf(unsigned bottomPixels, unsigned topPixels, unsigned lowerEdge, unsigned pixels) {
    KeptArea a;
    a.first = (bottomPixels + lowerEdge - 1) & ~1u;
    if (a.first >= pixels)
        a.first = 0;
    a.end = (topPixels + lowerEdge) & ~1u;
    if (a.end <= a.first || a.end > pixels)
        a.end = pixels;
    return a;
}

bool ImageFits(LineLayout layout, unsigned lines, unsigned lineBytes) {
    if (lineBytes == 0 || uint64_t(lines) * lineBytes > kMaxImageBytes)
        return false;
    switch (layout) {
    case LineLayout::Colour:
        return lines >= 3 && 3 * ((lines - 2) / 3) <= kMaxBitmapLines;
    case LineLayout::Dual:
        return (lines & ~1u) <= kMaxBitmapLines;
    default:
        return lines <= kMaxBitmapLines;
    }
}

bool LayOut(LineLayout layout, const uint8_t* raw, unsigned lines, unsigned lineBytes, LaidOutLines& out) {
    const size_t w = lineBytes;
    out.main.clear();
    out.aux.clear();
    try {
        switch (layout) {
        case LineLayout::Grey:
            out.stride = lineBytes;
            out.lines = lines;
            out.bits = 8;
            return true;
        case LineLayout::Colour: {
            // Each position's three planes, one 24-bit line of stride 3W, three times.
            const unsigned groups = lines >= 2 ? (lines - 2) / 3 : 0;
            out.main.resize(size_t(groups) * 9 * w);
            for (unsigned g = 0; g < groups; ++g)
                for (unsigned c = 0; c < 3; ++c)
                    std::memcpy(out.main.data() + (size_t(g) * 3 + c) * 3 * w, raw + size_t(g) * 3 * w, 3 * w);
            out.stride = 3 * lineBytes;
            out.lines = 3 * groups;
            out.bits = 24;
            return true;
        }
        case LineLayout::Dual: {
            const unsigned even = lines & ~1u;
            out.main.resize(size_t(even) * w);
            out.aux.resize(size_t(even) * w);
            for (unsigned i = 0; i + 1 < lines; i += 2) {
                const uint8_t* a = raw + size_t(i) * w;
                const uint8_t* b = a + w;
                std::memcpy(out.main.data() + size_t(i) * w, a, w);
                std::memcpy(out.main.data() + size_t(i + 1) * w, a, w);
                std::memcpy(out.aux.data() + size_t(i) * w, b, w);
                std::memcpy(out.aux.data() + size_t(i + 1) * w, b, w);
            }
            out.stride = lineBytes;
            out.lines = even;
            out.bits = 8;
            return true;
        }
        }
    } catch (const std::bad_alloc&) {
        out.main.clear();
        out.aux.clear();
    }
    return false;
}

void Feed(CScanLines& builder, unsigned bits, uint8_t* data, unsigned width, unsigned stride, unsigned lines) {
    builder.m_bitsPerPixel = int(bits);
    builder.m_lines = data;
    builder.m_width = int(width);
    builder.m_stride = int(stride);
    builder.m_lineCount = int(lines);
}

int BuildDib(CLoadScanLines& builder, unsigned width, unsigned greyCode, unsigned resolution, unsigned scanResolution,
             unsigned lightMode) {
    builder.CLSDelete();
    if (width == 0 || builder.CLSCreateDIB(1, 1, int(width)) == 0 || builder.CLSGetDIB() == nullptr) {
        builder.CLSDelete();
        return 0;
    }
    if (scanResolution == 300) {
        if (resolution == 200)
            builder.Convert300DpiTo200Dpi();
        else if (resolution == 100)
            builder.Convert300DpiTo100Dpi();
    } else if (scanResolution == 200 && resolution == 100 && builder.CLSBitPerPixel() == 8) {
        builder.Convert200DpiTo100Dpi();
    }
    if (lightMode == 2 && greyCode == 1 && builder.CLSBitPerPixel() == 8) {
        builder.Convert256GTo16G();
        builder.m_bitsPerPixel = 4;
    }
    return 1;
}

int Direction(bool front, bool reversedFeed, bool topDown) {
    const bool rightToLeft = front == reversedFeed;
    return 2 | (rightToLeft ? CLoadScanLines::kRightToLeft : 0) | (topDown ? CLoadScanLines::kMirrored : 0);
}

bool LayOutColourGroups(const uint8_t* raw, unsigned lines, unsigned lineBytes, unsigned groupOf, bool everyOther,
                        LaidOutLines& out) {
    const unsigned groups = groupOf == 3 ? (lines >= 2 ? (lines - 2) / 3 : 0) : (lines >= 1 ? (lines - 1) / 4 : 0);
    const unsigned perGroup = (groupOf == 3 ? 2 : 4) / (everyOther ? 2 : 1);
    const unsigned plane = everyOther ? lineBytes / 2 : lineBytes;
    const uint64_t count = uint64_t(groups) * perGroup;
    out.main.clear();
    out.aux.clear();
    if (count == 0 || count > kMaxBitmapLines)
        return false;
    try {
        out.main.assign(size_t(count) * 3 * plane, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* to = out.main.data();
    for (unsigned g = 0; g < groups; ++g) {
        const uint8_t* group = raw + size_t(g) * groupOf * lineBytes;
        for (unsigned k = 0; k < perGroup; ++k) {
            // Raw lines of the red, green and blue planes of this image line.
            const unsigned green = groupOf == 3 ? 1 : k < perGroup / 2 ? 0 : 2;
            const unsigned source[3] = {groupOf == 3 ? 0u : 3u, green, 1u + (groupOf == 3 ? 1u : 0u)};
            for (unsigned c = 0; c < 3; ++c, to += plane) {
                const uint8_t* from = group + size_t(source[c]) * lineBytes;
                if (!everyOther) {
                    std::memcpy(to, from, plane);
                } else {
                    for (unsigned x = 0; x < plane; ++x)
                        to[x] = from[2 * x];
                }
            }
        }
    }
    out.stride = 3 * plane;
    out.lines = unsigned(count);
    out.bits = 24;
    return true;
}

} // namespace brm::host
