// Extraction from arbitrary native images: L_GRGB grey and colour (both resolutions), the row-wise
// forms, the two-channel operations and the JPEG encoders of native lines.

#include "FuzzInput.h"
#include "NativeExtraction.h"
#include "NativeJpeg.h"

using namespace tolvan::fuzz;

namespace {

void Release(int result, unsigned char*& out) {
    Check(result > 0 || out == nullptr, "a failure handed a buffer over");
    cmnFree(out);
    out = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int width = in.Upto(70), height = in.Upto(40);
    const unsigned int phase = in.Take<uint8_t>(), parity = in.Take<uint8_t>();
    const unsigned int resolution = in.Take<uint8_t>() % 2 == 0 ? 100 : 200;
    const unsigned char quality = in.Take<uint8_t>();
    const int lineOffset = in.Take<uint8_t>() % 4 == 0 ? 3 : 0;
    std::vector<uint8_t> native = Dib(in, width, height, 8);
    auto* dib = reinterpret_cast<tagBITMAPINFO*>(native.data());
    unsigned char* out = nullptr;

    Release(ExtractGreyLevelDibFromL_GRGB(dib, &out, resolution, phase), out);
    Release(ExtractColorDibFromL_GRGB(dib, &out, phase), out);
    Release(ExtractColorDibFromL_GRGB100DPI(dib, &out, phase), out);
    Release(ExtractDibFromDualImage(dib, &out, parity, resolution), out);
    Release(ExtractDibDropOutFromWxWx(dib, &out, parity, resolution), out);
    Release(ExtractJpegFromDualImage(dib, &out, quality, parity, resolution), out);
    Release(ExtractG4DropOutFromDualImage(dib, &out, parity, resolution, in.Upto(10), in.Take<uint16_t>(),
                                          in.Take<uint8_t>() & 1, in.Upto(120)),
            out);
    Release(ExtractGreyLevelJPEGFromL_GRGB(dib, quality, &out, resolution, phase), out);
    Release(JPEGCompressionLGRGB(dib, quality, &out, resolution, phase), out);
    Release(JPEGCompressionLGRGB100DPI(dib, quality, &out, resolution, phase), out);
    Release(ExtractGreyLevelJPEG100DPIFromL_GRGB(dib, quality, &out, resolution, phase), out);
    Check(ReduceTo100DPI(dib, &out) == 1 || out == nullptr, "ReduceTo100DPI");
    cmnFree(out);
    out = nullptr;
    Check(ReduceGreyLevelsNumber(dib, &out, 16) == 1 || out == nullptr, "ReduceGreyLevelsNumber");
    cmnFree(out);

    // The row-wise forms read the lines before the block only when told there are some.
    const size_t before = lineOffset != 0 ? 3 * size_t(width) : 0;
    std::vector<uint8_t> raw = in.Fill(before + size_t(width) * size_t(height));
    std::vector<uint8_t> target(size_t(width) * size_t(height) * 3 + 1);
    VertImgExtractGreyLevelRawFromL_GRGB(raw.data() + before, width, height, target.data(), resolution, phase,
                                         lineOffset);
    VertImgExtractColorRawFromL_GRGB(raw.data() + before, width, height, target.data(), phase, lineOffset);
    VertImgExtractRawFromDualImage(raw.data() + before, width, height, target.data(), parity, resolution, 0);
    return 0;
}
