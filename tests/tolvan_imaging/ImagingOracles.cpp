#include "ImagingOracles.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <mutex>

namespace tolvan::test {

uint32_t Le32(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
uint16_t Le16(const unsigned char* at) {
    return uint16_t(at[0] | at[1] << 8);
}

Owned::~Owned() {
    reset();
}
void Owned::reset() {
    cmnFree(m_Data);
    m_Data = nullptr;
}

BitonalPixels PixelsOfBitonalDib(const unsigned char* dib) {
    const tagBITMAPINFOHEADER& h = HeaderOf(dib);
    BitonalPixels p;
    p.width = h.biWidth;
    p.height = h.biHeight;
    p.black.resize(size_t(p.width) * size_t(p.height));
    const int rowBytes = (p.width + 31) / 32 * 4;
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* row = dib + 48 + size_t(p.height - 1 - y) * size_t(rowBytes);
        for (int x = 0; x < p.width; ++x)
            p.black[size_t(y) * size_t(p.width) + size_t(x)] = ((row[x / 8] >> (7 - x % 8)) & 1) == 0;
    }
    return p;
}

namespace {

// A TIFF file in memory for libtiff's client interface.
struct MemoryFile {
    Bytes data;
    toff_t position = 0;
};

tsize_t ReadProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position >= file->data.size())
        return 0;
    const size_t n = std::min<size_t>(size_t(size), file->data.size() - file->position);
    std::memcpy(buffer, file->data.data() + file->position, n);
    file->position += n;
    return tsize_t(n);
}
tsize_t WriteProc(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (file->position + size_t(size) > file->data.size())
        file->data.resize(file->position + size_t(size));
    std::memcpy(file->data.data() + file->position, buffer, size_t(size));
    file->position += size_t(size);
    return size;
}
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (whence == SEEK_SET)
        file->position = offset;
    else if (whence == SEEK_CUR)
        file->position += offset;
    else
        file->position = file->data.size() + offset;
    return file->position;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->data.size();
}
int MapProc(thandle_t, tdata_t*, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

std::mutex gTiffMessagesLock;
std::string gTiffMessages;
void KeepTiffMessage(const char* module, const char* format, va_list arguments) {
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);
    gTiffMessages += std::string(module != nullptr ? module : "") + ": " + text + "\n";
}

TIFF* Open(MemoryFile& file, const char* mode) {
    return TIFFClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                          UnmapProc);
}

BitonalPixels Unpack(const Bytes& rows, int width, int height) {
    BitonalPixels p;
    p.width = width;
    p.height = height;
    p.black.resize(size_t(width) * size_t(height));
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.black[size_t(y) * size_t(width) + size_t(x)] =
                ((rows[size_t(y) * size_t(rowBytes) + size_t(x / 8)] >> (7 - x % 8)) & 1) != 0;
    return p;
}

void SetG4Fields(TIFF* tiff, int width, int height) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

} // namespace

BitonalPixels DecodeG4WithLibtiff(const unsigned char* code, int length, int width, int height) {
    MemoryFile file;
    TIFF* out = Open(file, "w");
    SetG4Fields(out, width, height);
    TIFFWriteRawStrip(out, 0, const_cast<unsigned char*>(code), length);
    TIFFClose(out);
    file.position = 0;
    TIFF* in = Open(file, "r");
    Bytes rows(size_t((width + 7) / 8) * size_t(height));
    const tmsize_t got = TIFFReadEncodedStrip(in, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(in);
    if (got != tmsize_t(rows.size()))
        return {};
    return Unpack(rows, width, height);
}

Bytes EncodeG4WithLibtiff(const unsigned char* dib) {
    const BitonalPixels pixels = PixelsOfBitonalDib(dib);
    const int rowBytes = (pixels.width + 7) / 8;
    Bytes rows(size_t(rowBytes) * size_t(pixels.height));
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.black[size_t(y) * size_t(pixels.width) + size_t(x)])
                rows[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    MemoryFile file;
    TIFF* out = Open(file, "w");
    SetG4Fields(out, pixels.width, pixels.height);
    TIFFWriteEncodedStrip(out, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(out);
    file.position = 0;
    TIFF* in = Open(file, "r");
    Bytes code(size_t(TIFFRawStripSize(in, 0)));
    TIFFReadRawStrip(in, 0, code.data(), tmsize_t(code.size()));
    TIFFClose(in);
    return code;
}

std::vector<TiffPage> ReadTiffWithLibtiff(const unsigned char* document, int length, std::string* error) {
    std::lock_guard<std::mutex> lock(gTiffMessagesLock);
    gTiffMessages.clear();
    TIFFErrorHandler oldError = TIFFSetErrorHandler(KeepTiffMessage);
    TIFFErrorHandler oldWarning = TIFFSetWarningHandler(KeepTiffMessage);
    MemoryFile file;
    file.data.assign(document, document + length);
    std::vector<TiffPage> pages;
    if (TIFF* tiff = Open(file, "r")) {
        do {
            TiffPage page;
            TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width);
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height);
            TIFFGetField(tiff, TIFFTAG_COMPRESSION, &page.compression);
            TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &page.xResolution);
            TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &page.yResolution);
            TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &page.resolutionUnit);
            char* software = nullptr;
            if (TIFFGetField(tiff, TIFFTAG_SOFTWARE, &software) && software != nullptr)
                page.software = software;
            if (page.compression == COMPRESSION_CCITTFAX4) {
                Bytes rows(size_t((page.width + 7) / 8) * page.height);
                if (TIFFReadEncodedStrip(tiff, 0, rows.data(), tmsize_t(rows.size())) == tmsize_t(rows.size()))
                    page.pixels = Unpack(rows, int(page.width), int(page.height));
            }
            pages.push_back(page);
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    if (error != nullptr)
        *error = gTiffMessages;
    return pages;
}

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    longjmp(error->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

template <class Fill>
Bytes EncodeWithLibjpeg(int width, int height, int components, int quality, Fill fill) {
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Bytes row(size_t(width) * size_t(components));
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        fill(int(info.next_scanline), row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(buffer, buffer + size);
    free(buffer);
    return file;
}

} // namespace

DecodedJpeg DecodeJpeg(const unsigned char* file, size_t length) {
    DecodedJpeg decoded;
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    error.manager.emit_message = OnJpegMessage;
    if (setjmp(error.jump) != 0) {
        decoded.ok = false;
        decoded.error = error.message;
        jpeg_destroy_decompress(&info);
        return decoded;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file, (unsigned long)length);
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    decoded.width = int(info.output_width);
    decoded.height = int(info.output_height);
    decoded.components = info.output_components;
    decoded.pixels.resize(size_t(decoded.width) * size_t(decoded.height) * size_t(decoded.components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {decoded.pixels.data() + size_t(info.output_scanline) * size_t(decoded.width) *
                                                        size_t(decoded.components)};
        jpeg_read_scanlines(&info, rows, 1);
    }
    // Warnings (such as corrupt data) count as failures.
    const long warnings = info.err->num_warnings;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    decoded.ok = warnings == 0;
    if (warnings != 0)
        decoded.error = "libjpeg warned about the data";
    return decoded;
}

Bytes EncodeJpegWithLibjpeg(const tolvan::synth::GreyPicture& picture, int quality) {
    return EncodeWithLibjpeg(picture.width, picture.height, 1, quality, [&](int y, unsigned char* row) {
        std::memcpy(row, &picture.grey[size_t(picture.height - 1 - y) * size_t(picture.width)], size_t(picture.width));
    });
}

Bytes EncodeJpegWithLibjpeg(const tolvan::synth::Picture& picture, int quality) {
    return EncodeWithLibjpeg(picture.width, picture.height, 3, quality, [&](int y, unsigned char* row) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, picture.height - 1 - y);
            row[x * 3] = p[2];
            row[x * 3 + 1] = p[1];
            row[x * 3 + 2] = p[0];
        }
    });
}

std::vector<Bytes> Segments(const unsigned char* file, size_t length, uint8_t marker) {
    std::vector<Bytes> found;
    size_t at = 2;
    while (at + 4 <= length && file[at] == 0xFF) {
        const uint8_t kind = file[at + 1];
        const size_t segmentLength = size_t(file[at + 2]) << 8 | file[at + 3];
        if (at + 2 + segmentLength > length)
            break;
        if (kind == marker)
            found.emplace_back(file + at + 4, file + at + 2 + segmentLength);
        if (kind == 0xDA)
            break;
        at += 2 + segmentLength;
    }
    return found;
}

double Psnr(const DecodedJpeg& decoded, const tolvan::synth::GreyPicture& picture) {
    double sum = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const double d = double(decoded.pixels[size_t(y) * size_t(picture.width) + size_t(x)]) -
                             picture.at(x, picture.height - 1 - y);
            sum += d * d;
        }
    const double mse = sum / (double(picture.width) * picture.height);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Psnr(const DecodedJpeg& decoded, const tolvan::synth::Picture& picture) {
    double sum = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = picture.at(x, picture.height - 1 - y);
            const uint8_t* d = &decoded.pixels[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                const double e = double(d[c]) - p[2 - c];
                sum += e * e;
            }
        }
    const double mse = sum / (3.0 * picture.width * picture.height);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

BmpFile ReadBmp(const unsigned char* file, size_t length) {
    BmpFile bmp;
    if (length < 54 || file[0] != 'B' || file[1] != 'M') {
        bmp.error = "not a BMP file";
        return bmp;
    }
    bmp.fileSize = Le32(file + 2);
    bmp.pixelOffset = Le32(file + 10);
    bmp.width = int(Le32(file + 18));
    bmp.height = int(Le32(file + 22));
    bmp.bits = Le16(file + 28);
    bmp.imageSize = Le32(file + 34);
    bmp.pixelsPerMeter = int(Le32(file + 38));
    bmp.rowBytes = (bmp.width * bmp.bits + 31) / 32 * 4;
    const size_t needed = size_t(bmp.pixelOffset) + size_t(bmp.rowBytes) * size_t(bmp.height);
    if (bmp.width <= 0 || bmp.height <= 0 || needed > length || bmp.fileSize > length) {
        bmp.error = "pixels outside the file";
        return bmp;
    }
    bmp.data.assign(file, file + length);
    bmp.ok = true;
    return bmp;
}

uint32_t BmpFile::value(int x, int y) const {
    const unsigned char* row = data.data() + pixelOffset + size_t(height - 1 - y) * size_t(rowBytes);
    switch (bits) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 8: return row[x];
    default: return uint32_t(row[x * 3]) | uint32_t(row[x * 3 + 1]) << 8 | uint32_t(row[x * 3 + 2]) << 16;
    }
}

} // namespace tolvan::test
