// Records of the segmentation work area, shared by the segmentation and the recogniser.
// Both read and write the nodes field by field, so the layouts are fixed and checked here.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Nodes lie at multiples of 4 in the area (character nodes with an odd candidate count, areas laid
// into caller memory), so every record is aligned to 4; the offsets are the natural ones.
#pragma pack(push, 4)

struct SegImage {
    const uint8_t* data;
    int32_t row_bytes;
    int32_t width;
    int32_t height;
    int32_t resolution;
};

struct SegRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct SegBuffer {
    void* base;
    uint64_t used;
    uint64_t size;
};

struct SegFormat {
    uint8_t direction;
    uint8_t slant_division;
    uint8_t divide_switch;
    uint8_t adjust_switch;
    uint8_t extra_switches[5];
    uint8_t candidate_count;
    uint8_t pitch_mode;  // the recogniser's character kind: 1 fixed pitch, 2 MICR line, 3 drop-out colour
    uint8_t piece_mode;
    uint8_t shrink_to_ink;
    uint8_t format_bytes[3];
    int16_t min_point;
    int16_t max_point;
    int32_t format_word;
};

struct SegSizes {
    int32_t min_char_size;
    int32_t max_char_size;
    int32_t wide_area_along;
    int32_t wide_area_across;
    int32_t separator_gap;
    int32_t half_min_char_size;
    int32_t narrow_char_width;
    int32_t min_line_height;
    int32_t ratio_percent;
    uint8_t size_extra[24];
    int32_t size_tail;
};

// Column cache of an open block: one byte column transposed into 8 bit-planes.
struct LineWork {
    uint8_t* planes;
    int32_t plane_capacity;
    int32_t cached_column;
    int32_t cached_row;
    int32_t cached_rows;
    int32_t plane_stride;
    uint8_t column_or;
    uint8_t cache_state;
    uint8_t reserved[10];
};

struct StripInfo {
    int32_t start;
    int32_t line_top;
    int32_t end;
    int32_t line_bottom;
    int64_t offset;
    int32_t scan_pos;
    uint8_t pending;
    uint8_t projected;
    uint8_t pad[2];
};

struct StripSpan {
    int16_t top;
    int16_t bottom;
    uint8_t work[4];
};

struct BlockInfo;
struct LineInfo;
struct CharInfo;

// A line getter: 0 with a new last line, or the reason there is none (253, 254, 255).
typedef int (*SegGetLineFn)(BlockInfo* block);

enum : uint8_t { SegNodeBlock = 1, SegNodeLine = 2, SegNodeChar = 3 };

struct BlockInfo {
    uint8_t node_type;
    uint8_t state;
    uint8_t owned;
    uint8_t reserved0[4];
    int8_t strip_count;
    int64_t slant;
    SegImage image;
    SegRect area;
    uint8_t direction;
    uint8_t slant_division;
    uint8_t divide_switch;
    uint8_t adjust_switch;
    uint8_t extra_switches[5];
    uint8_t candidate_count;
    uint8_t pitch_mode;
    uint8_t piece_mode;
    uint8_t shrink_to_ink;
    uint8_t format_bytes[3];
    int16_t min_point;
    int16_t max_point;
    int32_t format_word;
    int32_t min_char_size;
    int32_t max_char_size;
    int32_t wide_area_along;
    int32_t wide_area_across;
    int32_t separator_gap;
    int32_t half_min_char_size;
    int32_t narrow_char_width;
    int32_t min_line_height;  // the recogniser's pruning threshold
    int32_t ratio_percent;
    uint8_t size_extra[24];
    int32_t size_tail;
    SegBuffer work;
    void* projection;
    void* slant_projection;
    LineInfo* current_line;
    LineWork* line_work;
    uint8_t scan_started;
    uint8_t column_buffer;
    uint8_t reserved1[14];
    uint64_t size;
    uint64_t low_mark;
    uint64_t high_mark;
    LineInfo* first_line;
    SegGetLineFn get_line;
    uint64_t error;
};

struct LineInfo {
    uint8_t node_type;
    uint8_t blank;
    int16_t char_count;
    int16_t pos;
    int16_t thickness;
    int16_t start;
    int16_t end;
    int16_t join_mark;    // the recogniser's line state: 0 text, 1 and 2 marked lines
    int16_t char_width;   // the recogniser's q
    int16_t char_pitch;   // the recogniser's gap unit g
    int16_t char_height;  // the recogniser's largest size m
    int16_t frame_line;   // the recogniser's line-feed count f
    int16_t size_value;   // recogniser only; zero when the line is made
    int16_t indentation;  // recogniser only; zero when the line is made
    int16_t spacing_mode;
    int16_t slope_numerator;
    uint8_t bold;  // recogniser only; the rest of this work block stays zero
    uint8_t work[7];
    uint8_t pad[2];
    CharInfo* first_char;
    LineInfo* next_line;
    void* prev_line;  // the block node for the first line
    // StripSpan spans[strip_count] follow
};

struct CharInfo {
    uint8_t node_type;
    uint8_t piece_mark;
    uint8_t adjust_mark;
    uint8_t kind;
    uint8_t pitch_mark;
    uint8_t group_order;  // also the recogniser's segmentation flag
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
    int16_t length;
    int16_t space;
    int16_t distance;
    int16_t work;
    int16_t italic_shift;
    uint32_t join_pattern;
    uint8_t pad0[4];
    CharInfo* next_char;
    void* prev_char;  // the line node for the first character; null when detached
    CharInfo* void_chars;
    uint16_t* codes;
    uint16_t* values;
    int16_t num_from;
    int16_t num_to;
    uint8_t recog_state;  // recogniser only: 2 primary kept, 3 secondary kept
    uint8_t pad1;
    int16_t space_count;  // recogniser only: blanks before the character
    int16_t doubt_state;  // recogniser only
    uint8_t reserved[6];
    // uint16_t codes[candidate_count], values[candidate_count] follow
};

#pragma pack(pop)

}  // extern "C"

inline StripInfo* segStrips(BlockInfo* block) {
    return reinterpret_cast<StripInfo*>(reinterpret_cast<uint8_t*>(block) + sizeof(BlockInfo));
}
inline StripSpan* segSpans(LineInfo* line) {
    return reinterpret_cast<StripSpan*>(reinterpret_cast<uint8_t*>(line) + sizeof(LineInfo));
}

static_assert(alignof(BlockInfo) == 4 && alignof(LineInfo) == 4 && alignof(CharInfo) == 4 && alignof(SegImage) == 4 &&
              alignof(LineWork) == 4);
static_assert(sizeof(SegImage) == 24 && offsetof(SegImage, row_bytes) == 8 && offsetof(SegImage, resolution) == 20);
static_assert(sizeof(SegRect) == 16);
static_assert(sizeof(SegBuffer) == 24 && offsetof(SegBuffer, used) == 8 && offsetof(SegBuffer, size) == 16);
static_assert(sizeof(SegFormat) == 24 && offsetof(SegFormat, candidate_count) == 9 &&
              offsetof(SegFormat, pitch_mode) == 10 && offsetof(SegFormat, shrink_to_ink) == 12 &&
              offsetof(SegFormat, min_point) == 16 && offsetof(SegFormat, max_point) == 18 &&
              offsetof(SegFormat, format_word) == 20);
static_assert(sizeof(SegSizes) == 64 && offsetof(SegSizes, ratio_percent) == 32 &&
              offsetof(SegSizes, size_extra) == 36 && offsetof(SegSizes, size_tail) == 60);
static_assert(sizeof(LineWork) == 40 && offsetof(LineWork, plane_capacity) == 8 &&
              offsetof(LineWork, plane_stride) == 24 && offsetof(LineWork, column_or) == 28 &&
              offsetof(LineWork, cache_state) == 29);
static_assert(sizeof(StripInfo) == 32 && offsetof(StripInfo, offset) == 16 && offsetof(StripInfo, scan_pos) == 24 &&
              offsetof(StripInfo, pending) == 28 && offsetof(StripInfo, projected) == 29);
static_assert(sizeof(StripSpan) == 8);
static_assert(sizeof(BlockInfo) == 264);
static_assert(offsetof(BlockInfo, strip_count) == 7 && offsetof(BlockInfo, slant) == 8 &&
              offsetof(BlockInfo, image) == 16 && offsetof(BlockInfo, area) == 40 &&
              offsetof(BlockInfo, direction) == 56 && offsetof(BlockInfo, candidate_count) == 65 &&
              offsetof(BlockInfo, shrink_to_ink) == 68 && offsetof(BlockInfo, format_bytes) == 69 &&
              offsetof(BlockInfo, min_point) == 72 && offsetof(BlockInfo, format_word) == 76 &&
              offsetof(BlockInfo, min_char_size) == 80 && offsetof(BlockInfo, ratio_percent) == 112 &&
              offsetof(BlockInfo, size_extra) == 116 && offsetof(BlockInfo, size_tail) == 140 &&
              offsetof(BlockInfo, work) == 144 && offsetof(BlockInfo, projection) == 168 &&
              offsetof(BlockInfo, slant_projection) == 176 && offsetof(BlockInfo, current_line) == 184 &&
              offsetof(BlockInfo, line_work) == 192 && offsetof(BlockInfo, scan_started) == 200 &&
              offsetof(BlockInfo, column_buffer) == 201 && offsetof(BlockInfo, size) == 216 &&
              offsetof(BlockInfo, low_mark) == 224 && offsetof(BlockInfo, high_mark) == 232 &&
              offsetof(BlockInfo, first_line) == 240 && offsetof(BlockInfo, get_line) == 248 &&
              offsetof(BlockInfo, error) == 256);
static_assert(sizeof(LineInfo) == 64);
static_assert(offsetof(LineInfo, char_count) == 2 && offsetof(LineInfo, pos) == 4 && offsetof(LineInfo, start) == 8 &&
              offsetof(LineInfo, join_mark) == 12 && offsetof(LineInfo, char_width) == 14 &&
              offsetof(LineInfo, char_pitch) == 16 && offsetof(LineInfo, char_height) == 18 &&
              offsetof(LineInfo, frame_line) == 20 && offsetof(LineInfo, size_value) == 22 &&
              offsetof(LineInfo, indentation) == 24 && offsetof(LineInfo, spacing_mode) == 26 &&
              offsetof(LineInfo, slope_numerator) == 28 && offsetof(LineInfo, bold) == 30 &&
              offsetof(LineInfo, first_char) == 40 && offsetof(LineInfo, next_line) == 48 &&
              offsetof(LineInfo, prev_line) == 56);
static_assert(sizeof(CharInfo) == 88);
static_assert(offsetof(CharInfo, group_order) == 5 && offsetof(CharInfo, x) == 6 && offsetof(CharInfo, length) == 14 &&
              offsetof(CharInfo, space) == 16 && offsetof(CharInfo, distance) == 18 &&
              offsetof(CharInfo, italic_shift) == 22 && offsetof(CharInfo, join_pattern) == 24 &&
              offsetof(CharInfo, next_char) == 32 && offsetof(CharInfo, prev_char) == 40 &&
              offsetof(CharInfo, void_chars) == 48 && offsetof(CharInfo, codes) == 56 &&
              offsetof(CharInfo, values) == 64 && offsetof(CharInfo, num_from) == 72 &&
              offsetof(CharInfo, num_to) == 74 && offsetof(CharInfo, recog_state) == 76 &&
              offsetof(CharInfo, space_count) == 78 && offsetof(CharInfo, doubt_state) == 80);
