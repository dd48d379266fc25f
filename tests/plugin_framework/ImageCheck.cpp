#include "ImageCheck.h"

#include "ZuvuvAVIZ/TIFF_FileReader.h"
#include "ZuvuvAVIZ/ZuvuvAvizValidator.h"

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace pellix::test::image {

namespace {

// libtiff reads and writes through files here: a private temporary one per call.
struct TempFile {
    TempFile() {
        char name[] = "/tmp/pellix-imagecheck-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        path = name;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string path;
};

Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string& TiffErrors() {
    static thread_local std::string errors;
    return errors;
}

void CollectError(const char* module, const char* format, va_list arguments) {
    char text[512];
    vsnprintf(text, sizeof text, format, arguments);
    TiffErrors() += std::string(module ? module : "") + ": " + text + "\n";
}

void QuietTiff() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(CollectError);
        TIFFSetWarningHandler(nullptr);
    });
}

} // namespace

Bytes MakeJpeg(uint32_t width, uint32_t height, int components, uint16_t density) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = density;
    cinfo.Y_density = density;
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(width * components);
    while (cinfo.next_scanline < height) {
        for (uint32_t x = 0; x < width * components; ++x)
            row[x] = static_cast<uint8_t>((x * 7 + cinfo.next_scanline * 3) & 0xFF);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

Bytes MakeG4Tiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& ink, float xResolution,
                 float yResolution) {
    QuietTiff();
    TempFile file;
    TIFF* tif = TIFFOpen(file.path.c_str(), "w");
    if (tif == nullptr)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xResolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yResolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint8_t> row((width + 7) / 8);
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < width; ++x)
            if (ink[y * width + x])
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        TIFFWriteScanline(tif, row.data(), y, 0);
    }
    TIFFClose(tif);
    return ReadAll(file.path);
}

TiffInfo ReadTiff(const Bytes& bytes, bool rgba) {
    QuietTiff();
    TiffErrors().clear();
    TiffInfo info;
    TempFile file;
    {
        std::ofstream out(file.path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TIFF* tif = TIFFOpen(file.path.c_str(), "r");
    if (tif == nullptr) {
        info.error = "open: " + TiffErrors();
        return info;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &info.rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &info.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &info.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &info.orientation);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &info.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &info.yResolution);
    info.strips = TIFFNumberOfStrips(tif);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && offsets)
        info.stripOffset = offsets[0];
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts)
        info.stripByteCount = counts[0];
    // The raw BitsPerSample entry: one value per sample.
    info.bitsPerSampleAll.assign(info.samplesPerPixel, info.bitsPerSample);

    bool decoded = true;
    if (rgba) {
        info.rgba.resize(size_t(info.width) * info.height);
        decoded = TIFFReadRGBAImageOriented(tif, info.width, info.height, info.rgba.data(), ORIENTATION_TOPLEFT, 0) == 1;
    } else {
        tmsize_t line = TIFFScanlineSize(tif);
        info.scanlines.resize(size_t(line) * info.height);
        for (uint32_t y = 0; y < info.height && decoded; ++y)
            decoded = TIFFReadScanline(tif, info.scanlines.data() + size_t(line) * y, y, 0) == 1;
    }
    TIFFClose(tif);
    info.ok = decoded && TiffErrors().empty();
    info.error = TiffErrors();
    return info;
}

namespace {
struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};
void JpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
} // namespace

JpegInfo DecodeJpeg(const Bytes& stream) {
    JpegInfo info;
    JpegError error{};
    jpeg_decompress_struct cinfo{};
    cinfo.err = jpeg_std_error(&error.manager);
    // libjpeg's default would end the process; a bad stream only fails the decoding.
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        info.ok = false;
        return info;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), stream.size());
    jpeg_read_header(&cinfo, TRUE);
    info.xDensity = cinfo.X_density;
    info.yDensity = cinfo.Y_density;
    jpeg_start_decompress(&cinfo);
    info.width = cinfo.output_width;
    info.height = cinfo.output_height;
    info.components = cinfo.output_components;
    info.pixels.resize(size_t(info.width) * info.height * info.components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = info.pixels.data() + size_t(cinfo.output_scanline) * info.width * info.components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    info.ok = true;
    return info;
}

std::vector<std::string> StrictProfileFindings(const Bytes& file) {
    TIFF_FileReader reader;
    if (!reader.Read(file.data(), static_cast<int>(file.size())))
        return {"not readable"};
    ZuvuvAvizValidator validator;
    validator.Use(&reader);
    validator.RunTests();
    std::vector<std::string> findings;
    for (int i = 1; i <= validator.CannotConvertMsgCount(); ++i)
        findings.push_back(validator.GetCannotConvertMsg(i));
    for (int i = 1; i <= validator.CanConvertMsgCount(); ++i)
        findings.push_back(validator.GetCanConvertMsg(i));
    for (int i = 1; i <= validator.VariantMsgCount(); ++i)
        findings.push_back(validator.GetVariantMsg(i));
    return findings;
}

} // namespace pellix::test::image
