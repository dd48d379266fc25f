#pragma once
// PDF, PDF/A and PPTX documents written by the outside engine, page by page.

#include "FileIO.h"

#include <string>

class PdfIO : public FileIO {
public:
    PdfIO(const char* path, char mode) : FileIO(path, mode) {}
    ~PdfIO() override;
    static int requiredMetric(int metric);

    void* open_r(const char*, const Json&) override { return nullptr; }
    void* open_w(const char* path, const Json& options) override;
    void close(void* handle) override;
    void readHeader(Img::tagIMAGEINFO&, const Json&) override {}
    void readStrip(Img&, int) override {}
    void readFooter() override {}
    void writeFileHeader(const Json& options) override;
    void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) override;
    void writeStrip(const Img& strip) override;
    void writePageFooter() override;
    void writeFileFooter() override {}
    bool isEnabledMultiPage() const override { return m_multipage; }

    void closeJpg();

private:
    void* openEngine(const char* path, const Json& options);

    FileIO* m_jpg = nullptr;
    std::string m_jpgPath;
    bool m_multipage = false;
    bool m_pptx = false;
    bool m_compressed = false;
};
