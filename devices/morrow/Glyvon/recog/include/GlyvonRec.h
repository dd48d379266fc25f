// The recogniser object: one character rectangle in, ranked candidate codes out.
#pragma once

#include <cstdint>
#include <vector>

#include "GlyvonDic.h"

struct RecImage {
    const uint8_t* pixels;
    int32_t row_bytes;
};
struct RecRect {
    int32_t x, y, width, height;
};

struct RecCandidate {
    uint16_t distance;
    int16_t cls;
};

// Mode table slots of a recogniser.
enum RecSlot { kRecFamily, kRecTransform, kRecClassifier, kRecRough, kRecNear, kRecOffset, kRecPair, kRecConversion };

struct RecObj {
    DicObject* dic = nullptr;
    int32_t mode[8] = {};
    // Template pointers per class, by classifier.
    std::vector<const int16_t*> ref16;     // 33 reference, 34 mean, 36 block
    std::vector<const int16_t*> axes16;    // 33, 34
    std::vector<const int16_t*> weights16; // 34
    std::vector<const float*> mean_f, axes_f, eig_f; // 35
    std::vector<const QdfConstants*> qdf;            // 35
    std::vector<int16_t> c1, c2;                     // 36
    std::vector<const int16_t*> offsets;             // empty when the dictionary has none
    std::vector<RecCandidate> candidates;
    std::vector<int8_t> flags;
    std::vector<int32_t> diff;
    std::vector<int16_t> feature16;
    std::vector<float> feature_f;
    std::vector<int32_t> transformed; // room for E int32, used as E int16
    int32_t best_distance = 0x0FFFFFFF;
    int32_t best_class = 0;
    uint32_t rough_code = 0;
    int32_t candidate_count = 0;
    std::vector<uint16_t> restriction;
    int32_t restriction_count = 0;
    int32_t user_flag = 1;
    std::vector<uint8_t> work;
    // Handwriting features: the work block, the key buffer and the 64 x 64 sample image.
    std::vector<uint8_t> hw_work;
    std::vector<float> hw_keys;  // the HW key buffer: n scores, then two arrays of n values
    std::vector<uint8_t> hw_sample;

    int16_t* transformed16() { return reinterpret_cast<int16_t*>(transformed.data()); }
};

GLYVON_LOCAL int orec_new(DicObject* dic, int reserved, RecObj** holder);
GLYVON_LOCAL int orec_delete(RecObj** holder);
GLYVON_LOCAL int orec_recognition(RecObj* rec, const RecImage* image, const RecRect* rect, uint16_t* codes,
                                  uint16_t* values, int count);
GLYVON_LOCAL int orec_mode_set(RecObj* rec, const int32_t* mode_pair, const void* unused);
GLYVON_LOCAL int tarn_ocr_clip_rect(const RecImage* image, RecRect* rect);

// Classification.
GLYVON_LOCAL int tarn_ocr_dcalc(RecObj* rec, uint16_t* codes, uint16_t* values, int requested);
GLYVON_LOCAL uint16_t tarn_ocr_confidence(uint16_t distance, const double* p);

// Restriction.
GLYVON_LOCAL int orec_restrict_set(RecObj* rec, const uint16_t* codes, int count);
GLYVON_LOCAL int orec_restrict_set_mflag(const uint16_t* class_codes, int class_count, const uint16_t* user_codes,
                                         int user_count, uint16_t* codes, int count, int8_t* flags);
GLYVON_LOCAL int orec_restrict_reset(RecObj* rec);
GLYVON_LOCAL int orec_restrict_get(RecObj* rec, const uint16_t** list, int* count);

// Distances and ranking.
using CityBlockFn = int32_t (*)(const int16_t* x, const int16_t* m, int n);
using ProjectionFn = int32_t (*)(const int16_t* x, const int16_t* m, const int16_t* axes, const int16_t* weights,
                                 int k, int n, int32_t* work);
GLYVON_LOCAL extern CityBlockFn city_block_dist;
GLYVON_LOCAL extern ProjectionFn projection_dist;
GLYVON_LOCAL int32_t city_block_distance(const int16_t* x, const int16_t* m, int n);
// x - m into work; sums[0] its squared length, sums[1..k] its dot products with the k axes, each
// modulo 2^32. False where the form cannot take the input (nothing else is then promised).
using ProjectionSumsFn = bool (*)(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n,
                                  int32_t* work, uint32_t* sums);
// out[i] = int16(int32(row i . f mod 2^32) / 4096), f read as unsigned.
using TransformFn = bool (*)(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out);
GLYVON_LOCAL bool projection_sums_portable(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n,
                                           int32_t* work, uint32_t* sums);
GLYVON_LOCAL void area_resample99_portable(const uint8_t* image, int pitch, int height, int width, uint8_t* sample);
GLYVON_LOCAL bool transform_portable(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out);
// One instruction set's forms of the inner loops.
struct RecKernels {
    const char* name;
    CityBlockFn cityBlock;
    ProjectionSumsFn projectionSums;
    TransformFn transform;
    // AreaResample99 on a side from 1 to kFeatureMaxSide.
    void (*resample99)(const uint8_t* image, int pitch, int height, int width, uint8_t* sample);
};
// The forms this processor runs, the portable one first and the fastest last.
GLYVON_LOCAL std::vector<RecKernels> rec_kernel_sets();
GLYVON_LOCAL const RecKernels& rec_kernels();
GLYVON_LOCAL int32_t modified_projection_distance(const int16_t* x, const int16_t* m, const int16_t* axes,
                                                  const int16_t* weights, int k, int n, int32_t* work);
GLYVON_LOCAL int32_t projection_distance_first(const int16_t* x, const int16_t* ref, const int16_t* axes, int k,
                                               int n, int32_t* work);
GLYVON_LOCAL float mqdf_distance(const float* x, const float* mean, const float* axes, const float* values, int k,
                                 int n, float a, float b, float c);
// The quadratic discriminant with eigenvalues lambda and a variance sigma shared by the minor axes.
extern "C" GLYVON_API float mqdf_distance_V4(const float* x, const float* mean, const float* lambda,
                                             const float* axes, int n, int k, float sigma, float a, float b);
GLYVON_LOCAL uint16_t numrecog_distance(const uint16_t* x, const int16_t* block, const int16_t* axes,
                                        const uint16_t* weights, int16_t scale, int16_t offset, int k, int n);
GLYVON_LOCAL uint32_t ocr_get_code(const int16_t* x, const int16_t* reference);
// The k smallest distances (unsigned) of m candidates, ascending, into the first k positions.
GLYVON_LOCAL void hsort_min_select(RecCandidate* list, int m, int k);
// The k largest scores of m, descending, into the first k positions; the candidates move with them.
GLYVON_LOCAL void hsort_mn_EX(float* scores, RecCandidate* list, int m, int k);
// The same selection over the scores of the recogniser's HW key buffer and its candidate list.
GLYVON_LOCAL void hsort_mn(RecObj* rec, int m, int k);
GLYVON_LOCAL double mac(const float* x, const float* v, double c);
// 0 once ranked; -1 when the score buffer cannot be had (nothing ranked).
GLYVON_LOCAL int hw_bun(RecObj* rec);
