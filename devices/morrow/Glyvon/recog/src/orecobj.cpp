// The recogniser object over a dictionary: its mode table, template pointers and work buffers.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "GlyvonHw.h"
#include "GlyvonRec.h"

namespace {

void fillModeTable(RecObj& r, const DicObject& d) {
    const int cls = d.mode[kSlotClassifier];
    auto set = [&](std::initializer_list<int32_t> slots) { std::copy(slots.begin(), slots.end(), r.mode); };
    if (d.version == 2 && cls == 36) set({3, 16, 36, 48, 64, 80, 96, 113});
    else if (cls == 37) set({4, 16, 37, 48, 67, 80, 96, 113});
    else if (d.version == 3 || (d.version == 4 && cls == 33)) set({0, 17, 33, 49, 65, 81, 97, 112});
    else if (d.version == 4) set({2, 16, 35, 48, 64, 80, 96, 113});
    else {
        r.mode[kRecFamily] = d.feature_family;
        std::memcpy(r.mode + 1, d.mode, sizeof d.mode);
    }
    // Steps whose tables the dictionary lacks are left out.
    if (d.rough_reference.empty() || d.rough_masks.empty()) r.mode[kRecRough] = 48;
}

int build(RecObj& r, DicObject& d) {
    const size_t n = size_t(d.class_count), e = size_t(d.reduced_dim), k = size_t(d.axis_count);
    const int cls = d.mode[kSlotClassifier];
    if (cls < 33 || cls > 37) return -2;
    r.candidates.resize(n);
    r.flags.assign(n, 0);
    r.diff.assign(e, 0);
    // Room for the largest output of any extractor (576 gradient floats) whatever the dictionary's
    // dimension says, so that an extractor never writes past the buffer.
    if (cls == 35) r.feature_f.assign(std::max<size_t>(size_t(d.dim), 576), 0.0f);
    else r.feature16.assign(std::max<size_t>(size_t(d.dim), 2 * 576), 0);
    r.transformed.assign(e, 0);
    fillModeTable(r, d);
    switch (cls) {
    case 33:
    case 34: {
        const size_t stride = d.version == 6 ? size_t(d.templateStride16()) : 120;
        r.ref16.resize(n);
        r.axes16.resize(n);
        if (cls == 34) r.weights16.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int16_t* t = d.templates16.data() + i * stride;
            r.ref16[i] = t;
            r.axes16[i] = t + e;
            if (cls == 34) r.weights16[i] = t + e * (k + 1);
        }
        break;
    }
    case 35: {
        const size_t stride = size_t(d.templateStrideQdf());
        r.mean_f.resize(n);
        r.axes_f.resize(n);
        r.eig_f.resize(n);
        r.qdf.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const float* t = d.templates_qdf.data() + i * stride;
            r.mean_f[i] = t;
            r.axes_f[i] = t + e;
            r.eig_f[i] = t + e * (k + 1);
            r.qdf[i] = &d.qdf_constants[i];
        }
        break;
    }
    case 36:
        r.ref16.resize(n);
        r.c1.resize(n);
        r.c2.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int16_t* row = d.templates16.data() + i * 716;
            r.ref16[i] = row;
            r.c1[i] = row[714];
            r.c2[i] = row[715];
        }
        break;
    }
    r.work.assign(size_t(d.extractor_work_size), 0);
    if (!d.class_offsets.empty()) {
        r.offsets.resize(n);
        for (size_t i = 0; i < n; ++i) r.offsets[i] = &d.class_offsets[i];
    }
    return 0;
}

} // namespace

int orec_new(DicObject* dic, int reserved, RecObj** holder) {
    if (!dic || !holder || reserved != 0 || *holder) return -1;
    if (dic->version != 2 && dic->version != 3 && dic->version != 4 && dic->version != 6) return -1000;
    std::unique_ptr<RecObj> r(new (std::nothrow) RecObj);
    if (!r) return -2;
    try {
        int rc = build(*r, *dic);
        if (rc != 0) return rc;
    } catch (const std::bad_alloc&) {
        return -2;
    } catch (const std::length_error&) {
        return -2;
    }
    r->dic = dic;
    if (dic->mode[kSlotClassifier] == 37 && hw_feat_init(r.get()) != 0) return -2;
    dic->use_count.fetch_add(1);
    *holder = r.release();
    return 0;
}

int orec_delete(RecObj** holder) {
    if (!holder || !*holder) return -1;
    if ((*holder)->dic) (*holder)->dic->use_count.fetch_sub(1);
    delete *holder;
    *holder = nullptr;
    return 0;
}

int orec_mode_set(RecObj* rec, const int32_t* mode_pair, const void*) {
    if (!rec) return -1;
    if (mode_pair && mode_pair[0] == 1) rec->user_flag = mode_pair[1] != 0;
    return 0;
}

int orec_recognition(RecObj* rec, const RecImage* image, const RecRect* rect, uint16_t* codes, uint16_t* values,
                     int count) {
    if (!rec) return -1;
    const DicObject* d = rec->dic;
    const int cls = rec->mode[kRecClassifier];
    if (!d || d->class_count < 1 || (cls != 37 && rec->feature16.empty() && rec->feature_f.empty())) return -1000;
    if (!image || !image->pixels || !codes || !values || !rect || count < 1) return -1;
    if (rect->width <= 0 || rect->height <= 0) return -1;
    if (rect->width > kFeatureMaxSide || rect->height > kFeatureMaxSide) return 40000;
    if (rect->width <= 4 && rect->height <= 4) return 40001;
    if (d->version < 2 || d->version > 6) return -1001;
    if (cls == 37) {
        // Version 6 runs the same handwriting pipeline as version 2.
        if (get_feat_hwrecog(rec, image, rect) != 0) return -1001;
        return tarn_ocr_dcalc(rec, codes, values, count) == 0 ? 0 : -1001;
    }
    if (!d->extractor || rect->x < 0 || rect->y < 0) return -1001;
    const uint8_t* top = image->pixels + size_t(rect->y) * size_t(image->row_bytes);
    void* out = cls == 35 ? static_cast<void*>(rec->feature_f.data()) : static_cast<void*>(rec->feature16.data());
    if (d->extractor(top, image->row_bytes, rect->height, rect->x, rect->width, static_cast<int16_t*>(out),
                     rec->work.data()) != 0)
        return -1001;
    return tarn_ocr_dcalc(rec, codes, values, count) == 0 ? 0 : -1001;
}

namespace {
bool black(const RecImage* image, int x, int y) {
    return image->pixels[size_t(y) * size_t(image->row_bytes) + size_t(x >> 3)] & (0x80 >> (x & 7));
}
} // namespace

int tarn_ocr_clip_rect(const RecImage* image, RecRect* rect) {
    if (!image || !rect || rect->height <= 0 || rect->width <= 0) return -1;
    const int x0 = rect->x, x1 = rect->x + rect->width - 1, y0 = rect->y, y1 = rect->y + rect->height - 1;
    int left = -1, right = -1;
    for (int x = x0; x <= x1 && left < 0; ++x)
        for (int y = y0; y <= y1; ++y)
            if (black(image, x, y)) {
                left = x;
                break;
            }
    if (left < 0) return -1;
    for (int x = x1; x >= left && right < 0; --x)
        for (int y = y0; y <= y1; ++y)
            if (black(image, x, y)) {
                right = x;
                break;
            }
    auto rowInk = [&](int y) {
        for (int x = left; x <= right; ++x)
            if (black(image, x, y)) return true;
        return false;
    };
    int top = y0, bottom = y1;
    while (!rowInk(top)) ++top;
    while (!rowInk(bottom)) --bottom;
    *rect = RecRect{left, top, right - left + 1, bottom - top + 1};
    return 0;
}
