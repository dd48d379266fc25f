#pragma once
// The WQ:Mark's card and page images: which colour type each of a document's four images carries,
// the settings read for it from the unique options, and the numbered parameters that carry them
// to the front library, medium by medium.

#include <cstdint>
#include <vector>

class PluginIniFileReader;

namespace TolvanPlugin {

struct WQMarkImageFlags {
    bool frontBitonal = false, frontGrey = false, frontColour = false;
    bool rearBitonal = false, rearGrey = false, rearColour = false;
    bool needFrontStamp = false;
    bool frontStampPresent = false;
};

struct DocProcessingParameter {
    uint32_t medium; // 1 card, 2 page
    uint32_t number;
    int32_t value;
};

struct WQMarkImage {
    int colorType = -1; // PellixImageColorTypes, -1 none
    bool deliver = false;
};

struct WQMarkImageSetup {
    // [0] cards, [1] pages; images front 1, front 2, rear 1, rear 2.
    WQMarkImage images[2][4];
    std::vector<DocProcessingParameter> parameters;
};

constexpr int32_t FinalImageFlag = 0x10000;

WQMarkImageSetup SetupWQMarkImages(PluginIniFileReader& unique, const WQMarkImageFlags& flags);

} // namespace TolvanPlugin
