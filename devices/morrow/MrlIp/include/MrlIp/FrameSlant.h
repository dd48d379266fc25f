#pragma once
// Plain functions of the slant from a frame outline: the outline's profiles are 16-bit values per
// position, -1 where there is no edge; segments of a profile's outline are tagVECTOR_INFO records.
#include <cstddef>
#include <cstdint>

#include "MrlIp/RotateImage.h"

struct tagVECTOR_INFO {
    int64_t vec[2]; // dx (along the positions), dy (along the values)
    double area;
    double length;
    double degree;
    double confidence; // -1: no longer counts
};
static_assert(sizeof(tagVECTOR_INFO) == 48 && offsetof(tagVECTOR_INFO, confidence) == 40);

extern "C" {
// Slant vector, corners and enclosing box (each (left, bottom), (right, bottom), (right, top),
// (left, top), bottom the larger position) of an outline given as two edge profiles: for each
// position where the document begins (near) and, reversed against `top`, where it ends (far), -1
// where there is no edge. Both profiles are changed in place: smoothed, and the far one turned back
// into plain values. Nothing happens for a null pointer; a resolution below 1, or memory running
// out, leaves the fall-backs (slant (1, 0), all points 0).
MRLIP_API void get_slant_fromFrame(int16_t* nearEdge, int16_t* farEdge, long count, int16_t top, int16_t xres,
                                   int16_t yres, Mrl::tagPOINT* slant, Mrl::tagPOINT* corners,
                                   Mrl::tagPOINT* box);

// The value of pi every angle conversion of the outline slant uses.
MRLIP_API double pi();

// One line per entry, "position, value", into a new owner-only file, never through a link; false
// when it cannot be written whole (a file cut short is removed).
MRLIP_API bool dump_data(const int16_t* values, long count, const char* path);
// Diagnostics of the outline slant that write nothing.
MRLIP_API void dump_vector(const tagVECTOR_INFO* segments, long count, const char* path);
MRLIP_API void dump_degree(const tagVECTOR_INFO* segments, long count, const char* path);
MRLIP_API void dump_area(const tagVECTOR_INFO* segments, long count, const char* path);
MRLIP_API void dump_confidence(const tagVECTOR_INFO* segments, long count, const char* path);
MRLIP_API void dump_length(const tagVECTOR_INFO* segments, long count, const char* path);
MRLIP_API void dump_pvvec(const Mrl::tagPOINT* points, long count, const char* path);
MRLIP_API void dump_xvec(const long* positions, long count, const char* path);
MRLIP_API void dump_sort(const tagVECTOR_INFO* const* order, long count, const char* path);
MRLIP_API void dump_sort2(const tagVECTOR_INFO* const* order, long count, const char* path);
MRLIP_API void dump_candidate_left(const tagVECTOR_INFO* first, const tagVECTOR_INFO* second,
                                   const char* path);
MRLIP_API void dump_candidate_right(const tagVECTOR_INFO* first, const tagVECTOR_INFO* second,
                                    const char* path);

// Decimal digits of n (0 for 0).
MRLIP_API int CountSingleFigures(int64_t n);
// Whether the folded angles (90 - a above 45 degrees) of a and b differ by less than limit.
MRLIP_API bool IsNear(double a, double b, double limit);
// The four candidates of the vote no longer count (confidence -1); null ones are passed over.
MRLIP_API void clean_vinfo(tagVECTOR_INFO* a1, tagVECTOR_INFO* a2, tagVECTOR_INFO* b1, tagVECTOR_INFO* b2);
// When b equals a in every field, b no longer counts and its length becomes 0.
MRLIP_API void disable(const tagVECTOR_INFO* a, tagVECTOR_INFO* b);
// Slant (1, 0), and the four points of each set (0, 0); null ones are passed over.
MRLIP_API void clean_result_arg(Mrl::tagPOINT* slant, Mrl::tagPOINT* corners, Mrl::tagPOINT* box);
// Index quadruples of both profiles: first edge, first and last position of the smallest value of
// 0 or more, last edge.
MRLIP_API void get_4indexes(const int16_t* nearEdge, const int16_t* farEdge, long count, long nearQ[4],
                            long farQ[4]);
// First (last) position with a value of 0 or more; 0 (count - 1) when there is none.
MRLIP_API long get_left_index(const int16_t* profile, long count);
MRLIP_API long get_right_index(const int16_t* profile, long count);
// First (get_rside) and last (get_lside) position with an edge, as (position, value); (0, 0) when
// there is none.
MRLIP_API Mrl::tagPOINT get_rside(const int16_t* profile, long count);
MRLIP_API Mrl::tagPOINT get_lside(const int16_t* profile, long count);
}
