#include "BmpIO.h"

#include "util/Failure.h"
#include "util/Logger.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

int RequiredMetricOf(int type, int packed);

namespace {

void Put16(unsigned char* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}
std::uint32_t Get16(const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint64_t PaddedRow(std::uint64_t width, unsigned bitCount) { return (width * bitCount + 31) / 32 * 4; }

} // namespace

int BmpIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_BMP, metric); }

void BmpIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json&) {
    const int bitCount = Img::calcBps(info.metric) * Img::calcSpp(info.metric);
    if (bitCount != 1 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        PIXVO_ERROR("Bpp %d is unsported", bitCount);
        throw std::invalid_argument("Only 1, 8, 24, 32 bit count is supported.");
    }
    const int entries = bitCount == 1 ? 2 : bitCount == 8 ? 256 : 0;
    const std::uint64_t row = PaddedRow(std::uint64_t(info.width), unsigned(bitCount));
    const std::uint64_t imageSize = row * std::uint64_t(info.height);
    const std::uint64_t offset = 54 + 4ull * entries;
    if (info.height == 0) {
        PIXVO_ERROR("bmih.biHeight is invalid. %d", info.height);
        throw std::invalid_argument("invalid height");
    }
    if (offset + imageSize > UINT32_MAX)
        throw std::invalid_argument("image is too large for a bitmap file");
    unsigned char header[54] = {'B', 'M'};
    Put32(header + 2, std::uint32_t(offset + imageSize));
    Put32(header + 10, std::uint32_t(offset));
    Put32(header + 14, 40);
    Put32(header + 18, std::uint32_t(info.width));
    Put32(header + 22, std::uint32_t(info.height));
    Put16(header + 26, 1);
    Put16(header + 28, std::uint32_t(bitCount));
    Put32(header + 30, 0);
    Put32(header + 34, std::uint32_t(imageSize));
    Put32(header + 38, std::uint32_t(Img::calcDPM(info.xdpi)));
    Put32(header + 42, std::uint32_t(Img::calcDPM(info.ydpi)));
    Put32(header + 46, std::uint32_t(entries));
    Put32(header + 50, 0);
    FILE* stream = static_cast<FILE*>(m_handle);
    const std::size_t fileHeader = std::fwrite(header, 14, 1, stream);
    if (fileHeader != 1) {
        PIXVO_ERROR("writesize missmatch. expected:1 actual:%ul", unsigned(fileHeader));
        throw IoFailure("writesize missmatch");
    }
    const std::size_t infoHeader = std::fwrite(header + 14, 40, 1, stream);
    if (infoHeader != 1) {
        PIXVO_ERROR("writesize missmatch. expected:1 actual:%ul", unsigned(infoHeader));
        throw IoFailure("writesize missmatch");
    }
    if (entries != 0) {
        const bool whiteZero = Img::isWhiteZero(info.metric);
        const int step = 255 / (entries - 1);
        std::vector<unsigned char> palette(std::size_t(entries) * 4, 0);
        for (int i = 0; i < entries; ++i) {
            const unsigned char v = std::uint8_t(whiteZero ? 255 - i * step : i * step);
            palette[std::size_t(i) * 4] = palette[std::size_t(i) * 4 + 1] = palette[std::size_t(i) * 4 + 2] = v;
        }
        const std::size_t written = std::fwrite(palette.data(), 4, std::size_t(entries), stream);
        if (written != std::size_t(entries)) {
            PIXVO_ERROR("writesize missmatch. expected:%ul actual:%ul", unsigned(entries), unsigned(written));
            throw IoFailure("writesize missmatch");
        }
    }
}

void BmpIO::writeStrip(const Img& strip) {
    if (strip.isEmpty() || strip.height() == 0)
        return;
    const int bitCount = Img::calcBps(strip.metric()) * Img::calcSpp(strip.metric());
    const std::size_t row = std::size_t(PaddedRow(std::uint64_t(strip.width()), unsigned(bitCount)));
    const std::size_t lineBytes = std::size_t(Img::calcMinSync(strip.width(), strip.metric()));
    std::vector<unsigned char> buffer;
    try {
        buffer.assign(row, 0);
    } catch (const std::bad_alloc&) {
        PIXVO_ERROR("no memory");
        throw;
    }
    FILE* stream = static_cast<FILE*>(m_handle);
    for (int y = strip.height() - 1; y >= 0; --y) {
        std::memcpy(buffer.data(), strip.line(y), std::min(lineBytes, row));
        const std::size_t written = std::fwrite(buffer.data(), 1, row, stream);
        if (written != row) {
            PIXVO_ERROR("writesize missmatch. expected:%ul actual:%ul", unsigned(row), unsigned(written));
            throw IoFailure("writesize missmatch");
        }
    }
}

void BmpIO::readHeader(Img::tagIMAGEINFO& info, const Json&) {
    info = {};
    FILE* stream = static_cast<FILE*>(m_handle);
    unsigned char header[54];
    if (std::fread(header, 1, 14, stream) != 14) {
        PIXVO_ERROR("readsize error");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    if (header[0] != 'B' || header[1] != 'M') {
        PIXVO_ERROR("File format is invalid");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    if (std::fread(header + 14, 1, 40, stream) != 40) {
        PIXVO_ERROR("readsize error");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    const unsigned char* h = header + 14;
    m_bmih = {Get32(h), std::int32_t(Get32(h + 4)), std::int32_t(Get32(h + 8)), std::uint16_t(Get16(h + 12)),
              std::uint16_t(Get16(h + 14)), Get32(h + 16), Get32(h + 20), std::int32_t(Get32(h + 24)),
              std::int32_t(Get32(h + 28)), Get32(h + 32), Get32(h + 36)};
    if (m_bmih.size != 40 || m_bmih.width < 1 || m_bmih.height == 0 || m_bmih.height == INT32_MIN) {
        PIXVO_ERROR("File format is invalid");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    if (m_bmih.compression != 0) {
        PIXVO_ERROR("biCompression is not BI_RGB");
        throw std::invalid_argument("Only BI_RGB is supported.");
    }
    const unsigned bitCount = m_bmih.bitCount;
    if (bitCount != 1 && bitCount != 8 && bitCount != 24 && bitCount != 32) {
        PIXVO_ERROR("Bpp %d is unsported", int(bitCount));
        throw std::invalid_argument("Only 1, 8, 24, 32 bit count is supported.");
    }
    if (m_bmih.clrUsed == 0)
        m_bmih.clrUsed = bitCount == 1 ? 2 : bitCount == 8 ? 256 : 0;
    if (m_bmih.clrUsed > 256) {
        PIXVO_ERROR("File format is invalid");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    int metric = bitCount == 1 ? 0x10020101 : bitCount == 8 ? 0x10040108 : bitCount == 24 ? 0x10800308 : 0x14800408;
    const std::uint64_t row = PaddedRow(std::uint64_t(m_bmih.width), bitCount);
    const std::int64_t height = std::llabs(std::int64_t(m_bmih.height));
    m_pixelOffset = Get32(header + 10);
    struct stat st {};
    const std::uint64_t fileSize = fstat(fileno(stream), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    // The rows must lie in the file, behind the headers.
    if (row > INT32_MAX || m_pixelOffset < 54 || m_pixelOffset > fileSize ||
        row * std::uint64_t(height) > fileSize - m_pixelOffset) {
        PIXVO_ERROR("File format is invalid");
        throw std::invalid_argument("Bitmap file is incorrect.");
    }
    // Bitonal rows mean what the palette gives them: a light first entry makes set bits black.
    unsigned char first[4];
    if (bitCount == 1 && m_bmih.clrUsed >= 1 && m_pixelOffset >= 54 + sizeof first &&
        fseeko(stream, 54, SEEK_SET) == 0 && std::fread(first, 1, sizeof first, stream) == sizeof first &&
        first[0] + first[1] + first[2] >= 384)
        metric = 0x10010101;
    m_rowBytes = std::uint32_t(row);
    info.width = m_bmih.width;
    info.height = std::int32_t(height);
    info.sync = std::int32_t(row);
    info.xdpi = Img::calcDPI(m_bmih.xPelsPerMeter);
    info.ydpi = Img::calcDPI(m_bmih.yPelsPerMeter);
    info.metric = metric;
    const std::uint64_t size = row * std::uint64_t(height);
    info.size = size > UINT32_MAX ? UINT32_MAX : std::uint32_t(size);
    m_nextRow = 0;
}

void BmpIO::readStrip(Img& buffer, int lines) {
    if (lines < 0 || lines > m_info.height - m_nextRow) {
        PIXVO_ERROR("height(%d) is invalid", lines);
        throw std::invalid_argument("height is invalid.");
    }
    buffer = pageBuffer(lines);
    FILE* stream = static_cast<FILE*>(m_handle);
    const bool bottomUp = m_bmih.height > 0;
    for (int i = 0; i < lines; ++i, ++m_nextRow) {
        const std::uint64_t fileRow = bottomUp ? std::uint64_t(m_info.height - 1 - m_nextRow) : std::uint64_t(m_nextRow);
        const std::size_t read =
            fseeko(stream, off_t(m_pixelOffset + fileRow * m_rowBytes), SEEK_SET) == 0
                ? std::fread(buffer.line(i), 1, m_rowBytes, stream)
                : 0;
        if (read != m_rowBytes) {
            PIXVO_ERROR("readsize missmatch. expected:%ul actual:%ul", unsigned(m_rowBytes), unsigned(read));
            throw IoFailure("readsize missmatch");
        }
    }
}
