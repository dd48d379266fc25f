#pragma once
// Test images: bitonal TIFFs written and decoded by libtiff, JPEG streams written by libjpeg, and
// a builder that assembles TIFF files entry by entry for layouts libtiff will not write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pellix::test::tiff {

using Bytes = std::vector<uint8_t>;

// A bitonal picture, one byte per pixel: 1 for ink, 0 for paper.
struct Bitonal {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> ink;
};

// Lines, blocks and text-like strokes, the same for the same seed.
Bitonal MakeCheckLikeImage(uint32_t width, uint32_t height, uint32_t seed);

struct LibtiffPage {
    Bitonal image;
    uint16_t compression = 4;  // CCITT Group 4
    uint32_t rowsPerStrip = 0; // 0: one strip
    uint16_t photometric = 0;  // white is zero
    uint16_t fillOrder = 1;
    uint16_t orientation = 1;
    float xResolution = 200;
    float yResolution = 200;
    uint16_t resolutionUnit = 2;
    std::string software; // empty: no Software tag
};

// Writes the pages with libtiff, little- or big-endian.
Bytes WriteWithLibtiff(const std::vector<LibtiffPage>& pages, bool bigEndian = false);

// A page as libtiff decodes it: raw scanlines, packed, as the file's samples are.
struct Decoded {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    std::vector<uint8_t> scanlines;
    bool operator==(const Decoded&) const = default;
};
// False with the libtiff messages in error when the page does not decode.
bool DecodeWithLibtiff(const Bytes& file, int page, Decoded& out, std::string& error);
// Packs an image the way a min-is-white scanline holds it (ink = 1, first pixel in the high bit).
std::vector<uint8_t> PackInk(const Bitonal& image, bool inkIsOne = true);

// The raw (still compressed) bytes of strip 0 of page 0, as libtiff reads them.
Bytes RawStripWithLibtiff(const Bytes& file);

// Libtiff's view of some tags of a page.
struct LibtiffTags {
    uint32_t width = 0, length = 0, rowsPerStrip = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, photometric = 0, fillOrder = 0,
             orientation = 0, resolutionUnit = 0, planar = 0;
    float xResolution = 0, yResolution = 0;
    uint32_t strips = 0;
    std::vector<uint64_t> stripOffsets, stripByteCounts;
    std::vector<uint16_t> bitsPerSampleAll;
    bool hasSoftware = false;
    int directories = 0;
};
bool ReadTagsWithLibtiff(const Bytes& file, LibtiffTags& out, std::string& error, int page = 0);

// Libtiff's RGBA decoding of page 0 (any photometric and compression it supports).
bool DecodeRgbaWithLibtiff(const Bytes& file, std::vector<uint32_t>& rgba, uint32_t& width, uint32_t& height,
                           std::string& error);

// A JPEG stream made with libjpeg.
struct JpegOptions {
    uint32_t width = 64;
    uint32_t height = 48;
    int components = 1; // 1 grey, 3 colour
    bool jfif = true;
    uint8_t densityUnit = 1;
    uint16_t xDensity = 200;
    uint16_t yDensity = 200;
    bool progressive = false;
    int quality = 75;
};
Bytes MakeJpeg(const JpegOptions& options, std::vector<uint8_t>* pixels = nullptr);
// Decodes with libjpeg; empty when the stream does not decode.
// Box upsampling of the colour planes when fancyUpsampling is false.
std::vector<uint8_t> DecodeJpeg(const Bytes& stream, uint32_t& width, uint32_t& height, int& components,
                                bool fancyUpsampling = true);

// Assembles a TIFF from entries given in the order they should appear, with any type, count or
// value, little- or big-endian. Strip data are laid out after the header, values that do not fit
// in an entry after each directory.
class TiffBuilder {
public:
    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        std::optional<uint32_t> count;   // default: the number of values
        std::vector<uint32_t> values;    // numbers; for rationals numerator, denominator pairs
        std::string text;                // ASCII
        std::optional<uint32_t> rawValueField; // written as is, in place of values
        bool stripOffsets = false;       // values become the page's strip offsets
    };
    struct Page {
        std::vector<Entry> entries;
        std::vector<Bytes> strips;
        std::optional<uint32_t> nextOffset; // default: the next page, 0 after the last
    };

    bool bigEndian = false;
    std::optional<uint32_t> firstOffset; // default: the first page
    std::vector<Page> pages;
    Bytes trailer; // appended at the very end

    Bytes Build() const;
    // Offsets of the pages' directories in the last Build.
    mutable std::vector<uint32_t> ifdOffsets;

    static Entry Make(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        Entry e;
        e.tag = tag;
        e.type = type;
        e.values = std::move(values);
        return e;
    }
    static Entry Short(uint16_t tag, std::vector<uint32_t> values) { return Make(tag, 3, std::move(values)); }
    static Entry Long(uint16_t tag, std::vector<uint32_t> values) { return Make(tag, 4, std::move(values)); }
    static Entry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
        return Make(tag, 5, {numerator, denominator});
    }
    static Entry Ascii(uint16_t tag, std::string text) {
        Entry e = Make(tag, 2, {});
        e.text = std::move(text);
        return e;
    }
    static Entry Typed(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        return Make(tag, type, std::move(values));
    }
    static Entry Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField) {
        Entry e = Make(tag, type, {});
        e.count = count;
        e.rawValueField = valueField;
        return e;
    }
    static Entry StripOffsets(uint16_t type = 4) {
        Entry e = Make(273, type, {});
        e.stripOffsets = true;
        return e;
    }
    static Page MakePage(std::vector<Entry> entries) {
        Page p;
        p.entries = std::move(entries);
        return p;
    }
};

// A page that meets the strict profile in every point: the 17 tags in order, one G4 strip.
TiffBuilder::Page CompliantPage(const Bytes& g4Strip, uint32_t width, uint32_t height);
// Finds, replaces or removes an entry of a page by tag.
TiffBuilder::Entry* FindEntry(TiffBuilder::Page& page, uint16_t tag);
void SetEntry(TiffBuilder::Page& page, TiffBuilder::Entry entry); // replaces or inserts in tag order
void RemoveEntry(TiffBuilder::Page& page, uint16_t tag);

// A G4 image and its strip, made once per process.
struct G4Sample {
    Bitonal image;
    Bytes file;  // libtiff's file, one strip
    Bytes strip; // its compressed strip
};
const G4Sample& SmallG4Sample(); // 320 x 120

// A fresh file path under the system's temporary folder; the folder goes when the process ends.
std::filesystem::path TempFile(const std::string& name);
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
// Runs a program with arguments (no shell) and gives its standard output and exit status.
int RunProgram(const std::vector<std::string>& argv, std::string& output);

} // namespace pellix::test::tiff
