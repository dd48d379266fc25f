// The recogniser over written dictionaries: templates made from real features, the checks of a
// recognition, restriction, distances, ranking and confidences.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "GlyvonRec.h"
#include "MrlSynth/JpdWriter.h"

namespace {

using jpd::Bytes;

DicObject* readDic(const Bytes& file) {
    FILE* f = fmemopen(const_cast<uint8_t*>(file.b.data()), file.size(), "rb");
    DicObject* d = nullptr;
    EXPECT_EQ(odic_base_new_from_fp(f, &d), 0);
    fclose(f);
    return d;
}

// Four shapes on a 24 x 32 grid, one per class.
struct Shapes {
    static constexpr int kW = 24, kH = 32, kRowBytes = 4;
    std::vector<uint8_t> image[4];
    Shapes() {
        for (int s = 0; s < 4; ++s) {
            image[s].assign(kRowBytes * kH, 0);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    bool ink = false;
                    switch (s) {
                    case 0: ink = x >= 9 && x < 15; break;                              // bar
                    case 1: ink = x < 5 || x >= 19 || y < 5 || y >= 27; break;         // box
                    case 2: ink = std::abs(x * kH - y * kW) < 5 * kH; break;           // diagonal
                    case 3: ink = (y >= 13 && y < 19) || (x >= 9 && x < 15); break;    // cross
                    }
                    if (ink) image[s][size_t(y * kRowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
                }
        }
    }
    std::vector<int16_t> features(int s) const {
        std::vector<int16_t> out(64);
        std::vector<uint8_t> work(71824);
        EXPECT_EQ(OFE_featureExtraction3x3Gauss4x4(image[s].data(), kRowBytes, kH, 0, kW, out.data(), work.data()), 0);
        return out;
    }
};

// Version 6, 3x3Gauss4x4 features, no transform, classifier 33 with the shapes' features as
// references and one zero axis. Codes 0x2330.. ; class 4 repeats class 0's code.
Bytes shapeDictionary(const Shapes& shapes, bool duplicate = false) {
    std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2332, 0x2333};
    if (duplicate) codes.push_back(0x2330);
    Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
    Bytes t;
    t.put(int32_t(1));
    for (size_t c = 0; c < codes.size(); ++c) t.put(shapes.features(int(c % 4))).put(std::vector<int16_t>(64, 0));
    f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
    f.put(jpd::block6(113, Bytes().put(int32_t(-1)).put(int32_t(10000)).put(int32_t(1))));
    return f;
}

TEST(GlyvonRecognizer, RecognisesItsOwnTemplates) {
    Shapes shapes;
    DicObject* d = readDic(shapeDictionary(shapes));
    ASSERT_NE(d, nullptr);
    RecObj* r = nullptr;
    ASSERT_EQ(orec_new(d, 0, &r), 0);
    EXPECT_EQ(d->use_count.load(), 1);
    EXPECT_EQ(odic_base_delete(&d), 1004);
    for (int s = 0; s < 4; ++s) {
        RecImage image{shapes.image[s].data(), Shapes::kRowBytes};
        RecRect rect{0, 0, Shapes::kW, Shapes::kH};
        uint16_t codes[8], values[8];
        ASSERT_EQ(orec_recognition(r, &image, &rect, codes, values, 8), 0);
        EXPECT_EQ(codes[0], 0x2330 + s);
        EXPECT_EQ(values[0], 10000); // distance 0: p = (-1, 10000, 1, 0, 10000) gives 10000
        for (int i = 1; i < 4; ++i) {
            EXPECT_NE(codes[i], codes[0]);
            EXPECT_LE(values[i], values[i - 1]);
        }
        for (int i = 4; i < 8; ++i) EXPECT_EQ(codes[i] | values[i], 0);
        // Two requested: the rest of the eight are 0.
        ASSERT_EQ(orec_recognition(r, &image, &rect, codes, values, 2), 0);
        EXPECT_EQ(codes[0], 0x2330 + s);
        for (int i = 2; i < 8; ++i) EXPECT_EQ(codes[i] | values[i], 0);
    }
    EXPECT_EQ(orec_delete(&r), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(d->use_count.load(), 0);
    EXPECT_EQ(odic_base_delete(&d), 0);
}

TEST(GlyvonRecognizer, CreationAndRecognitionChecks) {
    Shapes shapes;
    DicObject* d = readDic(shapeDictionary(shapes));
    DicObject* v5 = readDic(jpd::header(jpd::kBase5, "JA"));
    RecObj* r = nullptr;
    EXPECT_EQ(orec_new(v5, 0, &r), -1000);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(orec_new(nullptr, 0, &r), -1);
    EXPECT_EQ(orec_new(d, 1, &r), -1);
    ASSERT_EQ(orec_new(d, 0, &r), 0);
    RecObj* held = r;
    EXPECT_EQ(orec_new(d, 0, &r), -1);
    EXPECT_EQ(r, held);
    EXPECT_EQ(d->use_count.load(), 1);

    std::vector<uint8_t> big(40 * 300, 0xFF);
    RecImage image{big.data(), 40};
    uint16_t codes[8], values[8];
    struct Case {
        RecRect rect;
        int count;
        int rc;
    };
    const Case cases[] = {
        {{0, 0, 267, 10}, 8, 40000}, {{0, 0, 10, 267}, 8, 40000}, {{0, 0, 4, 4}, 8, 40001},
        {{0, 0, 4, 5}, 8, 0},        {{0, 0, 5, 4}, 8, 0},        {{0, 0, 0, 9}, 8, -1},
        {{0, 0, 9, -1}, 8, -1},      {{0, 0, 9, 9}, 0, -1},       {{0, 0, 266, 266}, 8, 0},
    };
    for (const Case& c : cases) {
        RecRect rect = c.rect;
        EXPECT_EQ(orec_recognition(r, &image, &rect, codes, values, c.count), c.rc)
            << c.rect.width << "x" << c.rect.height;
    }
    RecRect rect{0, 0, 9, 9};
    EXPECT_EQ(orec_recognition(nullptr, &image, &rect, codes, values, 8), -1);
    EXPECT_EQ(orec_recognition(r, nullptr, &rect, codes, values, 8), -1);
    EXPECT_EQ(orec_recognition(r, &image, nullptr, codes, values, 8), -1);
    EXPECT_EQ(orec_recognition(r, &image, &rect, nullptr, values, 8), -1);
    int32_t mode[2] = {2, 0};
    EXPECT_EQ(orec_mode_set(r, mode, nullptr), 0);
    EXPECT_EQ(r->user_flag, 1);
    mode[0] = 1;
    EXPECT_EQ(orec_mode_set(r, mode, nullptr), 0);
    EXPECT_EQ(r->user_flag, 0);
    EXPECT_EQ(orec_mode_set(nullptr, mode, nullptr), -1);
    EXPECT_EQ(orec_delete(&r), 0);
    EXPECT_EQ(orec_delete(&r), -1);
    EXPECT_EQ(orec_delete(nullptr), -1);
    EXPECT_EQ(odic_base_delete(&d), 0);
    EXPECT_EQ(odic_base_delete(&v5), 0);
}

TEST(GlyvonRecognizer, ClipRectangle) {
    std::vector<uint8_t> pixels(3 * 10, 0);
    RecImage image{pixels.data(), 3};
    pixels[4 * 3 + 1] = 0x10; // x = 11, y = 4
    RecRect rect{0, 0, 24, 10};
    ASSERT_EQ(tarn_ocr_clip_rect(&image, &rect), 0);
    EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.width, rect.height}), (std::vector<int>{11, 4, 1, 1}));
    // Three bytes wide, ink only in the first byte.
    std::fill(pixels.begin(), pixels.end(), 0);
    pixels[2 * 3] = 0x30; // x 2..3, y 2
    pixels[6 * 3] = 0x04; // x 5, y 6
    rect = {0, 0, 24, 10};
    ASSERT_EQ(tarn_ocr_clip_rect(&image, &rect), 0);
    EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.width, rect.height}), (std::vector<int>{2, 2, 4, 5}));
    // Inside one byte, the window's own bits only.
    rect = {3, 0, 2, 10};
    ASSERT_EQ(tarn_ocr_clip_rect(&image, &rect), 0);
    EXPECT_EQ((std::vector<int>{rect.x, rect.y, rect.width, rect.height}), (std::vector<int>{3, 2, 1, 1}));
    RecRect empty{8, 0, 16, 10}, before = empty;
    EXPECT_EQ(tarn_ocr_clip_rect(&image, &empty), -1);
    EXPECT_EQ(empty.x, before.x);
    EXPECT_EQ(empty.width, before.width);
}

TEST(GlyvonRecognizer, Restriction) {
    Shapes shapes;
    DicObject* d = readDic(shapeDictionary(shapes, true));
    RecObj* r = nullptr;
    ASSERT_EQ(orec_new(d, 0, &r), 0);
    const uint16_t* list = nullptr;
    int count = 0;
    EXPECT_EQ(orec_restrict_get(r, &list, &count), 50502);
    const uint16_t abaz[] = {0x2331, 0x2332, 0x2331, 0x2399};
    ASSERT_EQ(orec_restrict_set(r, abaz, 4), 0);
    ASSERT_EQ(orec_restrict_get(r, &list, &count), 0);
    EXPECT_EQ(std::vector<uint16_t>(list, list + count), (std::vector<uint16_t>{0x2331, 0x2332}));
    EXPECT_EQ((std::vector<int8_t>(r->flags.begin(), r->flags.end())), (std::vector<int8_t>{-1, 0, 0, -1, -1}));
    // Recognising the bar (class 0) now answers only the allowed codes.
    RecImage image{shapes.image[0].data(), Shapes::kRowBytes};
    RecRect rect{0, 0, Shapes::kW, Shapes::kH};
    uint16_t codes[8], values[8];
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(orec_recognition(r, &image, &rect, codes, values, 8), 0);
        EXPECT_TRUE(codes[0] == 0x2331 || codes[0] == 0x2332);
        EXPECT_TRUE(codes[1] == 0x2331 || codes[1] == 0x2332);
        EXPECT_EQ(codes[2], 0);
    }
    const uint16_t unknown[] = {0x2398, 0x2399};
    EXPECT_EQ(orec_restrict_set(r, unknown, 2), 50506);
    ASSERT_EQ(orec_restrict_get(r, &list, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::vector<uint16_t>(list, list + count), (std::vector<uint16_t>{0x2331, 0x2332}));
    auto excluded = [&] {
        std::vector<bool> v;
        for (int8_t f : r->flags) v.push_back(f == -1);
        return v;
    };
    const std::vector<bool> before = {true, false, false, true, true};
    EXPECT_EQ(excluded(), before);
    EXPECT_EQ(orec_restrict_set(r, unknown, 0), 50506);
    EXPECT_EQ(excluded(), before);
    // One code, two classes: both allowed.
    const uint16_t zero[] = {0x2330};
    ASSERT_EQ(orec_restrict_set(r, zero, 1), 0);
    EXPECT_EQ((std::vector<int8_t>(r->flags.begin(), r->flags.end())), (std::vector<int8_t>{0, -1, -1, -1, 0}));
    EXPECT_EQ(orec_restrict_get(r, nullptr, &count), 50503);
    EXPECT_EQ(orec_restrict_get(r, &list, nullptr), 50504);
    EXPECT_EQ(orec_restrict_get(nullptr, &list, &count), 50501);
    EXPECT_EQ(orec_restrict_set(nullptr, zero, 1), -1);
    EXPECT_EQ(orec_restrict_reset(r), 0);
    EXPECT_EQ(orec_restrict_reset(r), 0);
    EXPECT_EQ(orec_restrict_get(r, &list, &count), 50502);
    EXPECT_EQ(orec_restrict_reset(nullptr), 50501);
    // Every class excluded: no candidate.
    r->restriction_count = 1;
    std::fill(r->flags.begin(), r->flags.end(), int8_t(-1));
    EXPECT_EQ(tarn_ocr_dcalc(r, codes, values, 8), -1);
    EXPECT_EQ(orec_recognition(r, &image, &rect, codes, values, 8), -1001);
    r->restriction_count = 0;
    orec_delete(&r);
    odic_base_delete(&d);
}

TEST(GlyvonRecognizer, DistancesAndCodes) {
    std::vector<int16_t> a(4, 0), b = {10000, 10000, 10000, 10000};
    EXPECT_EQ(city_block_distance(a.data(), b.data(), 4), 32767);
    EXPECT_EQ(city_block_distance(a.data(), b.data(), 3), 30000);
    int16_t x[8] = {0, 0, 0, 0, 0, 0, 0, 0}, ref[8] = {};
    EXPECT_EQ(ocr_get_code(x, ref), 0x44444444u);
    struct Level {
        int diff, level;
    };
    for (Level l : {Level{-801, 0}, Level{-800, 1}, Level{-1, 1}, Level{0, 2}, Level{799, 2}, Level{800, 3},
                    Level{5000, 3}, Level{-5000, 0}}) {
        x[0] = int16_t(l.diff);
        EXPECT_EQ(ocr_get_code(x, ref) & 0xF, 1u << l.level) << l.diff;
    }
    float xf[3] = {1, 2, 3}, axes[3] = {1, 0, 0};
    EXPECT_EQ(mqdf_distance(xf, xf, axes, nullptr, 1, 3, 1575.0f, 0.001f, 12.5f), 12.5f);
    float mean[3] = {0, 2, 3};
    // r1 = 1, r2 = 1 along the axis: c again; off the axis r1 - r2 = 1.
    EXPECT_EQ(mqdf_distance(xf, mean, axes, nullptr, 1, 3, 2.0f, 0.5f, 1.0f), 1.0f);
    float off[3] = {0, 0, 1};
    EXPECT_FLOAT_EQ(mqdf_distance(xf, mean, off, nullptr, 1, 3, 2.0f, 0.5f, 1.0f), float(1.0 + 2.0 * std::log(1.5)));
    std::vector<int16_t> block(64 + 640 + 10, 0);
    std::vector<uint16_t> x16(64);
    for (int i = 0; i < 64; ++i) block[size_t(i)] = int16_t(i * 3), x16[size_t(i)] = uint16_t(4 * i * 3);
    for (int j = 0; j < 10; ++j) block[size_t(64 + 640 + j)] = 1000;
    EXPECT_EQ(numrecog_distance(x16.data(), block.data(), nullptr, nullptr, 1000, 0, 10, 64), 32768);
    // Projection distance: D = 2 * 64^2 / 1024 = 8; one axis along element 0: t = 64 * 1024 / 1024.
    int16_t px[2] = {64, 64}, pr[2] = {0, 0}, pa[2] = {1024, 0};
    int32_t work[2];
    EXPECT_EQ(projection_distance_first(px, pr, pa, 1, 2, work), 8 - 64 * 64 / 1600);
    EXPECT_EQ(work[0], 64);
    int16_t pw[1] = {1024};
    EXPECT_EQ(modified_projection_distance(px, pr, pa, pw, 1, 2, work), 8 - 4);
}

TEST(GlyvonRecognizer, RankingAndConfidence) {
    std::vector<RecCandidate> list = {{5, 0}, {3, 1}, {3, 2}, {9, 3}};
    hsort_min_select(list.data(), 4, 2);
    EXPECT_EQ(list[0].distance, 3);
    EXPECT_EQ(list[1].distance, 3);
    // Node q sits at position m - q: class 2 is node 2 and class 1 node 3, and a tie picks node 2.
    EXPECT_EQ(list[0].cls, 2);
    EXPECT_EQ(list[1].cls, 1);
    std::vector<RecCandidate> many(50);
    for (int i = 0; i < 50; ++i) many[size_t(i)] = {uint16_t((i * 37) % 101), int16_t(i)};
    hsort_min_select(many.data(), 50, 10);
    std::vector<int> sorted;
    for (int i = 0; i < 50; ++i) sorted.push_back((i * 37) % 101);
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(many[size_t(i)].distance, sorted[size_t(i)]);
    const double fixed[5] = {-10.0, 80000.0, 7.0, 1000.0, 8000.0};
    const std::pair<uint16_t, uint16_t> conf[] = {{0, 10000}, {999, 10000}, {1000, 10000}, {4500, 5000},
                                                  {8000, 0},  {8001, 0},    {65535, 0},    {1001, 9998}};
    for (auto [d, v] : conf) EXPECT_EQ(tarn_ocr_confidence(d, fixed), v) << d;
}

// A version 3 or 4 city-block dictionary made in memory: E = D = 8 (no transform), one zero axis, a
// zero rough reference, each class's reference, rough mask and near list as given.
struct HandDictionary {
    DicObject d;
    RecObj* r = nullptr;
    HandDictionary(int version, const std::vector<std::vector<int16_t>>& refs, const std::vector<uint32_t>& masks,
                   const std::vector<int16_t>& near = {}, const std::vector<int16_t>& offsets = {}) {
        const int n = int(refs.size());
        d.version = version;
        d.language = 1;
        d.class_count = n;
        for (int c = 0; c < n; ++c) d.codes.push_back(uint16_t(0x2330 + c));
        d.dim = d.reduced_dim = 8;
        d.axis_count = 1;
        d.mode[kSlotClassifier] = 33;
        d.templates16.assign(size_t(n) * 120, 0);
        for (int c = 0; c < n; ++c)
            std::copy(refs[size_t(c)].begin(), refs[size_t(c)].end(), d.templates16.begin() + c * 120);
        d.rough_reference.assign(8, 0);
        d.rough_masks = masks;
        d.near_length = near.empty() ? 0 : 1;
        d.near_lists = near;
        d.class_offsets = offsets;
        EXPECT_EQ(orec_new(&d, 0, &r), 0);
    }
    ~HandDictionary() { orec_delete(&r); }
    // The codes written for the feature x, as class indexes, up to the first empty one.
    std::vector<int> classes(const std::vector<int16_t>& x, int requested = 8) {
        std::copy(x.begin(), x.end(), r->feature16.begin());
        uint16_t codes[8], values[8];
        EXPECT_EQ(tarn_ocr_dcalc(r, codes, values, requested), 0);
        std::vector<int> out;
        for (int i = 0; i < 8 && codes[i] != 0; ++i) out.push_back(codes[i] - 0x2330);
        return out;
    }
};

// The near stage of the fixed-threshold dictionaries: near classes join only above a best distance
// of 5000, and the cut keeps what lies below best x 1.4 + 1400.
TEST(GlyvonRecognizer, NearClassesAndCut) {
    const std::vector<int16_t> zero(8, 0);
    constexpr uint32_t kAccepted = 0, kRejected = 0xFFFFFFFFu;
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        // Class 1 fails the rough code test and is class 0's near class.
        HandDictionary h(version, {zero, zero}, {kAccepted, kRejected}, {1, 0});
        EXPECT_EQ(h.classes({5000, 0, 0, 0, 0, 0, 0, 0}), (std::vector<int>{0}));
        std::vector<int> added = h.classes({5001, 0, 0, 0, 0, 0, 0, 0});
        std::sort(added.begin(), added.end());
        EXPECT_EQ(added, (std::vector<int>{0, 1}));
        // Best 1000: the limit is 2800, so 2799 stays and 2800 goes.
        HandDictionary cut(version, {zero, {1000, 2799, 0, 0, 0, 0, 0, 0}, {1000, 2800, 0, 0, 0, 0, 0, 0}},
                           {kAccepted, kAccepted, kAccepted});
        EXPECT_EQ(cut.classes({1000, 0, 0, 0, 0, 0, 0, 0}), (std::vector<int>{0, 1}));
    }
}

// The near stages of version 6 dictionaries, by their thresholds t1 to t4: near classes of the
// nearest candidates (variable lists, slot 66) or of the best class with the mask retry (fixed
// lists, slot 65), then the cut below best x t3 / 1000 + t4.
TEST(GlyvonRecognizer, Version6NearStagesFollowTheirThresholds) {
    auto at = [](int16_t d) { return std::vector<int16_t>{d, 0, 0, 0, 0, 0, 0, 0}; };
    constexpr uint32_t kAccepted = 0, kRejected = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        int slot;
        int32_t t1, t2, t3, t4;
        int rc;
        std::vector<int> classes;  // sorted
    };
    const std::vector<Case> cases = {
        {"66, best within t1: no near classes", 66, 100000, 100000, 1000, 100000, 0, {0, 1, 2}},
        {"66, above t1: the nearest entry's list only (empty)", 66, 100, 100000, 1000, 100000, 0, {0, 1, 2}},
        {"66, above t2: the lists of the nearest entries", 66, 100, 200, 1000, 100000, 0, {0, 1, 2, 3, 4}},
        {"66, cut below the new best + 1", 66, 100, 200, 1000, 1, 0, {4}},
        {"66, cut below the best: nothing left", 66, 100000, 100000, 1000, 0, -1, {}},
        {"65, above t2: near class and mask retry", 65, 100, 200, 1000, 100000, 0, {0, 1, 2}},
        {"65, above t1 only: the near class", 65, 100, 100000, 1000, 100000, 0, {0, 1}},
        {"65, within t1", 65, 100000, 100000, 1000, 100000, 0, {0}},
        {"65, cut at twice the best", 65, 100, 200, 2000, 0, 0, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Distances to a feature of 300: 300, 290, 280, 270, 260 for classes 0 to 4.
        std::unique_ptr<HandDictionary> h;
        if (c.slot == 66) {
            // Classes 3 and 4 fail the rough code test; they are the near classes of 0 and 1.
            h = std::make_unique<HandDictionary>(3, std::vector<std::vector<int16_t>>{at(0), at(10), at(20), at(30), at(40)},
                                                 std::vector<uint32_t>{kAccepted, kAccepted, kAccepted, kRejected, kRejected});
            h->d.near_counts = {1, 1, 0, 0, 0};
            h->d.near_starts = {0, 1, 0, 0, 0};
            h->d.near_lists = {3, 4};
        } else {
            // Class 1 is class 0's near class; class 2 fails the rough code on one feature, class 3 on two.
            h = std::make_unique<HandDictionary>(3, std::vector<std::vector<int16_t>>{at(0), at(10), at(20), at(30)},
                                                 std::vector<uint32_t>{kAccepted, kRejected, 0xFu, 0xFFu},
                                                 std::vector<int16_t>{1, 0, 0, 0});
        }
        h->d.version = 6;
        h->r->mode[kRecNear] = c.slot;
        const int32_t t[4] = {c.t1, c.t2, c.t3, c.t4};
        std::copy(t, t + 4, h->d.near_thresholds);
        const std::vector<int16_t> x = at(300);
        std::copy(x.begin(), x.end(), h->r->feature16.begin());
        uint16_t codes[8], values[8];
        ASSERT_EQ(tarn_ocr_dcalc(h->r, codes, values, 8), c.rc);
        if (c.rc != 0) continue;
        std::vector<int> got;
        for (int i = 0; i < 8 && codes[i] != 0; ++i) got.push_back(codes[i] - 0x2330);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.classes);
    }
}

// The rough code test falls back to every class it may use; feature family 3 ranks a distance of 0
// last; the others rank by the smallest distance.
TEST(GlyvonRecognizer, RoughFallbackAndRanking) {
    const std::vector<int16_t> zero(8, 0);
    HandDictionary h(3, {zero, zero, zero}, {~0u, ~0u, ~0u}, {}, {0, 700, 500});
    EXPECT_EQ(h.classes(zero), (std::vector<int>{0, 2, 1}));
    h.r->mode[kRecFamily] = 3;
    EXPECT_EQ(h.classes(zero), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(h.classes(zero, 2), (std::vector<int>{2, 1}));
    // Class 2 excluded by a restriction: the fallback leaves it out.
    h.r->mode[kRecFamily] = 0;
    h.r->restriction_count = 1;
    h.r->flags = {0, 0, -1};
    EXPECT_EQ(h.classes(zero), (std::vector<int>{0, 1}));
    EXPECT_EQ(h.r->flags[2], -1);
}

// Confidences from the dictionary's conversion parameters when the conversion slot asks for them,
// except on version 3 and 4 dictionaries, whose city-block classifier keeps the fixed ones.
TEST(GlyvonRecognizer, ConversionParametersByVersion) {
    const std::vector<int16_t> zero(8, 0);
    HandDictionary h(3, {zero, zero}, {0, 0}, {}, {1400, 2100});
    const double own[5] = {-1.0, 10000.0, 1.0, 0.0, 10000.0};
    std::copy(own, own + 5, h.d.conversion);
    h.d.near_thresholds[2] = 1000; // version 6: keep what lies below best + 1
    h.d.near_thresholds[3] = 1;
    struct Case {
        int version, slot;
        uint16_t first, second;
    };
    const Case cases[] = {{3, 112, 9428, 8428}, {3, 113, 9428, 8428}, {4, 113, 9428, 8428}, {6, 112, 9428, 8428},
                          {6, 113, 8600, 7900}};
    for (const Case& c : cases) {
        h.d.version = c.version;
        h.r->mode[kRecConversion] = c.slot;
        std::copy(zero.begin(), zero.end(), h.r->feature16.begin());
        uint16_t codes[8], values[8];
        ASSERT_EQ(tarn_ocr_dcalc(h.r, codes, values, 8), 0) << c.version;
        EXPECT_EQ((std::vector<uint16_t>{codes[0], values[0], codes[1], values[1]}),
                  (std::vector<uint16_t>{0x2330, c.first, 0x2331, c.second}))
            << c.version << " " << c.slot;
    }
}

} // namespace
