#include "NativeScanSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

namespace tolvan::synth {

namespace {

constexpr int kNativeOffset = 1064;

void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Header(Bytes& b, int width, int height, int bits, uint32_t imageSize, int pixelsPerMeter) {
    Put32(b, 0, 40);
    Put32(b, 4, uint32_t(width));
    Put32(b, 8, uint32_t(height));
    Put16(b, 12, 1);
    Put16(b, 14, uint16_t(bits));
    Put32(b, 16, 0);
    Put32(b, 20, imageSize);
    Put32(b, 24, uint32_t(pixelsPerMeter));
    Put32(b, 28, uint32_t(pixelsPerMeter));
}

Bytes NativeBlock(int width, int height, int pixelsPerMeter) {
    Bytes b(kNativeOffset + size_t(width) * size_t(height));
    Header(b, width, height, 8, uint32_t(width) * uint32_t(height), pixelsPerMeter);
    for (int i = 0; i < 256; ++i)
        b[40 + size_t(i) * 4] = b[41 + size_t(i) * 4] = b[42 + size_t(i) * 4] = uint8_t(i);
    return b;
}

int LightOf(const uint8_t* bgr, int colourIndex) {
    switch (colourIndex) {
    case 1: return bgr[2];
    case 3: return bgr[0];
    default: return bgr[1];
    }
}

void Stroke(GreyPicture& p, int x0, int y0, int x1, int y1, int thickness, uint8_t value) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
    for (int i = 0; i < steps; ++i) {
        const int x = x0 + (x1 - x0) * i / steps;
        const int y = y0 + (y1 - y0) * i / steps;
        for (int dy = 0; dy < thickness; ++dy)
            for (int dx = 0; dx < thickness; ++dx)
                if (x + dx >= 0 && x + dx < p.width && y + dy >= 0 && y + dy < p.height)
                    p.at(x + dx, y + dy) = value;
    }
}

// Glyph-sized boxes of strokes along text lines, a rule and a round stamp.
void DrawText(GreyPicture& p, std::mt19937& random, int ink) {
    const int lineHeight = 28;
    for (int base = 20; base + lineHeight < p.height - 10; base += lineHeight + 12) {
        int x = 20 + int(random() % 40);
        while (x + 20 < p.width - 20) {
            const int glyphs = 2 + int(random() % 9);
            for (int g = 0; g < glyphs && x + 20 < p.width - 20; ++g) {
                const int w = 8 + int(random() % 10);
                const int strokes = 2 + int(random() % 3);
                for (int s = 0; s < strokes; ++s) {
                    // Drawn in this order (last value first), so the pages stay the same whatever
                    // order a compiler evaluates arguments in.
                    const uint8_t shade = uint8_t(ink + int(random() % 30));
                    const int y1 = base + int(random() % 20);
                    const int x1 = x + int(random() % unsigned(w));
                    const int y0 = base + int(random() % 20);
                    const int x0 = x + int(random() % unsigned(w));
                    Stroke(p, x0, y0, x1, y1, 2, shade);
                }
                x += w + 3;
            }
            x += 12 + int(random() % 20);
        }
    }
    if (p.height > 60)
        Stroke(p, 10, p.height / 3, p.width - 10, p.height / 3, 1, uint8_t(ink));
    const int cx = p.width * 3 / 4, cy = p.height / 2, r = std::min(p.width, p.height) / 8;
    for (int a = 0; a < 720; ++a) {
        const double t = a * 3.14159265358979 / 360.0;
        const int x = cx + int(r * std::cos(t)), y = cy + int(r * std::sin(t));
        if (x >= 0 && x + 2 < p.width && y >= 0 && y + 2 < p.height)
            Stroke(p, x, y, x + 1, y, 2, uint8_t(ink + 40));
    }
}

} // namespace

void Picture::set(int x, int y, int r, int g, int b) {
    uint8_t* p = at(x, y);
    p[0] = uint8_t(b);
    p[1] = uint8_t(g);
    p[2] = uint8_t(r);
}

Bytes LgrgbNative(const Picture& picture, int phase, int pixelsPerMeter) {
    Bytes native = NativeBlock(picture.width, picture.height, pixelsPerMeter);
    uint8_t* samples = native.data() + kNativeOffset;
    for (int y = 0; y < picture.height; ++y)
        for (int j = 0; j < picture.width; ++j)
            samples[size_t(y) * size_t(picture.width) + size_t(j)] =
                uint8_t(LightOf(picture.at(j, y), LgrgbColourIndex(phase, j)));
    return native;
}

Bytes LgrgbRawLines(const Picture& picture, int phase) {
    return RawLinesOf(LgrgbNative(picture, phase));
}

Bytes TwoChannelNative(const GreyPicture& even, const GreyPicture& odd, int pixelsPerMeter) {
    if (even.width != odd.width || even.height != odd.height)
        throw std::invalid_argument("the two channels differ in size");
    Bytes native = NativeBlock(even.width, even.height, pixelsPerMeter);
    uint8_t* samples = native.data() + kNativeOffset;
    for (int y = 0; y < even.height; ++y)
        for (int j = 0; j < even.width; ++j)
            samples[size_t(y) * size_t(even.width) + size_t(j)] = (j % 2 == 0 ? even : odd).at(j, y);
    return native;
}

Bytes TwoChannelRawLines(const GreyPicture& even, const GreyPicture& odd) {
    return RawLinesOf(TwoChannelNative(even, odd));
}

Bytes RawLinesOf(const Bytes& native) {
    int32_t width = 0, height = 0;
    std::memcpy(&width, native.data() + 4, 4);
    std::memcpy(&height, native.data() + 8, 4);
    Bytes raw(size_t(width) * size_t(height));
    const uint8_t* samples = native.data() + kNativeOffset;
    for (int y = 0; y < height; ++y)
        for (int j = 0; j < width; ++j)
            raw[size_t(j) * size_t(height) + size_t(y)] = samples[size_t(y) * size_t(width) + size_t(j)];
    return raw;
}

void MarkPhase(Bytes& native, int phase) {
    uint8_t* first = native.data() + kNativeOffset;
    for (int i = 0; i < 10; ++i)
        first[i] = uint8_t(first[i] | 1);
    // Two cleared samples: the second one names the phase.
    first[0] = uint8_t(first[0] & ~1);
    first[4 + (phase & 3)] = uint8_t(first[4 + (phase & 3)] & ~1);
}

Bytes GreyDib(const GreyPicture& picture, int stride, int pixelsPerMeter) {
    if (stride == 0)
        stride = picture.width;
    Bytes dib(kNativeOffset + size_t(stride) * size_t(picture.height));
    Header(dib, picture.width, picture.height, 8, uint32_t(stride) * uint32_t(picture.height), pixelsPerMeter);
    for (int i = 0; i < 256; ++i)
        dib[40 + size_t(i) * 4] = dib[41 + size_t(i) * 4] = dib[42 + size_t(i) * 4] = uint8_t(i);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(dib.data() + kNativeOffset + size_t(y) * size_t(stride), &picture.grey[size_t(y) * size_t(picture.width)],
                    size_t(picture.width));
    return dib;
}

Bytes ColourDib(const Picture& picture, int pixelsPerMeter) {
    Bytes dib(40 + picture.bgr.size());
    Header(dib, picture.width, picture.height, 24, uint32_t(picture.bgr.size()), pixelsPerMeter);
    std::memcpy(dib.data() + 40, picture.bgr.data(), picture.bgr.size());
    return dib;
}

Bytes BitonalDib(int width, int height, const std::vector<bool>& black) {
    const size_t rowBytes = size_t((width + 31) / 32) * 4;
    Bytes dib(48 + rowBytes * size_t(height));
    Header(dib, width, height, 1, uint32_t(rowBytes * size_t(height)), 7874);
    dib[44] = dib[45] = dib[46] = 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!black[size_t(y) * size_t(width) + size_t(x)])
                dib[48 + size_t(y) * rowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return dib;
}

Picture ScannedSide(int width, int height, const SideLayout& document, uint32_t seed) {
    std::mt19937 random(seed);
    Picture side(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int noise = int(random() % 7) - 3;
            side.set(x, y, 40 + noise, 40 + noise, 40 + noise);
        }
    const int docWidth = document.right - document.left + 1;
    const int docHeight = document.top - document.bottom + 1;
    GreyPicture text(docWidth, docHeight, 225);
    DrawText(text, random, 30);
    for (int y = 0; y < docHeight; ++y)
        for (int x = 0; x < docWidth; ++x) {
            int r = text.at(x, y), g = r, b = r;
            // Colour bars along the top and a grey ramp along the bottom.
            if (y > docHeight * 7 / 8) {
                const int bar = x * 6 / std::max(docWidth, 1);
                r = (bar == 0 || bar == 3 || bar == 4) ? 220 : 60;
                g = (bar == 1 || bar == 3 || bar == 5) ? 210 : 70;
                b = (bar == 2 || bar == 4 || bar == 5) ? 200 : 50;
            } else if (y < docHeight / 10) {
                r = g = b = 60 + 180 * x / std::max(docWidth, 1);
            }
            side.set(document.left + x, document.bottom + y, r, g, b);
        }
    return side;
}

GreyPicture TextLikePage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    GreyPicture page(width, height, 235);
    for (auto& v : page.grey)
        v = uint8_t(230 + int(random() % 11));
    DrawText(page, random, 20);
    return page;
}

GreyPicture DensePage(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    GreyPicture page(width, height, 240);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.at(x, y) = ((x + y) % 2 == 0 && random() % 4 != 0) ? 10 : 240;
    return page;
}

GreyPicture GreyNoise(int width, int height, int base, int amplitude, uint32_t seed) {
    std::mt19937 random(seed);
    GreyPicture page(width, height);
    for (auto& v : page.grey)
        v = uint8_t(std::clamp(base + int(random() % unsigned(2 * amplitude + 1)) - amplitude, 0, 255));
    return page;
}

Picture ColourNoise(int width, int height, int amplitude, uint32_t seed) {
    std::mt19937 random(seed);
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int r = 128 + 100 * x / std::max(width, 1) - 50, g = 128 + 100 * y / std::max(height, 1) - 50;
            auto n = [&] { return int(random() % unsigned(2 * amplitude + 1)) - amplitude; };
            // Drawn in one fixed order, so that every compiler makes the same picture.
            const int nb = n(), ng = n(), nr = n();
            picture.set(x, y, std::clamp(r + nr, 0, 255), std::clamp(g + ng, 0, 255), std::clamp(128 + nb, 0, 255));
        }
    return picture;
}

Picture ColourTextLikePage(int width, int height, uint32_t seed) {
    const GreyPicture text = TextLikePage(width, height, seed);
    std::mt19937 random(seed + 1);
    Picture picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v = text.at(x, y);
            const int tint = (x / 64 + y / 64) % 3;
            const int n = int(random() % 9) - 4;
            picture.set(x, y, std::clamp(v - (tint == 0 ? 20 : 0) + n, 0, 255),
                        std::clamp(v - (tint == 1 ? 20 : 0) + n, 0, 255), std::clamp(v - (tint == 2 ? 25 : 0) + n, 0, 255));
        }
    return picture;
}

} // namespace tolvan::synth
