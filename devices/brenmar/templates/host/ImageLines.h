#pragma once
// The host side of an image read: the kept area of a scan line, the layout of the raw lines for
// the scan-line builders by scan mode, and the bitmap built from them.
//
// Used by `GetImageX` / `GetImageFront` / `GetImageRear`, `build_DIB` and the long-image steps of
// `ScannerLQ24xDeviceTemplate` and `ScannerBRMLq1xxDeviceTemplate`, and the image reads of
// `ScannerLQ23xDeviceTemplate`.

#include <cstdint>
#include <vector>

namespace brm {
class CLoadScanLines;
class CScanLines;
} // namespace brm

namespace brm::host {

// A distance across the track in tenths of a millimetre as pixels at `dpi`: 0 gives `zero`, a
// negative distance counts back from `pixels`.
unsigned DistancePixels(int tenths, unsigned dpi, unsigned pixels, unsigned zero);

// The kept pixels [first, end) of a line of `pixels` (even), from the bottom and top pixels and the
// module's lower edge.
struct KeptArea {
    unsigned first = 0, end = 0;
};
KeptArea KeptAreaOf(unsigned bottomPixels, unsigned topPixels, unsigned lowerEdge, unsigned pixels);
// Where the kept area starts in a line of `pixels`: a module that counts from the top of the track
// down holds it mirrored, at pixels - end.
inline unsigned KeptFrom(const KeptArea& kept, unsigned pixels, bool topDown) {
    return topDown ? pixels - kept.end : kept.first;
}

// Bytes of a line in the scanner's memory for `pixels` pixels: rounded up to 64; 0 when that does
// not fit the request's 16 bits.
inline uint16_t LineBytesOf(uint64_t pixels) {
    const uint64_t w = (pixels + 63u) & ~uint64_t(63);
    return w > 0xFFFF ? 0 : uint16_t(w);
}

// The largest read of one side, and the most lines a bitmap takes.
constexpr uint64_t kMaxImageBytes = 256u << 20;
constexpr unsigned kMaxBitmapLines = 14400;
// The pixels of a line the kept area may use: the slot's, within the line read and the tables.
inline unsigned UsablePixels(unsigned slotPixels, unsigned lineBytes) {
    unsigned p = slotPixels & ~1u;
    p = p < lineBytes ? p : lineBytes;
    return p < 3000 ? p : 3000;
}

// How the raw lines of a side are laid out for the builders.
enum class LineLayout {
    Grey,   // one raw line per image line
    Colour, // groups of three planes, each group three times
    Dual,   // alternate lines for the main and the auxiliary image, each twice
};

// Whether `lines` raw lines of `lineBytes` laid out as `layout` can give a bitmap: a read within
// the largest, a colour image of at least three lines, no more lines than a bitmap takes.
bool ImageFits(LineLayout layout, unsigned lines, unsigned lineBytes);

// The lines handed to the builders: the main (and auxiliary) image's bytes, stride, line count and
// depth. For Grey the raw buffer itself is used and `main` stays empty.
struct LaidOutLines {
    std::vector<uint8_t> main, aux;
    unsigned stride = 0, lines = 0, bits = 8;
};
// Lays out `lines` raw lines of `lineBytes` each; false when a buffer cannot be had.
bool LayOut(LineLayout layout, const uint8_t* raw, unsigned lines, unsigned lineBytes, LaidOutLines& out);

// Gives the builder its lines: depth, data from the first kept pixel, width, stride and count.
void Feed(CScanLines& builder, unsigned bits, uint8_t* data, unsigned width, unsigned stride, unsigned lines);

// The bitmap of the kept area (`width` pixels of every line) reduced to `resolution` from the
// scanning resolution, 16 greys for grey-level code 1 in light mode 2. 0 when no bitmap was built.
int BuildDib(CLoadScanLines& builder, unsigned width, unsigned greyCode, unsigned resolution, unsigned scanResolution,
             unsigned lightMode);

// A builder's direction flags: front left to right, rear right to left, swapped by the model's
// reversed feed, mirrored for a top-down module.
int Direction(bool front, bool reversedFeed, bool topDown);

// The colour lines of the 23x: raw lines in groups of three (red, green, blue planes) or four
// (green, blue, green, red) become 24-bit lines of three planes, stride three planes. A group of
// three gives two identical lines, a group of four a line per green plane twice; with
// `everyOther` each plane takes every other pixel and a group gives half the lines. False when a
// buffer cannot be had, there is no whole group or the bitmap would take too many lines.
bool LayOutColourGroups(const uint8_t* raw, unsigned lines, unsigned lineBytes, unsigned groupOf, bool everyOther,
                        LaidOutLines& out);

} // namespace brm::host
