// JPEG through libjpeg: grey images to 8 bits, colour ones straight into blue-green-red rows.

#include "Utility/RasterImage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

struct ErrorManager {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void ErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void OutputMessage(j_common_ptr) {}

} // namespace

bool RasterImage::DecodeJpeg(const uint8_t* data, size_t size) {
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = ErrorExit;
    errors.manager.output_message = OutputMessage;
    // Nothing between here and the end owns memory outside `info`, so a jump back is safe.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!WithinLimits(info.image_width, info.image_height) || info.jpeg_color_space == JCS_CMYK ||
        info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const bool grey = info.num_components == 1;
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    if (info.saw_JFIF_marker && info.density_unit != 0) {
        m_XDpi = ToDpi(info.X_density, info.density_unit);
        m_YDpi = ToDpi(info.Y_density, info.density_unit);
    }
    if (!Allocate(info.image_width, info.image_height, grey ? 8 : 24, false)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    if (info.output_width != m_Width || info.output_height != m_Height ||
        info.output_components != (grey ? 1 : 3)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // libjpeg writes every row, also of a cut stream; only the padding is left to zero. It is given
    // rows in windows and fills each window in as many calls as it needs.
    const size_t used = static_cast<size_t>(m_Width) * (grey ? 1 : 3);
    const size_t padding = m_Stride - used;
    constexpr unsigned Window = 16;
    JSAMPROW rows[Window];
    bool stalled = false;
    while (!stalled && info.output_scanline < info.output_height) {
        const unsigned first = info.output_scanline;
        const unsigned count = std::min(Window, info.output_height - first);
        for (unsigned i = 0; i < count; ++i) {
            rows[i] = RowFromTop(first + i);
            if (padding != 0)
                std::memset(rows[i] + used, 0, padding);
        }
        for (unsigned done = 0; !stalled && done < count;) {
            const JDIMENSION read = jpeg_read_scanlines(&info, rows + done, count - done);
            stalled = read == 0;
            done += read;
        }
    }
    const bool complete = info.output_scanline == info.output_height;
    if (complete)
        jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return complete;
}
