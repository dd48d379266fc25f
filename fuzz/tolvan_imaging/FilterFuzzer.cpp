// The tone, colour and noise filters on DIBs with arbitrary header sizes and palettes, and on views
// with arbitrary row distances: no filter may reach outside the block that holds what it was given.

#include "ColorSpaces.h"
#include "FuzzInput.h"
#include "ToneFilters.h"

#include <algorithm>
#include <array>

using namespace tolvan::fuzz;

namespace {

// A DIB block that holds exactly the header size, palette and packed rows its header claims; header
// sizes and palettes a DIB cannot have get a block of the usual size.
std::vector<uint8_t> FilterDib(Input& in, int width, int height, int bits) {
    uint32_t headerSize = 40;
    if (in.Take<uint8_t>() % 4 == 0)
        headerSize = in.Take<uint8_t>() % 2 == 0 ? 40 + in.Upto(84) : in.Take<uint32_t>();
    uint32_t coloursUsed = 0;
    if (bits == 8 && in.Take<uint8_t>() % 3 == 0)
        coloursUsed = in.Take<uint8_t>() % 2 == 0 ? uint32_t(in.Upto(256)) : in.Take<uint32_t>();
    const bool placeable = headerSize >= 40 && headerSize <= 124 && coloursUsed <= 256;
    const size_t palette = bits == 8 ? (coloursUsed != 0 ? 4 * size_t(coloursUsed) : 1024) : 0;
    const size_t head = placeable ? headerSize + palette : 1064;
    const size_t pixels = size_t(width) * size_t(height) * size_t(bits / 8);
    std::vector<uint8_t> block = in.Fill(head + pixels);
    auto& header = *reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    header.biSize = headerSize;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = uint16_t(bits);
    header.biCompression = 0;
    header.biSizeImage = uint32_t(pixels);
    header.biClrUsed = coloursUsed;
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int bits = std::array<int, 4>{8, 24, 32, 8}[in.Take<uint8_t>() & 3];
    const int width = in.Upto(64), height = in.Upto(64);
    std::vector<uint8_t> dib = FilterDib(in, width, height, bits);
    auto* info = reinterpret_cast<tagBITMAPINFO*>(dib.data());
    AdjustGamma(info, 0.25f + float(in.Upto(12)) / 4);
    AdjustBrightnessContrast(info, float(in.Upto(40) - 20) / 20, float(in.Upto(40) - 10) / 10);
    AdjustSaturation(info, float(in.Upto(20)) / 8);
    HighlightHistogramStretch(info, float(in.Upto(20) - 5) / 20, in.Take<uint8_t>() % 2 == 0 ? -1.0f : 2.0f);
    NoiseFilter(info, in.Upto(7), in.Upto(60), in.Upto(30));
    AntifraudFilter(info, in.Upto(300));

    // A view whose rows lie stride bytes apart, in a block of stride x height bytes (the view's own
    // extent) or up to the last row's pixels when the rows overlap.
    const int bytesPerPixel = std::array<int, 4>{1, 3, 4, 1}[in.Take<uint8_t>() & 3];
    const int w = in.Upto(40), h = in.Upto(40);
    const int rowBytes = w * bytesPerPixel;
    const int stride = in.Take<uint8_t>() % 2 == 0 ? rowBytes + in.Upto(8) : in.Upto(rowBytes + 8);
    const size_t last = h > 0 ? size_t(h - 1) * size_t(stride) + size_t(rowBytes) : 0;
    std::vector<uint8_t> pixels = in.Fill(std::max(last, size_t(h) * size_t(stride)));
    TImageContainer view{w, h, stride, bytesPerPixel, pixels.data()};
    static constexpr int kKernel[9] = {-1, 2, -1, -1, 2, -1, -1, 2, -1};
    DarkenEdgeEnhancementFilter(&view, kKernel, in.Upto(300));
    AdaptiveNoiseFilter(&view, in.Upto(7), in.Upto(60), in.Upto(30));
    if (bytesPerPixel == 1) {
        const std::vector<uint8_t> copy = pixels;
        AdaptiveFilterPlane(copy.data(), &view, in.Upto(3), in.Upto(60));
    }
    GaussSmoothFilter5(&view, &view);
    IIRSmoothFilter(&view, &view, 0.5f + float(in.Upto(16)));
    unsigned int histogram[256];
    ComputeHistogram(&view, histogram);
    return 0;
}
