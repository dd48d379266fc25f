// Edges of the lit sensor part, crops at the upper border, light percentages.

#include "EdgesAndLight.h"

#include "ImageCropping.h"
#include "LoadScanLines.h"
#include "Profiles.h"

#include <algorithm>

namespace brm::host {
namespace {

bool Lit(const uint8_t* white, const uint8_t* black, unsigned i) { return int(white[i]) - int(black[i]) > 64; }

// Truncated, then kept to its low eight bits: a wrapped sum can make the quotient far exceed 255.
unsigned Percent(unsigned value, unsigned sum) {
    return uint8_t(uint64_t(double(float(value)) * 100.0 / double(float(sum))));
}

void Cut(CLoadScanLines* builder, unsigned border) {
    if (builder != nullptr && builder->CLSGetDIB() != nullptr)
        builder->ExtractArea(0, 0, 0, int(std::min<unsigned>(border, 0x7FFFFFFF)));
}

} // namespace

unsigned GetLowerEdgePosition(const uint8_t* white, const uint8_t* black) {
    unsigned i = 0;
    while (i < 32 && !Lit(white, black, i))
        ++i;
    return i + 1;
}

unsigned GetUpperEdgePosition(const uint8_t* white, const uint8_t* black, unsigned nGoodPixel) {
    const unsigned n = std::min(nGoodPixel, ProfileStore::kProfileBytes);
    if (n == 0)
        return 0;
    unsigned i = n - 1;
    while (i > n - 32 && !Lit(white, black, i))
        --i;
    return i + 1;
}

int LightPercentages(unsigned red, unsigned green, unsigned blue, unsigned* redPercent, unsigned* greenPercent,
                     unsigned* bluePercent) {
    const unsigned sum = red + green + blue;
    if (sum == 0) {
        *redPercent = 33;
        *greenPercent = 34;
        *bluePercent = 33;
        return 0;
    }
    enum { kRed, kGreen, kBlue } largest = kRed;
    unsigned top = red;
    if (red <= green) {
        largest = kGreen;
        top = green;
    }
    if (blue > top)
        largest = kBlue;
    if (largest == kGreen) {
        *redPercent = Percent(red, sum);
        *bluePercent = Percent(blue, sum);
        *greenPercent = 100 - *redPercent - *bluePercent;
    } else if (largest == kRed) {
        *greenPercent = Percent(green, sum);
        *bluePercent = Percent(blue, sum);
        *redPercent = 100 - *greenPercent - *bluePercent;
    } else {
        *redPercent = Percent(red, sum);
        *greenPercent = Percent(green, sum);
        *bluePercent = 100 - *redPercent - *greenPercent;
    }
    return 1;
}

bool FindCropBorder(CImageCropping& search, const CropImage& image, unsigned* border) {
    CLoadScanLines* b = image.builder;
    if (b == nullptr || b->CLSGetDIB() == nullptr)
        return false;
    const unsigned pelsPerMetre = image.dpi * 10000 / 254;
    *border = search.FindUpperBorder(b->CLSFindBits(), unsigned(b->CLSWidth()), unsigned(b->CLSHeight()),
                                     pelsPerMetre, pelsPerMetre, image.bitsPerPixel, b->CLSWidthBytes());
    return true;
}

void CropFrontAndRear(CImageCropping& frontSearch, CImageCropping& rearSearch, const CropImage& front,
                      CLoadScanLines* auxFront, const CropImage& rear) {
    unsigned frontBorder = 0, rearBorder = 0;
    const bool searchedFront = FindCropBorder(frontSearch, front, &frontBorder);
    const bool searchedRear = FindCropBorder(rearSearch, rear, &rearBorder);
    if (!searchedFront && !searchedRear)
        return;
    const unsigned border = std::max(frontBorder, rearBorder);
    Cut(front.builder, border);
    Cut(auxFront, border);
    Cut(rear.builder, border);
}

void CropFrontOnly(CImageCropping& frontSearch, const CropImage& front, CLoadScanLines* auxFront) {
    unsigned border = 0;
    if (!FindCropBorder(frontSearch, front, &border))
        return;
    Cut(front.builder, border);
    Cut(auxFront, border);
}

void CropRearOnly(CImageCropping& rearSearch, const CropImage& rear) {
    unsigned border = 0;
    if (FindCropBorder(rearSearch, rear, &border))
        Cut(rear.builder, border);
}

} // namespace brm::host
