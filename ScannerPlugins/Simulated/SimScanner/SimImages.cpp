#include "SimImages.h"

#include "PellixImageUtility.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace SimImages {

namespace {

constexpr uint32_t Dpi = 200;
constexpr uint32_t Width = 6 * Dpi;
constexpr uint32_t Height = 550; // 2.75 inches

void Fill(Picture& p, int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min<int>(x1, int(p.width));
    y1 = std::min<int>(y1, int(p.height));
    for (int y = y0; y < y1; ++y)
        std::memset(p.ink.data() + size_t(y) * p.width + x0, 1, x1 > x0 ? size_t(x1 - x0) : 0);
}

void Frame(Picture& p, int x0, int y0, int x1, int y1, int t) {
    Fill(p, x0, y0, x1, y0 + t);
    Fill(p, x0, y1 - t, x1, y1);
    Fill(p, x0, y0, x0 + t, y1);
    Fill(p, x1 - t, y0, x1, y1);
}

// Text-like strokes: words of small blocks along a base line.
void Words(Picture& p, int x, int y, int length, uint32_t seed) {
    int end = x + length;
    while (x < end) {
        seed = seed * 1103515245u + 12345u;
        int word = 20 + int(seed >> 16) % 60;
        for (int c = x; c < std::min(x + word, end); c += 9) {
            seed = seed * 1103515245u + 12345u;
            int h = 10 + int(seed >> 20) % 8;
            Fill(p, c, y - h, c + 6, y);
        }
        x += word + 14;
    }
}

// Glyphs of the code line band, 7 wide and 9 high, drawn with thick cells like magnetic ink
// characters: the digits and the transit, on-us, amount and dash symbols.
const char* Glyph(char c) {
    switch (c) {
    case '0': return "0111110" "0100010" "0100010" "0100010" "0100010" "0100010" "0100010" "0100010" "0111110";
    case '1': return "0011000" "0011000" "0001000" "0001000" "0001000" "0001000" "0111000" "0111000" "0111000";
    case '2': return "0111110" "0000010" "0000010" "0000010" "0111110" "0100000" "0100000" "0100000" "0111110";
    case '3': return "0111100" "0000100" "0000100" "0000100" "0011110" "0000110" "0000110" "0000110" "0111110";
    case '4': return "0110000" "0110000" "0110000" "0110110" "0110110" "0111111" "0000110" "0000110" "0000110";
    case '5': return "0111110" "0100000" "0100000" "0111110" "0000110" "0000110" "0000110" "0000110" "0111110";
    case '6': return "0111100" "0100100" "0100000" "0100000" "0111110" "0110010" "0110010" "0110010" "0111110";
    case '7': return "0111110" "0000010" "0000010" "0000100" "0001000" "0001000" "0001100" "0001100" "0001100";
    case '8': return "0011100" "0010100" "0010100" "0011100" "0111110" "0110110" "0110110" "0110110" "0111110";
    case '9': return "0111110" "0100110" "0100110" "0111110" "0000110" "0000110" "0000110" "0000110" "0000110";
    case 'd': return "1100000" "1100000" "1100000" "0000000" "0011111" "0000000" "1100000" "1100000" "1100000"; // transit
    case 'c': return "0000000" "1101100" "1101100" "1101100" "1101100" "0000000" "0011100" "0011100" "0000000"; // on-us
    case 'b': return "0000000" "0110000" "0110000" "0000000" "1111111" "0000000" "0000011" "0000011" "0000000"; // amount
    case '-': return "0000000" "0000000" "0000000" "1101100" "1101100" "1101100" "0000000" "0000000" "0000000"; // dash
    default: return nullptr;
    }
}

void CodeLineBand(Picture& p, const std::string& text) {
    // Printed from the right edge, one character every eighth of an inch, as code lines are.
    const int cell = 3, pitch = Dpi / 8, baseline = int(p.height) - 60;
    int x = int(p.width) - 40 - int(text.size()) * pitch;
    for (char c : text) {
        if (const char* glyph = Glyph(c)) {
            for (int gy = 0; gy < 9; ++gy)
                for (int gx = 0; gx < 7; ++gx)
                    if (glyph[gy * 7 + gx] == '1')
                        Fill(p, x + gx * cell, baseline - 27 + gy * cell, x + (gx + 1) * cell, baseline - 27 + (gy + 1) * cell);
        }
        x += pitch;
    }
}

Picture Blank() {
    Picture p;
    p.width = Width;
    p.height = Height;
    p.dpi = Dpi;
    p.ink.assign(size_t(Width) * Height, 0);
    return p;
}

// libtiff writing into memory.
struct MemoryFile {
    Bytes data;
    toff_t position = 0;
};
tmsize_t MemRead(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position >= f->data.size())
        return 0;
    tmsize_t n = std::min<tmsize_t>(size, tmsize_t(f->data.size() - f->position));
    std::memcpy(buffer, f->data.data() + f->position, size_t(n));
    f->position += toff_t(n);
    return n;
}
tmsize_t MemWrite(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->position + toff_t(size) > f->data.size())
        f->data.resize(size_t(f->position + toff_t(size)));
    std::memcpy(f->data.data() + f->position, buffer, size_t(size));
    f->position += toff_t(size);
    return size;
}
toff_t MemSeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? toff_t(f->data.size()) : 0;
    f->position = base + offset;
    return f->position;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->data.size()); }
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

} // namespace

Picture DrawFront(const std::string& codeLine, int serial) {
    Picture p = Blank();
    const uint32_t seed = uint32_t(serial) * 2654435761u;
    Frame(p, 4, 4, int(Width) - 4, int(Height) - 4, 3);
    Words(p, 40, 60, 300, seed);                            // drawer's name and address
    Words(p, 40, 85, 240, seed + 1);
    Words(p, int(Width) - 260, 60, 80, seed + 2);           // serial number
    Fill(p, int(Width) - 330, 130, int(Width) - 80, 132);   // date line
    Words(p, int(Width) - 320, 126, 120, seed + 3);
    Words(p, 40, 200, 90, seed + 4);                        // "pay to the order of"
    Fill(p, 150, 200, int(Width) - 260, 202);
    Words(p, 160, 196, 400, seed + 5);
    Frame(p, int(Width) - 240, 165, int(Width) - 60, 210, 2); // amount box
    Words(p, int(Width) - 225, 200, 140, seed + 6);
    Fill(p, 40, 270, int(Width) - 240, 272);                // amount in words
    Words(p, 50, 266, 600, seed + 7);
    Words(p, 40, 370, 220, seed + 8);                       // bank name
    Fill(p, int(Width) - 480, 400, int(Width) - 60, 402);   // signature
    // Unsigned, so that no serial number can make the sum overflow.
    for (int x = int(Width) - 460; x < int(Width) - 120; x += 3) {
        const int wave = int((uint32_t(x) * 7u + uint32_t(serial)) % 13u) - 6;
        Fill(p, x, 385 + wave, x + 3, 389 + wave);
    }
    CodeLineBand(p, codeLine);
    return p;
}

Picture DrawRear(int serial) {
    Picture p = Blank();
    // An endorsement stamp across one end.
    Frame(p, 60, 60, 460, 240, 4);
    Words(p, 80, 110, 360, uint32_t(serial) * 40503u);
    Words(p, 80, 150, 300, uint32_t(serial) * 40503u + 1);
    Words(p, 80, 190, 330, uint32_t(serial) * 40503u + 2);
    Fill(p, 60, int(Height) - 120, int(Width) - 60, int(Height) - 118);
    return p;
}

Bytes EncodeBitonalTiff(const Picture& picture) {
    MemoryFile file;
    TIFF* tif = TIFFClientOpen("SimScanner", "w", &file, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (tif == nullptr)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, picture.height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(picture.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(picture.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row((picture.width + 7) / 8);
    bool ok = true;
    for (uint32_t y = 0; y < picture.height && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* ink = picture.ink.data() + size_t(y) * picture.width;
        for (uint32_t x = 0; x < picture.width; ++x)
            if (ink[x])
                row[x / 8] |= uint8_t(0x80 >> (x % 8));
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    TIFFClose(tif);
    if (!ok)
        return {};
    // The strip goes on under the fixed header, which holds exactly the strict profile's tags.
    PellixImageUtility utility;
    if (!utility.RebuildTiffHeader(file.data.data(), int(file.data.size()), 0))
        return {};
    auto* bytes = static_cast<uint8_t*>(utility.GetImageAddress());
    return Bytes(bytes, bytes + utility.GetImageByteCount());
}

Bytes EncodeGreyTiff(const Picture& picture) {
    const uint32_t width = picture.width / 2, height = picture.height / 2;
    std::vector<uint8_t> grey(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* a = picture.ink.data() + size_t(2 * y) * picture.width + 2 * x;
            const uint8_t* b = a + picture.width;
            int inked = a[0] + a[1] + b[0] + b[1];
            // Paper a little off-white and uneven, ink dark grey.
            grey[size_t(y) * width + x] = uint8_t(235 - inked * 45 - int((x + y) % 7));
        }
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = uint16_t(picture.dpi / 2);
    cinfo.Y_density = uint16_t(picture.dpi / 2);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = grey.data() + size_t(cinfo.next_scanline) * width;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    PellixImageUtility utility;
    bool wrapped = utility.CreateTiffWrappedJpeg(buffer, int(size), 8, 1);
    std::free(buffer);
    if (!wrapped)
        return {};
    auto* bytes = static_cast<uint8_t*>(utility.GetImageAddress());
    return Bytes(bytes, bytes + utility.GetImageByteCount());
}

} // namespace SimImages
