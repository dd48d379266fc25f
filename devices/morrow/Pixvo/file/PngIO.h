#pragma once
// PNG files through libpng; any libpng warning ends the operation as a failure.

#include "FileIO.h"

#include <png.h>

class PngIO : public FileIO {
public:
    PngIO(const char* path, char mode) : FileIO(path, mode) {}
    ~PngIO() override { clear(); }
    static int requiredMetric(int metric);

    void close(void* handle) override;
    void readHeader(Img::tagIMAGEINFO& info, const Json& options) override;
    void readStrip(Img& buffer, int lines) override;
    void readFooter() override;
    void writeFileHeader(const Json&) override {}
    void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) override;
    void writeStrip(const Img& strip) override;
    void writePageFooter() override;
    void writeFileFooter() override {}
    bool isEnabledMultiPage() const override { return false; }

    void clear();

private:
    png_structp m_read = nullptr;
    png_structp m_write = nullptr;
    png_infop m_pngInfo = nullptr;
};
