#include "SynthCheck.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>

namespace iqa::test {

namespace {

constexpr double Pi = 3.14159265358979323846;

uint32_t Next(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The upright document: grey levels, and whether a pixel is paper at all (bites and cuts are not).
struct Document {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> grey;
    std::vector<uint8_t> paper;

    void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t level) {
        for (int32_t y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x)
                grey[size_t(y) * width + x] = level;
    }
};

Document DrawDocument(const SynthCheck &c) {
    Document d;
    d.width = static_cast<int32_t>(c.width) - static_cast<int32_t>(c.frameLeft + c.frameRight);
    d.height = static_cast<int32_t>(c.height) - static_cast<int32_t>(c.frameTop + c.frameBottom);
    d.width = std::max(d.width, 1);
    d.height = std::max(d.height, 1);
    d.grey.assign(size_t(d.width) * d.height, c.paper);
    d.paper.assign(size_t(d.width) * d.height, 1);
    const int32_t quarter = static_cast<int32_t>(c.dpi / 4);
    uint32_t state = c.seed;

    if (c.strokes) {
        // Lines of words: blocks of letters on base lines, a quarter inch inside the edges and above
        // the code-line band.
        const int32_t lineGap = static_cast<int32_t>(c.dpi * 3 / 8);
        for (int32_t base = quarter + lineGap;
             base < d.height - quarter - static_cast<int32_t>(c.dpi * 6 / 10); base += lineGap) {
            int32_t x = quarter + static_cast<int32_t>(Next(state) % (c.dpi / 2));
            const int32_t end = d.width - quarter - static_cast<int32_t>(Next(state) % c.dpi);
            while (x < end) {
                const int32_t word = 20 + static_cast<int32_t>(Next(state) % 70);
                for (int32_t letter = x; letter + 6 < std::min(x + word, end); letter += 9) {
                    const int32_t tall = 10 + static_cast<int32_t>(Next(state) % 9);
                    d.Fill(letter, base - tall, letter + 2, base, c.ink);
                    d.Fill(letter, base - 2, letter + 7, base, c.ink);
                    if (Next(state) % 3 == 0)
                        d.Fill(letter + 5, base - tall / 2, letter + 7, base, c.ink);
                }
                x += word + 14 + static_cast<int32_t>(Next(state) % 20);
            }
        }
    }
    if (c.codeLine) {
        // Characters 0.117 inch high, their base 3/16 inch above the bottom edge.
        const int32_t base = d.height - static_cast<int32_t>(c.dpi * 3 / 16);
        const int32_t tall = static_cast<int32_t>(c.dpi * 117 / 1000);
        const int32_t pitch = static_cast<int32_t>(c.dpi / 8);
        for (int32_t x = d.width - quarter - 40 * pitch; x + pitch < d.width - quarter; x += pitch) {
            if (x < quarter || Next(state) % 7 == 0)
                continue;
            d.Fill(x, base - tall, x + pitch / 2, base - tall + 3, c.ink);
            d.Fill(x, base - 3, x + pitch / 2, base, c.ink);
            d.Fill(x + pitch / 2 - 4, base - tall, x + pitch / 2, base, c.ink);
            if (Next(state) % 2)
                d.Fill(x, base - tall, x + 3, base, c.ink);
        }
    }
    // Specks and blots on paper clear of the strokes, in the right half above the code line.
    auto clear = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0 - 2; y < y1 + 2; ++y)
            for (int32_t x = x0 - 2; x < x1 + 2; ++x)
                if (x < 0 || y < 0 || x >= d.width || y >= d.height ||
                    d.grey[size_t(y) * d.width + x] != c.paper)
                    return false;
        return true;
    };
    auto place = [&](int32_t w, int32_t h, uint32_t count, bool blot) {
        for (uint32_t placed = 0, tries = 0; placed < count && tries < count * 200; ++tries) {
            const int32_t x =
                quarter + static_cast<int32_t>(Next(state) % std::max(d.width - 2 * quarter - w, 1));
            const int32_t y =
                quarter + static_cast<int32_t>(Next(state) % std::max(d.height - 2 * quarter - h, 1));
            const int32_t sw = blot ? w : 1 + static_cast<int32_t>(Next(state) % 3);
            const int32_t sh = blot ? h : 1 + static_cast<int32_t>(Next(state) % 3);
            if (!clear(x, y, x + sw, y + sh))
                continue;
            d.Fill(x, y, x + sw, y + sh, c.ink);
            ++placed;
        }
    };
    place(3, 3, c.specks, false);
    place(5, 5, c.blots, true);

    for (const SynthCheck::Bite &bite : c.bites) {
        const bool vertical = bite.edge == Edge::Left || bite.edge == Edge::Right;
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x) {
                const double along = vertical ? y + 0.5 : x + 0.5;
                double into = 0;
                switch (bite.edge) {
                case Edge::Left:
                    into = x + 0.5;
                    break;
                case Edge::Right:
                    into = d.width - x - 0.5;
                    break;
                case Edge::Top:
                    into = y + 0.5;
                    break;
                case Edge::Bottom:
                    into = d.height - y - 0.5;
                    break;
                }
                const double u = (along - bite.at) / (bite.along / 2), v = into / bite.depth;
                if (u * u + v * v < 1)
                    d.paper[size_t(y) * d.width + x] = 0;
            }
    }
    for (const SynthCheck::Cut &cut : c.cuts)
        for (int32_t y = 0; y < d.height; ++y)
            for (int32_t x = 0; x < d.width; ++x) {
                const bool left = cut.corner == CornerOf::TopLeft || cut.corner == CornerOf::BottomLeft;
                const bool top = cut.corner == CornerOf::TopLeft || cut.corner == CornerOf::TopRight;
                const double u = left ? x + 0.5 : d.width - x - 0.5;
                const double v = top ? y + 0.5 : d.height - y - 0.5;
                if (u / cut.horizontal + v / cut.vertical < 1)
                    d.paper[size_t(y) * d.width + x] = 0;
            }
    return d;
}

// Whether x is one of `share` of the positions, spread evenly.
bool Evenly(uint32_t x, double share) {
    return std::floor((x + 1) * share) > std::floor(x * share);
}

} // namespace

Raster RenderGrey(const SynthCheck &c) {
    const Document d = DrawDocument(c);
    Raster r{c.width, c.height, 1, std::vector<uint8_t>(size_t(c.width) * c.height, c.frame)};
    const double centreX = c.frameLeft + d.width / 2.0, centreY = c.frameTop + d.height / 2.0;
    const double angle = c.angle * Pi / 180, cosine = std::cos(angle), sine = std::sin(angle);
    for (uint32_t y = 0; y < c.height; ++y)
        for (uint32_t x = 0; x < c.width; ++x) {
            // Back from the turned image into the upright document (y runs down, so turning
            // counter-clockwise as displayed lifts the right end).
            const double dx = x + 0.5 - centreX, dy = y + 0.5 - centreY;
            const double u = dx * cosine - dy * sine + d.width / 2.0;
            const double v = dx * sine + dy * cosine + d.height / 2.0;
            if (u < 0 || v < 0 || u >= d.width || v >= d.height)
                continue;
            const size_t at = size_t(static_cast<int32_t>(v)) * d.width + static_cast<int32_t>(u);
            if (d.paper[at])
                r.pixels[size_t(y) * c.width + x] = d.grey[at];
        }
    for (const SynthCheck::Streak &streak : c.streaks)
        for (uint32_t y = streak.firstRow; y < std::min(streak.firstRow + streak.rows, c.height); ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                if (Evenly(x, streak.blackShare))
                    r.pixels[size_t(y) * c.width + x] = c.ink;
    for (const SynthCheck::Band &band : c.carbon) {
        const auto from = static_cast<uint32_t>(std::lround(band.fromHundredths * c.dpi / 100.0));
        const auto to = static_cast<uint32_t>(std::lround(band.toHundredths * c.dpi / 100.0));
        for (uint32_t up = from; up < std::min(to, c.height); ++up) {
            const uint32_t y = c.height - 1 - up;
            for (uint32_t x = c.frameLeft; x < c.width - c.frameRight; ++x)
                if (Evenly(x, band.blackShare))
                    r.pixels[size_t(y) * c.width + x] = c.ink;
        }
    }
    return r;
}

Raster RenderBitonal(const SynthCheck &check) {
    Raster r = RenderGrey(check);
    for (uint8_t &p : r.pixels)
        p = p < 128 ? 1 : 0;
    return r;
}

Raster RenderColour(const SynthCheck &check) {
    const Raster grey = RenderGrey(check);
    Raster r{grey.width, grey.height, 3, std::vector<uint8_t>(grey.pixels.size() * 3)};
    for (size_t i = 0; i < grey.pixels.size(); ++i) {
        const uint8_t g = grey.pixels[i];
        r.pixels[3 * i] = g;
        r.pixels[3 * i + 1] = static_cast<uint8_t>(g * 97 / 100);
        r.pixels[3 * i + 2] = static_cast<uint8_t>(g * 85 / 100);
    }
    return r;
}

Bytes SynthG4(const SynthCheck &check) {
    TiffPage page{RenderBitonal(check)};
    page.compression = COMPRESSION_CCITTFAX4;
    page.photometric = PHOTOMETRIC_MINISWHITE;
    page.xres = page.yres = static_cast<float>(check.dpi);
    return MakeTiff({page});
}

Bytes SynthGreyJpeg(const SynthCheck &check, int quality) {
    JpegOptions options;
    options.quality = quality;
    options.xDensity = options.yDensity = static_cast<int>(check.dpi);
    return MakeJpeg(RenderGrey(check), options);
}

Bytes SynthColourJpeg(const SynthCheck &check, int quality) {
    JpegOptions options;
    options.quality = quality;
    options.xDensity = options.yDensity = static_cast<int>(check.dpi);
    return MakeJpeg(RenderColour(check), options);
}

} // namespace iqa::test
