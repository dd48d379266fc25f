#pragma once
// The lit part of an image module found in its reference profiles, the crop of fresh images at
// the document's upper border, and the split of three light intensities into percentages.
//
// Used by the same members of `ScannerLQ24xDeviceTemplate`, `ScannerBRMLq1xxDeviceTemplate` and
// `ScannerLQ23xDeviceTemplate`: `GetLowerEdgePosition`, `GetUpperEdgePosition` (from `GetImageX`
// and the long-image steps), `CropFrontAndRear`, `CropFrontOnly`, `CropRearOnly` (from `GetImages`
// and `LongImage_EndRead`), `LightPercentages` and `YPixelSize` (from `ScannerConfig`, `ConfigSw`).

#include <cstdint>

namespace brm {
class CImageCropping;
class CLoadScanLines;
} // namespace brm

namespace brm::host {

// 1-based index of the first of the first 32 pixels whose white and black bytes differ by more
// than 64; 33 when none does. Reads 32 bytes of each profile.
unsigned GetLowerEdgePosition(const uint8_t* white, const uint8_t* black);
// 1-based index of the last lit pixel among the last 31 of `nGoodPixel`; nGoodPixel - 31 when none
// is, nGoodPixel itself below 32 pixels, 0 for none. Counts above the profile length are cut.
unsigned GetUpperEdgePosition(const uint8_t* white, const uint8_t* black, unsigned nGoodPixel);

// Percentages that add up to 100, the largest intensity taking the remainder; 33/34/33 and 0
// when all three are 0.
int LightPercentages(unsigned red, unsigned green, unsigned blue, unsigned* redPercent, unsigned* greenPercent,
                     unsigned* bluePercent);

// The pixel count of the compensation tables: the rear module's for either side.
inline uint16_t YPixelSize(uint16_t rearNGoodPixel) { return rearNGoodPixel; }

// An image to crop: its builder, and the resolution and depth it was scanned with (the scanning
// resolution also when the DIB was reduced afterwards).
struct CropImage {
    CLoadScanLines* builder = nullptr;
    unsigned dpi = 0;
    unsigned bitsPerPixel = 0;
};

// The row the search finds above the document; false, and nothing searched, without a DIB.
bool FindCropBorder(CImageCropping& search, const CropImage& image, unsigned* border);
// Both sides keep rows 0 to the larger border; the auxiliary front image is cut with the front.
// Nothing is cut when no image could be searched.
void CropFrontAndRear(CImageCropping& frontSearch, CImageCropping& rearSearch, const CropImage& front,
                      CLoadScanLines* auxFront, const CropImage& rear);
void CropFrontOnly(CImageCropping& frontSearch, const CropImage& front, CLoadScanLines* auxFront);
void CropRearOnly(CImageCropping& rearSearch, const CropImage& rear);

} // namespace brm::host
