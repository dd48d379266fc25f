// The handwriting feature pipeline: its steps on small images, and the whole pipeline on blank and
// drawn rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GlyvonHw.h"

namespace {

constexpr int P = kHwPitch;

std::vector<uint8_t> image80() { return std::vector<uint8_t>(size_t(P) * 200, 0); }

TEST(GlyvonHandwriting, RunsAndSpacings) {
    // A vertical bar through every row: each row one run, spacing 2L; each column through the bar
    // one run reaching the last row, which closes at 62, not 63.
    std::vector<uint8_t> frame(size_t(P) * 70, 0);
    for (int r = 1; r <= 63; ++r)
        for (int c = 30; c <= 33; ++c) frame[size_t(r) * P + size_t(c)] = 1;
    std::vector<float> sp(64);
    hw_spacings(frame.data() + size_t(5) * P, 1, 64, sp.data());
    EXPECT_EQ(sp, std::vector<float>(64, 128.0f));
    EXPECT_EQ(hw_runs(frame.data() + 31, P, 63), (std::vector<int>{1, 62}));
    // No run: 4L; two runs: the first run, the gap and the last run from the positions.
    std::vector<uint8_t> blank(80, 0);
    hw_spacings(blank.data(), 1, 64, sp.data());
    EXPECT_EQ(sp, std::vector<float>(64, 256.0f));
    std::vector<uint8_t> line(80, 0);
    for (int p : {5, 6, 7, 20, 21}) line[size_t(p)] = 1;
    EXPECT_EQ(hw_runs(line.data(), 1, 64), (std::vector<int>{5, 7, 20, 21}));
    hw_spacings(line.data(), 1, 64, sp.data());
    EXPECT_EQ(sp[0], 128.0f);                             // before the first run
    EXPECT_EQ(sp[4], float(20 - 5));                      // first run: b2 - b0
    EXPECT_EQ(sp[10], float(21 + 20 - 7 - 5) * 1.3333334f);  // the gap
    EXPECT_EQ(sp[20], float(21 - 7));                     // last run: b3 - b1
    EXPECT_EQ(sp[40], 128.0f);                            // after it
}

TEST(GlyvonHandwriting, SamplingAndRotation) {
    std::vector<uint8_t> bits(4 * 10, 0);
    bits[0] = 0x80;  // top-left pixel of a 20 x 10 rectangle at x = 0
    std::vector<uint8_t> out(64 * 64, 7);
    testing::internal::CaptureStderr();
    EXPECT_EQ(hw_normalize(bits.data(), 4, 10, 0, 20, out.data(), 45), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "normalize: rotation error.\n");
    EXPECT_EQ(out, std::vector<uint8_t>(64 * 64, 7));
    // The last sample hits the last pixel: the bottom-right pixel lands at (62, 62).
    std::vector<uint8_t> corner(4 * 10, 0);
    corner[size_t(9 * 4 + 2)] = 0x10;  // column 19 of row 9
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(hw_normalize(corner.data(), 4, 10, 0, 20, out.data(), 0), 0);
    EXPECT_EQ(out[62 * 64 + 62], 1);
    std::vector<uint8_t> turned(64 * 64, 0);
    ASSERT_EQ(hw_normalize(corner.data(), 4, 10, 0, 20, turned.data(), 180), 0);
    EXPECT_EQ(turned[1 * 64 + 1], 1);
    ASSERT_EQ(hw_normalize(corner.data(), 4, 10, 0, 20, turned.data(), 90), 0);
    EXPECT_EQ(turned[62 * 64 + 1], 1);
}

TEST(GlyvonHandwriting, ThresholdAndSmoothing) {
    std::vector<uint8_t> im = image80();
    const uint8_t values[] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) im[size_t(i)] = values[i];
    binarize_g(im.data(), P / 8, 80, 80);
    EXPECT_EQ((std::vector<uint8_t>(im.begin(), im.begin() + 5)), (std::vector<uint8_t>{0, 0, 0, 1, 1}));
    // Five of nine black make a black pixel; the edges copy their inner neighbours.
    std::vector<uint8_t> in = image80(), out = image80();
    for (int r = 10; r <= 12; ++r)
        for (int c = 10; c <= 11; ++c) in[size_t(r) * P + size_t(c)] = 1;
    in[size_t(11) * P + 12] = 0;
    for (int c = 1; c <= 78; ++c) in[size_t(2) * P + size_t(c)] = 1;
    fltm8b(in.data(), 78, 78, P, 0, out.data());
    EXPECT_EQ(out[size_t(11) * P + 11], 1);  // 6 of 9
    EXPECT_EQ(out[size_t(11) * P + 12], 0);  // 3 of 9
    EXPECT_EQ(out[size_t(1) * P + 40], out[size_t(2) * P + 40]);
    EXPECT_EQ(out[size_t(30) * P + 1], out[size_t(30) * P + 2]);
}

TEST(GlyvonHandwriting, ContoursAndCodes) {
    {  // one pixel: one entry, a terminator, value 2
        std::vector<uint8_t> im = image80();
        im[size_t(5) * P + 5] = 1;
        std::vector<int32_t> xs(kHwContourCapacity), ys(kHwContourCapacity), dirs(kHwContourCapacity);
        ASSERT_EQ(bdfl8(im.data(), 78, 78, P, 0, xs.data(), ys.data()), 2);
        EXPECT_EQ((std::vector<int>{xs[0], ys[0], xs[1], ys[1]}), (std::vector<int>{5, 5, -1, -1}));
        EXPECT_EQ(im[size_t(5) * P + 5], 2);
    }
    {  // a 2 x 2 square
        std::vector<uint8_t> im = image80();
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 2; ++c) im[size_t(r) * P + size_t(c)] = 1;
        std::vector<int32_t> xs(kHwContourCapacity), ys(kHwContourCapacity), dirs(kHwContourCapacity);
        const int n = bdfl8(im.data(), 78, 78, P, 0, xs.data(), ys.data());
        ASSERT_EQ(n, 6);
        EXPECT_EQ((std::vector<int>(xs.begin(), xs.begin() + 6)), (std::vector<int>{1, 2, 2, 1, 1, -1}));
        EXPECT_EQ((std::vector<int>(ys.begin(), ys.begin() + 6)), (std::vector<int>{1, 1, 2, 2, 1, -1}));
        index16(xs.data(), ys.data(), dirs.data(), n);
        EXPECT_EQ((std::vector<int>(dirs.begin(), dirs.begin() + 6)), (std::vector<int>{14, 10, 6, 2, -1, -1}));
    }
    {  // two pixels: every two-steps-ahead neighbour is the entry itself, no codes
        std::vector<uint8_t> im = image80();
        im[size_t(3) * P + 3] = im[size_t(3) * P + 4] = 1;
        std::vector<int32_t> xs(kHwContourCapacity), ys(kHwContourCapacity), dirs(kHwContourCapacity);
        const int n = bdfl8(im.data(), 78, 78, P, 0, xs.data(), ys.data());
        ASSERT_EQ(n, 4);
        index16(xs.data(), ys.data(), dirs.data(), n);
        EXPECT_EQ((std::vector<int>(dirs.begin(), dirs.begin() + 4)), (std::vector<int>{-1, -1, -1, -1}));
        std::vector<int32_t> hist(13 * 13 * 16, 5);
        histgram2(xs.data(), ys.data(), dirs.data(), n, hist.data(), 13, 13, 16, 78, 78);
        EXPECT_EQ(hist, std::vector<int32_t>(13 * 13 * 16, 0));
    }
    {  // a diamond round a one-pixel hole: the outer contour, then the inner one from the pixel above
       // the hole, whose left neighbour the outer contour has already marked
        std::vector<uint8_t> im = image80();
        for (auto [x, y] : {std::pair{2, 1}, {1, 2}, {2, 2}, {3, 2}, {1, 3}, {3, 3}, {2, 4}}) im[size_t(y) * P + size_t(x)] = 1;
        std::vector<int32_t> xs(kHwContourCapacity), ys(kHwContourCapacity);
        const int n = bdfl8(im.data(), 78, 78, P, 0, xs.data(), ys.data());
        ASSERT_EQ(n, 14);
        EXPECT_EQ((std::vector<int>(xs.begin(), xs.begin() + n)),
                  (std::vector<int>{2, 3, 3, 2, 1, 1, 2, -1, 2, 1, 2, 3, 2, -1}));
        EXPECT_EQ((std::vector<int>(ys.begin(), ys.begin() + n)),
                  (std::vector<int>{1, 2, 3, 4, 3, 2, 1, -1, 2, 3, 4, 3, 2, -1}));
    }
    {  // more contour than the lists hold: they stop at capacity with a terminator
        std::vector<uint8_t> im = image80();
        for (int c = 1; c <= 78; c += 2)
            for (int r = 1; r <= 78; ++r) im[size_t(r) * P + size_t(c)] = 1;
        std::vector<int32_t> xs(kHwContourCapacity), ys(kHwContourCapacity), dirs(kHwContourCapacity);
        const int n = bdfl8(im.data(), 78, 78, P, 0, xs.data(), ys.data());
        EXPECT_LE(n, kHwContourCapacity);
        EXPECT_GT(n, kHwContourCapacity - 200);
        EXPECT_EQ(xs[size_t(n - 1)], -1);
        index16(xs.data(), ys.data(), dirs.data(), n);
    }
}

TEST(GlyvonHandwriting, ReductionAndSampling) {
    std::vector<float> h16(13 * 13 * 16, 0.0f), h8(13 * 13 * 8, -1.0f);
    h16[size_t(0) * 169 + 84] = 1.0f;   // direction 0, zone (6, 6)
    h16[size_t(15) * 169 + 84] = 3.0f;  // its neighbour across the wrap
    Hist16to8_121(h16.data(), h8.data(), 13, 13);
    EXPECT_EQ(h8[size_t(0) * 169 + 84], 2.0f * 1.0f + 3.0f);
    EXPECT_EQ(h8[size_t(7) * 169 + 84], 3.0f);
    std::vector<float> out(392, -1.0f);
    gsmpl(h8.data(), out.data(), 7, 8);
    // Zone (6, 6) is the centre of cell (3, 3): weight 0.1939.
    EXPECT_EQ(out[size_t(0) * 49 + 3 * 7 + 3], float(0.0 + 0.1939 * 5.0));
    EXPECT_EQ(out[size_t(0) * 49 + 0], 0.0f);
    pow2(out.data(), 392);
    EXPECT_EQ(out[size_t(0) * 49 + 3 * 7 + 3], std::sqrt(float(0.1939 * 5.0)));
}

TEST(GlyvonHandwriting, WholePipeline) {
    DicObject dic;
    dic.class_count = 3;
    dic.hw_projection.assign(size_t(kHwReducedValues) * kHwFeatureValues, 0.0f);
    std::mt19937 rng(141);
    std::uniform_real_distribution<float> u(-1, 1);
    for (float& v : dic.hw_projection) v = u(rng);
    RecObj rec;
    rec.dic = &dic;
    ASSERT_EQ(hw_feat_init(&rec), 0);
    EXPECT_EQ(rec.hw_work.size(), size_t(kHwWorkSize));
    HwWork* w = hw_work_of(&rec);
    ASSERT_NE(w, nullptr);

    std::vector<uint8_t> bits(8 * 60, 0);
    const RecImage image{bits.data(), 8};
    const RecRect rect{3, 2, 40, 50};
    // Blank: no density, a linear mapping, a blank image, zero features.
    ASSERT_EQ(get_feat_hwrecog(&rec, &image, &rect), 0);
    EXPECT_TRUE(std::all_of(w->feature, w->feature + kHwFeatureValues, [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(std::all_of(w->reduced, w->reduced + kHwReducedValues, [](float v) { return v == 0.0f; }));
    // A ring: features in every direction, the reduced vector its projection.
    for (int y = 2; y < 52; ++y)
        for (int x = 3; x < 43; ++x) {
            const int dx = x - 23, dy = y - 27;
            const int d2 = dx * dx + dy * dy;
            if (d2 >= 12 * 12 && d2 <= 18 * 18) bits[size_t(y * 8 + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    ASSERT_EQ(get_feat_hwrecog(&rec, &image, &rect), 0);
    int nonzero = 0;
    for (int d = 0; d < 8; ++d) {
        float s = 0;
        for (int i = 0; i < 49; ++i) s += w->feature[d * 49 + i];
        nonzero += s > 0;
    }
    EXPECT_EQ(nonzero, 8);
    for (int i = 0; i < kHwReducedValues; i += 17) {
        float sum = 0;
        for (int j = 0; j < kHwFeatureValues; ++j) sum += dic.hw_projection[size_t(i) * kHwFeatureValues + size_t(j)] * w->feature[j];
        EXPECT_EQ(w->reduced[i], sum) << i;
    }
    // Refused rectangles.
    for (RecRect bad : {RecRect{0, 0, 4, 4}, RecRect{0, 0, 267, 10}, RecRect{0, 0, 0, 10}}) {
        EXPECT_EQ(get_feat_hwrecog(&rec, &image, &bad), -1);
    }
    EXPECT_EQ(hw_feat_zero_clear(&rec), 0);
    EXPECT_EQ(hw_feat_term(&rec), 0);
    EXPECT_EQ(hw_work_of(&rec), nullptr);
    EXPECT_EQ(hw_feat_zero_clear(&rec), -1);
    dic.class_count = 0;
    EXPECT_EQ(hw_feat_init(&rec), -1);
}

} // namespace

#include <cstdio>

#include "MrlSynth/JpdWriter.h"

namespace {

TEST(GlyvonHandwriting, ScoreSelectionKeepsClassesWithTheirScores) {
    float scores[] = {1.0f, 5.0f, 3.0f, 4.0f, 2.0f};
    RecCandidate list[5];
    for (int i = 0; i < 5; ++i) list[i] = RecCandidate{0, int16_t(10 + i)};
    hsort_mn_EX(scores, list, 5, 3);
    EXPECT_EQ((std::vector<float>{scores[0], scores[1], scores[2]}), (std::vector<float>{5.0f, 4.0f, 3.0f}));
    EXPECT_EQ((std::vector<int>{list[0].cls, list[1].cls, list[2].cls}), (std::vector<int>{11, 13, 12}));
    const float x[128] = {1.5f, 2.0f}, v[128] = {2.0f, -1.0f};
    EXPECT_EQ(mac(x, v, 0.25), 0.25 + 3.0 - 2.0);

    // The same selection over the recogniser's HW key buffer; the count is bounded by what it holds.
    DicObject dic;
    dic.class_count = 5;
    dic.hw_projection.assign(size_t(kHwReducedValues) * kHwFeatureValues, 0.0f);
    RecObj r;
    r.dic = &dic;
    ASSERT_EQ(hw_feat_init(&r), 0);
    ASSERT_EQ(r.hw_keys.size(), 15u);
    const float keys[] = {1.0f, 5.0f, 3.0f, 5.0f, 2.0f};
    std::copy(keys, keys + 5, r.hw_keys.begin());
    for (int i = 0; i < 5; ++i) r.candidates.push_back(RecCandidate{0, int16_t(20 + i)});
    hsort_mn(&r, 9, 2);
    EXPECT_EQ((std::vector<float>{r.hw_keys[0], r.hw_keys[1]}), (std::vector<float>{5.0f, 5.0f}));
    EXPECT_EQ((std::vector<int>{r.candidates[0].cls, r.candidates[1].cls}), (std::vector<int>{23, 21}));
    EXPECT_EQ(hw_feat_term(&r), 0);
}

// One class record in the dictionary file's order: the mean, the bias, 20 axes (weight and vector;
// the ones not given are 0), the class constant.
jpd::Bytes hwClassRecord(const std::vector<float>& mean, double bias,
                         const std::vector<std::pair<double, std::vector<float>>>& axes, double constant) {
    jpd::Bytes rec;
    for (int i = 0; i < kHwReducedValues; ++i) rec.put(mean[size_t(i)]);
    rec.put(bias);
    for (size_t j = 0; j < 20; ++j) {
        if (j < axes.size()) rec.put(axes[j].first).put(axes[j].second);
        else rec.put(0.0).put(std::vector<float>(kHwReducedValues, 0.0f));
    }
    rec.put(constant);
    return rec;
}

// The detailed distance reads each field of a class record where the dictionary file holds it: with
// the input at a class's mean it is the class constant; away from it the mean, the axes and their
// weights count; the near stage's linear score adds the bias.
TEST(GlyvonHandwriting, ClassRecordFieldsAreReadInTheFileOrder) {
    DicObject dic;
    dic.class_count = 2;
    dic.hw_scale = 4.0;
    dic.hw_projection.assign(size_t(kHwReducedValues) * kHwFeatureValues, 0.0f);
    RecObj r;
    r.dic = &dic;
    ASSERT_EQ(hw_feat_init(&r), 0);
    float* x = hw_work_of(&r)->reduced;
    for (int i = 0; i < kHwReducedValues; ++i) x[i] = i < 4 ? 1.0f : 0.0f;
    std::vector<float> mean0(kHwReducedValues, 0.0f), mean1(kHwReducedValues, 0.0f);
    std::vector<float> axis(kHwReducedValues, 0.0f);
    for (int i = 0; i < 4; ++i) mean0[size_t(i)] = 1.0f;
    mean1[0] = 3.0f;
    axis[0] = 1.0f;
    const jpd::Bytes a = hwClassRecord(mean0, 7.0, {}, 120.0);
    const jpd::Bytes b = hwClassRecord(mean1, -2.0, {{0.5, axis}}, 30.0);
    ASSERT_EQ(a.b.size(), size_t(kHwClassBytes));
    dic.hw_classes = a.b;
    dic.hw_classes.insert(dic.hw_classes.end(), b.b.begin(), b.b.end());
    r.candidates = {RecCandidate{0, 0}, RecCandidate{0, 1}};
    r.candidate_count = 2;
    r.flags.assign(2, 1);
    hw_bun(&r);
    // Class 1: r1 = 2^2 + 3 = 7, the axis takes 0.5 x (-2)^2 = 2, so ln(5 / 4 + 1) x 1377 + 30.
    const int far = int(float(std::log(5.0 / 4.0 + 1.0) * 1377 + 30.0));
    EXPECT_EQ(r.candidates[0].cls, 0);
    EXPECT_EQ(r.candidates[0].distance, 120);
    EXPECT_EQ(r.candidates[1].cls, 1);
    EXPECT_EQ(r.candidates[1].distance, far);
    EXPECT_EQ(r.flags, (std::vector<int8_t>{0, 0}));
    // The linear score of the near stage: c0 + x . mean.
    EXPECT_EQ(mac(x, mean0.data(), 7.0), 11.0);
    EXPECT_EQ(hw_feat_term(&r), 0);
}

// A handwriting dictionary whose class means are the reduced features of three drawn shapes reads
// each shape back as its own class, through both versions.
TEST(GlyvonHandwriting, RecognisesItsOwnShapes) {
    constexpr int kW = 40, kH = 48, kRowBytes = 6;
    std::vector<std::vector<uint8_t>> shapes(3, std::vector<uint8_t>(size_t(kRowBytes * kH), 0));
    for (int s = 0; s < 3; ++s)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                bool ink = false;
                switch (s) {
                case 0: ink = x >= 16 && x < 24; break;                                     // bar
                case 1: ink = x < 6 || x >= 34 || y < 6 || y >= 42; break;                 // box
                case 2: ink = (y >= 20 && y < 28) || (x >= 16 && x < 24); break;          // cross
                }
                if (ink) shapes[size_t(s)][size_t(y * kRowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
    std::vector<float> projection(size_t(kHwReducedValues) * kHwFeatureValues);
    std::mt19937 rng(37);
    std::uniform_real_distribution<float> u(-0.1f, 0.1f);
    for (float& p : projection) p = u(rng);

    DicObject scratchDic;
    scratchDic.class_count = 3;
    scratchDic.hw_projection = projection;
    RecObj scratch;
    scratch.dic = &scratchDic;
    ASSERT_EQ(hw_feat_init(&scratch), 0);
    std::vector<uint8_t> records;
    const RecRect rect{0, 0, kW, kH};
    for (int s = 0; s < 3; ++s) {
        const RecImage image{shapes[size_t(s)].data(), kRowBytes};
        ASSERT_EQ(get_feat_hwrecog(&scratch, &image, &rect), 0);
        const float* reduced = hw_work_of(&scratch)->reduced;
        const std::vector<float> mean(reduced, reduced + kHwReducedValues);
        const jpd::Bytes rec = hwClassRecord(mean, 0.0, {}, 0.0);
        records.insert(records.end(), rec.b.begin(), rec.b.end());
    }
    for (int version : {2, 6}) {
        jpd::Bytes file = jpd::hw(version, {0x2330, 0x2331, 0x2332}, projection, 50.0, records);
        FILE* f = fmemopen(file.b.data(), file.b.size(), "rb");
        DicObject* dic = nullptr;
        ASSERT_EQ(odic_base_new_from_fp(f, &dic), 0) << version;
        fclose(f);
        RecObj* rec = nullptr;
        ASSERT_EQ(orec_new(dic, 0, &rec), 0) << version;
        for (int s = 0; s < 3; ++s) {
            const RecImage image{shapes[size_t(s)].data(), kRowBytes};
            RecRect r = rect;
            uint16_t codes[8], values[8];
            ASSERT_EQ(orec_recognition(rec, &image, &r, codes, values, 8), 0) << version << " " << s;
            EXPECT_EQ(codes[0], 0x2330 + s) << version;
            EXPECT_EQ(codes[3], 0) << version;  // three classes only
        }
        EXPECT_EQ(orec_delete(&rec), 0);
        EXPECT_EQ(odic_base_delete(&dic), 0);
    }
}

// More than eight candidates asked of a handwriting dictionary: its distance ranks eight, and the
// asked entries after them are written empty rather than left as the caller's memory held them.
TEST(GlyvonHandwriting, EntriesPastTheEighthAreWrittenEmpty) {
    constexpr int kClasses = 12, kW = 20, kH = 24, kRowBytes = 3;
    std::vector<uint16_t> classCodes;
    std::vector<uint8_t> records;
    for (int c = 0; c < kClasses; ++c) {
        classCodes.push_back(uint16_t(0x2330 + c));
        std::vector<float> mean(kHwReducedValues, 0.0f);
        mean[size_t(c)] = float(c);
        const jpd::Bytes rec = hwClassRecord(mean, 0.0, {}, double(10 * c));
        records.insert(records.end(), rec.b.begin(), rec.b.end());
    }
    jpd::Bytes file = jpd::hw(2, classCodes, std::vector<float>(size_t(kHwReducedValues) * kHwFeatureValues, 0.0f),
                              50.0, records);
    FILE* f = fmemopen(file.b.data(), file.b.size(), "rb");
    DicObject* dic = nullptr;
    ASSERT_EQ(odic_base_new_from_fp(f, &dic), 0);
    fclose(f);
    RecObj* rec = nullptr;
    ASSERT_EQ(orec_new(dic, 0, &rec), 0);
    std::vector<uint8_t> bits(size_t(kRowBytes * kH), 0);
    for (int y = 4; y < 20; ++y) bits[size_t(y * kRowBytes + 1)] = 0xF0;
    const RecImage image{bits.data(), kRowBytes};
    for (int requested : {10, 20}) {
        RecRect r{0, 0, kW, kH};
        std::vector<uint16_t> codes(24, 0xBEEF), values(24, 0xBEEF);
        ASSERT_EQ(orec_recognition(rec, &image, &r, codes.data(), values.data(), requested), 0);
        EXPECT_EQ(codes[0], 0x2330) << requested;  // the smallest class constant
        for (int i = 0; i < 8; ++i) EXPECT_NE(codes[size_t(i)], 0) << i;
        // Past the twelve candidates nothing is written, as for every classifier.
        const int wanted = std::min(requested, kClasses);
        for (int i = 8; i < wanted; ++i) {
            EXPECT_EQ(codes[size_t(i)], 0) << requested << " " << i;
            EXPECT_EQ(values[size_t(i)], 0) << requested << " " << i;
        }
        for (int i = wanted; i < 24; ++i) EXPECT_EQ(codes[size_t(i)], 0xBEEF) << requested << " " << i;
    }
    EXPECT_EQ(orec_delete(&rec), 0);
    EXPECT_EQ(odic_base_delete(&dic), 0);
}

} // namespace
