#pragma once
// TIFF files through libtiff: bitonal, grey and colour pages, optionally appended to one file.

#include "FileIO.h"

#include <string>
#include <vector>

class TifIO : public FileIO {
public:
    TifIO(const char* path, char mode) : FileIO(path, mode) {}
    static int requiredMetric(int metric);

    void* open_r(const char* path, const Json& options) override;
    void* open_w(const char* path, const Json& options) override;
    void close(void* handle) override;
    void readHeader(Img::tagIMAGEINFO& info, const Json& options) override;
    void readStrip(Img& buffer, int lines) override;
    void readFooter() override {}
    void writeFileHeader(const Json&) override {}
    void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) override;
    void writeStrip(const Img& strip) override;
    void writePageFooter() override;
    void writeFileFooter() override {}
    bool isEnabledMultiPage() const override { return m_multipage; }

private:
    int m_row = 0;
    bool m_multipage = false;
    // One line of the page being written, when it does not go to libtiff in place.
    std::vector<unsigned char> m_line;
};
