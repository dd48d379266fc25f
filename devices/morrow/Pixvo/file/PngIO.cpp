#include "PngIO.h"

#include "MorrowPlatform.h"
#include "util/Failure.h"
#include "util/Logger.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

int RequiredMetricOf(int type, int packed);

namespace {

constexpr const char* kUserVersion = "1.6.18";

void my_error(png_structp png, png_const_charp message) {
    PIXVO_ERROR("%s", message);
    png_longjmp(png, 1);
}

void my_warning(png_structp png, png_const_charp message) {
    PIXVO_WARN("%s", message);
    png_longjmp(png, 1);
}

// Each libpng call sequence runs in a frame of plain data only, so a return to its jump point
// leaves nothing undone; the answer tells whether it ran to the end.
bool WriteHeader(png_structp png, png_infop info, FILE* stream, int level, const Img::tagIMAGEINFO& page) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, stream);
    png_set_compression_level(png, level);
    const int bps = Img::calcBps(page.metric), spp = Img::calcSpp(page.metric);
    if (bps == 1) {
        png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), 1, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[2];
        const bool whiteZero = Img::isWhiteZero(page.metric);
        const png_byte first = whiteZero ? 255 : 0, second = whiteZero ? 0 : 255;
        palette[0] = {first, first, first};
        palette[1] = {second, second, second};
        png_set_PLTE(png, info, palette, 2);
    } else {
        const int type = spp == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : spp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
        png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), 8, type, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    }
    png_set_pHYs(png, info, png_uint_32(Img::calcDPM(page.xdpi)), png_uint_32(Img::calcDPM(page.ydpi)),
                 PNG_RESOLUTION_METER);
    png_write_info(png, info);
    return true;
}

bool WriteRows(png_structp png, unsigned char* const* rows, int count) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_write_row(png, rows[i]);
    return true;
}

bool WriteEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, info);
    return true;
}

struct HeaderFields {
    png_uint_32 width, height;
    int depth, colorType;
    int paletteSize;
    int firstSum;
    png_uint_32 xPerMetre, yPerMetre;
};

bool ReadHeader(png_structp png, png_infop info, FILE* stream, HeaderFields& out) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, stream);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    int interlace = 0, compression = 0, filter = 0;
    png_get_IHDR(png, info, &out.width, &out.height, &out.depth, &out.colorType, &interlace, &compression, &filter);
    png_colorp palette = nullptr;
    out.paletteSize = 0;
    out.firstSum = 0;
    if (png_get_PLTE(png, info, &palette, &out.paletteSize) != 0 && out.paletteSize > 0)
        out.firstSum = palette[0].red + palette[0].green + palette[0].blue;
    int unit = 0;
    out.xPerMetre = out.yPerMetre = 0;
    png_get_pHYs(png, info, &out.xPerMetre, &out.yPerMetre, &unit);
    return true;
}

bool ReadRows(png_structp png, unsigned char* const* rows, int count) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int i = 0; i < count; ++i)
        png_read_row(png, rows[i], nullptr);
    return true;
}

bool ReadEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, info);
    return true;
}

std::vector<unsigned char*> Rows(const Img& img) {
    std::vector<unsigned char*> rows(std::size_t(img.height()));
    for (int y = 0; y < img.height(); ++y)
        rows[std::size_t(y)] = img.line(y);
    return rows;
}

} // namespace

int PngIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_PNG, metric); }

void PngIO::clear() {
    if (m_write != nullptr)
        png_destroy_write_struct(&m_write, m_pngInfo != nullptr ? &m_pngInfo : nullptr);
    if (m_read != nullptr)
        png_destroy_read_struct(&m_read, m_pngInfo != nullptr ? &m_pngInfo : nullptr, nullptr);
    m_write = m_read = nullptr;
    m_pngInfo = nullptr;
}

void PngIO::close(void* handle) {
    clear();
    FileIO::close(handle);
}

void PngIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) {
    int level = -1;
    if (options.isExist("compression")) {
        const std::int64_t value = const_cast<Json&>(options).getInt64("compression");
        level = value < 0 ? 0 : value > 9 ? 9 : int(value);
    }
    clear();
    m_write = png_create_write_struct(kUserVersion, nullptr, my_error, my_warning);
    if (m_write != nullptr)
        m_pngInfo = png_create_info_struct(m_write);
    if (m_write == nullptr || m_pngInfo == nullptr) {
        PIXVO_ERROR("no memory");
        clear();
        throw std::bad_alloc();
    }
    if (!WriteHeader(m_write, m_pngInfo, static_cast<FILE*>(m_handle), level, info)) {
        clear();
        throw IoFailure("create png file error");
    }
}

void PngIO::writeStrip(const Img& strip) {
    if (m_write == nullptr)
        throw IoFailure("write png file error");
    if (strip.isEmpty())
        return;
    const std::vector<unsigned char*> rows = Rows(strip);
    if (!WriteRows(m_write, rows.data(), int(rows.size()))) {
        clear();
        throw IoFailure("write png file error");
    }
}

void PngIO::writePageFooter() {
    if (m_write == nullptr || !WriteEnd(m_write, m_pngInfo)) {
        clear();
        throw IoFailure("write png file error");
    }
}

void PngIO::readHeader(Img::tagIMAGEINFO& info, const Json&) {
    info = {};
    FILE* stream = static_cast<FILE*>(m_handle);
    unsigned char signature[8];
    if (std::fread(signature, 1, 8, stream) != 8) {
        PIXVO_ERROR("file is too short");
        throw IoFailure("invalid png file");
    }
    if (png_sig_cmp(signature, 0, 8) != 0) {
        PIXVO_ERROR("file is not png");
        throw IoFailure("file is not png");
    }
    clear();
    m_read = png_create_read_struct(kUserVersion, nullptr, my_error, my_warning);
    if (m_read != nullptr)
        m_pngInfo = png_create_info_struct(m_read);
    if (m_read == nullptr || m_pngInfo == nullptr) {
        PIXVO_ERROR("no memory");
        clear();
        throw std::bad_alloc();
    }
    // Bounds of what a page may ask for, before libpng allocates anything for it.
    png_set_user_limits(m_read, 0x7fffffff / 4, 0x7fffffff / 4);
    png_set_chunk_malloc_max(m_read, morrow::kPixvoMaxImageBytes);
    HeaderFields fields{};
    if (!ReadHeader(m_read, m_pngInfo, stream, fields)) {
        clear();
        throw IoFailure("load png file error");
    }
    int metric = 0;
    if (fields.colorType == PNG_COLOR_TYPE_GRAY && fields.depth == 8)
        metric = 0x10040108;
    else if (fields.colorType == PNG_COLOR_TYPE_RGB && fields.depth == 8)
        metric = 0x10400308;
    else if (fields.colorType == PNG_COLOR_TYPE_RGB_ALPHA && fields.depth == 8)
        metric = 0x14400408;
    else if (fields.colorType == PNG_COLOR_TYPE_PALETTE && fields.depth == 1 && fields.paletteSize == 2)
        metric = fields.firstSum < 384 ? 0x10020101 : 0x10010101;
    if (metric == 0 || fields.width > INT32_MAX || fields.height > INT32_MAX) {
        PIXVO_ERROR("unsupported metric");
        clear();
        throw IoFailure("unsupported metric");
    }
    info.width = std::int32_t(fields.width);
    info.height = std::int32_t(fields.height);
    info.xdpi = Img::calcDPI(int(fields.xPerMetre > INT32_MAX ? INT32_MAX : fields.xPerMetre));
    info.ydpi = Img::calcDPI(int(fields.yPerMetre > INT32_MAX ? INT32_MAX : fields.yPerMetre));
    info.metric = metric;
    const std::int64_t sync = Img::calcMinSync(info.width, metric);
    info.sync = sync > INT32_MAX ? INT32_MAX : std::int32_t(sync);
    const std::uint64_t size = Img::calcSize(info.sync, info.height, metric);
    info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
}

void PngIO::readStrip(Img& buffer, int lines) {
    if (m_read == nullptr)
        throw IoFailure("load png file error");
    buffer = pageBuffer(lines);
    const std::vector<unsigned char*> rows = Rows(buffer);
    if (!ReadRows(m_read, rows.data(), int(rows.size()))) {
        clear();
        throw IoFailure("load png file error");
    }
    clearTailBits(buffer);
}

void PngIO::readFooter() {
    if (m_read == nullptr || !ReadEnd(m_read, m_pngInfo)) {
        clear();
        throw IoFailure("load png file error");
    }
}
