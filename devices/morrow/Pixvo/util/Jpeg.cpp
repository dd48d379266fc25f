#include "Jpeg.h"

#include "MorrowPlatform.h"
#include "util/Logger.h"

#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

void my_error_exit(j_common_ptr cinfo) {
    Jpeg::Context* context = static_cast<Jpeg::Context*>(cinfo->client_data);
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(context->jump, 1);
}

// Data that ends before the image does is an error, not a warning: the data runs out, or a marker
// comes where the frame's header still promises lines (a picture smaller than its header says).
void EmitMessage(j_common_ptr cinfo, int level) {
    Jpeg::Context* context = static_cast<Jpeg::Context*>(cinfo->client_data);
    if (level == -1 && (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER))
        (*cinfo->err->error_exit)(cinfo);
    context->standardEmit(cinfo, level);
}

void Silent(j_common_ptr) {}

// The libjpeg sequences run in frames of plain data only; each answers whether it ran to the end.
bool StartRead(jpeg_decompress_struct* d, Jpeg::Context* context, FILE* stream, unsigned char* data,
               unsigned long length) {
    if (setjmp(context->jump))
        return false;
    jpeg_create_decompress(d);
    d->client_data = context;
    d->mem->max_memory_to_use = long(morrow::kPixvoMaxImageBytes);
    if (stream != nullptr)
        jpeg_stdio_src(d, stream);
    else
        jpeg_mem_src(d, data, length);
    jpeg_read_header(d, TRUE);
    // Only grey and colour data are pages: CMYK, YCCK and data of other component counts are not.
    if (d->out_color_space != JCS_GRAYSCALE && d->out_color_space != JCS_RGB)
        return false;
    jpeg_start_decompress(d);
    return true;
}

// Lines are asked for in groups: libjpeg hands out what one pass of its upsampler gives.
constexpr int kLinesPerCall = 16;

bool ReadLines(jpeg_decompress_struct* d, Jpeg::Context* context, unsigned char* buffer, int lines, int sync) {
    if (setjmp(context->jump))
        return false;
    JSAMPROW rows[kLinesPerCall];
    for (int done = 0; done < lines;) {
        const int wanted = std::min(lines - done, kLinesPerCall);
        for (int i = 0; i < wanted; ++i)
            rows[i] = buffer + std::size_t(done + i) * std::size_t(sync);
        const JDIMENSION got = jpeg_read_scanlines(d, rows, JDIMENSION(wanted));
        if (got == 0)
            return false;
        done += int(got);
    }
    return true;
}

bool EndRead(jpeg_decompress_struct* d, Jpeg::Context* context) {
    if (setjmp(context->jump))
        return false;
    jpeg_finish_decompress(d);
    jpeg_destroy_decompress(d);
    return true;
}

bool StartWrite(jpeg_compress_struct* c, Jpeg::Context* context, FILE* stream, const Img::tagIMAGEINFO& info,
                int quality) {
    if (setjmp(context->jump))
        return false;
    jpeg_create_compress(c);
    c->client_data = context;
    jpeg_stdio_dest(c, stream);
    const int components = Img::calcSpp(info.metric);
    c->image_width = JDIMENSION(info.width);
    c->image_height = JDIMENSION(info.height);
    c->input_components = components;
    c->in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(c);
    jpeg_set_colorspace(c, components == 3 ? JCS_YCbCr : JCS_GRAYSCALE);
    c->density_unit = 1;
    c->X_density = UINT16(info.xdpi);
    c->Y_density = UINT16(info.ydpi);
    jpeg_set_quality(c, quality, TRUE);
    jpeg_start_compress(c, TRUE);
    return true;
}

bool WriteLines(jpeg_compress_struct* c, Jpeg::Context* context, JSAMPARRAY rows, int count) {
    if (setjmp(context->jump))
        return false;
    jpeg_write_scanlines(c, rows, JDIMENSION(count));
    return true;
}

bool EndWrite(jpeg_compress_struct* c, Jpeg::Context* context) {
    if (setjmp(context->jump))
        return false;
    jpeg_finish_compress(c);
    jpeg_destroy_compress(c);
    return true;
}

} // namespace

void my_output_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    PIXVO_ERROR("%s", text);
}

Jpeg::Jpeg(Hook hook) { m_context.hook = hook; }

Jpeg::~Jpeg() { clear(); }

void Jpeg::clearDecompInfo(jpeg_decompress_struct* info) {
    if (info == nullptr)
        return;
    jpeg_destroy_decompress(info);
    delete info;
}

void Jpeg::clearCompInfo(jpeg_compress_struct* info) {
    if (info == nullptr)
        return;
    jpeg_destroy_compress(info);
    delete info;
}

void Jpeg::clear() {
    clearDecompInfo(m_decomp);
    m_decomp = nullptr;
    clearCompInfo(m_comp);
    m_comp = nullptr;
}

void Jpeg::createDecompInfo() {
    m_decomp = new (std::nothrow) jpeg_decompress_struct{};
    if (m_decomp == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    m_decomp->err = jpeg_std_error(&m_context.err);
    m_context.standardEmit = m_context.err.emit_message;
    m_context.err.error_exit = my_error_exit;
    m_context.err.emit_message = EmitMessage;
    m_context.err.output_message = m_context.hook != nullptr ? m_context.hook : Silent;
    m_decomp->client_data = &m_context;
}

void Jpeg::createCompInfo() {
    m_comp = new (std::nothrow) jpeg_compress_struct{};
    if (m_comp == nullptr) {
        PIXVO_ERROR("no memory");
        throw std::bad_alloc();
    }
    m_comp->err = jpeg_std_error(&m_context.err);
    m_context.standardEmit = m_context.err.emit_message;
    m_context.err.error_exit = my_error_exit;
    m_context.err.output_message = m_context.hook != nullptr ? m_context.hook : Silent;
    m_comp->client_data = &m_context;
}

void Jpeg::readStart(FILE* stream, unsigned char* data, unsigned long length, Img::tagIMAGEINFO& info) {
    try {
        clear();
        createDecompInfo();
        if (stream == nullptr && data == nullptr) {
            PIXVO_ERROR("invalid input arg");
            clear();
            throw std::runtime_error("libjpeg failed");
        }
        if (!StartRead(m_decomp, &m_context, stream, data, length)) {
            PIXVO_ERROR("catch setjmp");
            clear();
            throw std::runtime_error("libjpeg failed");
        }
        const jpeg_decompress_struct& d = *m_decomp;
        info = {};
        info.width = std::int32_t(d.output_width);
        info.height = std::int32_t(d.output_height);
        info.sync = std::int32_t(std::uint64_t(d.output_width) * std::uint64_t(d.output_components));
        if (d.density_unit == 2) {
            info.xdpi = Img::calcDPI(d.X_density * 100);
            info.ydpi = Img::calcDPI(d.Y_density * 100);
        } else {
            info.xdpi = d.X_density;
            info.ydpi = d.Y_density;
        }
        info.metric = d.output_components == 3 ? 0x10400308 : 0x10040108;
        const std::uint64_t size = std::uint64_t(info.sync) * std::uint64_t(info.height);
        info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void Jpeg::readStartWithFile(FILE* stream, Img::tagIMAGEINFO& info) {
    try {
        readStart(stream, nullptr, 0, info);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void Jpeg::readStartWithStream(unsigned char* data, unsigned long length, Img::tagIMAGEINFO& info) {
    try {
        readStart(nullptr, data, length, info);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void Jpeg::readLines(const Img::tagIMAGEINFO& info, unsigned char* buffer) {
    if (m_decomp == nullptr || !ReadLines(m_decomp, &m_context, buffer, info.height, info.sync)) {
        PIXVO_ERROR("m_info.client_data return false");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
}

void Jpeg::readEnd() {
    if (m_decomp == nullptr || !EndRead(m_decomp, &m_context)) {
        PIXVO_ERROR("m_info.client_data return false");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
}

void Jpeg::writeStart(FILE* stream, const Img::tagIMAGEINFO& info, int quality) {
    clear();
    createCompInfo();
    if (info.height > 65500) {
        clear();
        PIXVO_ERROR("image height(%d) is too large. height limitation is 65500.", info.height);
        throw std::invalid_argument("Height is too large. height limitation is 65500.");
    }
    const int q = quality < 0 ? 0 : quality > 100 ? 100 : quality;
    if (!StartWrite(m_comp, &m_context, stream, info, q)) {
        PIXVO_ERROR("m_cinfo.client_data return false");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
}

void Jpeg::writeLines(const Img& strip) {
    if (strip.isEmpty() || strip.height() == 0)
        return;
    std::vector<JSAMPROW> rows;
    try {
        rows.resize(std::size_t(strip.height()));
    } catch (const std::bad_alloc&) {
        PIXVO_ERROR("no memory");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
    for (int y = 0; y < strip.height(); ++y)
        rows[std::size_t(y)] = strip.line(y);
    if (m_comp == nullptr || !WriteLines(m_comp, &m_context, rows.data(), strip.height())) {
        PIXVO_ERROR("m_cinfo.client_data return false");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
}

void Jpeg::writeEnd() {
    if (m_comp == nullptr || !EndWrite(m_comp, &m_context)) {
        PIXVO_ERROR("m_cinfo.client_data return false");
        clear();
        throw std::runtime_error("libjpeg failed");
    }
}
