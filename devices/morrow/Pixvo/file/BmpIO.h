#pragma once
// Uncompressed BMP files, written bottom-up; read in either row order from the pixel offset.

#include "FileIO.h"

#include <cstdint>

class BmpIO : public FileIO {
public:
    BmpIO(const char* path, char mode) : FileIO(path, mode) {}
    static int requiredMetric(int metric);

    void readHeader(Img::tagIMAGEINFO& info, const Json& options) override;
    void readStrip(Img& buffer, int lines) override;
    void readFooter() override {}
    void writeFileHeader(const Json&) override {}
    void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) override;
    void writeStrip(const Img& strip) override;
    void writePageFooter() override {}
    void writeFileFooter() override {}
    bool isEnabledMultiPage() const override { return false; }

private:
    struct InfoHeader {
        std::uint32_t size;
        std::int32_t width;
        std::int32_t height;
        std::uint16_t planes;
        std::uint16_t bitCount;
        std::uint32_t compression;
        std::uint32_t sizeImage;
        std::int32_t xPelsPerMeter;
        std::int32_t yPelsPerMeter;
        std::uint32_t clrUsed;
        std::uint32_t clrImportant;
    } m_bmih{};
    std::uint64_t m_pixelOffset = 0;
    std::uint32_t m_rowBytes = 0;
    int m_nextRow = 0;
};
