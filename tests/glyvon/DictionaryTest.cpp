// Character dictionary files: every kind written byte for byte reads back; damaged files answer a
// code and keep nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "GlyvonDic.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

namespace {

using jpd::Bytes;

template <typename T> std::vector<T> randomValues(size_t n, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v) x = T(dist(rng));
    return v;
}

std::vector<uint16_t> codesFor(size_t n) {
    std::vector<uint16_t> c(n);
    for (size_t i = 0; i < n; ++i) c[i] = uint16_t(0x2330 + i);
    return c;
}

jpd::CityBlock cityBlock(size_t n, int m, uint32_t seed) {
    std::mt19937 rng(seed);
    jpd::CityBlock d;
    d.codes = codesFor(n);
    d.masks = randomValues<uint32_t>(n, rng, 0, 1 << 30);
    d.rough = randomValues<int16_t>(24, rng, -500, 500);
    d.transform = randomValues<int16_t>(64 * 64, rng, -3000, 3000);
    d.near = randomValues<int16_t>(n * size_t(m), rng, 0, int(n) - 1);
    d.templates = randomValues<int16_t>(n * 120, rng, -3000, 3000);
    d.offsets = randomValues<int16_t>(n, rng, -50, 50);
    return d;
}

struct Read {
    int rc;
    DicObject* dic;
};

Read readBytes(const std::vector<uint8_t>& bytes) {
    FILE* f = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (bytes.empty()) f = fopen("/dev/null", "rb");
    DicObject* dic = nullptr;
    int rc = odic_base_new_from_fp(f, &dic);
    fclose(f);
    return {rc, dic};
}

// Reads, checks the result and frees what was read.
int readCode(const Bytes& file, const std::function<void(const DicObject&)>& check = {}) {
    Read r = readBytes(file.b);
    if (r.rc == 0) {
        EXPECT_NE(r.dic, nullptr);
        if (check) check(*r.dic);
        EXPECT_EQ(odic_base_delete(&r.dic), 0);
    } else {
        EXPECT_EQ(r.dic, nullptr);
    }
    return r.rc;
}

Bytes base6File(int classifier, bool with_all_blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t n = 5;
    const int32_t d = 64, e = 24, k = 3;
    Bytes f = jpd::version6(codesFor(n), d, e, 0, 4, 4, 4, 0);
    f.put(jpd::block6(17, Bytes().put(randomValues<int16_t>(size_t(d * d), rng, -900, 900))));
    Bytes t;
    t.put(k);
    if (classifier == 33) t.put(randomValues<int16_t>(n * e * (k + 1), rng, -900, 900));
    if (classifier == 34) t.put(randomValues<int16_t>(n * (e * (k + 1) + k), rng, -900, 900));
    if (classifier == 35)
        for (size_t i = 0; i < n; ++i) {
            t.put(std::vector<float>(size_t(e * (k + 2)), 0.25f));
            t.put(int32_t(500)).put(500.0f).put(1575.0f).put(0.5f).put(2.0f);
        }
    f.put(jpd::block6(classifier, t));
    if (!with_all_blocks) return f;
    f.put(jpd::block6(49, Bytes().put(randomValues<int16_t>(size_t(e), rng, -9, 9)).put(
                              randomValues<uint32_t>(n, rng, 0, 1 << 20))));
    f.put(jpd::block6(65, Bytes().put(std::vector<int32_t>{100, 200, 1100, 50, 0, 2}).put(
                              randomValues<int16_t>(n * 2, rng, 0, int(n) - 1))));
    f.put(jpd::block6(81, Bytes().put(randomValues<int16_t>(n, rng, -9, 9))));
    f.put(jpd::block6(97, jpd::pairLists({0, 1, 1, 2, 2}, {1, 0, 1, 0, 1}, {4, 100, 0, 200, 1, 300})));
    f.put(jpd::block6(113, Bytes().put(int32_t(-20)).put(int32_t(90000)).put(int32_t(7))));
    f.put(jpd::block6(129, Bytes().put(std::vector<int32_t>{1, 2, 3, 4}).put(std::vector<uint8_t>{9, 8, 7})));
    f.put(jpd::block6(130, Bytes().put(std::vector<int32_t>{5, 6, 7, 8})));
    f.put(jpd::block6(200, Bytes().put(std::vector<uint8_t>(13, 0xEE))));
    f.put(jpd::block6(5, Bytes().put(std::vector<uint8_t>(5, 1))));
    return f;
}

jpd::Qdf qdf(size_t n, int k) {
    jpd::Qdf d;
    d.codes = codesFor(n);
    d.k = k;
    d.values.assign(n * 576 * size_t(k + 2), 0.0f);
    for (size_t i = 0; i < n; ++i) {
        float* c = &d.values[i * 576 * size_t(k + 2)];
        for (int j = 0; j < 576; ++j) {
            c[j] = float(j % 7);               // mean
            c[576 + j] = 1.0f + float(j % 3);  // eigenvalues
        }
        for (int j = 0; j < 576 * k; ++j) c[2 * 576 + j] = 0.5f;
    }
    return d;
}

Bytes hwFile(int version, size_t n, int32_t conversion_tag = 113) {
    std::vector<float> projection(50176, 0.125f);
    std::vector<uint8_t> records(n * 10928);
    for (size_t i = 0; i < records.size(); ++i) records[i] = uint8_t(i * 7);
    return jpd::hw(version, codesFor(n), projection, 2.5, records, conversion_tag);
}

// One file of every kind the reader accepts.
std::vector<std::pair<std::string, Bytes>> everyKind() {
    std::vector<std::pair<std::string, Bytes>> files;
    std::mt19937 rng(7);
    files.emplace_back("numeral2", jpd::numeral2(codesFor(3), randomValues<int16_t>(3 * 716, rng, -99, 99)));
    files.emplace_back("base3", jpd::base3(cityBlock(4, 30, 1)));
    Bytes b4 = jpd::base4(cityBlock(4, 3, 2), 3);
    jpd::CityBlock cb = cityBlock(4, 3, 2);
    b4.put(jpd::tag4Rough(cb.rough, cb.masks)).put(jpd::tag4Offsets(cb.offsets));
    b4.put(Bytes().put(int32_t(2)).put(jpd::pairLists({0, 2, 2, 3}, {2, 0, 1, 1}, {1, 10, 2, 20, 3, 30, 0, 40})));
    files.emplace_back("base4", b4);
    files.emplace_back("numeral4", jpd::numeral4(qdf(2, 2)));
    files.emplace_back("base4-bet", jpd::numeral4(qdf(2, 1), true));
    files.emplace_back("base5", jpd::header(jpd::kBase5, "KR"));
    files.emplace_back("base6-33", base6File(33, true, 3));
    files.emplace_back("base6-34", base6File(34, false, 4));
    files.emplace_back("base6-35", base6File(35, false, 5));
    Bytes n6 = jpd::version6(codesFor(2), 64, 64, 1, 4, 4, 4, 0, true, "CN_T");
    n6.put(jpd::block6(16, {})).put(jpd::block6(33, Bytes().put(int32_t(1)).put(std::vector<int16_t>(2 * 128, 3))));
    files.emplace_back("numeral6", n6);
    files.emplace_back("hw2", hwFile(2, 2));
    files.emplace_back("hw6", hwFile(6, 2));
    return files;
}

TEST(GlyvonDictionary, EveryKindReadsBack) {
    struct Expect {
        int version, language, n, classifier, conversion;
    };
    const std::map<std::string, Expect> expected = {
        {"numeral2", {2, 0, 3, 36, 113}}, {"base3", {3, 0, 4, 33, 0}},     {"base4", {4, 0, 4, 33, 0}},
        {"numeral4", {4, 16, 2, 35, 113}}, {"base4-bet", {4, 16, 2, 35, 113}}, {"base5", {5, 3, 0, 0, 0}},
        {"base6-33", {6, 0, 5, 33, 113}}, {"base6-34", {6, 0, 5, 34, 0}},  {"base6-35", {6, 0, 5, 35, 113}},
        {"numeral6", {6, 16, 2, 33, 0}},  {"hw2", {2, 10, 2, 37, 113}},    {"hw6", {6, 10, 2, 37, 113}},
    };
    for (auto& [name, written] : everyKind()) {
        SCOPED_TRACE(name);
        const Expect& x = expected.at(name);
        const Bytes& file = written;
        EXPECT_EQ(readCode(file, [&](const DicObject& d) {
                      EXPECT_EQ(d.version, x.version);
                      EXPECT_EQ(d.language, x.language);
                      EXPECT_EQ(odic_base_num(&d), x.n);
                      EXPECT_EQ(d.mode[kSlotClassifier], x.classifier);
                      EXPECT_EQ(d.mode[kSlotConversion], x.conversion);
                      EXPECT_EQ(d.use_count.load(), 0);
                      EXPECT_EQ(std::string(d.header).substr(0, 21), std::string(file.b.begin(), file.b.begin() + 21));
                      for (int i = 1; i <= x.n; ++i) EXPECT_EQ(odic_base_code(&d, i), 0x2330 + i - 1);
                  }),
                  0);
    }
}

TEST(GlyvonDictionary, BodiesLandInTheirMembers) {
    jpd::CityBlock cb = cityBlock(4, 30, 1);
    readCode(jpd::base3(cb), [&](const DicObject& d) {
        EXPECT_EQ(d.rough_masks, cb.masks);
        EXPECT_EQ(d.rough_reference, cb.rough);
        EXPECT_EQ(d.transform, cb.transform);
        EXPECT_EQ(d.near_lists, cb.near);
        EXPECT_EQ(d.templates16, cb.templates);
        EXPECT_EQ(d.class_offsets, cb.offsets);
        EXPECT_EQ(d.near_length, 30);
        EXPECT_EQ(d.extractor, OFE_featureExtraction3x3Gauss4x4);
        EXPECT_EQ(d.extractor_work_size, 71824);
        EXPECT_EQ((std::vector<int>{d.dim, d.reduced_dim, d.axis_count}), (std::vector<int>{64, 24, 4}));
    });
    readCode(base6File(33, true, 3), [](const DicObject& d) {
        EXPECT_EQ(d.mode[kSlotTransform], 17);
        EXPECT_EQ(d.mode[kSlotRough], 49);
        EXPECT_EQ(d.mode[kSlotNear], 65);
        EXPECT_EQ(d.mode[kSlotOffset], 81);
        EXPECT_EQ(d.mode[kSlotPair], 97);
        EXPECT_EQ(d.near_thresholds[2], 1100);
        EXPECT_EQ(d.near_length, 2);
        EXPECT_EQ(d.pairs, (std::vector<uint16_t>{4, 100, 0, 200, 1, 300}));
        // 113 with A = -20, B = 90000, Q = 7: p3 = (90000 - 70000) / 20, p4 = 90000 / 20.
        EXPECT_EQ(d.conversion[0], -20.0);
        EXPECT_EQ(d.conversion[1], 90000.0);
        EXPECT_EQ(d.conversion[2], 7.0);
        EXPECT_EQ(d.conversion[3], 1000.0);
        EXPECT_EQ(d.conversion[4], 4500.0);
        EXPECT_EQ(d.extensions[0].head[3], 4);
        EXPECT_EQ(d.extensions[0].data, (std::vector<uint8_t>{9, 8, 7}));
        EXPECT_TRUE(d.extensions[1].data.empty());
        EXPECT_EQ(d.extensions[1].head[0], 5);
    });
    // Without a conversion block the city-block preset stays.
    readCode(base6File(34, false, 4), [](const DicObject& d) {
        EXPECT_EQ(d.conversion[1], 80000.0);
        EXPECT_EQ(d.templates16.size(), size_t(5 * (24 * 4 + 3)));
    });
    readCode(hwFile(6, 2, 112), [](const DicObject& d) {
        EXPECT_EQ(d.mode[kSlotConversion], 112);
        EXPECT_EQ(d.hw_stored[2], 3);
        EXPECT_EQ(d.hw_scale, 2.5);
        EXPECT_EQ(d.hw_classes[10928 + 1], uint8_t((10928 + 1) * 7));
        EXPECT_EQ(d.hw_projection.size(), size_t(50176));
    });
    readCode(hwFile(2, 2), [](const DicObject& d) { EXPECT_EQ(d.conversion[1], 124036776.30629); });
}

TEST(GlyvonDictionary, QuadraticTemplatesArePrepared) {
    // Eigenvalues 1, 2, 3 repeating: sigma = 2 (576 is a multiple of 3), sigma_h = 2.
    readCode(jpd::numeral4(qdf(2, 2)), [](const DicObject& d) {
        ASSERT_EQ(d.qdf_constants.size(), 2u);
        const QdfConstants& q = d.qdf_constants[0];
        EXPECT_EQ(q.h, 500);
        EXPECT_EQ(q.spare, 500.0f);
        EXPECT_EQ(d.qdf_constants[1].spare, 0.0f);
        EXPECT_EQ(q.a, 1575.0f);
        EXPECT_FLOAT_EQ(q.b, 1.0f / 1000.0f);
        EXPECT_FLOAT_EQ(q.c, float(std::log(3.0) + std::log(4.0)));
        const float* base = d.templates_qdf.data();
        EXPECT_EQ(base[1], 1.0f);                              // mean kept
        EXPECT_FLOAT_EQ(base[576 * 3 + 0], 1.0f / 3.0f);       // eigenvalue weights after the vectors
        EXPECT_FLOAT_EQ(base[576 * 3 + 1], 2.0f / 4.0f);
        EXPECT_FLOAT_EQ(base[576 + 0], 0.5f * std::sqrt(1.0f / 3.0f)); // vector 0 scaled
        EXPECT_FLOAT_EQ(base[576 * 2 + 5], 0.5f * std::sqrt(2.0f / 4.0f)); // vector 1 scaled
    });
}

TEST(GlyvonDictionary, EdgeCases) {
    struct Case {
        const char* name;
        Bytes file;
        int rc;
    };
    jpd::CityBlock cb = cityBlock(4, 3, 2);
    Bytes b4 = jpd::base4(cb, 3);
    Bytes v6 = jpd::version6(codesFor(2), 64, 24, 0, 4, 4, 4, 0);
    Bytes v6_class = Bytes().put(v6).put(jpd::block6(17, Bytes().put(std::vector<int16_t>(64 * 64, 1))));
    Bytes class33 = jpd::block6(33, Bytes().put(int32_t(1)).put(std::vector<int16_t>(2 * 48, 1)));
    auto conv = [](int32_t a, int32_t b, int32_t q) {
        return jpd::block6(113, Bytes().put(a).put(b).put(q));
    };
    Bytes short_header = jpd::header(jpd::kBase5, "JA");
    short_header.b.resize(31);
    jpd::CityBlock big = cityBlock(3970, 30, 9);
    Bytes v3_no_table = jpd::base3(big);
    big.pair_table.assign(54623, 0);
    big.pair_table[0] = 5000;
    big.pair_table[5000] = 2;
    big.pair_table[5001] = 17;
    big.pair_table[5003] = 3969;
    Bytes v3_table = jpd::base3(big);
    big.pair_table[1] = 54620;
    big.pair_table[54620] = 2; // runs past the table's end
    Bytes v3_past = jpd::base3(big);
    const std::vector<Case> cases = {
        {"31 bytes", short_header, 1002},
        {"bad language", jpd::header(jpd::kBase6, "EN"), 1002},
        {"no header text", jpd::header("MOROCR BASE INTEL_DIC v7", "JA"), 1002},
        {"CN_BASE", jpd::header(jpd::kCnBase2), -2},
        {"v5 header only", jpd::header(jpd::kBase5, "JA"), 0},
        {"v5 with body", Bytes().put(jpd::header(jpd::kBase5, "CN_S")).put(std::vector<uint8_t>(999, 1)), 0},
        {"v3 3970 without table", v3_no_table, 1003},
        {"v3 3970 with table", v3_table, 0},
        {"v3 pair list past the table", v3_past, 1003},
        {"v3 other N, trailing bytes", Bytes().put(jpd::base3(cityBlock(4, 30, 1))).put(int32_t(77)), 0},
        {"v4 fixed body only", b4, 0},
        {"v4 tag 3", Bytes().put(b4).put(int32_t(3)), 1003},
        {"v4 tag 0 cut", Bytes().put(b4).put(int32_t(0)).put(int16_t(1)), 1003},
        {"v4 M = 0", jpd::base4(cityBlock(4, 0, 2), 0), 0},
        {"v4 M = -5", jpd::base4(cityBlock(4, 0, 2), -5), 0},
        {"v6 without classifier", v6_class, 1003},
        {"v6 with classifier", Bytes().put(v6_class).put(class33), 0},
        {"v6 tag 16, D != E", Bytes().put(v6).put(jpd::block6(16, {})).put(class33), 1003},
        {"v6 no transform block, D != E", Bytes().put(v6).put(class33), 1003},
        {"v6 113 A = 0", Bytes().put(v6_class).put(class33).put(conv(0, 5, 1)), 1003},
        {"v6 113 A > 0", Bytes().put(v6_class).put(class33).put(conv(3, 5, 1)), 1003},
        {"v6 113 Q = 0", Bytes().put(v6_class).put(class33).put(conv(-3, 5, 0)), 1003},
        {"v6 113 B <= 0", Bytes().put(v6_class).put(class33).put(conv(-3, -5, 1)), 0},
        {"v6 tag 19 clears the transform", Bytes().put(v6_class).put(class33).put(jpd::block6(19, Bytes().put(int8_t(1)))), 1003},
        {"v6 tag 200 skipped", Bytes().put(v6_class).put(jpd::block6(200, Bytes().put(int64_t(1)))).put(class33), 0},
        {"v6 tag 32", Bytes().put(v6_class).put(class33).put(jpd::block6(32, {})), 1003},
        {"v6 tag 40", Bytes().put(v6_class).put(class33).put(jpd::block6(40, {})), 1003},
        {"v6 tag 128", Bytes().put(v6_class).put(class33).put(jpd::block6(128, {})), 1003},
        {"v6 tag 140", Bytes().put(v6_class).put(class33).put(jpd::block6(140, {})), 1003},
        {"v6 family 3", jpd::version6(codesFor(2), 64, 64, 3, 4, 4, 4, 4), 1003},
        {"v6 P product not D", jpd::version6(codesFor(2), 65, 24, 0, 4, 4, 4, 0), 1003},
        {"v6 P product overflows", jpd::version6(codesFor(2), 64, 24, 0, 0x40000000, 0x40000000, 4, 0), 1003},
        {"v6 E above D", jpd::version6(codesFor(2), 64, 65, 0, 4, 4, 4, 0), 1003},
        {"v6 5x6 grid", jpd::version6(codesFor(2), 120, 24, 0, 5, 6, 4, 0), 1003},
        {"hw N = 0", hwFile(2, 0), 1003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readCode(c.file), c.rc);
    }
    // The pair table becomes lists: class 0 has (17, x), (3969, y).
    readCode(v3_table, [](const DicObject& d) {
        EXPECT_EQ(d.pair_counts[0], 2);
        EXPECT_EQ(d.pair_starts[1], 2);
        EXPECT_EQ(d.pairs[0], 17);
        EXPECT_EQ(d.pairs[2], 3969);
        EXPECT_EQ(d.mode[kSlotPair], 97);
    });
}

TEST(GlyvonDictionary, Version4PairMembersAreScaled) {
    jpd::CityBlock cb = cityBlock(2, 0, 2);
    Bytes f = jpd::base4(cb, 0);
    f.put(int32_t(2)).put(jpd::pairLists({0, 1}, {1, 1}, {1, 40000, 0, 50000}));
    readCode(f, [](const DicObject& d) { EXPECT_EQ(d.pairs, (std::vector<uint16_t>{1, 60000, 0, 9464})); });
}

// Indexes and sizes from the file are checked before use.
TEST(GlyvonDictionary, OutOfRangeIndexesAreRefused) {
    Bytes v6 = jpd::version6(codesFor(3), 64, 64, 0, 4, 4, 4, 0);
    Bytes class33 = jpd::block6(33, Bytes().put(int32_t(1)).put(std::vector<int16_t>(3 * 128, 1)));
    Bytes v6_small_e = jpd::version6(codesFor(3), 64, 7, 0, 4, 4, 4, 0);
    struct Case {
        const char* name;
        Bytes file;
    };
    jpd::CityBlock bad_near = cityBlock(4, 30, 1);
    bad_near.near[17] = 4;
    jpd::CityBlock neg_near = cityBlock(4, 30, 1);
    neg_near.near[3] = -1;
    const std::vector<Case> cases = {
        {"near entry = N", jpd::base3(bad_near)},
        {"near entry negative", jpd::base3(neg_near)},
        {"fixed near entry = N",
         Bytes().put(v6).put(class33).put(jpd::block6(65, Bytes().put(std::vector<int32_t>{0, 0, 0, 0, 0, 1}).put(
                                                                  std::vector<int16_t>{0, 3, 1})))},
        {"variable near range past the entries",
         Bytes().put(v6).put(class33).put(
             jpd::block6(66, Bytes()
                                 .put(std::vector<int32_t>{0, 0, 0, 0, 0, 1})
                                 .put(std::vector<uint16_t>{1, 1, 2})
                                 .put(std::vector<int32_t>{0, 1, 2})
                                 .put(std::vector<int16_t>{0, 1, 2})))},
        {"pair start negative",
         Bytes().put(v6).put(class33).put(jpd::block6(97, jpd::pairLists({-1, 0, 0}, {1, 0, 1}, {0, 1})))},
        {"pair range past the pairs",
         Bytes().put(v6).put(class33).put(jpd::block6(97, jpd::pairLists({0, 0, 0}, {2, 0, 1}, {0, 1})))},
        {"pair class = N",
         Bytes().put(v6).put(class33).put(jpd::block6(97, jpd::pairLists({0, 0, 0}, {0, 0, 1}, {3, 1})))},
        {"rough with E = 7",
         Bytes().put(v6_small_e).put(jpd::block6(17, Bytes().put(std::vector<int16_t>(64 * 64, 1)))).put(
             jpd::block6(49, Bytes().put(std::vector<int16_t>(7, 1)).put(std::vector<uint32_t>(3, 1))))},
        {"K above E", Bytes().put(v6).put(jpd::block6(33, Bytes().put(int32_t(65)).put(std::vector<int16_t>(64 * 66 * 3, 1))))},
        {"K = 0", Bytes().put(v6).put(jpd::block6(33, Bytes().put(int32_t(0))))},
        {"skip length negative", Bytes().put(v6).put(class33).put(Bytes().put(int32_t(200)).put(int32_t(-4)))},
        {"skip length past the end", Bytes().put(v6).put(class33).put(Bytes().put(int32_t(200)).put(int32_t(40)))},
        {"extension size below 16", Bytes().put(v6).put(class33).put(Bytes().put(int32_t(129)).put(int32_t(12)).put(std::vector<int32_t>{1, 2, 3, 4}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readCode(c.file), 1003);
    }
}

// Every prefix of every kind answers a code or a sound object; never a crash (run under ASan).
TEST(GlyvonDictionary, TruncationAtEveryOffset) {
    for (auto& [name, file] : everyKind()) {
        SCOPED_TRACE(name);
        // Kinds that read their whole body strictly refuse every prefix.
        bool strict = name == "numeral2" || name == "base3" || name.rfind("base6", 0) == 0 || name == "numeral6";
        size_t step = file.size() > 4000 ? 61 : 1;
        for (size_t len = 0; len < file.size(); len += (len < 300 ? 1 : step)) {
            Bytes cut;
            cut.b.assign(file.b.begin(), file.b.begin() + long(len));
            int rc = readCode(cut);
            if (len < 32) EXPECT_EQ(rc, 1002) << len;
            else if (strict) EXPECT_EQ(rc, 1003) << len;
            else EXPECT_TRUE(rc == 0 || rc == 1003) << len;
        }
    }
}

// Every count field at 0, -1, +1 and huge.
TEST(GlyvonDictionary, CountsAtTheirLimits) {
    struct Field {
        std::string kind;
        size_t offset;
        int32_t value;
        bool ok;
    };
    auto files = everyKind();
    auto find = [&](const std::string& name) {
        for (auto& f : files)
            if (f.first == name) return f.second;
        return Bytes();
    };
    std::vector<Field> fields;
    for (const char* kind : {"numeral2", "base3", "base4", "numeral4", "base6-33", "hw2", "hw6"}) {
        int32_t n;
        std::memcpy(&n, find(kind).b.data() + 32, 4);
        // A numeral version-4 file zero-fills a short last record: one more class still starts inside.
        for (int32_t v : {0, -1, n + 1, 32768, 0x7fffffff, int32_t(0x80000000)})
            fields.push_back({kind, 32, v, v == n + 1 && std::string(kind) == "numeral4"});
    }
    fields.push_back({"numeral4", 36, 0, false});
    fields.push_back({"numeral4", 36, -1, false});
    fields.push_back({"numeral4", 36, 0x7fffffff, false});
    fields.push_back({"numeral4", 36, 577, false});
    // Version 6 after 5 codes: D, E, family, P1, P2, P3.
    const size_t v6 = 36 + 10;
    for (size_t k = 0; k < 6; ++k)
        for (int32_t v : {0, -1, 0x7fffffff}) fields.push_back({"base6-33", v6 + 4 * k, v, false});
    for (const Field& f : fields) {
        SCOPED_TRACE(f.kind + " @" + std::to_string(f.offset) + " = " + std::to_string(f.value));
        Bytes file = find(f.kind);
        int32_t old;
        std::memcpy(&old, file.b.data() + f.offset, 4);
        if (old == f.value) continue;
        std::memcpy(file.b.data() + f.offset, &f.value, 4);
        int rc = readCode(file);
        if (f.ok) EXPECT_EQ(rc, 0);
        else EXPECT_EQ(rc, 1003);
    }
}

TEST(GlyvonDictionary, CodesUseCountAndRelease) {
    DicObject* d = readBytes(jpd::base3(cityBlock(4, 30, 1)).b).dic;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(odic_base_code(d, 0), 0);
    EXPECT_EQ(odic_base_code(d, 5), 0);
    EXPECT_EQ(odic_base_code(d, 1), 0x2330);
    EXPECT_EQ(odic_base_code(d, 4), 0x2333);
    EXPECT_EQ(odic_base_code(nullptr, 1), 0);
    EXPECT_EQ(odic_base_num(nullptr), -1);
    EXPECT_EQ(odic_language_base(nullptr), -2);
    d->use_count = 1;
    EXPECT_EQ(odic_base_delete(&d), 1004);
    EXPECT_EQ(Vodra_dic_term(&d), VODRA_DIC_IN_USE);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(odic_base_code(d, 2), 0x2331);
    d->use_count = 0;
    EXPECT_EQ(Vodra_dic_term(&d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(Vodra_dic_term(nullptr), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(odic_base_delete(nullptr), -1);
}

TEST(GlyvonDictionary, LanguageCompatibility) {
    auto files = everyKind();
    std::map<std::string, DicObject*> d;
    for (auto& [name, file] : files) d[name] = readBytes(file.b).dic;
    struct Case {
        const char* base;
        const char* other;
        int rc;
    };
    const Case cases[] = {
        {"base4", "base3", 0},     {"base4", "base4", 0},       {"base4", "numeral4", -1},
        {"base5", "hw2", 0},       {"base6-33", "base6-33", 0}, {"base6-33", "base6-34", -1},
        {"base3", "base3", 0},     {"base3", "base4", -1},      {"numeral2", "numeral2", 0},
        {"numeral6", "base6-33", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(odic_language_version(d[c.base], d[c.other]), c.rc) << c.base << " " << c.other;
    EXPECT_EQ(odic_language_version(nullptr, d["base3"]), -1);
    for (auto& [name, dic] : d) EXPECT_EQ(odic_base_delete(&dic), 0);
}

TEST(GlyvonDictionary, HeaderLanguagesAndHelpers) {
    const std::pair<const char*, int> langs[] = {{"JA", 0}, {"CN_S", 1}, {"CN_T", 2}, {"BET", 16}, {"KR", 3},
                                                 {"CN", -1}, {"BE", -1}, {"ja", -1}, {"", -1}};
    for (auto& [code, value] : langs) {
        Bytes h = jpd::header(jpd::kBase6, code);
        const char* text = reinterpret_cast<const char*>(h.b.data());
        EXPECT_EQ(check_head_lang_v6(text), value) << code;
        EXPECT_EQ(check_head_lang_v4(text), value) << code;
    }
    uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
    odic_invert_int(words, 2);
    EXPECT_EQ(words[0], 0x04030201u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
    uint16_t shorts[1] = {0x1234};
    odic_invert_short(shorts, 0);
    EXPECT_EQ(shorts[0], 0x1234);
    odic_invert_short(shorts, 1);
    EXPECT_EQ(shorts[0], 0x3412);
    EXPECT_EQ(odic_user_num(nullptr), -1);
    EXPECT_EQ(odic_user_new("x", nullptr), -1000);
    double p[5] = {1, 2, 3, 4, 5};
    odic_base_dist_conv_all(6, 112, 33, p);
    EXPECT_EQ(p[0], 1.0);
    odic_base_dist_conv_all(6, 113, 33, p);
    EXPECT_EQ(p[0], 1.0);
    odic_base_dist_conv_all(4, 113, 34, p);
    EXPECT_EQ(p[1], 80000.0);
    odic_base_dist_conv_all(3, 113, 36, p);
    EXPECT_EQ((std::vector<double>(p, p + 5)), (std::vector<double>{0, 0, 1.0, 0, 0}));
    odic_base_dist_conv_all(2, 113, 36, p);
    EXPECT_EQ(p[0], -178.5714);
    odic_base_dist_conv_all(5, 113, 35, p);
    EXPECT_EQ(p[3], 257.4914643);
    odic_base_dist_conv_all(2, 7, 35, p);
    EXPECT_EQ(p[2], 1.0);
}

TEST(GlyvonDictionary, ReadBaseResults) {
    auto dir = std::filesystem::temp_directory_path() / ("glyvon-dic-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const Bytes& f) {
        std::string path = (dir / name).string();
        FILE* out = fopen(path.c_str(), "wb");
        fwrite(f.b.data(), 1, f.size(), out);
        fclose(out);
        return path;
    };
    std::string good = write("micr.jpd", jpd::base3(cityBlock(4, 30, 1)));
    std::string bad = write("bad.jpd", jpd::header(jpd::kBase6, "XX"));
    std::string cut = write("cut.jpd", Bytes().put(jpd::header(jpd::kBase3)).put(int32_t(4)));
    std::string cn = write("cn.jpd", jpd::header(jpd::kCnBase2));
    DicObject* d = nullptr;
    EXPECT_EQ(Vodra_dic_read_base(nullptr, &d), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(Vodra_dic_read_base(good.c_str(), nullptr), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(Vodra_dic_read_base((dir / "missing.jpd").c_str(), &d), VODRA_OPEN_FAILED);
    EXPECT_EQ(Vodra_dic_read_base(bad.c_str(), &d), VODRA_BAD_DICTIONARY);
    EXPECT_EQ(Vodra_dic_read_base(cut.c_str(), &d), VODRA_BAD_DICTIONARY);
    EXPECT_EQ(Vodra_dic_read_base(cn.c_str(), &d), VODRA_NO_MEMORY);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(Vodra_dic_read_base(good.c_str(), &d), 0);
    DicObject* held = d;
    EXPECT_EQ(Vodra_dic_read_base(good.c_str(), &d), VODRA_BAD_ARGUMENT);
    EXPECT_EQ(d, held);
    EXPECT_EQ(Vodra_dic_num(d), 4);
    EXPECT_EQ(Vodra_dic_code(d, 4), 0x2333);
    EXPECT_EQ(Vodra_dic_num(nullptr), -1);
    EXPECT_EQ(Vodra_dic_term(&d), 0);
    EXPECT_EQ(d, nullptr);
    std::filesystem::remove_all(dir);
}

} // namespace
