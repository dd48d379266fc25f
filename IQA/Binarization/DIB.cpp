#include "Binarization/DIB.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

RGBQUAD* PaletteOf(BITMAPINFOHEADER* bitmap) {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(bitmap) + bitmap->biSize);
}

} // namespace

uint32_t DIB::DIBNumColors(const BITMAPINFOHEADER* bitmap) {
    if (bitmap->biClrUsed != 0)
        return bitmap->biClrUsed;
    switch (bitmap->biBitCount) {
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

uint32_t DIB::PaletteSize(const BITMAPINFOHEADER* bitmap) { return DIBNumColors(bitmap) * 4; }

uint8_t* DIB::FindDIBBits(BITMAPINFOHEADER* bitmap) {
    return reinterpret_cast<uint8_t*>(bitmap) + bitmap->biSize + PaletteSize(bitmap);
}

uint32_t DIB::BytesPerLine(const BITMAPINFOHEADER* bitmap) {
    const uint64_t bits = static_cast<uint64_t>(bitmap->biPlanes) * static_cast<uint32_t>(bitmap->biWidth) *
                          bitmap->biBitCount;
    return static_cast<uint32_t>((bits + 31) / 32 * 4);
}

uint64_t DIB::SizeOfDIB(const BITMAPINFOHEADER* bitmap) {
    return 40 + PaletteSize(bitmap) + static_cast<uint64_t>(BytesPerLine(bitmap)) * static_cast<uint32_t>(bitmap->biHeight);
}

BITMAPINFOHEADER* DIB::CopyDIB(const BITMAPINFOHEADER* bitmap) {
    const uint64_t size = SizeOfDIB(bitmap);
    auto* copy = new (std::nothrow) uint8_t[size];
    if (copy != nullptr)
        std::memcpy(copy, bitmap, size);
    return reinterpret_cast<BITMAPINFOHEADER*>(copy);
}

BITMAPINFOHEADER* DIB::GetCodelineDIB(const BITMAPINFOHEADER* bitmap, int32_t rows) {
    rows = std::clamp(rows, 0, bitmap->biHeight);
    const uint64_t head = 40 + PaletteSize(bitmap);
    const uint64_t pixels = static_cast<uint64_t>(BytesPerLine(bitmap)) * static_cast<uint32_t>(rows);
    auto* copy = new (std::nothrow) uint8_t[head + pixels];
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, bitmap, head + pixels);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(copy);
    header->biHeight = rows;
    header->biSizeImage = static_cast<uint32_t>(pixels);
    return header;
}

BITMAPINFOHEADER* DIB::CreateGrayscaleDIB(int32_t width, int32_t height) {
    if (width < 1 || height < 1)
        return nullptr;
    const uint64_t stride = (static_cast<uint64_t>(width) + 3) / 4 * 4;
    const uint64_t size = 40 + 1024 + stride * static_cast<uint64_t>(height);
    auto* memory = new (std::nothrow) uint8_t[size];
    if (memory == nullptr)
        return nullptr;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(memory);
    *header = {};
    header->biSize = 40;
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biCompression = 0;
    header->biSizeImage = static_cast<uint32_t>(stride * static_cast<uint64_t>(height));
    header->biXPelsPerMeter = header->biYPelsPerMeter = 7874;
    header->biClrUsed = 256;
    header->biClrImportant = 0;
    RGBQUAD* palette = PaletteOf(header);
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    std::memset(memory + 40 + 1024, 255, stride * static_cast<uint64_t>(height));
    return header;
}

void DIB::SetMonoDIBPixel(uint8_t* bits, int32_t width, int32_t height, int32_t x, int32_t y, bool black) {
    if (bits == nullptr || x < 0 || y < 0 || x >= width || y >= height)
        return;
    const uint64_t stride = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    uint8_t& byte = bits[stride * static_cast<uint64_t>(height - 1 - y) + static_cast<uint32_t>(x) / 8];
    const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
    byte = black ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

bool DIB::ConvertTwoGrayLevelDibTo256Levels(BITMAPINFOHEADER* bitmap) {
    if (bitmap->biBitCount != 8)
        return true;
    RGBQUAD* palette = PaletteOf(bitmap);
    int white;
    if (palette[0].rgbBlue == 255)
        white = 0;
    else if (palette[1].rgbBlue == 255)
        white = 1;
    else
        return true;
    for (int i = 0; i < 256; ++i)
        palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    uint8_t* bits = FindDIBBits(bitmap);
    const uint32_t stride = BytesPerLine(bitmap);
    for (int32_t y = 0; y < bitmap->biHeight; ++y) {
        uint8_t* row = bits + static_cast<uint64_t>(stride) * static_cast<uint32_t>(y);
        for (int32_t x = 0; x < bitmap->biWidth; ++x)
            row[x] = row[x] == white ? 255 : 0;
    }
    return true;
}
