#include "TifIO.h"

#include "MorrowPlatform.h"
#include "util/Failure.h"
#include "util/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

int RequiredMetricOf(int type, int packed);

namespace {

int my_error(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    PIXVO_ERROR("%s: %s", module != nullptr ? module : "", text);
    if (std::strstr(text, "Cannot open") != nullptr)
        errno = ENOENT;
    else if (std::strstr(text, "No space for output buffer") != nullptr)
        errno = ENOMEM;
    else if (std::strstr(text, "Write error") != nullptr)
        errno = ENOSPC;
    return 1;
}

int my_warning(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    PIXVO_WARN("%s: %s", module != nullptr ? module : "", text);
    return 1;
}

// The handlers of one handle, and the pipeline's memory bound.
TIFFOpenOptions* NewOptions(void* owner) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, my_error, owner);
    TIFFOpenOptionsSetWarningHandlerExtR(options, my_warning, owner);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(morrow::kPixvoMaxImageBytes));
    return options;
}

#define SET_FIELD(tif, tag, value)                                                                           \
    do {                                                                                                     \
        if (TIFFSetField(tif, tag, value) != 1)                                                              \
            PIXVO_ERROR("TIFFSetField(%s, %d) return error", #tag, int(value));                             \
    } while (0)

} // namespace

int TifIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_TIFF, metric); }

void* TifIO::open_r(const char* path, const Json&) {
    const int fd = openRegular(path);
    TIFF* tif = nullptr;
    if (fd >= 0) {
        TIFFOpenOptions* options = NewOptions(this);
        // Read, not mapped: a file cut shorter while it is open is then a failed read, not a fault.
        tif = TIFFFdOpenExt(fd, path, "rm", options);
        TIFFOpenOptionsFree(options);
        if (tif == nullptr)
            ::close(fd);
    } else {
        PIXVO_ERROR("%s: Cannot open", path);
    }
    if (tif == nullptr)
        throw IoFailure("TIFFOpen return NULL");
    return tif;
}

void* TifIO::open_w(const char* path, const Json& options) {
    m_multipage = false;
    m_pageOpen = m_checkpointed = m_broken = false;
    if (options.isExist("multipage"))
        m_multipage = const_cast<Json&>(options).getBool("multipage");
    // Pages are appended to a copy of an existing file; the copy replaces it once the file is ended.
    bool existed = false;
    const int fd = openOutput(path, m_multipage, &existed);
    TIFF* tif = nullptr;
    if (fd >= 0) {
        TIFFOpenOptions* tiffOptions = NewOptions(this);
        tif = TIFFFdOpenExt(fd, path, m_multipage && existed ? "a" : "w", tiffOptions);
        TIFFOpenOptionsFree(tiffOptions);
        if (tif == nullptr)
            ::close(fd);
    } else {
        PIXVO_ERROR("%s: Cannot open", path);
    }
    if (tif == nullptr) {
        discardOutput();
        PIXVO_ERROR("TIFFOpen return NULL");
        throw IoFailure("TIFFOpen return NULL");
    }
    return tif;
}

void TifIO::close(void* handle) {
    if (handle != nullptr)
        TIFFClose(static_cast<TIFF*>(handle));
}

void TifIO::dropUnfinishedPage() {
    m_pageOpen = false;
    if (!m_checkpointed)
        return;
    m_checkpointed = false;
    TIFF* tif = static_cast<TIFF*>(m_handle);
    // Earlier pages stay: the unfinished directory is unlinked and the next one is appended.
    const tdir_t onDisk = TIFFNumberOfDirectories(tif);
    if (onDisk > 1) {
        if (TIFFUnlinkDirectory(tif, onDisk) == 1)
            return;
        PIXVO_ERROR("TIFFUnlinkDirectory return error");
        m_broken = true;
        throw IoFailure("TIFFUnlinkDirectory error");
    }
    // It was the file's only page: the file starts again.
    TIFFClose(tif);
    m_handle = nullptr;
    const int fd = ::open(outputPath().c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    if (fd >= 0) {
        TIFFOpenOptions* options = NewOptions(this);
        m_handle = TIFFFdOpenExt(fd, m_path.c_str(), "w", options);
        TIFFOpenOptionsFree(options);
        if (m_handle == nullptr)
            ::close(fd);
    }
    if (m_handle == nullptr) {
        PIXVO_ERROR("TIFFOpen return NULL");
        m_broken = true;
        throw IoFailure("TIFFOpen return NULL");
    }
}

void TifIO::writeFileFooter() {
    if (m_broken)
        throw IoFailure("file error");
}

void TifIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json& optionsIn) {
    Json& options = const_cast<Json&>(optionsIn);
    if (m_broken || m_handle == nullptr)
        throw IoFailure("file error");
    // libtiff writes a page of no lines as a directory no reader opens.
    if (info.height < 1) {
        PIXVO_ERROR("height(%d) is invalid", info.height);
        throw std::invalid_argument("invalid height");
    }
    int bincomp = COMPRESSION_CCITTFAX4;
    if (options.isExist("bincomp")) {
        const std::string& text = options.getString("bincomp");
        bincomp = text == "NONE" ? COMPRESSION_NONE : text == "CCITTG3" ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4;
    }
    const bool jpegcomp = options.isExist("jpegcomp") && options.getBool("jpegcomp");
    const int quality = options.isExist("quality") ? int(options.getInt64("quality")) : 75;
    const int bps = Img::calcBps(info.metric), spp = Img::calcSpp(info.metric);
    if (m_pageOpen)
        dropUnfinishedPage();
    TIFF* tif = static_cast<TIFF*>(m_handle);
    m_pageOpen = true;
    SET_FIELD(tif, TIFFTAG_IMAGEWIDTH, info.width);
    SET_FIELD(tif, TIFFTAG_IMAGELENGTH, info.height);
    SET_FIELD(tif, TIFFTAG_BITSPERSAMPLE, bps);
    SET_FIELD(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    if (bps == 1) {
        SET_FIELD(tif, TIFFTAG_PHOTOMETRIC, Img::isWhiteZero(info.metric) ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
        SET_FIELD(tif, TIFFTAG_COMPRESSION, bincomp);
    } else if (!jpegcomp) {
        SET_FIELD(tif, TIFFTAG_PHOTOMETRIC, spp == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        SET_FIELD(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        SET_FIELD(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    } else if (spp == 1) {
        SET_FIELD(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        SET_FIELD(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        SET_FIELD(tif, TIFFTAG_JPEGQUALITY, quality);
    } else {
        SET_FIELD(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        SET_FIELD(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        SET_FIELD(tif, TIFFTAG_JPEGQUALITY, quality);
        SET_FIELD(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2) != 1)
            PIXVO_ERROR("TIFFSetField(%s, %d, %d) return error", "TIFFTAG_YCBCRSUBSAMPLING", 2, 2);
    }
    if (spp == 4) {
        // The fourth sample is an alpha sample.
        const std::uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        if (TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra) != 1)
            PIXVO_ERROR("TIFFSetField(%s, %d) return error", "TIFFTAG_EXTRASAMPLES", 1);
    }
    SET_FIELD(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(info.xdpi)) != 1)
        PIXVO_ERROR("TIFFSetField(%s, %d) return error", "TIFFTAG_XRESOLUTION", info.xdpi);
    if (TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(info.ydpi)) != 1)
        PIXVO_ERROR("TIFFSetField(%s, %d) return error", "TIFFTAG_YRESOLUTION", info.ydpi);
    SET_FIELD(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (TIFFCheckpointDirectory(tif) != 1) {
        PIXVO_ERROR("TIFFCheckpointDirectory return error");
        throw IoFailure("TIFFCheckpointDirectory error");
    }
    m_checkpointed = true;
    m_row = 0;
}

void TifIO::writeStrip(const Img& strip) {
    if (strip.isEmpty())
        return;
    if (m_broken || m_handle == nullptr)
        throw IoFailure("file error");
    TIFF* tif = static_cast<TIFF*>(m_handle);
    const int metric = strip.metric();
    const int spp = Img::calcSpp(metric);
    const bool bgr = (metric & (1 << 23)) != 0;
    const bool alphaFirst = Img::isAlphaFirst(metric);
    const bool reorder = Img::calcBps(metric) == 8 && spp >= 3 && (bgr || alphaFirst);
    // The fax coders go over a line and its reference line several times: lines copied to a buffer
    // of their own stay in the first-level cache, lines read in place from the page do not.
    const bool bitonal = Img::calcBps(metric) == 1;
    const std::size_t lineBytes = std::size_t(Img::calcMinSync(strip.width(), metric));
    if ((reorder || bitonal) && m_line.size() < lineBytes)
        m_line.resize(lineBytes);
    for (int y = 0; y < strip.height(); ++y) {
        unsigned char* line = strip.line(y);
        if (reorder) {
            // Samples in R, G, B (then alpha) order, as the tags describe them.
            const int c0 = alphaFirst ? 1 : 0;
            const int alpha = alphaFirst ? 0 : 3;
            for (int x = 0; x < strip.width(); ++x) {
                const unsigned char* in = line + std::size_t(x) * spp;
                unsigned char* out = m_line.data() + std::size_t(x) * spp;
                out[0] = in[c0 + (bgr ? 2 : 0)];
                out[1] = in[c0 + 1];
                out[2] = in[c0 + (bgr ? 0 : 2)];
                if (spp == 4)
                    out[3] = in[alpha];
            }
            line = m_line.data();
        } else if (bitonal) {
            std::memcpy(m_line.data(), line, lineBytes);
            line = m_line.data();
        }
        if (TIFFWriteScanline(tif, line, std::uint32_t(m_row), 0) == -1) {
            PIXVO_ERROR("TIFFWriteScanline return error");
            throw IoFailure("TIFFWriteScanline error");
        }
        ++m_row;
    }
}

void TifIO::writePageFooter() {
    if (m_broken || m_handle == nullptr)
        throw IoFailure("file error");
    TIFF* tif = static_cast<TIFF*>(m_handle);
    if (TIFFCheckpointDirectory(tif) != 1) {
        PIXVO_ERROR("TIFFCheckpointDirectory return error");
        throw IoFailure("TIFFCheckpointDirectory error");
    }
    if (TIFFWriteDirectory(tif) != 1) {
        PIXVO_ERROR("TIFFWriteDirectory return error");
        throw IoFailure("TIFFWriteDirectory error");
    }
    m_pageOpen = m_checkpointed = false;
}

void TifIO::readHeader(Img::tagIMAGEINFO& info, const Json&) {
    info = {};
    TIFF* tif = static_cast<TIFF*>(m_handle);
    std::uint32_t width = 0, height = 0;
    std::uint16_t bps = 0, spp = 0, photometric = 0, unit = 1;
    float xres = 0, yres = 0;
#define GET_FIELD(tag, var)                                                                                  \
    if (TIFFGetField(tif, tag, &var) != 1)                                                                   \
        PIXVO_ERROR("TIFFGetField(%s, %d) return error", #tag, int(var));
    GET_FIELD(TIFFTAG_IMAGEWIDTH, width)
    GET_FIELD(TIFFTAG_IMAGELENGTH, height)
    GET_FIELD(TIFFTAG_BITSPERSAMPLE, bps)
    GET_FIELD(TIFFTAG_SAMPLESPERPIXEL, spp)
    GET_FIELD(TIFFTAG_PHOTOMETRIC, photometric)
    GET_FIELD(TIFFTAG_XRESOLUTION, xres)
    GET_FIELD(TIFFTAG_YRESOLUTION, yres)
    GET_FIELD(TIFFTAG_RESOLUTIONUNIT, unit)
#undef GET_FIELD
    int metric = 0;
    if (spp == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB)
        metric = 0x10400308;
    else if (spp == 1 && bps == 8 && photometric == PHOTOMETRIC_MINISBLACK)
        metric = 0x10040108;
    else if (spp == 1 && bps == 1 && photometric == PHOTOMETRIC_MINISWHITE)
        metric = 0x10010101;
    else if (spp == 1 && bps == 1 && photometric == PHOTOMETRIC_MINISBLACK)
        metric = 0x10020101;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (metric == 0 || planar != PLANARCONFIG_CONTIG || width < 1 || width > INT32_MAX || height > INT32_MAX ||
        scanline != tmsize_t(Img::calcMinSync(width, metric))) {
        PIXVO_ERROR("Unsupported file");
        throw std::invalid_argument("Unsupported file");
    }
    info.width = std::int32_t(width);
    info.height = std::int32_t(height);
    info.sync = std::int32_t(scanline);
    const std::uint64_t size = Img::calcSize(info.sync, info.height, metric);
    info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
    info.metric = metric;
    auto dpi = [unit](float r) {
        if (!(r > 0) || r > 1e6f)
            return 0;
        return unit == RESUNIT_CENTIMETER ? Img::calcDPI(int(double(r) * 100.0)) : int(r);
    };
    info.xdpi = dpi(xres);
    info.ydpi = dpi(yres);
    m_row = 0;
}

void TifIO::readStrip(Img& buffer, int lines) {
    if (lines < 0 || lines > m_info.height - m_row)
        throw std::invalid_argument("height is invalid.");
    buffer.createImg(m_info.width, lines, m_info.metric, m_info.xdpi, m_info.ydpi);
    TIFF* tif = static_cast<TIFF*>(m_handle);
    for (int i = 0; i < lines; ++i) {
        if (TIFFReadScanline(tif, buffer.line(i), std::uint32_t(m_row), 0) == -1) {
            PIXVO_ERROR("TIFFReadScanline return error");
            throw IoFailure("TIFFReadScanline error");
        }
        ++m_row;
    }
    clearTailBits(buffer);
}
