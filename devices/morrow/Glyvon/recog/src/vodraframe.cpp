// Recognition of text in ruled frames and of a boxed field: the frame finder yields one line per
// frame and refused cells stay as blanks; the box export narrows the rectangle to its box and
// reads it as a line of that many characters.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "GlyvonFilter.h"
#include "VodraCall.h"

using namespace vodracall;

namespace {

constexpr int kFrame = 0, kLadder = 2, kField = 3, kIndividual = 4;

SegSizes frameSizes(int resolution, int maxSize) {
    SegSizes s{};
    s.min_char_size = int32_t(int64_t(resolution) * 4 / 72);
    s.max_char_size = maxSize;
    s.ratio_percent = 100;
    return s;
}

// The rectangle widened by a tenth of its width toward the side the frames run past.
OCR_RectInfo widened(const OCR_RectInfo& r, int answer, const OCR_ImageInfo* image) {
    OCR_RectInfo w = r;
    const int more = r.rect_w / 10;
    if (answer == VODRA_FRAME_RIGHT) {
        w.rect_w = std::min(r.rect_w + more, image->width - r.origin_x);
    } else {
        const int right = r.origin_x + r.rect_w;
        w.origin_x = std::max(0, r.origin_x - more);
        w.rect_w = right - w.origin_x;
    }
    return w;
}

bool widenAnswer(int rc) { return rc == VODRA_FRAME_RIGHT || rc == VODRA_FRAME_LEFT; }

struct Candidates {
    uint16_t stackCodes[8], stackValues[8];
    std::vector<uint16_t> heap;
    uint16_t* codes = stackCodes;
    uint16_t* values = stackValues;
    bool make(int count) {
        if (count <= 8) return true;
        try {
            heap.assign(size_t(count) * 2, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        codes = heap.data();
        values = heap.data() + count;
        return true;
    }
};

int frameBody(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer, uint64_t size,
              uint64_t* written, uint16_t direction, uint16_t mode, int lines, int count, VodraLineCallback callback,
              int kind, int solid) {
    if (int rc = commonChecks(h, image, rect, buffer, size, written)) return rc;
    if (lines < 0 || count < 0) return VODRA_BAD_ARGUMENT;
    if ((mode & ~0x3300u) || ((mode & kModeLineFilter) && (mode & kModeCheckFilter)) || !(mode & kModeResult) ||
        ((mode & kModeFrameField) && kind != kField))
        return VODRA_BAD_ARGUMENT;
    if (direction > 1) return VODRA_BAD_ARGUMENT;
    *written = 0;

    SegImage page{image->pixels, image->row_bytes, image->width, image->height, image->resolution};
    const uint64_t workSize = OCRSeg_OpenWorkSize(&page);
    if (workSize == 0) return VODRA_BAD_WORK_SIZE;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workSize]);
    if (!work) return VODRA_NO_MEMORY;
    if (!rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
    // The frame pass and the filters work on a copy: the caller's image is only read.
    const size_t bytes = size_t(image->row_bytes) * size_t(image->height);
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[bytes]);
    if (!copy) return VODRA_NO_MEMORY;
    std::memset(copy.get(), 0, bytes);
    copyRows(copy.get(), image->pixels, image, rect);
    const SegImage seg{copy.get(), image->row_bytes, image->width, image->height, image->resolution};

    SegFormat format = segmentationFormat(direction, 0);
    format.pitch_mode = 255;
    format.piece_mode = (mode & kModeFrameField) ? 6 : 2;
    const SegSizes sizes = frameSizes(image->resolution, lines == 1 ? image->resolution : rect->rect_h);
    BlockInfo* area = h->area;
    OCR_RectInfo r = *rect;
    int rc = 0;
    for (int attempt = 0;; ++attempt) {
        const SegRect segRect{r.origin_x, r.origin_y, r.rect_w, r.rect_h};
        if (int init = initResult(OCRSeg_InitArea(area, &seg, &segRect, &format, &sizes))) return init;
        SegBuffer workBuffer{work.get(), 0, workSize};
        rc = vodriocr_seg_frame(area, &workBuffer, lines, count, image->resolution / 18, kind, solid);
        if (!widenAnswer(rc)) break;
        if (attempt == 1) {
            OCRSeg_CloseBlock(area);
            return VODRA_FRAME_NOT_FOUND;
        }
        OCRSeg_CloseBlock(area);
        r = widened(r, rc, image);
    }
    int remembered = 0;
    if (rc == VODRA_INCOMPLETE) remembered = rc;
    else if (rc != 0) {
        OCRSeg_CloseBlock(area);
        return rc;
    }
    copyRows(copy.get(), image->pixels, image, &r);
    if (mode & (kModeLineFilter | kModeCheckFilter)) {
        const FilterImage fi{copy.get(), image->row_bytes};
        const RecRect fr{r.origin_x, r.origin_y, r.rect_w, r.rect_h};
        if ((mode & kModeCheckFilter) ? o_check_filter(&fi, &fr) : o_gyo_filter(&fi, &fr)) {
            OCRSeg_CloseBlock(area);
            return VODRA_NO_MEMORY;
        }
    }
    vodriocr_get_char_rect(area, &seg);
    Candidates cand;
    if (!cand.make(area->candidate_count)) {
        OCRSeg_CloseBlock(area);
        return VODRA_NO_MEMORY;
    }
    rc = vodriocr_code_frame(h, 0, cand.codes, cand.values, callback);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        OCRSeg_CloseBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    vodriocr_chkcand(area, cand.codes, cand.values);
    copyRows(copy.get(), image->pixels, image, &r);
    rc = vodriocr_correctP(h, direction, mode, cand.codes, cand.values);
    if (rc != 0 && rc != VODRA_INCOMPLETE) {
        OCRSeg_CloseBlock(area);
        return rc;
    }
    if (rc == VODRA_INCOMPLETE && !remembered) remembered = rc;
    VodraOutput out{static_cast<uint8_t*>(buffer), 0, size};
    rc = vodriocr_out(&out, area, mode);
    OCRSeg_CloseBlock(area);
    if (rc == 0) {
        *written = out.used;
        return remembered;
    }
    if (rc == VODRA_INCOMPLETE) *written = out.used;
    return rc;
}

}  // namespace

int BodyOfVODRIocr_recognition_frame(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                     void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                     uint16_t mode, int lines, int count, VodraLineCallback callback, int kind,
                                     int solid) {
    try {
        return frameBody(h, image, rect, buffer, size, written, direction, mode, lines, count, callback, kind, solid);
    } catch (...) {
        if (h && h->area) OCRSeg_CloseBlock(h->area);
        return VODRA_NO_MEMORY;
    }
}

int Vodra_recognition_frame(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                            uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode, int lines, int count,
                            VodraLineCallback callback) {
    return BodyOfVODRIocr_recognition_frame(h, image, rect, buffer, size, written, direction, mode, lines, count,
                                            callback, kFrame, 0);
}

int Vodra_recognition_frame_ladder(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                   void* buffer, uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                                   int lines, int count, VodraLineCallback callback) {
    return BodyOfVODRIocr_recognition_frame(h, image, rect, buffer, size, written, direction, mode, lines, count,
                                            callback, kLadder, 0);
}

int Vodra_recognition_frame_solid_ladder(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                         void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                         uint16_t mode, int lines, int count, VodraLineCallback callback) {
    return BodyOfVODRIocr_recognition_frame(h, image, rect, buffer, size, written, direction, mode, lines, count,
                                            callback, kLadder, 1);
}

int Vodra_recognition_frame_field(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                                  uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode, int lines,
                                  int count, VodraLineCallback callback) {
    return BodyOfVODRIocr_recognition_frame(h, image, rect, buffer, size, written, direction, mode, lines, count,
                                            callback, kField, 1);
}

int Vodra_recognition_frame_individual(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect,
                                       void* buffer, uint64_t size, uint64_t* written, uint16_t direction,
                                       uint16_t mode, int lines, int count, VodraLineCallback callback) {
    return BodyOfVODRIocr_recognition_frame(h, image, rect, buffer, size, written, direction, mode, lines, count,
                                            callback, kIndividual, 0);
}

namespace {

int boxBody(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer, uint64_t size,
            uint64_t* written, uint16_t direction, uint16_t mode, VodraLineCallback callback) {
    if (int rc = commonChecks(h, image, rect, buffer, size, written)) return rc;
    if ((mode & ~0x3330u) || ((mode & kModeLineFilter) && (mode & kModeCheckFilter)) || !(mode & kModeResult))
        return VODRA_BAD_ARGUMENT;
    if (direction > 1) return VODRA_BAD_ARGUMENT;
    const unsigned kind = mode & kModeKind;
    *written = 0;

    CallImages images{image, rect, nullptr, {image->pixels, image->row_bytes, image->width, image->height, image->resolution}};
    const uint64_t workSize = OCRSeg_OpenWorkSize(&images.seg);
    if (workSize == 0) return VODRA_BAD_WORK_SIZE;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workSize]);
    if (!work) return VODRA_NO_MEMORY;
    std::unique_ptr<uint8_t[]> copy;
    if (kind == kKindMicr || kind == kKindDropout || (mode & (kModeLineFilter | kModeCheckFilter))) {
        if (!rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
        uint8_t* made = nullptr;
        if (int rc = filteredCopy(image, rect, mode, &made)) return rc;
        copy.reset(made);
        images.copy = made;
        images.seg.data = made;
    }
    SegFormat format = segmentationFormat(direction, kind);
    format.piece_mode = (mode & kModeFrameField) ? 6 : 2;
    const SegSizes sizes = frameSizes(image->resolution, rect->rect_h);
    BlockInfo* area = h->area;
    OCR_RectInfo r = *rect;
    SegRect box{};
    int32_t cells = 0;
    for (int attempt = 0;; ++attempt) {
        const SegRect segRect{r.origin_x, r.origin_y, r.rect_w, r.rect_h};
        if (int init = initResult(OCRSeg_InitArea(area, &images.seg, &segRect, &format, &sizes))) return init;
        SegBuffer workBuffer{work.get(), 0, workSize};
        const int rc = vodriocr_seg_box(area, &workBuffer, &box, &cells);
        if (rc == 0) break;
        if (!widenAnswer(rc)) return rc;
        if (attempt == 1) return VODRA_FRAME_NOT_FOUND;
        r = widened(r, rc, image);
    }
    // The second segmentation takes the cell count in byte 1, which it reads as its strip count.
    format.slant_division = cells >= 2 && cells <= 7 ? uint8_t(cells) : cells >= 8 ? 8 : 255;
    format.divide_switch = 255;
    format.adjust_switch = 255;
    format.piece_mode = 1;
    const SegSizes plain{};
    if (int init = initResult(OCRSeg_InitArea(area, &images.seg, &box, &format, &plain))) return init;
    SegBuffer workBuffer{work.get(), 0, workSize};
    return runLineFlow(h, &workBuffer, images, box, mode, direction, buffer, size, written, callback);
}

}  // namespace

int Vodra_recognition_box(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                          uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode,
                          VodraLineCallback callback) {
    try {
        return boxBody(h, image, rect, buffer, size, written, direction, mode, callback);
    } catch (...) {
        if (h && h->area) OCRSeg_CloseBlock(h->area);
        return VODRA_NO_MEMORY;
    }
}
