// The work area: sizing, allocation and set-up for one image and text rectangle.
#include "GlyvonSeg.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kAreaHeader = sizeof(BlockInfo);
constexpr uint64_t kMinArea = kAreaHeader + 540;  // the slant division's work at 2400 dpi

bool oneOrOff(uint8_t& v) {
    if (v == 0) v = 1;
    return v == 1 || v == 255;
}

// Fills the format defaults into `f`; false for a value outside its accepted set.
bool checkFormat(SegFormat& f, int resolution) {
    if (f.direction > 2) return false;
    if (f.slant_division == 0) f.slant_division = 1;
    if (f.slant_division != 255 && (f.slant_division < 1 || f.slant_division > 8)) return false;
    if (!oneOrOff(f.divide_switch) || !oneOrOff(f.adjust_switch)) return false;
    for (uint8_t& e : f.extra_switches)
        if (!oneOrOff(e)) return false;
    if (f.candidate_count == 255) f.candidate_count = 8;
    if (f.candidate_count > 127) return false;
    if (f.pitch_mode == 0) f.pitch_mode = 255;
    if (f.pitch_mode != 255 && (f.pitch_mode < 1 || f.pitch_mode > 4)) return false;
    if (f.piece_mode == 0) f.piece_mode = 2;
    if (f.piece_mode != 1 && f.piece_mode != 2 && f.piece_mode != 5 && f.piece_mode != 6) return false;
    if (f.shrink_to_ink == 0) f.shrink_to_ink = 255;
    if (f.shrink_to_ink != 1 && f.shrink_to_ink != 255) return false;
    if (f.min_point == 0) f.min_point = static_cast<int16_t>(resolution >= 400 ? 6 : resolution <= 300 ? 8 : 2400 / resolution);
    if (f.max_point == 0) f.max_point = 48;
    return f.min_point >= 1 && f.max_point >= 1 && f.max_point >= f.min_point;
}

bool checkSizes(SegSizes& s, const SegFormat& f, int r) {
    int32_t* fields[] = {&s.min_char_size,  &s.max_char_size,      &s.wide_area_along,
                         &s.wide_area_across, &s.separator_gap,   &s.half_min_char_size,
                         &s.narrow_char_width, &s.min_line_height, &s.ratio_percent};
    for (int32_t* v : fields)
        if (*v < 0) return false;
    const int64_t R = r;
    auto dflt = [](int32_t& v, int64_t d) {
        if (v == 0) v = static_cast<int32_t>(d);
    };
    dflt(s.min_char_size, (6 * R + 399) / 400);
    dflt(s.max_char_size, f.max_point * R / 72);
    if (s.max_char_size < s.min_char_size) return false;
    dflt(s.wide_area_along, 100 * R / 254);
    dflt(s.wide_area_across, 50 * R / 254);
    dflt(s.separator_gap, 5 * R / 72);
    dflt(s.half_min_char_size, (s.min_char_size + 1) / 2);
    dflt(s.narrow_char_width, 3 * R / 72);
    dflt(s.min_line_height, 4 * R / 72);
    dflt(s.ratio_percent, 100);
    return true;
}

// Leaves the area without node space after a failed set-up step.
int failSetUp(BlockInfo* a, int code) {
    a->low_mark = 0;
    a->high_mark = 0;
    return code;
}

// Cuts [from, from + length) into strips at multiples of 8 * per from `origin`.
int layStrips(BlockInfo* a, int origin, int from, int length, int per, int64_t count) {
    StripInfo* strips = segStrips(a);
    int placed = 0;
    if (per > 0)
        for (int k = 1; placed < count - 1; ++k) {
            const int boundary = origin + k * 8 * per;
            if (boundary >= from + length) break;
            if (kAreaHeader + 32 * static_cast<uint64_t>(placed + 2) > a->size) return -1;
            strips[placed].end = boundary;
            strips[placed + 1].start = boundary;
            ++placed;
        }
    strips[0].start = from;
    strips[placed].end = from + length;
    for (int k = 0; k <= placed; ++k) strips[k].offset = static_cast<int64_t>(k) * per;
    return placed + 1;
}

}  // namespace

extern "C" {

uint64_t OCRSeg_PrepareSize(int32_t lines, int32_t chars, int32_t strips, int32_t candidates) {
    const uint64_t L = lines > 0 ? lines : 256;
    const uint64_t K = chars > 0 ? chars : 8192;
    const uint64_t S = strips > 0 ? strips : 2;
    const uint64_t N = candidates >= 0 ? 88 + 4 * static_cast<uint64_t>(candidates) : 120;
    uint64_t size = 32 * S + L * (64 + 8 * S) + K * N;
    if (size < 540) size = 540;
    return size + kAreaHeader;
}

BlockInfo* OCRSeg_PrepareArea(uint64_t size) {
    if (size < kMinArea) return nullptr;
    auto* a = static_cast<BlockInfo*>(std::calloc(1, size));
    if (!a) return nullptr;
    a->node_type = SegNodeBlock;
    a->state = 1;
    a->owned = 1;
    a->size = size;
    return a;
}

BlockInfo* OCRSeg_BuildArea(SegBuffer* buffer) {
    if (!buffer || !buffer->base) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(buffer->base);
    if (buffer->used >= buffer->size) return nullptr;
    const uintptr_t start = (base + buffer->used + 3) & ~static_cast<uintptr_t>(3);
    const uint64_t skipped = start - base;
    if (skipped >= buffer->size || buffer->size - skipped < kMinArea) return nullptr;
    const uint64_t size = buffer->size - skipped;
    auto* a = reinterpret_cast<BlockInfo*>(start);
    std::memset(a, 0, size);
    a->node_type = SegNodeBlock;
    a->state = 1;
    a->owned = 0;
    a->size = size;
    return a;
}

void OCRSeg_FreeArea(BlockInfo* a) {
    if (!a || a->node_type != SegNodeBlock) return;
    const bool owned = a->owned == 1;
    std::memset(a, 0, a->size);
    if (owned) std::free(a);
}

int OCRSeg_InitArea(BlockInfo* a, const SegImage* image, const SegRect* rect, const SegFormat* format,
                    const SegSizes* sizes) {
    if (!a || !image || !rect || !format || !sizes) return 8;
    if (a->node_type != SegNodeBlock) return 10;
    const SegImage im = *image;
    if (!im.data || im.row_bytes < 1 || im.width < 1 || im.height < 1 || im.resolution < 1 ||
        im.width > 8 * static_cast<int64_t>(im.row_bytes))
        return 11;
    if (8 * static_cast<int64_t>(im.row_bytes) > 32767 || im.height > 32767) return 12;
    SegRect rc = *rect;
    if (rc.x < 0 || rc.y < 0 || rc.width < 1 || rc.height < 1 || rc.x + static_cast<int64_t>(rc.width) > im.width ||
        rc.y + static_cast<int64_t>(rc.height) > im.height)
        return 13;
    SegFormat f = *format;
    if (!checkFormat(f, im.resolution)) return 14;
    SegSizes s = *sizes;
    if (!checkSizes(s, f, im.resolution)) return 16;

    const uint64_t size = a->size;
    const uint8_t owned = a->owned;
    if (size < kAreaHeader + sizeof(StripInfo)) return failSetUp(a, 17);
    if (a->state != 1) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(a);
        const uint64_t high = a->high_mark <= size ? a->high_mark : size;
        const uint64_t low = a->low_mark <= size ? a->low_mark : size;
        if (high < size) std::memset(bytes + high, 0, size - high);
        std::memset(bytes, 0, low > kAreaHeader ? low : kAreaHeader);
    }
    a->node_type = SegNodeBlock;
    a->state = 0;
    a->size = size;
    a->owned = owned;

    a->image = im;
    a->area = rc;
    a->direction = f.direction;
    a->slant_division = f.slant_division;
    a->divide_switch = f.divide_switch;
    a->adjust_switch = f.adjust_switch;
    std::memcpy(a->extra_switches, f.extra_switches, sizeof f.extra_switches);
    a->candidate_count = f.candidate_count;
    a->pitch_mode = f.pitch_mode;
    a->piece_mode = f.piece_mode;
    a->shrink_to_ink = f.shrink_to_ink;
    std::memcpy(a->format_bytes, f.format_bytes, sizeof f.format_bytes);
    a->min_point = f.min_point;
    a->max_point = f.max_point;
    a->format_word = f.format_word;
    a->min_char_size = s.min_char_size;
    a->max_char_size = s.max_char_size;
    a->wide_area_along = s.wide_area_along;
    a->wide_area_across = s.wide_area_across;
    a->separator_gap = s.separator_gap;
    a->half_min_char_size = s.half_min_char_size;
    a->narrow_char_width = s.narrow_char_width;
    a->min_line_height = s.min_line_height;
    a->ratio_percent = s.ratio_percent;
    std::memcpy(a->size_extra, s.size_extra, sizeof s.size_extra);
    a->size_tail = s.size_tail;

    if (a->shrink_to_ink == 1) {
        const SegImage* p = &a->image;
        const int top = ocr_findtop(p, rc.x, rc.x + rc.width - 1, rc.y, rc.y + rc.height - 1);
        const int bottom = top < 0 ? -1 : ocr_findbottom(p, rc.x, rc.x + rc.width - 1, rc.y + rc.height - 1, top);
        const int left = top < 0 ? -1 : ocr_findleft(p, top, bottom, rc.x, rc.x + rc.width - 1);
        const int right = left < 0 ? -1 : ocr_findright(p, top, bottom, rc.x + rc.width - 1, left);
        if (top < 0 || left < 0 || bottom < top || right < left || right >= im.width || bottom >= im.height)
            return failSetUp(a, 13);
        rc = {left, top, right - left + 1, bottom - top + 1};
        a->area = rc;
    }

    if (a->slant_division == 255) {
        a->strip_count = 1;
        a->slant = 0;
    } else if (a->slant_division >= 2) {
        a->strip_count = static_cast<int8_t>(a->slant_division);
        a->slant = 0;
    } else {
        SegBuffer work{reinterpret_cast<uint8_t*>(a) + kAreaHeader, 0, size - kAreaHeader};
        int8_t count = 1;
        int64_t slant = 0;
        ocrKeishaDivision(&a->image, &rc, a->direction, &count, &slant, &work);
        a->strip_count = count;
        a->slant = slant;
        const uint64_t used = static_cast<uint64_t>(ocrKeishaWorkSize(im.resolution));
        std::memset(reinterpret_cast<uint8_t*>(a) + kAreaHeader, 0, used < size - kAreaHeader ? used : size - kAreaHeader);
    }

    int per = 0, placed = 0;
    if (a->direction == 0) {
        per = ((rc.x + rc.width - 1) / 8 - rc.x / 8 + 1) / a->strip_count;
        if (per == 0) a->strip_count = 1;
        placed = layStrips(a, rc.x & ~7, rc.x, rc.width, per, a->strip_count);
    } else {
        per = ((rc.height + 7) / 8) / a->strip_count;
        if (per == 0) a->strip_count = 1;
        placed = layStrips(a, rc.y, rc.y, rc.height, per, a->strip_count);
    }
    if (placed < 0) return failSetUp(a, 17);
    a->strip_count = static_cast<int8_t>(placed);
    StripInfo* strips = segStrips(a);
    for (int k = 0; k < placed; ++k) {
        strips[k].pending = 1;
        strips[k].projected = 0;
        strips[k].scan_pos = a->direction == 0 ? rc.y : rc.x + rc.width - 1;
    }
    a->low_mark = kAreaHeader + 32 * static_cast<uint64_t>(placed);
    a->high_mark = size & ~static_cast<uint64_t>(3);
    return 0;
}

}  // extern "C"
