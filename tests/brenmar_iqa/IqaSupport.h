#pragma once
// Files for the analysis tests: bitonal Group 4 TIFFs written with libtiff, and read back.

#include "IqaScenes.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace brenmar::iqatest {

class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/brmiqaXXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A Group 4 page of packed rows (1 = black).
inline void WriteG4(const std::string& path, int width, int height, int xdpi, int ydpi, const Bytes& rows) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, float(xdpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, float(ydpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    const size_t stride = size_t(width + 7) / 8;
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(TIFFWriteScanline(t, const_cast<uint8_t*>(rows.data() + y * stride), uint32_t(y)), 1);
    TIFFClose(t);
}

struct Page {
    uint32_t width = 0, height = 0;
    uint16_t compression = 0;
    Bytes rows; // 1 = black
};

inline Page ReadPage(const std::string& path) {
    Page p;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return p;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    const size_t stride = size_t(p.width + 7) / 8;
    p.rows.assign(stride * p.height, 0);
    for (uint32_t y = 0; y < p.height; ++y)
        if (TIFFReadScanline(t, p.rows.data() + y * stride, y) < 0) {
            p.rows.clear();
            break;
        }
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (auto& b : p.rows)
            b = uint8_t(~b);
    TIFFClose(t);
    return p;
}

} // namespace brenmar::iqatest
