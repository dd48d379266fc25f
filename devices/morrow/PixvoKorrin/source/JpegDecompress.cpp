// JPEG decompression from memory with returning error handling.
#include "PixvoKorrin/JpegDecompress.h"

#include "MorrowPlatform.h"

#include <jerror.h>

#include <cstring>

namespace {

// One per thread: decompressions on different threads keep their own texts.
thread_local char g_dcmp_lasterror[JMSG_LENGTH_MAX];

void my_output_message(j_common_ptr cinfo) { (*cinfo->err->format_message)(cinfo, g_dcmp_lasterror); }

[[noreturn]] void my_error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(*static_cast<jmp_buf*>(cinfo->client_data), 1);
}

// Data that ends early is a failure, not a warning: the page would lack lines the scan holds.
void my_emit_message(j_common_ptr cinfo, int level) {
    static const auto standard = [] {
        jpeg_error_mgr mgr;
        return jpeg_std_error(&mgr)->emit_message;
    }();
    if (level < 0 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        my_error_exit(cinfo);
    standard(cinfo, level);
}

bool isFrameMarker(unsigned char m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Offset of the frame header's two height bytes, or -1 when the stream has none before its scan.
long frameHeightAt(const unsigned char* data, unsigned long size) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return -1;
    unsigned long p = 2;
    while (p + 1 < size) {
        // Bytes before a marker, and a stuffed zero after 0xFF, are passed over as the decoder does.
        if (data[p] != 0xFF) {
            ++p;
            continue;
        }
        while (p + 1 < size && data[p + 1] == 0xFF)
            ++p;
        if (p + 1 >= size)
            return -1;
        const unsigned char marker = data[p + 1];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA || p + 3 >= size)
            return -1;
        const unsigned long length = static_cast<unsigned long>(data[p + 2]) << 8 | data[p + 3];
        if (isFrameMarker(marker))
            return p + 7 <= size && length >= 7 ? static_cast<long>(p + 5) : -1;
        if (length < 2)
            return -1;
        p += 2 + length;
    }
    return -1;
}

} // namespace

extern "C" {

jpeg_error_mgr* createDecompErrorMgr(jpeg_decompress_struct* cinfo, jpeg_error_mgr* err, jmp_buf* jump) {
    jpeg_std_error(err);
    err->error_exit = my_error_exit;
    err->output_message = my_output_message;
    err->emit_message = my_emit_message;
    cinfo->err = err;
    cinfo->client_data = jump;
    return err;
}

const char* getDcmpLastErrorMsg() { return g_dcmp_lasterror; }

int initJpegDecompress(jpeg_decompress_struct* cinfo, const unsigned char* data, unsigned long size, long height) {
    if (cinfo == nullptr || cinfo->err == nullptr || cinfo->client_data == nullptr)
        return -1;
    if (setjmp(*static_cast<jmp_buf*>(cinfo->client_data))) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    jpeg_create_decompress(cinfo);
    // The library works out its line and block counts from the frame header as it reads it: a height
    // that replaces the header's goes into a private copy of the header, so that every count agrees
    // with it (changed after the header, a stream of several scans that ends early leaves the library
    // waiting for lines it never reads). A frame holds at most 65,535 lines.
    const unsigned char* source = data;
    const long wanted = height < 0xFFFF ? height : 0xFFFF;
    const long at = height > 0 && data != nullptr ? frameHeightAt(data, size) : -1;
    if (at >= 0 && (static_cast<long>(data[at]) << 8 | data[at + 1]) != wanted) {
        auto* copy = static_cast<unsigned char*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, size));
        std::memcpy(copy, data, size);
        copy[at] = static_cast<unsigned char>(wanted >> 8);
        copy[at + 1] = static_cast<unsigned char>(wanted & 0xFF);
        source = copy;
    }
    jpeg_mem_src(cinfo, source, size);
    jpeg_read_header(cinfo, TRUE);
    // A header the copy could not reach: one scan takes the height as the library reads on demand;
    // several keep the header's.
    if (height > 0 && at < 0 && !jpeg_has_multiple_scans(cinfo))
        cinfo->image_height = static_cast<JDIMENSION>(wanted);
    // The decoder's buffers stay within the project's page limit.
    const unsigned long long pixels =
        static_cast<unsigned long long>(cinfo->image_width) * cinfo->image_height * cinfo->num_components;
    if (pixels > morrow::kMaxImageBytes)
        ERREXIT1(cinfo, JERR_IMAGE_TOO_BIG, JPEG_MAX_DIMENSION);
    jpeg_start_decompress(cinfo);
    return 0;
}

int decompressFromJpegFile(jpeg_decompress_struct* cinfo, long stride, long lines, unsigned char* dst) {
    if (cinfo == nullptr || cinfo->client_data == nullptr)
        return -1;
    if (setjmp(*static_cast<jmp_buf*>(cinfo->client_data))) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    for (long i = 0; i < lines; ++i) {
        JSAMPROW row = dst + i * stride;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            break;
    }
    return 0;
}

int termJpegDecompress(jpeg_decompress_struct* cinfo) {
    if (cinfo == nullptr || cinfo->client_data == nullptr)
        return -1;
    if (setjmp(*static_cast<jmp_buf*>(cinfo->client_data))) {
        jpeg_destroy_decompress(cinfo);
        return -1;
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 0;
}

} // extern "C"
