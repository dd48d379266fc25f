#pragma once
// Steps of the one-radiate Ex detector's carrier-sheet mode that stand on their own: the black-belt
// test, the walk over the caller's sheet descriptions, and the cut-out of one side.
#include "DetectSlantAndSizeEx_OneRadiateEx.h"
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

namespace Mrl::Ip::carrier {

using SheetInfo = tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO;

// 0 belt found, 1 none, 87 bad input. offset >= 0 moves the back side's band down by offset, a
// negative one the front's by -offset.
long DetectBlackBelt(const tagMRLIMAGEINFO* image, Mrl::tagPOINT topLeft, Mrl::tagPOINT topRight,
                     Mrl::tagPOINT slant, const SheetInfo* sheet, bool front, int64_t offset);
// Index of the first description that matches both sides (copied into found), or -1.
int64_t DetectSheet(const tagDETECTSLANTSIZEEXBASIC* record, const tagMRLIMAGEINFO* frontImage, SheetInfo& found);
// Sheet length (extend) and margins applied to a rotation record's corners.
long FilterRotInfoCorrect(const tagMRLIMAGEINFO* image, tagROTATEINFO* rot, const SheetInfo* sheet, bool extend);
// The sheet area of one side, grey, at the lower of its resolutions, turned upright into out
// (pixels of its own, released with release_image). mirrored: rot holds the front's area and the
// image is the back, seen from behind.
long FilterCore(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out, tagROTATEINFO* rot, const SheetInfo* sheet,
                bool extend, bool mirrored = false);
// The image's rows laid out again at a longer row length sync (the new bytes zero); false when
// sync is shorter or the pixels can't be had, the image then unchanged.
bool relayRows(tagMRLIMAGEINFO* image, int64_t sync);
// The front's area mirrored as a side seen from behind shows it: column x becomes width - 1 - x,
// left and right corners exchange, and the slant turns the other way.
void MirrorRotInfo(tagROTATEINFO* rot, int64_t width);
// The rotation record from the record's front results (corners with flag 0x10, moved down by a
// positive offset; else the rectangle), then FilterCore (mirrored for the back).
long Filter(const tagMRLIMAGEINFO* image, tagMRLIMAGEINFO* out, const tagDETECTSLANTSIZEEXBASIC* record,
            tagROTATEINFO* rot, const SheetInfo* sheet, uint32_t processFlags, int64_t offset, bool mirrored);

} // namespace Mrl::Ip::carrier
