#pragma once
// The Lq205: the first-generation colour scanner, with its colour profiles, light coefficients and
// horizontal brightness compensation.

#include "LoadScanLines.h"
#include "ImageCropping.h"
#include "ScannerDeviceTemplate.h"

#include <array>
#include <memory>

class Lq205 : public ScannerDeviceTemplate {
public:
    // Builds the command set over `pipe`, then sends feeding on and feeding off.
    explicit Lq205(ScannerInterface* pipe);
    ~Lq205() override;

    int ScannerConfig() override;
    int ScannerMechConfig(int send) override;
    int ScannerPermanentMechConfig(int save) override;
    int LoadFromCFGFile(char* path) override;
    int SaveToCFGFile(char* path) override;
    int GetCfgData(unsigned type, unsigned char* buffer, unsigned length) override;
    int SetCfgData(unsigned type, unsigned char* buffer, unsigned length) override;
    unsigned StructToVect(int id, unsigned char* vec) override;
    int VectToStruct(int id, const unsigned char* vec, unsigned size) override;
    using ScannerDeviceTemplate::VectToStruct;

    int ConfigSw() override;
    // Shares of three light intensities that add up to 100 (negative intensities count as 0).
    int LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b);
    int ConfigFrontLight(unsigned red, unsigned green, unsigned blue);
    int ConfigRearLight(unsigned red, unsigned green, unsigned blue);
    int UpdateRGBProfiles(int selector);
    int ImgSetup(int side) override;

    // Brightens each row of a bitmap (`bits` with `height` rows of `stride` bytes, `width` pixels of
    // `bitsPerPixel`) linearly along X: byte j becomes value x (1 + slope x j), counted from the
    // row's start when `forward`, else from its end.
    static void ImgXCompensation(uint8_t* bits, unsigned width, unsigned height, unsigned stride,
                                 unsigned bitsPerPixel, double slope, int forward);

    // 0-based first lit pixel among the first 32 of a side's profiles, 32 when none; in colour
    // the smallest of the three colours' edges.
    unsigned GetLowerEdgePosition(int side, int colour) const;
    unsigned char* GetDIBPtr(int side) override;
    void CropFrontAndRear() override;
    void CropFrontOnly() override;
    void CropRearOnly() override;

    // The scan-line stores (front, rear) with their shading compensation.
    std::unique_ptr<brm::CLoadScanLines> lines[2];
    Lq205Commands commandSet;
    // 0x4C..0x57: front white and black of colours 1 to 3, then the rear ones.
    std::array<std::array<uint8_t, brm::first::kProfileBytes>, 12> colourProfiles{};
    std::array<uint8_t, 6> lightCoefficients{}; // 0x58: front R G B, rear R G B
    unsigned bitsPerPixel[2] = {8, 8}, dpi[2] = {200, 200}, sideMode[2] = {2, 0x402};

    // The upper-border searches of the front and rear images.
    brm::CImageCropping frontCrop, rearCrop;

protected:
    int BuildImage(int side, unsigned char* buffer, unsigned size, unsigned lineFactor) override;
    uint8_t* ModelRecord(int id, unsigned* size) override;
    unsigned ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const override;
    bool ReadsSide(bool enabled, bool requested, bool read) const override { return (enabled && !read) || requested; }
};
