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
    void writeFileFooter() override;
    bool isEnabledMultiPage() const override { return m_multipage; }

private:
    // Takes the page whose header was written but whose directory was not out of the file, so that
    // the next page starts a directory of its own.
    void dropUnfinishedPage();

    int m_row = 0;
    bool m_multipage = false;
    // A page header was written and its page not ended; its directory is in the file once checkpointed.
    bool m_pageOpen = false;
    bool m_checkpointed = false;
    // The file could not be taken back to its last whole page: nothing more is written to it.
    bool m_broken = false;
    // One line of the page being written, when it does not go to libtiff in place.
    std::vector<unsigned char> m_line;
};
