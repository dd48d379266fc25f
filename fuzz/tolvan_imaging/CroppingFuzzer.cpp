// The edge finders, the rectangle copy and the rotations on arbitrary native images, raw lines and
// rectangles.

#include "Cropping.h"
#include "FuzzInput.h"

#include <algorithm>
#include <array>

using namespace tolvan::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int width = in.Upto(300), height = in.Upto(300);
    const int side = in.Take<uint8_t>() & 1;
    tagRECT rect{in.Take<int16_t>(), in.Take<int16_t>(), in.Take<int16_t>(), in.Take<int16_t>()};
    std::vector<uint8_t> native = Dib(in, width, height, 8);
    auto* dib = reinterpret_cast<tagBITMAPINFO*>(native.data());

    tagRECT found = rect;
    int phase = in.Take<uint8_t>() & 3;
    Crop(dib, &found, &phase, side);
    found = rect;
    Crop2(dib, &found, &phase, side);

    unsigned char* out = nullptr;
    const int copied = ExtractDib(dib, &out, rect);
    Check(copied > 0 || out == nullptr, "ExtractDib handed a buffer over on failure");
    cmnFree(out);

    // Raw lines: lines x rowDistance bytes, searched incrementally.
    const int lines = in.Upto(200), positions = in.Upto(200), rowDistance = in.Upto(220);
    std::vector<uint8_t> raw = in.Fill(size_t(lines) * size_t(rowDistance));
    tagRECT partial{in.Take<int16_t>() & 0xFF, in.Take<int16_t>() & 0x1FF, in.Take<int16_t>() & 0xFF, 0};
    int flag = 0;
    CropParziale(raw.empty() ? nullptr : raw.data(), positions, lines, rowDistance, in.Upto(100), &partial, 0, &flag);

    // Rotations into blocks exactly as large as they write.
    const int bits = std::array<int, 4>{1, 8, 24, 8}[in.Take<uint8_t>() & 3];
    const int samples = in.Upto(120), count = in.Upto(120);
    const int bytesPerSample = bits == 24 ? 3 : 1;
    std::vector<uint8_t> lineData = in.Fill(size_t(samples) * size_t(count) * size_t(bytesPerSample));
    const int rounded = count & ~3;
    std::vector<uint8_t> rotated(1064 + size_t(rounded) * size_t(samples));
    if (bits == 8)
        Rotate(lineData.data(), rotated.data(), side, count, 0, samples, 8);
    // Edges near the lines, so that the target block stays small.
    tagRECT lineRect{in.Take<int16_t>() % 160, in.Take<int16_t>() % 160, in.Take<int16_t>() % 160, in.Take<int16_t>() % 160};
    const int L = std::max(lineRect.top - lineRect.bottom, 0) & ~7, Q = std::max(lineRect.right - lineRect.left, 0) & ~7;
    const size_t pixels = bits == 1 ? size_t(L / 8) * size_t(Q) : size_t(L) * size_t(Q) * size_t(bytesPerSample);
    std::vector<uint8_t> extracted(40 + (bits <= 8 ? 4u << bits : 0u) + pixels);
    RotateAndExtractDIB(lineData.data(), extracted.data(), side, count, 0, samples, bits, lineRect);
    return 0;
}
