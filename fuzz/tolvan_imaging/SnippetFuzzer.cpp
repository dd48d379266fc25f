// Snippets of arbitrary document DIBs and raw lines for arbitrary requests.

#include "FuzzInput.h"
#include "Snippets.h"

#include <array>

using namespace tolvan::fuzz;

namespace {

void Release(int result, unsigned char*& out) {
    Check(result > 0 || out == nullptr, "a failure handed a buffer over");
    cmnFree(out);
    out = nullptr;
}

SnippetRequest Request(Input& in) {
    SnippetRequest r{};
    r.X = in.Take<uint8_t>() % 4 == 0 ? in.Take<uint32_t>() : in.Take<uint16_t>();
    r.Y = in.Take<uint8_t>() % 4 == 0 ? in.Take<uint32_t>() : in.Take<uint16_t>();
    r.W = in.Take<uint8_t>() % 4 == 0 ? in.Take<uint32_t>() : in.Take<uint16_t>() % 1200;
    r.H = in.Take<uint8_t>() % 4 == 0 ? in.Take<uint32_t>() : in.Take<uint16_t>() % 1200;
    r.O = in.Take<uint8_t>() % 10;
    r.Clr = in.Take<uint8_t>() % 4;
    r.Compression = in.Take<uint8_t>() % 2 == 0 ? 0x55530001u | uint32_t(in.Take<uint8_t>()) << 8 : in.Take<uint32_t>();
    r.Mm = in.Take<uint8_t>() % 2;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const SnippetRequest request = Request(in);
    const int width = in.Upto(160), height = in.Upto(120);
    const int bits = in.Take<uint8_t>() % 2 == 0 ? 8 : 24;
    const int side = in.Take<uint8_t>() & 1;
    const int threshold = in.Upto(10);
    const unsigned int speed = in.Take<uint16_t>();
    const int resolution = std::array<int, 4>{100, 200, 300, 0}[in.Take<uint8_t>() & 3];
    const int spotFilter = in.Take<uint8_t>() & 1, spotSize = in.Upto(150);
    std::vector<uint8_t> document = Dib(in, width, height, bits);
    auto* dib = reinterpret_cast<tagBITMAPINFO*>(document.data());
    unsigned char* out = nullptr;
    Release(ExtractSnippet(dib, &out, side, resolution, threshold, speed, request, spotFilter, spotSize), out);
    Release(ExtractSnippetMsxPlus(dib, &out, side, resolution, threshold, speed, request, spotFilter, spotSize), out);

    const int lines = in.Upto(150), positions = in.Upto(150), rowDistance = in.Upto(480);
    const int offset = in.Take<int8_t>();
    std::vector<uint8_t> raw = in.Fill(size_t(lines) * size_t(rowDistance));
    Release(ExtractSnippetRaw(raw.data(), &out, positions, lines, rowDistance, offset, request, side, 0, resolution),
            out);
    return 0;
}
