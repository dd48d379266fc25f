// Encodes random images with every JPEG tag, quality, band size, palette depth, comment and the Korvi
// switch; every stream is complete and, except colour Korvi streams, libjpeg-turbo reads it whole.

#include "Frame.h"

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg-turbo decodes the stream without complaint into an image of the given size.
bool ReadsWhole(const std::vector<uint8_t>& data, int width, int height, int channels) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); };
    err.base.output_message = [](j_common_ptr) {};
    std::vector<uint8_t> row;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    bool ok = static_cast<int>(cinfo.output_width) == width &&
              static_cast<int>(cinfo.output_height) == height && cinfo.output_components == channels;
    row.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    ok = ok && err.base.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static const char* const kFormats[] = {"JPEGG", "JPEG", "PROGG", "PROG"};
    const int kind = data[0] & 3;
    const char* format = kFormats[kind];
    const bool colour = (kind & 1) != 0, progressive = (kind & 2) != 0;
    const bool colourInput = (data[0] & 4) != 0; // 24-bit RGB, else palette indices
    const int bits = colourInput ? 24 : 2 + (data[0] >> 3) % 7;
    const int width = 1 + (data[1] | (data[2] & 1) << 8);
    const int height = 1 + (data[3] | (data[2] >> 1 & 1) << 8);
    const int quality = data[4];
    const bool korvi = (data[5] & 1) != 0;
    const int linesPerCall = 1 + (data[5] >> 1);
    const int commentLength = data[6] & 0x80 ? (data[6] & 0x7F) * 97 : -1;
    const int paletteEntries = 1 + data[7];
    data += 8;
    size -= 8;
    const int bytesPerPixel = colourInput ? 3 : 1;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = size > 0 ? data[i % size] : 0;
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<uint8_t>(size > 0 ? data[(i * 7) % size] ^ i : i);
    std::string comment(commentLength > 0 ? static_cast<size_t>(commentLength) : 0, 'x');
    char* comments[] = {comment.data(), nullptr};

    std::vector<uint8_t> out(pixels.size() * 3 + 200000);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = static_cast<int64_t>(out.size());
    std::memcpy(r.szFormat, format, std::strlen(format) + 1);
    r.wWidth = static_cast<uint16_t>(width);
    r.wHeight = static_cast<uint16_t>(height);
    r.wBitsPerPixel = static_cast<int16_t>(bits);
    r.pbPalette = palette.data();
    r.wPaletteEntries = static_cast<int16_t>(paletteEntries == 256 ? 0 : paletteEntries);
    r.wQuality = static_cast<uint16_t>(quality);
    r.wKorviLayout = korvi;
    r.ppszComments = commentLength >= 0 ? comments : nullptr;
    if (funcInitComp(&r) != 0)
        abort();
    const size_t line = static_cast<size_t>(width) * bytesPerPixel;
    for (int y = 0; y < height; y += linesPerCall) {
        const int y1 = y + linesPerCall < height ? y + linesPerCall : height;
        const int result = r.pfnWriteLines(0, y, width, y1, pixels.data() + y * line, &r);
        // A coefficient beyond the standard tables' reach is the one refusal random pixels may meet.
        if (result == 50) {
            funcExitComp(&r);
            return 0;
        }
        if (result != 0)
            abort();
    }
    if (funcExitComp(&r) != 0)
        abort();
    out.resize(static_cast<size_t>(r.lPosition));
    if (colour && korvi && !progressive)
        return 0;
    if (!ReadsWhole(out, width, height, colour ? 3 : 1))
        abort();
    return 0;
}
