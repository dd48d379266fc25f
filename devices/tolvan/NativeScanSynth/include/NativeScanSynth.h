#pragma once
// Synthetic scans in the Tolvan scanners' native layouts, and pictures to make them from.
//
// Pictures keep their rows in DIB memory order: row 0 is the bottom row of the picture. A native
// image in column form is a DIB block (40-byte header, 256-entry grey palette, samples 1064 bytes
// from the start, rows packed) whose columns are scan lines; raw lines are the same lines one per
// row, as the scanner sends them (raw line j holds column j of the native image).
//
// L_GRGB: lines taken under green, red, green and blue light. With phase p, line j shows colour
// index (p + j) mod 4: 0 green (followed by red), 1 red, 2 green (followed by blue), 3 blue.
// Two-channel: even lines show one channel, odd lines the other.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvan::synth {

using Bytes = std::vector<uint8_t>;

struct Picture {
    int width = 0;
    int height = 0;
    Bytes bgr; // blue, green, red per pixel, rows packed
    Picture() = default;
    Picture(int w, int h) : width(w), height(h), bgr(size_t(w) * size_t(h) * 3) {}
    uint8_t* at(int x, int y) { return &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    const uint8_t* at(int x, int y) const { return &bgr[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    void set(int x, int y, int r, int g, int b);
};

struct GreyPicture {
    int width = 0;
    int height = 0;
    Bytes grey; // rows packed
    GreyPicture() = default;
    GreyPicture(int w, int h, uint8_t fill = 0) : width(w), height(h), grey(size_t(w) * size_t(h), fill) {}
    uint8_t& at(int x, int y) { return grey[size_t(y) * size_t(width) + size_t(x)]; }
    uint8_t at(int x, int y) const { return grey[size_t(y) * size_t(width) + size_t(x)]; }
};

inline int LgrgbColourIndex(int phase, int line) {
    return (phase + line) & 3;
}

// Native images (column form) and raw lines.
Bytes LgrgbNative(const Picture& picture, int phase, int pixelsPerMeter = 7874);
Bytes LgrgbRawLines(const Picture& picture, int phase);
Bytes TwoChannelNative(const GreyPicture& even, const GreyPicture& odd, int pixelsPerMeter = 7874);
Bytes TwoChannelRawLines(const GreyPicture& even, const GreyPicture& odd);
// Raw lines of any native image: the transpose of its samples.
Bytes RawLinesOf(const Bytes& native);
// Writes the scanner's phase marker into the bit 0 of the first ten samples of the first row.
void MarkPhase(Bytes& native, int phase);

// DIB blocks of pictures: 8-bit grey (1064-byte header and palette, rows of stride bytes, the width
// when 0) and 24-bit (40-byte header, rows packed as the image library's encoders take them).
Bytes GreyDib(const GreyPicture& picture, int stride = 0, int pixelsPerMeter = 7874);
Bytes ColourDib(const Picture& picture, int pixelsPerMeter = 7874);
// A 1-bit DIB (48-byte header and palette, rows padded to 32 bits); bit 1 white where black is false.
Bytes BitonalDib(int width, int height, const std::vector<bool>& black);

// Pictures. A scanned side: dark track (about 40) with the document (about 225) in the rectangle
// left..right, bottom..top (inclusive), printed with colour bars, a grey ramp and text-like strokes.
struct SideLayout {
    int left;
    int bottom;
    int right;
    int top;
};
Picture ScannedSide(int width, int height, const SideLayout& document, uint32_t seed);
// A white page with dark text-like strokes, lines and a stamp; a dense page of fine dots; noise.
GreyPicture TextLikePage(int width, int height, uint32_t seed);
GreyPicture DensePage(int width, int height, uint32_t seed);
GreyPicture GreyNoise(int width, int height, int base, int amplitude, uint32_t seed);
Picture ColourNoise(int width, int height, int amplitude, uint32_t seed);
Picture ColourTextLikePage(int width, int height, uint32_t seed);

} // namespace tolvan::synth
