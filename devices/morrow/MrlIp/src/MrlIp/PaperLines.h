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
// The crossings of the single cases: a general line with a horizontal one (XParallel) or a vertical
// one (YParallel), and a horizontal with a vertical one; 0, or 4 outside the coordinate range.
int32_t CalcPointStraightandXParallel(const tagSTRAIGHT& line, const tagSTRAIGHT& horizontal,
                                      Mrl::tagPOINT& point);
int32_t CalcPointStraightandYParallel(const tagSTRAIGHT& line, const tagSTRAIGHT& vertical,
                                      Mrl::tagPOINT& point);
int32_t CalcPointXParallelandYParallel(const tagSTRAIGHT& horizontal, const tagSTRAIGHT& vertical,
                                       Mrl::tagPOINT& point);
// y = x * a + b of a general line, truncated; 0 outside the coordinate range.
int64_t SetXGetY(const tagSTRAIGHT& line, int64_t x);
// The first pixel brighter than 128 in column k from the top (bottom), or in row k from the left
// (right): 0 with the point, 1 when there is none or k lies outside the image.
int32_t GetTopPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k);
int32_t GetBottomPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k);
int32_t GetLeftPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k);
int32_t GetRightPoint(const Ip::CImg& image, Mrl::tagPOINT& point, int64_t k);
// Sample k of an edge: 1 when a sample line is outside the image or holds no pixel above 128.
int32_t GetTopStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetBottomStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetLeftStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
int32_t GetRightStraight(tagSTRAIGHT& line, const Ip::CImg& image, int64_t k);
// Sets the line's pixels inside the image to 255: one a column for a general or horizontal line,
// one a row for a vertical one.
void DebugDrawStraight(Ip::CImg& image, const tagSTRAIGHT& line);
int32_t GetPaperLine(tagSTRAIGHT& top, tagSTRAIGHT& bottom, tagSTRAIGHT& left, tagSTRAIGHT& right,
                     const Ip::CImg& image);
int32_t CalcSlantFrom4Straight(const tagSTRAIGHT& top, const tagSTRAIGHT& bottom, const tagSTRAIGHT& left,
                               const tagSTRAIGHT& right, tagSLANTSIZEINFO2& info);

} // namespace Mrl::detail
