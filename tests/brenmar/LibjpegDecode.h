#pragma once
// A JPEG stream in memory decoded whole by libjpeg: its size, its components and the pixels, top
// line first; all empty when libjpeg refuses the stream.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace brenmar::test {

struct Jpeg {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;
};

inline Jpeg DecodeJpeg(const uint8_t* data, size_t size) {
    Jpeg j;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    err.error_exit = [](j_common_ptr c) { throw static_cast<int>(c->err->msg_code); };
    try {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        j.width = static_cast<int>(d.output_width);
        j.height = static_cast<int>(d.output_height);
        j.components = d.output_components;
        j.pixels.resize(static_cast<size_t>(j.width) * j.height * j.components);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = j.pixels.data() + size_t(d.output_scanline) * j.width * j.components;
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
    } catch (int) {
        j = Jpeg{};
    }
    jpeg_destroy_decompress(&d);
    return j;
}
inline Jpeg DecodeJpeg(const std::vector<uint8_t>& data) { return DecodeJpeg(data.data(), data.size()); }

} // namespace brenmar::test
