#pragma once
// The pipeline's own raw files: the 28-byte page description, then the lines.

#include "FileIO.h"

class RawIO : public FileIO {
public:
    RawIO(const char* path, char mode) : FileIO(path, mode) {}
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
};
