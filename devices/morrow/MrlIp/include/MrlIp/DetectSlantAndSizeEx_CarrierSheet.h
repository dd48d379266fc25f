#pragma once
// Image and geometry helpers of the carrier-sheet detection: allocation and copies of image
// descriptions, a grey copy, area-average resolution reduction, cut-outs, row filling, and the
// geometry of four-point areas (turning by a slant vector, corner order, rescaling, segment
// crossings, the bounding box of an overlap).
//
// Four-point areas are arrays of four points in the order top-left, bottom-left, top-right,
// bottom-right. Slant vectors have both components zero or positive: x >= y is a top edge falling
// to the right with slope y/x, x < y one rising with slope x/y.
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/SlantAndSize.h"
#include "MrlIp/SlantSizeEx.h"

// One carrier-sheet description of the setting-info record's list; each record is found from the
// previous one by that one's cbsize. Lengths in micrometres.
struct tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO {
    uint32_t cbsize;
    uint32_t dwTag;        // bit 0: recognise by the black belt; 0: take it without a test
    uint32_t th_br[2];     // darkness levels, front and back; bytes 0, 1, 2 for samples 0, 1, 2
    int64_t len_belt;      // end of the belt band below the top edge
    int64_t len_ignore;    // its start
    uint32_t dwTh_black;   // black share threshold, 16.16
    uint32_t dwReserved;
    int64_t SheetSize[2];  // width, length (0: to the image's end)
    int64_t SheetMargin[4]; // top, left, right, bottom
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO) == 88 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, len_belt) == 16 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, dwTh_black) == 32 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, SheetSize) == 40 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX_CARRIERSHEET_INFO, SheetMargin) == 56);

extern "C" {
// Pixels for a description: lSync 0 becomes the row length of its width; tImageSize is set.
// 0, or -1 for a null image, an empty size, bits per pixel other than 1, 8, 24, or no memory.
MRLIP_API int32_t alloc_image(tagMRLIMAGEINFO* image, uint8_t fill);
MRLIP_API void release_image(tagMRLIMAGEINFO* image);
// The description without its pixels (dwSize 104, lpImage null).
MRLIP_API void copy_image_info(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
// Sample 1 of each pixel as an 8-bit image; 0 or -1.
MRLIP_API int32_t to_gray_image(tagMRLIMAGEINFO* dst, const tagMRLIMAGEINFO* src);
// A 24-bit plane-order image in pixel order; 0 or -1.
MRLIP_API int32_t to_lineorder_color_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst);
// Rectangle of an 8-bit image; 0, 87 bad input, 14 no memory.
MRLIP_API int32_t cutout_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t x, int64_t y,
                                int64_t width, int64_t height);
// Area-average reduction from resolution source to target along x (columns from first, at most
// limit wide) or along y (rows from first, at most limit high); 0, 87 bad input, 14 no memory.
MRLIP_API int32_t to_rescn_x_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t target,
                                    int64_t source, int64_t first, int64_t limit);
MRLIP_API int32_t to_rescn_y_bitmap(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, int64_t target,
                                    int64_t source, int64_t first, int64_t limit);
// Sets the first (top) or last rows covering lengthUm micrometres to value.
MRLIP_API void FillImageUpside(tagMRLIMAGEINFO* image, int64_t lengthUm, uint8_t value, bool top);

MRLIP_API void CheckFourPoint(Mrl::tagPOINT* points);
MRLIP_API void RotateRect(Mrl::tagRECT* rect, Mrl::tagPOINT slant);
MRLIP_API void rot_info_rescon(tagROTATEINFO* rot, int32_t newX, int32_t oldX, int32_t newY, int32_t oldY);
MRLIP_API Mrl::tagPOINT BuildSlant(Mrl::tagPOINT slant, int64_t xres, int64_t yres, int64_t lengthUm);
MRLIP_API void Result2RotInfo_Deskew(const tagDETECTSLANTSIZEEXBASIC* result, tagROTATEINFO* rot);
MRLIP_API void Result2RotInfo_CutOut(const tagDETECTSLANTSIZEEXBASIC* result, tagROTATEINFO* rot);
MRLIP_API void rescon_four_point(tagDETECTSLANTSIZEEXBASIC* result, int64_t xNum, int64_t xDen, int64_t yNum,
                                 int64_t yDen);
MRLIP_API void rescon_rect(Mrl::tagRECT* rect, int64_t xNum, int64_t xDen, int64_t yNum, int64_t yDen);
MRLIP_API void get_rect_from_points(Mrl::tagRECT* rect, const Mrl::tagPOINT* points, int64_t count);
// True when the segment a-b meets the unbounded line through c and d; crossing may be null.
MRLIP_API bool is_cross_line(Mrl::tagPOINT a, Mrl::tagPOINT b, Mrl::tagPOINT c, Mrl::tagPOINT d,
                             Mrl::tagPOINT* crossing);
MRLIP_API void compare_rect_and_four_point(Mrl::tagRECT* rect, Mrl::tagPOINT slant, const Mrl::tagPOINT* points);
MRLIP_API void calc_rect_core_for_carrier_sheet(tagDETECTSLANTSIZEEXBASIC* result, const tagROTATEINFO* rot,
                                                int64_t xNum, int64_t xDen, int64_t yNum, int64_t yDen);
}

// Turns four points by the slant vector's angle, then puts them in corner order; nothing when a
// component of the vector is 0.
MRLIP_API void RotateFourPoint(Mrl::tagPOINT* points, const Mrl::tagPOINT& slant);
MRLIP_API void RotateFourPoint(tagDETECTSLANTSIZEEXBASIC* record, const Mrl::tagPOINT& slant);
