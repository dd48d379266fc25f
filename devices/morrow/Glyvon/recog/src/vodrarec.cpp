// Line recognition: the arguments checked, an optional filtered copy, segmentation, code
// assignment, corrections, blank insertion and the result buffer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GlyvonFilter.h"
#include "GlyvonFlow.h"

namespace {

constexpr unsigned kModeResult = 0x0100, kModeKind = 0x0030, kModeLineFilter = 0x1000, kModeCheckFilter = 0x2000;
constexpr unsigned kKindFixedPitch = 0x10, kKindMicr = 0x20, kKindDropout = 0x30;

bool badImage(const OCR_ImageInfo* im) {
    return !im || !im->pixels || im->row_bytes <= 0 || im->width <= 0 || im->height <= 0 || im->resolution <= 0 ||
           int64_t(im->width) > 8 * int64_t(im->row_bytes);
}

bool rectInside(const OCR_RectInfo* r, const OCR_ImageInfo* im) {
    return r->origin_x >= 0 && r->origin_y >= 0 && r->rect_w >= 1 && r->rect_h >= 1 &&
           int64_t(r->origin_x) + r->rect_w <= im->width && int64_t(r->origin_y) + r->rect_h <= im->height;
}

SegFormat segmentationFormat(unsigned direction, unsigned kind) {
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

int initResult(int rc) {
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
void copyRows(uint8_t* to, const uint8_t* from, const OCR_ImageInfo* im, const OCR_RectInfo* r) {
    const size_t stride = size_t(im->row_bytes);
    std::memcpy(to + size_t(r->origin_y) * stride, from + size_t(r->origin_y) * stride, size_t(r->rect_h) * stride);
}

void closeBlock(BlockInfo* area) { OCRSeg_CloseBlock(area); }

} // namespace

int Vodra_recognition(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                      uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                      VodraLineCallback callback) {
    if (!h) return VODRA_NULL_HANDLE;
    if (badImage(image)) return VODRA_BAD_IMAGE;
    if (!rect || !buffer || size == 0 || !written) return VODRA_BAD_ARGUMENT;
    if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0) return VODRA_MISALIGNED_BUFFER;
    if (!h->dictionary || odic_base_num(h->dictionary) < 1) return VODRA_RESTRICTION_FAILED;
    if (!h->recogniser || !h->area) return VODRA_NO_RECOGNISER;
    if ((mode & ~0x3130u) || ((mode & kModeLineFilter) && (mode & kModeCheckFilter)) || !(mode & kModeResult))
        return VODRA_BAD_ARGUMENT;
    if (direction > 1) return VODRA_BAD_ARGUMENT;

    const unsigned kind = mode & kModeKind;
    const SegFormat format = segmentationFormat(direction, kind);
    const SegSizes sizes{};
    *written = 0;

    SegImage segImage{image->pixels, image->row_bytes, image->width, image->height, image->resolution};
    const uint64_t workSize = OCRSeg_OpenWorkSize(&segImage);
    if (workSize == 0) return VODRA_BAD_WORK_SIZE;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workSize]);
    if (!work) return VODRA_NO_MEMORY;
    SegBuffer workBuffer{work.get(), 0, workSize};

    // Pre-filter on a copy of the rectangle's rows.
    std::unique_ptr<uint8_t[]> copy;
    const bool filter = kind == kKindMicr || kind == kKindDropout || (mode & (kModeLineFilter | kModeCheckFilter));
    if (filter) {
        if (!rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
        // The drop-out passes are not part of this library yet.
        if (kind == kKindDropout) return VODRA_INTERNAL;
        const size_t bytes = size_t(image->row_bytes) * size_t(image->height);
        copy.reset(new (std::nothrow) uint8_t[bytes]);
        if (!copy) return VODRA_NO_MEMORY;
        std::memset(copy.get(), 0, bytes);
        copyRows(copy.get(), image->pixels, image, rect);
        const FilterImage fi{copy.get(), image->row_bytes};
        const RecRect fr{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
        int rc;
        if (kind == kKindMicr) rc = image->resolution < 241 ? o_clean_up(&fi, &fr) : o_noise_reduction(&fi, &fr);
        else if (mode & kModeLineFilter) rc = o_gyo_filter(&fi, &fr);
        else rc = o_check_filter(&fi, &fr);
        if (rc != 0) return VODRA_NO_MEMORY;
        segImage.data = copy.get();
    }

    BlockInfo* area = h->area;
    const SegRect segRect{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    if (int rc = initResult(OCRSeg_InitArea(area, &segImage, &segRect, &format, &sizes))) return rc;

    int remembered = 0;
    int rc = vodriocr_seg(area, &workBuffer, kind == kKindMicr ? 1 : 0);
    if (rc == VODRA_INCOMPLETE) remembered = VODRA_INCOMPLETE;
    else if (rc != 0) {
        closeBlock(area);
        return rc;
    }

    const int count = area->candidate_count > 0 ? area->candidate_count : 8;
    uint16_t stackCodes[8], stackValues[8];
    std::vector<uint16_t> heap;
    uint16_t* codes = stackCodes;
    uint16_t* values = stackValues;
    if (count > 8) {
        try {
            heap.assign(size_t(count) * 2, 0);
        } catch (const std::bad_alloc&) {
            closeBlock(area);
            return VODRA_NO_MEMORY;
        }
        codes = heap.data();
        values = heap.data() + count;
    }

    rc = vodriocr_code(h, 0, codes, values, callback);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        closeBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    if (kind == kKindMicr && direction == 0) micr_correct(h, &segImage, &segRect);
    vodriocr_chkcand(area, codes, values);
    if (copy) copyRows(copy.get(), image->pixels, image, rect);
    rc = vodriocr_correctP(h, direction, mode, codes, values);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        closeBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    vodriocr_addspcr(area, direction);

    VodraOutput out{static_cast<uint8_t*>(buffer), 0, size};
    rc = vodriocr_out(&out, area, mode);
    closeBlock(area);
    if (rc == 0) {
        *written = out.used;
        return remembered;
    }
    if (rc == VODRA_INCOMPLETE) *written = out.used;
    return rc;
}
