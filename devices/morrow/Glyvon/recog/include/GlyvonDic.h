// Character dictionaries: the in-memory object read from a dictionary file, and its reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "GlyvonFeature.h"

// Mode slots of a dictionary, each holding the tag of its block (0 where the step is absent).
enum DicSlot { kSlotTransform, kSlotClassifier, kSlotRough, kSlotNear, kSlotOffset, kSlotPair, kSlotConversion };

// Per-class constants of the quadratic-discriminant classifier.
struct QdfConstants {
    int32_t h;
    float spare;
    float a;
    float b;
    float c;
};
static_assert(sizeof(QdfConstants) == 20);

// One extension block of a version-6 file, kept and never read.
struct DicExtension {
    int32_t head[4] = {};
    std::vector<uint8_t> data;
};

constexpr int kHwProjectionValues = 392 * 128;
constexpr int kHwClassBytes = 10928;
constexpr int kV3PairTableSize = 54623;
constexpr int kMaxDicClasses = 32767;

struct DicObject {
    int32_t version = 0;
    int32_t language = 0;
    char header[33] = {};
    int32_t class_count = 0;
    std::vector<uint16_t> codes;
    std::atomic<int32_t> use_count{0};
    int32_t dim = 0;         // D
    int32_t reduced_dim = 0; // E
    int32_t axis_count = 0;  // K
    int32_t feature_family = 0; // extractor family of a version-6 file
    FeatureExtractor extractor = nullptr;
    int32_t extractor_work_size = 0;
    int32_t mode[7] = {};
    double conversion[5] = {};
    std::vector<int16_t> transform; // row-major, D x D (64 x 64 for versions 3 and 4)
    // Classifiers 33, 34 and 36: per class, in file order, as int16 values.
    std::vector<int16_t> templates16;
    // Classifier 35: per class the mean (E), K eigenvectors (K x E) and eigenvalue weights (E).
    std::vector<float> templates_qdf;
    std::vector<QdfConstants> qdf_constants;
    std::vector<int16_t> rough_reference; // E values
    std::vector<uint32_t> rough_masks;    // N values
    int32_t near_thresholds[5] = {};
    int32_t near_length = 0;               // M
    std::vector<int16_t> near_lists;       // N x M class indexes
    std::vector<uint16_t> near_counts;     // variable lists: counts and starts into near_lists
    std::vector<int32_t> near_starts;
    std::vector<int16_t> class_offsets;    // N values
    std::vector<int32_t> pair_starts;      // N values
    std::vector<uint16_t> pair_counts;     // N values
    std::vector<uint16_t> pairs;           // 2 x L values
    DicExtension extensions[3];
    std::vector<float> hw_projection;      // 392 x 128
    double hw_scale = 0;
    std::vector<uint8_t> hw_classes;       // N records of 10928 bytes in file layout
    int32_t hw_stored[3] = {};             // version-6 conversion values, kept unused

    // Values of the templates of one class (classifiers 33, 34, 36), or of the QDF templates.
    int templateStride16() const;
    int templateStrideQdf() const { return reduced_dim * (axis_count + 2); }
};

// Reader results.
enum {
    kDicOk = 0,
    kDicOpenFailed = 1001,
    kDicBadHeader = 1002,
    kDicBadBody = 1003,
    kDicInUse = 1004,
    kDicStub = -1000,
    kDicBadVersion = -2000,
};

GLYVON_LOCAL int odic_base_new(const char* path, DicObject** out);
// The largest dictionary file read (the shipped ones are below 1 MiB).
constexpr size_t kDicFileLimit = size_t(64) << 20;
GLYVON_LOCAL int odic_base_new_from_fp(FILE* file, DicObject** out);
GLYVON_LOCAL int odic_base_delete(DicObject** out);
GLYVON_LOCAL int odic_base_num(const DicObject* dic);
GLYVON_LOCAL int odic_base_code(const DicObject* dic, int index);
GLYVON_LOCAL int get_dic_object_version(const DicObject* dic);
GLYVON_LOCAL int tarn_get_dic_object_version(const DicObject* dic);
GLYVON_LOCAL int get_dic_object_language(const DicObject* dic);
GLYVON_LOCAL int tarn_get_dic_object_language(const DicObject* dic);
GLYVON_LOCAL int odic_language_base(const DicObject* dic);
GLYVON_LOCAL int odic_language_version(const DicObject* base, const DicObject* other);
GLYVON_LOCAL int odic_base_mem_new(const void* data, long size, DicObject** out);
GLYVON_LOCAL int odic_user_new(const char* path, void** out);
GLYVON_LOCAL int odic_user_save(void* user, const char* path);
GLYVON_LOCAL int odic_user_add(void* user, int code, const void* feature);
GLYVON_LOCAL int odic_user_remove(void* user, int code);
GLYVON_LOCAL int odic_user_delete(void** user);
GLYVON_LOCAL int odic_language_user(const void* user);
GLYVON_LOCAL int odic_user_num(const void* user);
GLYVON_LOCAL int odic_user_code(const void* user, int index);
GLYVON_LOCAL int check_head_lang_v4(const char* header);
GLYVON_LOCAL int check_head_lang_v5(const char* header);
GLYVON_LOCAL int check_head_lang_v6(const char* header);
GLYVON_LOCAL int read_int(int32_t* out, FILE* file);
GLYVON_LOCAL void odic_invert_int(void* values, int count);
GLYVON_LOCAL void odic_invert_short(void* values, int count);
// Distance-conversion parameters of the fixed kinds, keyed by version, conversion and classifier tag.
GLYVON_LOCAL void odic_base_dist_conv_all(int version, int conversion_tag, int classifier_tag, double* p);
