// Line recognition: the arguments checked, an optional filtered copy, segmentation, code
// assignment, corrections, blank insertion and the result buffer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GlyvonFilter.h"
#include "GlyvonFlow.h"
#include "VodraCall.h"

using namespace vodracall;

namespace {

void closeBlock(BlockInfo* area) { OCRSeg_CloseBlock(area); }

} // namespace

namespace vodracall {

int filteredCopy(const OCR_ImageInfo* image, const OCR_RectInfo* rect, unsigned mode, uint8_t** out) {
    *out = nullptr;
    const unsigned kind = mode & kModeKind;
    if (!rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
    const size_t bytes = size_t(image->row_bytes) * size_t(image->height);
    uint8_t* copy = new (std::nothrow) uint8_t[bytes];
    if (!copy) return VODRA_NO_MEMORY;
    std::memset(copy, 0, bytes);
    copyRows(copy, image->pixels, image, rect);
    const FilterImage fi{copy, image->row_bytes};
    const RecRect fr{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    int rc;
    if (kind == kKindMicr) rc = image->resolution < 241 ? o_clean_up(&fi, &fr) : o_noise_reduction(&fi, &fr);
    else if (kind == kKindDropout) rc = o_noise_reduction(&fi, &fr);
    else if (mode & kModeLineFilter) rc = o_gyo_filter(&fi, &fr);
    else rc = o_check_filter(&fi, &fr);
    if (rc != 0) {
        delete[] copy;
        return VODRA_NO_MEMORY;
    }
    *out = copy;
    return 0;
}

int runLineFlow(VodraHandle* h, SegBuffer* work, CallImages& images, const SegRect& segRect, unsigned mode,
                unsigned direction, void* buffer, uint64_t size, uint64_t* written, VodraLineCallback callback) {
    BlockInfo* area = h->area;
    const unsigned kind = mode & kModeKind;
    int remembered = 0;
    int rc = vodriocr_seg(area, work, kind == kKindMicr ? 1 : 0);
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

    const FilterImage fi{images.copy, images.image->row_bytes};
    const RecRect fr{images.rect->origin_x, images.rect->origin_y, images.rect->rect_w, images.rect->rect_h};
    if (kind == kKindDropout) {
        remove_small_noise_dropout(OCRSetTopLine(area), area->min_char_size, &images.seg);
        copyRows(images.copy, images.image->pixels, images.image, images.rect);
        if (o_gyo_filter(&fi, &fr) != 0) {
            closeBlock(area);
            return VODRA_NO_MEMORY;
        }
        dropout_widen_boxes(area, &images.seg);
    }
    rc = vodriocr_code(h, 0, codes, values, callback);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        closeBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    if (kind == kKindDropout) {
        copyRows(images.copy, images.image->pixels, images.image, images.rect);
        if (o_noise_reduction_thin(&fi, &fr) != 0 || o_gyo_filter(&fi, &fr) != 0) {
            closeBlock(area);
            return VODRA_NO_MEMORY;
        }
        rc = vodriocr_code_dropout(h, 0, codes, values, callback, area->min_char_size);
        if (rc != 0 && rc != VODRA_INCOMPLETE) {
            closeBlock(area);
            return rc;
        }
        if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
        remove_noise_line_dropout(OCRSetTopLine(area), area->min_char_size, images.rect, codes, values);
    }
    if (kind == kKindMicr && direction == 0) micr_correct(h, &images.seg, &segRect);
    vodriocr_chkcand(area, codes, values);
    if (images.copy) copyRows(images.copy, images.image->pixels, images.image, images.rect);
    rc = vodriocr_correctP(h, int(direction), int(mode), codes, values);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        closeBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    vodriocr_addspcr(area, int(direction));

    VodraOutput out{static_cast<uint8_t*>(buffer), 0, size};
    rc = vodriocr_out(&out, area, int(mode));
    closeBlock(area);
    if (rc == 0) {
        *written = out.used;
        return remembered;
    }
    if (rc == VODRA_INCOMPLETE) *written = out.used;
    return rc;
}

}  // namespace vodracall

namespace {

int recognitionBody(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                    uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode, VodraLineCallback callback) {
    if (int rc = commonChecks(h, image, rect, buffer, size, written)) return rc;
    if ((mode & ~0x3130u) || ((mode & kModeLineFilter) && (mode & kModeCheckFilter)) || !(mode & kModeResult))
        return VODRA_BAD_ARGUMENT;
    if (direction > 1) return VODRA_BAD_ARGUMENT;

    const unsigned kind = mode & kModeKind;
    const SegFormat format = segmentationFormat(direction, kind);
    const SegSizes sizes{};
    *written = 0;

    CallImages images{image, rect, nullptr, {image->pixels, image->row_bytes, image->width, image->height, image->resolution}};
    const uint64_t workSize = OCRSeg_OpenWorkSize(&images.seg);
    if (workSize == 0) return VODRA_BAD_WORK_SIZE;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workSize]);
    if (!work) return VODRA_NO_MEMORY;
    SegBuffer workBuffer{work.get(), 0, workSize};

    // Pre-filter on a copy of the rectangle's rows.
    std::unique_ptr<uint8_t[]> copy;
    const bool filter = kind == kKindMicr || kind == kKindDropout || (mode & (kModeLineFilter | kModeCheckFilter));
    if (filter) {
        if (!rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
        uint8_t* made = nullptr;
        if (int rc = filteredCopy(image, rect, mode, &made)) return rc;
        copy.reset(made);
        images.copy = made;
        images.seg.data = made;
    }

    BlockInfo* area = h->area;
    const SegRect segRect{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    if (int rc = initResult(OCRSeg_InitArea(area, &images.seg, &segRect, &format, &sizes))) return rc;
    return runLineFlow(h, &workBuffer, images, segRect, mode, direction, buffer, size, written, callback);
}

}  // namespace

int Vodra_recognition(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                      uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                      VodraLineCallback callback) {
    try {
        return recognitionBody(h, image, rect, buffer, size, written, direction, mode, callback);
    } catch (...) {
        if (h && h->area) OCRSeg_CloseBlock(h->area);
        return VODRA_NO_MEMORY;
    }
}
