// Codes any bitmap with every kind the coder takes and decodes it again: the bitmap comes back.

#include "Bitonal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Encode(const std::vector<uint8_t>& bits, int width, int height, uint32_t kind) {
    const size_t stride = static_cast<size_t>(width + 7) / 8;
    std::vector<uint8_t> out(stride * height * 3 + 8192);
    CompressionRecord c{};
    std::strcpy(c.szOutput, "MEMORYDIRECT");
    c.uiCompression = kind;
    c.uiWidth = static_cast<uint32_t>(width);
    c.lOutput = reinterpret_cast<uintptr_t>(out.data());
    if (brm::CompressionStartSized(&c, reinterpret_cast<uintptr_t>(out.data()) + out.size()) != 0)
        abort();
    for (int y = 0; y < height; ++y)
        CompressLine(&c, bits.data() + stride * y);
    if (CompressEnd(&c) <= 0)
        abort();
    out.resize(c.lTotalBytes);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int width = 1 + (data[0] | (data[1] & 0x07) << 8);
    const size_t stride = static_cast<size_t>(width + 7) / 8;
    const int height = static_cast<int>(std::min<size_t>((size - 2) / stride, 64));
    if (height == 0)
        return 0;
    std::vector<uint8_t> bits(data + 2, data + 2 + stride * height);
    if (width % 8 != 0)
        for (int y = 0; y < height; ++y)
            bits[stride * y + stride - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    const int windowWidth = (width + 7) & ~7;
    for (uint32_t kind : {0u, 1u, 2u, 4u, 5u, 6u, 7u}) {
        if (kind == 7 && width % 8 != 0)
            continue; // PCX lines hold whole bytes only
        std::vector<uint8_t> strip = Encode(bits, width, height, kind);
        DecompressionRecord r{};
        r.iFile = -1;
        r.lSource = reinterpret_cast<uintptr_t>(strip.data());
        r.lStripBytes = strip.size();
        r.uiWidth = static_cast<uint32_t>(width);
        r.uiHeight = static_cast<uint32_t>(height);
        r.uiWinWidth = static_cast<uint32_t>(windowWidth);
        r.uiWinHeight = static_cast<uint32_t>(height);
        r.uiScaleX = r.uiScaleY = 2048;
        r.iCompression = kind == 6 ? 1 : static_cast<int>(kind);
        r.iFlags = 1 | 0x80;
        std::vector<uint8_t> decoded(static_cast<size_t>(windowWidth / 8) * height, 0);
        int result;
        while ((result = Decompress(&r)) <= 7) {
            if (result != 4)
                continue;
            const size_t first = r.uiOutLine - r.uiBandLines;
            std::memcpy(decoded.data() + first * (windowWidth / 8), r.pBand,
                        static_cast<size_t>(r.uiBandLines) * (windowWidth / 8));
        }
        if (r.iError != 0)
            abort();
        for (int y = 0; y < height; ++y)
            if (std::memcmp(decoded.data() + static_cast<size_t>(y) * (windowWidth / 8), bits.data() + stride * y,
                            stride) != 0)
                abort();
    }
    return 0;
}
