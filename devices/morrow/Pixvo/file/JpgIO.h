#pragma once
// JFIF JPEG files of one grey or colour page, through the pipeline's coder.

#include "FileIO.h"
#include "util/Jpeg.h"

class JpgIO : public FileIO {
public:
    JpgIO(const char* path, char mode) : FileIO(path, mode), m_jpeg(my_output_message) {}
    ~JpgIO() override { m_jpeg.clear(); }
    static int requiredMetric(int metric);

    void readHeader(Img::tagIMAGEINFO& info, const Json& options) override;
    void readStrip(Img& buffer, int lines) override;
    void readFooter() override;
    void writeFileHeader(const Json&) override { m_jpeg.clear(); }
    void writePageHeader(const Img::tagIMAGEINFO& info, const Json& options) override;
    void writeStrip(const Img& strip) override;
    void writePageFooter() override;
    void writeFileFooter() override { m_jpeg.clear(); }
    bool isEnabledMultiPage() const override { return false; }

private:
    Jpeg m_jpeg;
};
