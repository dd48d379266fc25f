#pragma once
// The pictures of the simulated scanner: a check-like front with its code line printed in an
// E-13B-looking band, and a rear with an endorsement stamp; as bitonal G4 TIFFs in the strict
// profile and as grey JPEG-in-TIFF images.

#include <cstdint>
#include <string>
#include <vector>

namespace SimImages {

using Bytes = std::vector<uint8_t>;

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dpi = 0;
    std::vector<uint8_t> ink; // one byte per pixel: 1 ink, 0 paper
};

// 6 by 2.75 inches at 200 dpi; the same document always gives the same picture.
Picture DrawFront(const std::string& codeLine, int serial);
Picture DrawRear(int serial);

// Group 4 TIFF under the fixed strict-profile header; empty on failure.
Bytes EncodeBitonalTiff(const Picture& picture);
// The picture at half resolution in 256 grey levels, as JPEG wrapped in TIFF; empty on failure.
Bytes EncodeGreyTiff(const Picture& picture);

} // namespace SimImages
