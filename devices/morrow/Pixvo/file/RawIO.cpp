#include "RawIO.h"

#include "util/Failure.h"
#include "util/Logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

int RequiredMetricOf(int type, int packed);

int RawIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_RAW, metric); }

void RawIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json&) {
    const std::int32_t header[7] = {info.width, info.height, info.sync, info.xdpi, info.ydpi, info.metric,
                                    std::int32_t(info.size)};
    if (std::fwrite(header, 1, sizeof header, static_cast<FILE*>(m_handle)) != sizeof header) {
        PIXVO_ERROR("fwrite() writesize missmatch.");
        throw IoFailure("file error");
    }
}

void RawIO::writeStrip(const Img& strip) {
    if (strip.isEmpty())
        return;
    FILE* stream = static_cast<FILE*>(m_handle);
    const int metric = strip.metric();
    const int planes = Img::isPlanar(metric) ? Img::calcSpp(metric) : 1;
    // Each line of the file is the header's row length per plane; a strip that is a part of a larger
    // page has lines (and planes) further apart than that.
    const std::size_t row = std::size_t(m_info.sync);
    const std::size_t storageRow = std::size_t(strip.linePitch() / planes);
    const std::size_t lines = std::size_t(strip.height());
    std::size_t written = 0;
    if (storageRow == row && strip.rect().x == 0) {
        written = std::fwrite(strip.data(), 1, row * planes * lines, stream);
    } else {
        const std::size_t taken = std::min(row, std::size_t(Img::calcMinSync(strip.width(), metric)));
        std::vector<unsigned char> line(row, 0);
        for (std::size_t y = 0; y < lines; ++y)
            for (int k = 0; k < planes; ++k) {
                std::memcpy(line.data(), strip.line(int(y)) + std::size_t(k) * storageRow, taken);
                written += std::fwrite(line.data(), 1, row, stream);
            }
    }
    if (written != row * planes * lines) {
        PIXVO_ERROR("fwrite() writesize missmatch. %d", int(written));
        throw IoFailure("file error");
    }
}

void RawIO::readHeader(Img::tagIMAGEINFO& info, const Json&) {
    FILE* stream = static_cast<FILE*>(m_handle);
    std::int32_t header[7];
    if (std::fseek(stream, 0, SEEK_SET) != 0 || std::fread(header, 1, sizeof header, stream) != sizeof header) {
        PIXVO_ERROR("fread() readsize missmatch.");
        throw IoFailure("Raw file is incorrect");
    }
    info = {header[0], header[1], header[2], header[3], header[4], header[5], std::uint32_t(header[6])};
    // The header must describe a page that the file holds.
    struct stat st {};
    if (!Img::checkInfo(info) || fstat(fileno(stream), &st) != 0 ||
        std::uint64_t(st.st_size) < sizeof header + std::uint64_t(info.size)) {
        PIXVO_ERROR("header does not match the file");
        info = {};
        throw IoFailure("Raw file is incorrect");
    }
}

void RawIO::readStrip(Img& buffer, int lines) {
    if (lines < 0 || lines > m_info.height) {
        PIXVO_ERROR("height(%d) is invalid", lines);
        throw std::invalid_argument("height is incorrect.");
    }
    try {
        buffer = pageBuffer(lines);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
    const std::size_t bytes = std::size_t(buffer.linePitch()) * std::size_t(lines);
    const std::size_t read = bytes == 0 ? 0 : std::fread(buffer.data(), 1, bytes, static_cast<FILE*>(m_handle));
    if (read != bytes) {
        PIXVO_ERROR("readsize missmatch %d", int(read));
        throw IoFailure("Raw file is incorrect");
    }
}
