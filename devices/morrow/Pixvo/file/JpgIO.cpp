#include "JpgIO.h"

#include "util/Logger.h"

#include <stdexcept>

int RequiredMetricOf(int type, int packed);

int JpgIO::requiredMetric(int metric) { return RequiredMetricOf(FILETYPE_JPEG, metric); }

void JpgIO::readHeader(Img::tagIMAGEINFO& info, const Json&) {
    try {
        m_jpeg.readStartWithFile(static_cast<FILE*>(m_handle), info);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void JpgIO::readStrip(Img& buffer, int lines) {
    try {
        buffer = pageBuffer(lines);
        Img::tagIMAGEINFO info = m_info;
        info.height = lines;
        m_jpeg.readLines(info, buffer.data());
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void JpgIO::readFooter() {
    try {
        m_jpeg.readEnd();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void JpgIO::writePageHeader(const Img::tagIMAGEINFO& info, const Json& optionsIn) {
    try {
        Json& options = const_cast<Json&>(optionsIn);
        std::int64_t quality = options.isExist("quality") ? options.getInt64("quality") : 75;
        quality = quality < 0 ? 0 : quality > 100 ? 100 : quality;
        m_jpeg.writeStart(static_cast<FILE*>(m_handle), info, int(quality));
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void JpgIO::writeStrip(const Img& strip) {
    try {
        m_jpeg.writeLines(strip);
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void JpgIO::writePageFooter() {
    try {
        m_jpeg.writeEnd();
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}
