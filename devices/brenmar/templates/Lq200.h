#pragma once
// The Lq200: the first-generation grey scanner.

#include "PICLoadScanLines.h"
#include "ImageCropping.h"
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

    // 0-based first lit pixel among the first 32 of a side's profiles, 32 when none.
    unsigned GetLowerEdgePosition(int side) const;
    unsigned char* GetDIBPtr(int side) override;
    void CropFrontAndRear() override;
    void CropFrontOnly() override;
    void CropRearOnly() override;

    // The scan-line stores (front, rear) with their shading compensation.
    std::unique_ptr<brm::CPICLoadScanLines> lines[2];
    Lq200Commands commandSet;
    unsigned bitsPerPixel[2] = {8, 8}, dpi[2] = {200, 200};

    // The upper-border searches of the front and rear images.
    brm::CImageCropping frontCrop, rearCrop;

protected:
    int BuildImage(int side, unsigned char* buffer, unsigned size, unsigned lineFactor) override;
    unsigned ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const override;
    bool ReadsSide(bool enabled, bool requested, bool read) const override { return (enabled || requested) && !read; }
};
