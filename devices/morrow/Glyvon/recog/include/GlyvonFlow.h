// The steps of one recognition call between the segmentation and the result buffer.
#pragma once

#include <cstdint>

#include "GlyvonRec.h"
#include "Vodra.h"

// Where the result buffer is written.
struct VodraOutput {
    uint8_t* buffer;
    uint64_t used;
    uint64_t size;
};

// Runs the caller's line callback with the handle marked as inside it, so that the handle is
// neither recognised with nor released from there.
inline void vodra_report_line(VodraHandle* handle, VodraLineCallback callback, int x, int y, int width,
                              int height) {
    struct Mark {
        VodraHandle* h;
        ~Mark() { h->in_callback = 0; }
    } mark{handle};
    handle->in_callback = 1;
    callback(x, y, width, height);
}

namespace vodracall {
// The filtered copy of the line recognition, by the mode's character kind and filter bits and the
// image's resolution (allocated with new[]): 0, or the answer.
GLYVON_LOCAL int filteredCopy(const OCR_ImageInfo* image, const OCR_RectInfo* rect, unsigned mode, uint8_t** out);
}  // namespace vodracall

// Segmentation driver.
GLYVON_LOCAL int vodriocr_seg(BlockInfo* area, SegBuffer* work, int flags);
GLYVON_LOCAL void h_linepitch(BlockInfo* area);
GLYVON_LOCAL void v_linepitch(BlockInfo* area);
GLYVON_LOCAL int vodriocr_seg_frame(BlockInfo* area, SegBuffer* work, int expected, int parameter, int unused,
                                    int type, int flag);
// The box found (narrowed rectangle) and its number of cells.
GLYVON_LOCAL int vodriocr_seg_box(BlockInfo* area, SegBuffer* work, SegRect* box, int32_t* cells);
GLYVON_LOCAL int vodriocr_get_char_rect(BlockInfo* area, const SegImage* image);

// Code assignment.
GLYVON_LOCAL int onum_one_recog(VodraHandle* handle, const RecImage* image, const RecRect* rect, uint16_t* codes,
                                uint16_t* values, int ignored, int count);
GLYVON_LOCAL int vodriocr_code(VodraHandle* handle, int ignored, uint16_t* codes, uint16_t* values,
                               VodraLineCallback callback);
// The frame form: unreadable cells stay as blanks.
GLYVON_LOCAL int vodriocr_code_frame(VodraHandle* handle, int ignored, uint16_t* codes, uint16_t* values,
                                     VodraLineCallback callback);
GLYVON_LOCAL int jocr_hdiv_join_check(CharInfo* head, int primary, int primary_average, CharInfo* secondary,
                                      int secondary_count, int secondary_average, LineInfo* line);
GLYVON_LOCAL int jocr_vdiv_join_check(CharInfo* head, int primary, int primary_average, CharInfo* secondary,
                                      int secondary_count, int secondary_average, LineInfo* line);
GLYVON_LOCAL void h_noise_check(LineInfo* line);
GLYVON_LOCAL void v_noise_check(LineInfo* line);
GLYVON_LOCAL void remove_thin_noise(CharInfo* first, int count);
GLYVON_LOCAL void vodriocr_chkcand(BlockInfo* area, uint16_t* codes, uint16_t* values);

// MICR line correction.
GLYVON_LOCAL void micr_correct(VodraHandle* handle, const SegImage* image, const SegRect* rect);

// Candidate correction.
GLYVON_LOCAL int vodriocr_correctP(VodraHandle* handle, int direction, int mode, uint16_t* codes, uint16_t* values);
GLYVON_LOCAL void vodriocr_rot_pos(LineInfo* first, int width);
GLYVON_LOCAL void vodriocr_ret_pos(LineInfo* first, int width);
GLYVON_LOCAL uint16_t Hmoji_chk(const uint16_t* codes, int width_ratio, int height_ratio, int span, int offset);
GLYVON_LOCAL int Hadd_tbl(uint16_t* list, uint16_t* values, int n, uint16_t code, uint16_t value);

// Drop-out colour passes.
GLYVON_LOCAL void remove_small_noise_dropout(LineInfo* first, int min_size, const SegImage* image);
GLYVON_LOCAL void dropout_widen_boxes(BlockInfo* area, const SegImage* image);
GLYVON_LOCAL void check_rect_size_for_get_circumscribed_rectangle(CharInfo* chr, const OCR_RectInfo* rect);
GLYVON_LOCAL int vodriocr_code_dropout(VodraHandle* handle, int ignored, uint16_t* codes, uint16_t* values,
                                       VodraLineCallback callback, int min_size);
GLYVON_LOCAL void remove_noise_line_dropout(LineInfo* first, int min_size, const OCR_RectInfo* rect, uint16_t* codes,
                                            uint16_t* values);
// A comb cell: its left boundary, where its character starts and ends, and what the matching found.
struct DropoutCell {
    int left = 0, start = 0, right = 0;
    uint8_t flags = 0;
};
// Matches the characters of a line (left edges xs, ends x + width, left to right) to the comb's
// boundaries bounds[0..n] (comb at x, width w, tolerance tol) and fills the n cells.
GLYVON_LOCAL void dropout_match_cells(const int* xs, const int* ends, int count, const int* bounds, int n, int x,
                                      int w, int tol, DropoutCell* cells);

// Space and line-feed insertion.
GLYVON_LOCAL int vodriocr_addspcr(BlockInfo* area, int direction);

// Result output.
GLYVON_LOCAL int vodriocr_out(VodraOutput* out, BlockInfo* area, int mode);

// Little-endian record sizes of the result buffer.
constexpr int kOcrAreaBytes = 24;
constexpr int kOcrLineBytes = 16;
constexpr int kOcrCharBytes = 56;
