#pragma once
// The Lq200: the first-generation grey scanner.

#include "PICLoadScanLines.h"
#include "ScannerDeviceTemplate.h"

#include <memory>

class Lq200 : public ScannerDeviceTemplate {
public:
    // Builds the command set over `pipe`, then sends feeding off twice.
    explicit Lq200(ScannerInterface* pipe);
    ~Lq200() override;

    int ScannerConfig() override;
    int ScannerMechConfig(int send) override;
    int LoadFromCFGFile(char* path) override;
    int SaveToCFGFile(char* path) override;
    unsigned StructToVect(int id, unsigned char* vec) override;
    int VectToStruct(int id, const unsigned char* vec, unsigned size) override;
    using ScannerDeviceTemplate::VectToStruct;

    int ImgSetup(int side) override;
    int RdImgCmdSetup() override;
    int ConfigSw() override;

    // The scan-line stores (front, rear) with their shading compensation.
    std::unique_ptr<brm::CPICLoadScanLines> lines[2];
    Lq200Commands commandSet;
    unsigned bitsPerPixel[2] = {8, 8}, dpi[2] = {200, 200};

protected:
    unsigned ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const override;
    bool ReadsSide(bool enabled, bool requested, bool read) const override { return (enabled || requested) && !read; }
};
