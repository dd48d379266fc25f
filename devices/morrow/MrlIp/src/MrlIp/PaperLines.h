#pragma once
// Straight edge lines of a bright paper on a dark page and their crossings.
#include "InternalImg.h"
#include "MrlIp/SlantAndSize.h"

namespace Mrl::detail {

// y = a·x + b, x = vertical or y = horizontal, by its kind.
struct tagSTRAIGHT {
    enum Kind { General, Vertical, Horizontal };
    Kind kind = General;
    double a = 0.0;
    double b = 0.0;
    double vertical = 0.0;
    double horizontal = 0.0;
};

// 0, or 5 for equal points.
int32_t CalcStraight(tagSTRAIGHT& line, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2);
// 0, 3 (both vertical or both horizontal) or 4 (the lines do not meet in the coordinate range).
int32_t CalcPointFrom2Straights(const tagSTRAIGHT& l1, const tagSTRAIGHT& l2, Mrl::tagPOINT& point);
// Sample k of an edge: 1 when a sample line is outside the image or holds no pixel above 128.
int32_t GetTopStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetBottomStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetLeftStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetRightStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetPaperLine(tagSTRAIGHT& top, tagSTRAIGHT& bottom, tagSTRAIGHT& left, tagSTRAIGHT& right,
                     const Ip::CImg& image);
int32_t CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                               const tagSTRAIGHT& right, tagSLANTSIZEINFO2& info);

} // namespace Mrl::detail
