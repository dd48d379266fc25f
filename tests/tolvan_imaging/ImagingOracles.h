#pragma once
// What the image library's tests check its output with: libtiff (G4 strips and TIFF documents read
// from memory), libjpeg (JPEG files decoded from memory), a BMP file reader, and DIB helpers.

#include "ImageBuffers.h"
#include "NativeScanSynth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvan::test {

using Bytes = std::vector<uint8_t>;

inline tagBITMAPINFO* Dib(Bytes& block) {
    return reinterpret_cast<tagBITMAPINFO*>(block.data());
}
inline tagBITMAPINFO* Dib(unsigned char* block) {
    return reinterpret_cast<tagBITMAPINFO*>(block);
}
inline const tagBITMAPINFOHEADER& HeaderOf(const unsigned char* block) {
    return *reinterpret_cast<const tagBITMAPINFOHEADER*>(block);
}
uint32_t Le32(const unsigned char* at);
uint16_t Le16(const unsigned char* at);

// A buffer handed out by the library, freed with cmnFree.
class Owned {
public:
    Owned() = default;
    ~Owned();
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    unsigned char** out() { return &m_Data; }
    unsigned char* get() const { return m_Data; }
    Bytes bytes(int length) const { return Bytes(m_Data, m_Data + length); }
    void reset();

private:
    unsigned char* m_Data = nullptr;
};

// Pixels of a 1-bit picture, top row first: true for black.
struct BitonalPixels {
    int width = 0;
    int height = 0;
    std::vector<bool> black;
    bool operator==(const BitonalPixels&) const = default;
};
// From a 1-bit DIB (bit 1 white, rows bottom-up).
BitonalPixels PixelsOfBitonalDib(const unsigned char* dib);
// A G4 strip decoded by libtiff (written as the raw strip of a one-page document in memory).
BitonalPixels DecodeG4WithLibtiff(const unsigned char* code, int length, int width, int height);
// The G4 code libtiff makes of a 1-bit DIB.
Bytes EncodeG4WithLibtiff(const unsigned char* dib);

// A TIFF document in memory read by libtiff.
struct TiffPage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 0;
    float xResolution = 0;
    float yResolution = 0;
    uint16_t resolutionUnit = 0;
    std::string software;
    BitonalPixels pixels; // G4 pages
};
std::vector<TiffPage> ReadTiffWithLibtiff(const unsigned char* document, int length, std::string* error = nullptr);

// A JPEG file decoded by libjpeg: components 1 or 3 (red, green, blue), rows top-down.
struct DecodedJpeg {
    bool ok = false;
    std::string error;
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};
DecodedJpeg DecodeJpeg(const unsigned char* file, size_t length);
// The file libjpeg makes at a quality with the standard tables (grey, or colour sampled 4:2:0).
Bytes EncodeJpegWithLibjpeg(const tolvan::synth::GreyPicture& picture, int quality);
Bytes EncodeJpegWithLibjpeg(const tolvan::synth::Picture& picture, int quality);
// The payload of the first marker segment of a kind (FF DB, FF C4, ...) and of every one.
std::vector<Bytes> Segments(const unsigned char* file, size_t length, uint8_t marker);
// PSNR of decoded pixels against a picture (grey: one component; colour: red, green, blue).
double Psnr(const DecodedJpeg& decoded, const tolvan::synth::GreyPicture& picture);
double Psnr(const DecodedJpeg& decoded, const tolvan::synth::Picture& picture);

// A BMP file as a reader sees it.
struct BmpFile {
    bool ok = false;
    std::string error;
    uint32_t fileSize = 0;
    uint32_t pixelOffset = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
    uint32_t imageSize = 0;
    int pixelsPerMeter = 0;
    int rowBytes = 0; // padded to 4 bytes
    // value(x, y) with y counted from the top row: grey level, bitonal 0/1, or colour (b | g << 8 | r << 16).
    Bytes data;
    uint32_t value(int x, int y) const;
};
BmpFile ReadBmp(const unsigned char* file, size_t length);

} // namespace tolvan::test
