#include "WorkingImage.h"

#include <cstring>

namespace {

int32_t Read32(const unsigned char* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

struct Layout {
    int width, height;
    uint16_t bits;
    size_t stride;
    unsigned char* rows;
};

bool LayoutOf(const unsigned char* dib, Layout& l) {
    l.width = Read32(dib + 4);
    l.height = Read32(dib + 8);
    l.bits = DibBitCount(dib);
    if (!DibDepthManaged(l.bits) || l.width <= 0 || l.height <= 0)
        return false;
    l.stride = ((size_t(l.width) * l.bits + 31) / 32) * 4;
    size_t palette = l.bits < 24 ? (size_t(1) << l.bits) * 4 : 0;
    l.rows = const_cast<unsigned char*>(dib) + 40 + palette;
    return true;
}

} // namespace

int DibDpi(int32_t pixelsPerMetre) { return pixelsPerMetre < 40 ? 0 : int(int64_t(pixelsPerMetre) * 100 / 3937); }

uint16_t DibBitCount(const unsigned char* dib) { return uint16_t(dib[14] | dib[15] << 8); }

bool DibDepthManaged(uint16_t bitCount) { return bitCount == 1 || bitCount == 8 || bitCount == 24 || bitCount == 32; }

bool DibToWorking(const unsigned char* dib, WorkingImage& out) {
    Layout l;
    if (!LayoutOf(dib, l))
        return false;
    out.width = l.width;
    out.height = l.height;
    out.rgb.assign(size_t(l.width) * l.height * 3, 0);
    for (int r = 0; r < l.height; ++r) {
        const unsigned char* row = l.rows + size_t(l.height - 1 - r) * l.stride;
        unsigned char* px = out.rgb.data() + size_t(r) * l.width * 3;
        for (int x = 0; x < l.width; ++x, px += 3) {
            switch (l.bits) {
            case 1: {
                unsigned char v = ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
                px[0] = px[1] = px[2] = v;
                break;
            }
            case 8: px[0] = px[1] = px[2] = row[x]; break;
            default: {
                const unsigned char* s = row + size_t(x) * (l.bits / 8);
                px[0] = s[2];
                px[1] = s[1];
                px[2] = s[0];
                break;
            }
            }
        }
    }
    return true;
}

void WorkingToDib(const WorkingImage& image, unsigned char* dib) {
    Layout l;
    if (!LayoutOf(dib, l) || l.width != image.width || l.height != image.height)
        return;
    for (int r = 0; r < l.height; ++r) {
        unsigned char* row = l.rows + size_t(l.height - 1 - r) * l.stride;
        const unsigned char* px = image.rgb.data() + size_t(r) * l.width * 3;
        for (int x = 0; x < l.width; ++x, px += 3) {
            switch (l.bits) {
            case 1: {
                unsigned char mask = uint8_t(0x80u >> (x % 8));
                if (px[0] >= 128)
                    row[x / 8] |= mask;
                else
                    row[x / 8] &= uint8_t(~mask);
                break;
            }
            case 8: row[x] = px[0]; break;
            default: { // the fourth byte of a 32-bit pixel is kept
                unsigned char* d = row + size_t(x) * (l.bits / 8);
                d[0] = px[2];
                d[1] = px[1];
                d[2] = px[0];
                break;
            }
            }
        }
    }
}

const unsigned char* EndorsementBitmapHeader(const unsigned char* file, size_t size, int* dpiX, int* dpiY) {
    *dpiX = *dpiY = 0;
    if (file == nullptr || size < 14 + 40 || file[0] != 'B' || file[1] != 'M')
        return nullptr;
    const unsigned char* header = file + 14;
    if (Read32(header + 24) != 0 && Read32(header + 28) != 0) {
        *dpiX = DibDpi(Read32(header + 24));
        *dpiY = DibDpi(Read32(header + 28));
    }
    return header;
}
