// Handwriting features: the character normalised by line density, its contours chain-coded,
// histogrammed in zones, sampled and projected onto 128 values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "GlyvonRec.h"

constexpr int kHwPitch = 200;
constexpr int kHwContourCapacity = 5000;
constexpr int kHwFeatureValues = 392;
constexpr int kHwReducedValues = 128;
constexpr int kHwWorkSize = 248704;

// The work block: twelve pointers into itself, then its buffers.
struct HwWork {
    float* feature;        // 392
    uint8_t* frame;        // 200-wide
    float* reduced;        // 128, over the frame's start
    uint8_t* sums;         // 200-wide
    uint8_t* smoothed;     // 200-wide
    uint8_t* normalised;   // 200-wide, 80 x 80 used
    int32_t* xs;           // 5000
    int32_t* ys;           // 5000
    int32_t* dirs;         // 5000
    int32_t* hist;         // 13 x 13 x 16
    float* hist_f;         // 13 x 13 x 16
    float* hist8;          // 13 x 13 x 8
};

GLYVON_LOCAL int hw_feat_init(RecObj* rec);
GLYVON_LOCAL int hw_feat_zero_clear(RecObj* rec);
GLYVON_LOCAL int hw_feat_term(RecObj* rec);
GLYVON_LOCAL HwWork* hw_work_of(RecObj* rec);

GLYVON_LOCAL int hw_normalize(const uint8_t* top, int row_bytes, int height, int x, int width, uint8_t* out,
                              int rotation);
// The black runs of a line of L pixels read at position p x step (p from 1): first and last
// position of each run; a run reaching the end closes at L - 1.
GLYVON_LOCAL std::vector<int> hw_runs(const uint8_t* line, ptrdiff_t step, int L);
// The line-density spacing of each of the line's pixels.
GLYVON_LOCAL void hw_spacings(const uint8_t* line, ptrdiff_t step, int L, float* out);
GLYVON_LOCAL void frame2(uint8_t* image, int columns, int rows, int pitch);
GLYVON_LOCAL void filt2x2(const uint8_t* image, int pitch8, int columns, int rows, uint8_t* sums);
GLYVON_LOCAL void norm78x78g(const uint8_t* image, const uint8_t* sums, int columns, int rows, int pitch,
                             uint8_t* out, float alpha, int out_pitch);
GLYVON_LOCAL void binarize_g(uint8_t* image, int pitch8, int columns, int rows);
GLYVON_LOCAL void fltm8b(const uint8_t* in, int columns, int rows, int pitch, int reserved, uint8_t* out);
GLYVON_LOCAL int bdfl8(uint8_t* image, int columns, int rows, int pitch, int reserved, int32_t* xs, int32_t* ys);
GLYVON_LOCAL void index16(const int32_t* xs, const int32_t* ys, int32_t* dirs, int count);
GLYVON_LOCAL void histgram2(const int32_t* xs, const int32_t* ys, const int32_t* dirs, int count, int32_t* hist,
                            int zones_x, int zones_y, int directions, int width, int height);
GLYVON_LOCAL void Hist16to8_121(const float* hist16, float* hist8, int zones_x, int zones_y);
GLYVON_LOCAL void gsmpl(const float* hist8, float* out, int grid, int directions);
GLYVON_LOCAL void pow2(float* values, int count);
GLYVON_LOCAL void reduce(RecObj* rec);
// The whole pipeline on one rectangle; the reduced vector lands in the work's `reduced`.
GLYVON_LOCAL int get_feat_hwrecog(RecObj* rec, const RecImage* image, const RecRect* rect);
