// Document sides: white paper of the document's size with the printed code line placed as the
// MICR standards place it (bottom of the characters 3/16 inch above the bottom edge, the last
// character's right edge 5/16 inch from the right edge).

#include "Pages.h"

#include "LineCache.h"
#include "Placement.h"
#include "MrlSynth/CodeLineImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace mrt4sim {

namespace {

using namespace placement;

bool InkAt(const mrlsynth::CodeLineImage& line, int x, int y) {
    if (line.bits == 1)
        return (line.data[size_t(y) * size_t(line.rowBytes) + size_t(x / 8)] >> (7 - x % 8)) & 1;
    return line.data[size_t(y) * size_t(line.rowBytes) + size_t(x)] < 128;
}

mrt4sim::LineCache& Lines() {
    static mrt4sim::LineCache cache(
        [] {
            mrlsynth::ImageSettings settings;
            // Bilevel lines, drawn to their edges.
            settings.bits = 1;
            settings.margin = 0;
            return settings;
        }(),
        32);
    return cache;
}

} // namespace

Page DrawSide(const MRT4SimDocument& document, int side, int bits, int samples, int dpi) {
    Page page;
    page.bits = bits == 1 ? 1 : 8;
    page.samples = page.bits == 1 ? 1 : (samples == 3 ? 3 : 1);
    page.dpi = uint32_t(std::clamp(dpi, 50, 600));
    const int length = document.lengthTenthMm > 0 ? std::min(document.lengthTenthMm, 3000) : kDefaultLength;
    const int height = document.heightTenthMm > 0 ? std::min(document.heightTenthMm, 1500) : kDefaultHeight;
    page.width = uint32_t(std::lround(length / 10.0 / kMmPerInch * page.dpi));
    page.height = uint32_t(std::lround(height / 10.0 / kMmPerInch * page.dpi));
    const uint32_t pixelBits = page.bits * page.samples;
    page.sync = (page.width * pixelBits + 7) / 8;
    page.data.assign(size_t(page.sync) * page.height, page.bits == 1 ? 0x00 : 0xFF);
    if (side != 0 || document.codeLine[0] == '\0')
        return page;

    const std::string text(document.codeLine, strnlen(document.codeLine, sizeof document.codeLine));
    const std::shared_ptr<const mrlsynth::CodeLineImage> drawn = Lines().Get(document.font, text, int(page.dpi));
    const mrlsynth::CodeLineImage& line = *drawn;
    if (line.width <= 0 || line.height <= 0 || line.truth.empty())
        return page;
    int inkBottom = 0, inkRight = 0;
    for (const auto& g : line.truth) {
        inkBottom = std::max(inkBottom, g.y + g.height);
        inkRight = std::max(inkRight, g.x + g.width);
    }
    const int top = int(page.height) - int(std::lround(kBaselineInch * page.dpi)) - inkBottom;
    const int left = int(page.width) - int(std::lround(kRightEdgeInch * page.dpi)) - inkRight;
    for (int y = 0; y < line.height; ++y) {
        const int py = top + y;
        if (py < 0 || py >= int(page.height))
            continue;
        uint8_t* row = page.data.data() + size_t(py) * page.sync;
        for (int x = 0; x < line.width; ++x) {
            const int px = left + x;
            if (px < 0 || px >= int(page.width) || !InkAt(line, x, y))
                continue;
            if (page.bits == 1)
                row[px / 8] |= uint8_t(0x80 >> (px % 8));
            else
                for (uint32_t s = 0; s < page.samples; ++s)
                    row[size_t(px) * page.samples + s] = 0;
        }
    }
    return page;
}

} // namespace mrt4sim
