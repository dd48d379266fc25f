// A JPEG stream cut into byte strips, with the number of lines a record gives (or the header's),
// through the chain's collection and the page steps after it, simplex or as both sides of a duplex
// page: the chain answers a result code, never reads outside the stream nor lets the decoder end the
// process. Input: 2 bytes height (signed), 1 byte strips and form, then the stream.
#include "PixvoKorrin/Chain.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

Mrl::tagIMAGEINFO desc(long height, unsigned long order) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = 64;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = 3;
    d.ulRGBOrder = order;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

std::vector<CImg> strips(const uint8_t* data, size_t size, size_t pieces) {
    std::vector<CImg> out(pieces);
    const size_t step = size / pieces;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t from = i * step, to = i + 1 == pieces ? size : from + step;
        if (to > from && out[i].createJpg(64, 8, 3, 300, 300, to - from))
            std::memcpy(out[i].getImage(), data + from, to - from);
    }
    return out;
}

// The largest frame any start-of-frame marker in the bytes declares, in pixels, with the record's
// height for a frame of height 0: streams of large pages are valid but take the decoder seconds,
// which the unit tests of large pages cover.
unsigned long long largestFrame(const uint8_t* data, size_t size, long recordHeight) {
    unsigned long long largest = 0;
    for (size_t i = 0; i + 9 <= size; ++i) {
        const uint8_t m = data[i + 1];
        if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC)
            continue;
        unsigned long long h = (data[i + 5] << 8) | data[i + 6], w = (data[i + 7] << 8) | data[i + 8];
        if (h == 0)
            h = static_cast<unsigned long long>(recordHeight < 0 ? -recordHeight : recordHeight);
        largest = std::max(largest, h * w);
    }
    return largest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    const long height = static_cast<int16_t>(data[0] | data[1] << 8);
    const size_t pieces = 1 + (data[2] & 3);
    const bool duplex = data[2] & 4;
    data += 3;
    size -= 3;
    if (largestFrame(data, size, height) > (1u << 21))
        return 0;
    CSpecialFilter chain;
    if (duplex) {
        tagFILTERDUPLEXINFO r{};
        r.ulSize = sizeof r;
        r.scanInfo = desc(height, Mrl::JPEG_STREAM);
        r.outputInfo = desc(height, Mrl::PIXEL_ORDER);
        r.normal[0].ulSize = r.normal[1].ulSize = 168;
        r.special[0].ulSize = r.special[1].ulSize = 104;
        auto front = strips(data, size / 2, 1), back = strips(data + size / 2, size - size / 2, 1);
        chain.setBackImage(back[0]);
        if (chain.setInfo(front[0], &r) == 0)
            chain.IP(front[0]);
        return 0;
    }
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(height, Mrl::JPEG_STREAM);
    r.outputInfo = desc(height, Mrl::PIXEL_ORDER);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    auto parts = strips(data, size, pieces);
    for (size_t i = 0; i < pieces; ++i) {
        if (chain.setInfo(parts[i], &r) != 0)
            break;
        if (pieces == 1)
            chain.IP(parts[i]);
        else if (i == 0)
            chain.IPFirst(parts[i]);
        else if (i + 1 < pieces)
            chain.IPMiddle(parts[i]);
        else
            chain.IPLast(parts[i]);
    }
    return 0;
}
