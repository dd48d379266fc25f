// Steps shared by the recognition exports: argument checks, the segmentation parameters, the
// image copy and the line flow from the segmentation to the result buffer.
#pragma once

#include <cstdint>
#include <cstring>

#include "GlyvonFlow.h"

namespace vodracall {

constexpr unsigned kModeResult = 0x0100, kModeKind = 0x0030, kModeLineFilter = 0x1000, kModeCheckFilter = 0x2000;
constexpr unsigned kModeFrameField = 0x0200;
constexpr unsigned kKindFixedPitch = 0x10, kKindMicr = 0x20, kKindDropout = 0x30;

inline bool badImage(const OCR_ImageInfo* im) {
    return !im || !im->pixels || im->row_bytes <= 0 || im->width <= 0 || im->height <= 0 || im->resolution <= 0 ||
           int64_t(im->width) > 8 * int64_t(im->row_bytes);
}

inline bool rectInside(const OCR_RectInfo* r, const OCR_ImageInfo* im) {
    return r->origin_x >= 0 && r->origin_y >= 0 && r->rect_w >= 1 && r->rect_h >= 1 &&
           int64_t(r->origin_x) + r->rect_w <= im->width && int64_t(r->origin_y) + r->rect_h <= im->height;
}

inline SegFormat segmentationFormat(unsigned direction, unsigned kind) {
    SegFormat f{};
    f.direction = uint8_t(direction);
    f.slant_division = f.divide_switch = f.adjust_switch = 255;
    std::memset(f.extra_switches, 1, sizeof f.extra_switches);
    f.candidate_count = 8;
    f.pitch_mode = kind == kKindFixedPitch ? 1 : kind == kKindMicr ? 2 : kind == kKindDropout ? 3 : 255;
    f.piece_mode = 1;
    f.shrink_to_ink = 255;
    std::memset(f.format_bytes, 1, sizeof f.format_bytes);
    f.min_point = f.max_point = 0;
    const uint8_t word[4] = {1, 1, 1, 1};
    std::memcpy(&f.format_word, word, sizeof word);
    return f;
}

inline int initResult(int rc) {
    switch (rc) {
    case 0: return 0;
    case 11:
    case 12: return VODRA_IMAGE_TOO_LARGE;
    case 13: return VODRA_RECT_OUTSIDE;
    case 17: return VODRA_BAD_WORK_SIZE;
    default: return VODRA_SEGMENTATION_FAILED;
    }
}

// The rows of the rectangle copied between two images of the same layout.
inline void copyRows(uint8_t* to, const uint8_t* from, const OCR_ImageInfo* im, const OCR_RectInfo* r) {
    const size_t stride = size_t(im->row_bytes);
    std::memcpy(to + size_t(r->origin_y) * stride, from + size_t(r->origin_y) * stride, size_t(r->rect_h) * stride);
}

// The checks every export starts with: 0 or the answer.
inline int commonChecks(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, const void* buffer,
                        uint64_t size, const uint64_t* written) {
    if (!h) return VODRA_NULL_HANDLE;
    if (h->in_callback) return VODRA_BAD_ARGUMENT;  // called from inside its own line callback
    if (badImage(image)) return VODRA_BAD_IMAGE;
    if (!rect || !buffer || size == 0 || !written) return VODRA_BAD_ARGUMENT;
    if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0) return VODRA_MISALIGNED_BUFFER;
    if (!h->dictionary || odic_base_num(h->dictionary) < 1) return VODRA_RESTRICTION_FAILED;
    if (!h->recogniser || !h->area) return VODRA_NO_RECOGNISER;
    return 0;
}

// Where a call works: its work memory and, when it filters, its copy of the image.
struct CallImages {
    const OCR_ImageInfo* image;
    const OCR_RectInfo* rect;
    uint8_t* copy;  // null without a copy
    SegImage seg;   // what the segmentation reads
};

// From the segmentation of an initialised area to the result buffer (the line recognition's
// steps 7 to 19); frees nothing of the caller's.
int runLineFlow(VodraHandle* h, SegBuffer* work, CallImages& images, const SegRect& segRect, unsigned mode,
                unsigned direction, void* buffer, uint64_t size, uint64_t* written, VodraLineCallback callback);

}  // namespace vodracall
