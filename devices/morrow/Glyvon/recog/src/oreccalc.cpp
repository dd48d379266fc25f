// Classification of one feature vector: transform, rough code test, near stage, detailed ranking.
#include <cmath>
#include <cstring>

#include <vector>

#include "GlyvonHw.h"
#include "GlyvonRec.h"

namespace {

constexpr double kFixedConversion[5] = {-10.0, 80000.0, 7.0, 1000.0, 8000.0};
constexpr int32_t kNoBest = 268435455;

int32_t clampDistance(int64_t v) { return v < 0 ? 0 : v > 32767 ? 32767 : int32_t(v); }

// A float distance to an integer, clamped to the 16-bit range; NaN counts as 0.
int32_t floatToInt(float v, int32_t lo, int32_t hi) {
    if (std::isnan(v)) return 0;
    if (v <= float(lo)) return lo;
    if (v >= float(hi)) return hi;
    return int32_t(v);
}

void tarn_ocr_convert(RecObj& r) {
    const DicObject& d = *r.dic;
    int cls = r.mode[kRecClassifier];
    if (cls == 35 || cls == 36 || ((d.version == 2 || d.version == 6) && cls == 37) || d.version == 5) return;
    int16_t* out = r.transformed16();
    if (d.dim == d.reduced_dim) {
        std::memcpy(out, r.feature16.data(), size_t(d.dim) * 2);
        return;
    }
    const int16_t* m = d.transform.data();
    const int dim = d.version == 6 ? d.dim : 64;
    rec_kernels().transform(m, r.feature16.data(), d.reduced_dim, dim, out);
}

void append(RecObj& r, int cls) {
    r.candidates[size_t(r.candidate_count++)] = RecCandidate{0, int16_t(cls)};
    r.flags[size_t(cls)] = 1;
}

void clearFlagsUnlessRestricted(RecObj& r) {
    if (r.restriction_count == 0) std::memset(r.flags.data(), 0, r.flags.size());
}

int tarn_ocr_calc_pre_rough_null(RecObj& r) {
    clearFlagsUnlessRestricted(r);
    for (int c = 0; c < r.dic->class_count; ++c)
        if (r.flags[size_t(c)] != -1) append(r, c);
    return r.candidate_count > 0 ? 0 : -1;
}

int tarn_ocr_calc_pre_rough_classification(RecObj& r) {
    const DicObject& d = *r.dic;
    r.rough_code = ocr_get_code(r.transformed16(), d.rough_reference.data());
    clearFlagsUnlessRestricted(r);
    for (int c = 0; c < d.class_count; ++c) {
        if (r.flags[size_t(c)] == -1) continue;
        if (r.rough_code & d.rough_masks[size_t(c)])
            r.flags[size_t(c)] = 0;
        else
            append(r, c);
    }
    if (r.candidate_count == 0)
        for (int c = 0; c < d.class_count; ++c)
            if (r.flags[size_t(c)] != -1) append(r, c);
    return r.candidate_count > 0 ? 0 : -1;
}

void tarn_ocr_calc_city_block_distance(RecObj& r, int from) {
    const int e = r.dic->reduced_dim;
    for (int i = from; i < r.candidate_count; ++i) {
        RecCandidate& c = r.candidates[size_t(i)];
        int32_t dist = city_block_dist(r.transformed16(), r.ref16[size_t(c.cls)], e);
        c.distance = uint16_t(dist);
        if (dist < r.best_distance) {
            r.best_distance = dist;
            r.best_class = c.cls;
        }
    }
}

void tarn_sort_before_add_near(RecObj& r, int f) {
    for (int i = 0; i < f; ++i)
        for (int j = i + 1; j < r.candidate_count; ++j)
            if (r.candidates[size_t(j)].distance < r.candidates[size_t(i)].distance)
                std::swap(r.candidates[size_t(i)], r.candidates[size_t(j)]);
}

void tarn_ocr_add_near_cat_V4(RecObj& r, int best) {
    const DicObject& d = *r.dic;
    if (best >= d.class_count || d.near_length < 1) return;
    for (int i = 0; i < d.near_length; ++i) {
        int c = d.near_lists[size_t(best) * size_t(d.near_length) + size_t(i)];
        if (r.flags[size_t(c)] == 0) append(r, c);
    }
}

void tarn_ocr_add_near_cat_V5(RecObj& r, int cls) {
    const DicObject& d = *r.dic;
    if (cls >= d.class_count || d.near_counts.empty() || d.near_starts.empty() || d.near_lists.empty()) return;
    for (int i = 0; i < d.near_counts[size_t(cls)]; ++i) {
        int c = d.near_lists[size_t(d.near_starts[size_t(cls)]) + size_t(i)];
        if (r.flags[size_t(c)] == 0) append(r, c);
    }
}

int tarn_ocr_get_mflag_retry(RecObj& r) {
    const DicObject& d = *r.dic;
    for (int c = 0; c < d.class_count; ++c) {
        if (r.flags[size_t(c)] != 0) continue;
        uint32_t v = r.rough_code & d.rough_masks[size_t(c)];
        int groups = 0;
        for (int g = 0; g < 8; ++g) groups += ((v >> (4 * g)) & 15u) != 0;
        if (groups <= 1) append(r, c);
    }
    return r.candidate_count;
}

int tarn_ocr_add_cat(RecObj& r, int first, int last) {
    int end = last < r.dic->class_count - 1 ? last : r.dic->class_count - 1;
    for (int c = first; c <= end; ++c)
        if (r.flags[size_t(c)] == 0) append(r, c);
    return r.candidate_count;
}

// Keeps the candidates whose distance is below the limit, in their order.
int cut(RecObj& r, int64_t limit) {
    int kept = 0;
    for (int i = 0; i < r.candidate_count; ++i)
        if (r.candidates[size_t(i)].distance < limit) r.candidates[size_t(kept++)] = r.candidates[size_t(i)];
    r.candidate_count = kept;
    return kept > 0 ? 0 : -1;
}

// One HW class record, read from the dictionary file's layout: the mean (128 float32), the bias c0
// (float64, the rough-score constant), 20 axes, each a float64 weight and 128 float32, then the class
// constant c1 (float64, the detailed-distance constant).
struct HwClass {
    double c0, c1;
    float mean[kHwReducedValues];
    double weight[20];
    float axes[20][kHwReducedValues];
};

constexpr size_t kHwMeanBytes = sizeof(float) * kHwReducedValues, kHwAxisBytes = 8 + kHwMeanBytes;
static_assert(kHwMeanBytes + 8 + 20 * kHwAxisBytes + 8 == size_t(kHwClassBytes), "HW class record size");

void readHwClass(const DicObject& d, int cls, HwClass* out, bool withAxes) {
    const uint8_t* rec = d.hw_classes.data() + size_t(cls) * kHwClassBytes;
    std::memcpy(out->mean, rec, kHwMeanBytes);
    std::memcpy(&out->c0, rec + kHwMeanBytes, 8);
    const uint8_t* axes = rec + kHwMeanBytes + 8;
    std::memcpy(&out->c1, axes + 20 * kHwAxisBytes, 8);
    if (!withAxes) return;
    for (int j = 0; j < 20; ++j) {
        const uint8_t* block = axes + size_t(j) * kHwAxisBytes;
        std::memcpy(&out->weight[j], block, 8);
        std::memcpy(out->axes[j], block + 8, sizeof out->axes[j]);
    }
}

// Near stage of the HW dictionaries: the linear scores, the 15 best kept, best first.
int nearHw(RecObj& r) {
    const DicObject& d = *r.dic;
    r.candidate_count = 0;
    for (int c = 0; c < d.class_count; ++c)
        if (r.flags[size_t(c)] == 1) r.candidates[size_t(r.candidate_count++)] = RecCandidate{0, int16_t(c)};
    if (r.candidate_count == 0) return -1;
    if (d.version != 2 && d.version != 6) return 0;
    HwWork* w = hw_work_of(&r);
    if (!w || d.hw_classes.size() < size_t(d.class_count) * 10928) return -1;
    std::vector<float> scores;
    try {
        scores.resize(size_t(r.candidate_count));
    } catch (...) {
        return -1;
    }
    HwClass hc;
    for (int i = 0; i < r.candidate_count; ++i) {
        readHwClass(d, r.candidates[size_t(i)].cls, &hc, false);
        scores[size_t(i)] = float(mac(w->reduced, hc.mean, hc.c0));
    }
    const int keep = r.candidate_count < 15 ? r.candidate_count : 15;
    hsort_mn_EX(scores.data(), r.candidates.data(), r.candidate_count, keep);
    r.candidate_count = keep;
    return 0;
}

int nearStage(RecObj& r) {
    const DicObject& d = *r.dic;
    const int slot = r.mode[kRecNear];
    if (slot == 67) return nearHw(r);
    if ((slot != 65 && slot != 66) || (r.mode[kRecClassifier] != 33 && r.mode[kRecClassifier] != 34)) return 0;
    r.best_distance = kNoBest;
    tarn_ocr_calc_city_block_distance(r, 0);
    const int before = r.candidate_count;
    const int32_t* t = d.near_thresholds;
    if (slot == 66) {
        if (d.version != 6) return 0;
        if (r.best_distance > t[0]) {
            int f = r.candidate_count < 8 ? r.candidate_count : 8;
            tarn_sort_before_add_near(r, f);
            tarn_ocr_add_near_cat_V5(r, r.candidates[0].cls);
            if (r.best_distance > t[1] && f > 1)
                for (int i = 1; i < f; ++i) tarn_ocr_add_near_cat_V5(r, r.candidates[size_t(i)].cls);
            tarn_ocr_calc_city_block_distance(r, before);
        }
        return cut(r, int64_t(int32_t(uint32_t(int64_t(r.best_distance) * t[2])) / 1000) + t[3]);
    }
    const bool rough = r.mode[kRecRough] == 49;
    if (d.version == 6) {
        if (rough && r.best_distance > t[0]) {
            tarn_ocr_add_near_cat_V4(r, r.best_class);
            if (r.best_distance > t[1]) tarn_ocr_get_mflag_retry(r);
        }
        tarn_ocr_calc_city_block_distance(r, before);
        return cut(r, int64_t(int32_t(uint32_t(int64_t(r.best_distance) * t[2])) / 1000) + t[3]);
    }
    if (d.version == 5) return 0;
    if (rough && r.best_distance > 5000) {
        tarn_ocr_add_near_cat_V4(r, r.best_class);
        if (r.best_distance > 5800) tarn_ocr_get_mflag_retry(r);
        if (d.language == 0 && r.best_distance > 7000) tarn_ocr_add_cat(r, 230, 375);
        tarn_ocr_calc_city_block_distance(r, before);
    }
    return cut(r, int64_t(double(r.best_distance) * 1.4 + 1400.0));
}

int tarn_ocr_calc_detail_discrimination(RecObj& r, uint16_t* codes, uint16_t* values, int requested) {
    const DicObject& d = *r.dic;
    const int e = d.reduced_dim, k = d.axis_count, cls_slot = r.mode[kRecClassifier];
    for (int i = 0; i < r.candidate_count; ++i) {
        RecCandidate& c = r.candidates[size_t(i)];
        const size_t cls = size_t(c.cls);
        int64_t offset = r.offsets.empty() ? 0 : *r.offsets[cls];
        switch (cls_slot) {
        case 33:
            c.distance = uint16_t(clampDistance(
                int64_t(projection_distance_first(r.transformed16(), r.ref16[cls], r.axes16[cls], k, e, r.diff.data())) +
                offset));
            break;
        case 34:
            c.distance = uint16_t(clampDistance(
                int64_t(projection_dist(r.transformed16(), r.ref16[cls], r.axes16[cls], r.weights16[cls], k, e,
                                        r.diff.data())) +
                offset));
            break;
        case 35: {
            if (d.version == 4 || d.version == 6) {
                const QdfConstants& q = *r.qdf[cls];
                float v = mqdf_distance(r.feature_f.data(), r.mean_f[cls], r.axes_f[cls], r.eig_f[cls], k, e, q.a,
                                        q.b, q.c);
                c.distance = d.version == 4 ? uint16_t(int16_t(floatToInt(v, -32768, 32767)))
                                            : uint16_t(floatToInt(v, 0, 32767));
            }
            r.flags[cls] = 0;
            break;
        }
        case 37:
            break;
        case 36:
            c.distance = numrecog_distance(reinterpret_cast<const uint16_t*>(r.feature16.data()), r.ref16[cls],
                                           nullptr, nullptr, r.c1[cls], r.c2[cls], k, d.dim);
            r.flags[cls] = 0;
            break;
        default: return -1;
        }
    }
    // Unranked HW candidates all carry distance 0: without the ranking there is no answer.
    if (cls_slot == 37 && hw_bun(&r) != 0) return -1;
    const int n = r.candidate_count;
    const int wanted = requested < n ? requested : n;
    // The HW distance ranks the best eight only; later entries carry none.
    const int kk = cls_slot == 37 && wanted > 8 ? 8 : wanted;
    if (r.mode[kRecFamily] == 3) {
        for (int i = 0; i < kk; ++i)
            for (int j = i + 1; j < n; ++j) {
                uint16_t di = r.candidates[size_t(i)].distance, dj = r.candidates[size_t(j)].distance;
                if (dj != 0 && (di == 0 || dj < di)) std::swap(r.candidates[size_t(i)], r.candidates[size_t(j)]);
            }
    } else if (r.mode[kRecFamily] != 4) {
        hsort_min_select(r.candidates.data(), n, kk);
    }
    const double* p = kFixedConversion;
    if (r.mode[kRecConversion] == 113 && !((d.version == 3 || d.version == 4) && cls_slot != 35)) p = d.conversion;
    for (int i = 0; i < kk; ++i) {
        const RecCandidate& c = r.candidates[size_t(i)];
        codes[i] = d.codes[size_t(c.cls)];
        values[i] = tarn_ocr_confidence(c.distance, p);
    }
    // Requested HW entries past the eighth carry no distance: written as empty, not left stale.
    const int end = cls_slot == 37 && wanted > 8 ? wanted : 8;
    for (int i = kk; i < end; ++i) codes[i] = values[i] = 0;
    return 0;
}

} // namespace

double mac(const float* x, const float* v, double c) {
    double sum = 0;
    for (int i = 0; i < kHwReducedValues; ++i) sum += double(x[i]) * double(v[i]);
    return c + sum;
}

int hw_bun(RecObj* rec) {
    RecObj& r = *rec;
    const DicObject& d = *r.dic;
    HwWork* w = hw_work_of(&r);
    if (!w || d.hw_classes.size() < size_t(d.class_count) * 10928) return -1;
    std::vector<float> scores;
    try {
        scores.resize(size_t(r.candidate_count));
    } catch (...) {
        return -1;
    }
    HwClass hc;
    float diff[kHwReducedValues];
    for (int i = 0; i < r.candidate_count; ++i) {
        RecCandidate& c = r.candidates[size_t(i)];
        readHwClass(d, c.cls, &hc, true);
        double r1 = 0;
        for (int k = 0; k < kHwReducedValues; ++k) {
            const double dk = double(w->reduced[k]) - double(hc.mean[k]);
            r1 += dk * dk;
            diff[k] = float(dk);
        }
        double r2 = 0;
        for (int j = 0; j < 20; ++j) {
            const double p = mac(hc.axes[j], diff, 0);
            r2 += hc.weight[j] * p * p;
        }
        scores[size_t(i)] = -float(std::log((r1 - r2) / d.hw_scale + 1) * 1377 + hc.c1);
        r.flags[size_t(c.cls)] = 0;
    }
    const int best = r.candidate_count < 8 ? r.candidate_count : 8;
    hsort_mn_EX(scores.data(), r.candidates.data(), r.candidate_count, best);
    for (int i = 0; i < best; ++i)
        r.candidates[size_t(i)].distance = uint16_t(int16_t(floatToInt(-scores[size_t(i)], -32768, 32767)));
    return 0;
}

uint16_t tarn_ocr_confidence(uint16_t distance, const double* p) {
    if (double(distance) < p[3]) return 10000;
    if (double(distance) > p[4]) return 0;
    double v = (double(distance) * p[0] + p[1]) / p[2];
    if (std::isnan(v) || v <= 0) return 0;
    return v >= 10000 ? 10000 : uint16_t(v);
}

int tarn_ocr_dcalc(RecObj* rec, uint16_t* codes, uint16_t* values, int requested) {
    RecObj& r = *rec;
    if (r.dic->version < 2 || r.dic->version > 6) return -1;
    r.candidate_count = 0;
    tarn_ocr_convert(r);
    int rc = r.mode[kRecRough] == 49 ? tarn_ocr_calc_pre_rough_classification(r) : tarn_ocr_calc_pre_rough_null(r);
    if (rc != 0) return -1;
    if (nearStage(r) != 0) return -1;
    return tarn_ocr_calc_detail_discrimination(r, codes, values, requested);
}
