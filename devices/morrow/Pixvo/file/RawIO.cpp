#include "RawIO.h"

#include "util/Failure.h"
#include "util/Logger.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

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
    const std::size_t pitch = std::size_t(strip.linePitch());
    FILE* stream = static_cast<FILE*>(m_handle);
    // Lines of a view are one pitch apart; each is written whole.
    std::size_t written = 0;
    for (int y = 0; y < strip.height(); ++y)
        written += std::fwrite(strip.line(y), 1, pitch, stream);
    if (written != pitch * std::size_t(strip.height())) {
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
