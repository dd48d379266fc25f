#pragma once
// Edge arrays (one line per column, -1 where there is none): run and median filters, convex-hull
// outlines and contact points, the intersection of the rotated supporting lines, and the slant
// histograms. None of them keeps state; every array belongs to the caller.
#include <vector>

#include "MrlIp/RotateImage.h"

extern "C" {
// Intersection of the line of slope c/a through (0, d) with the perpendicular line of intercept e.
// Values beyond the 64-bit range (a or c of 0) are clamped; a non-number gives 0.
MRLIP_API Mrl::tagPOINT cross(long a, long c, long d, long e);
// The mirrored form: f = a/c.
MRLIP_API Mrl::tagPOINT cross2(long a, long c, long d, long e);

// First (last) index whose entry is not -1; 0 (n - 1) when there is none.
MRLIP_API short leftindex(const short* values, long n);
MRLIP_API short rightindex(const short* values, long n);

// Entries greater than limit become -1.
MRLIP_API void edge_remove_from_bottom(long* values, long n, long limit);

// The valid entry farthest from the chord first..last, below it (high false) or above it.
MRLIP_API long GetContactPoint(const long* values, long first, long last, bool high);
// Appends the hull vertices strictly between first and last, in increasing index order; when record
// is set, contact receives the deepest vertex of the chord. The number appended, or -1 when memory
// ran out (out is then as it was).
MRLIP_API long EnumContactPoint(const long* values, long first, long last, bool high, std::vector<long>& out,
                                long& contact, bool record);
// Appends first, the low-side hull vertices and last; contact receives the deepest vertex (left as
// it was when there is none). False when memory ran out (out is then as it was).
MRLIP_API bool get_outline(const long* values, long first, long last, std::vector<long>& out, long& contact);
MRLIP_API bool get_outline_ex(const long* values, long first, long last, std::vector<long>& out, long& contact,
                              bool low);

// Median of the range entries centred on p; p[0] for range <= 2 (or when memory runs out).
MRLIP_API long get_median_value(const long* p, long range);
// Running median over an odd window, the ends padded with copies of the end entries. False, with
// the array unchanged, for an even or non-positive window or when memory runs out.
MRLIP_API bool revise_median(long* values, long n, long range);
MRLIP_API bool revise_median_ex(long* values, long n, long range);

// Removes every entry that, read as unsigned 16 bits, exceeds a + the mean (order kept). False
// when memory ran out.
MRLIP_API bool filtering_hist_data(std::vector<long>& hist, long a);
// Differences at distance gap left of the first minimum (hist[0]) and from the last minimum on
// (hist[1]), filtered. False for a mode other than 2, missing arrays or no memory.
MRLIP_API bool get_hist2(const long* values, long n, long gap, std::vector<long>* hist, long mode);
// The slant from the larger histogram, sorted in place.
MRLIP_API void get_slant(std::vector<long>* hist, long unused, long gap, long* x, long* y);
}

// Every run of at most limit valid entries (entries other than -1) becomes -1.
MRLIP_API void filtering_edge_data(long* values, long n, long limit);
// Keeps only the longest run of non-negative entries (the first of equally long ones).
MRLIP_API void filtering_edge_data(long* values, long n);
// As get_hist2 around the maximum, unfiltered.
MRLIP_API bool get_hist(const long* values, long n, long gap, std::vector<long>* hist, long mode);
// Short entries (-1 none): out = first valid index, first and last index of the smallest entry
// below 2047, last valid index.
MRLIP_API bool get_hist(const short* values, long n, long unused, long gap, std::vector<long>* hist, long* out);
// Each value as a decimal number, a blank and a line feed, into the named file (owner-only, never
// through a link). False when it cannot be written.
MRLIP_API bool dump_hist(const std::vector<long>& hist, const char* file);
MRLIP_API bool dump_hist(const long* values, long n, const char* file);
