// The engine's exports when memory runs out: every failed allocation on the way is answered with a
// result code, nothing is thrown to the caller, and the handle reads as before afterwards.
#include "../support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <malloc.h>

#include "GlyvonDic.h"
#include "GlyvonHw.h"
#include "GlyvonTestImage.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

using glyvontest::BitImage;

namespace {

// Four classes with fixed references: any piece is recognised as something.
DicObject* smallDictionary() {
    const std::vector<uint16_t> codes = {0x2330, 0x2331, 0x2344, 0x2124};
    jpd::Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
    jpd::Bytes t;
    t.put(int32_t(1));
    for (size_t c = 0; c < codes.size(); ++c) {
        std::vector<int16_t> reference(64);
        for (size_t i = 0; i < 64; ++i) reference[i] = int16_t((i * 37 + c * 101) % 400);
        t.put(reference).put(std::vector<int16_t>(64, 0));
    }
    f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
    FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
    DicObject* d = nullptr;
    EXPECT_EQ(odic_base_new_from_fp(file, &d), 0);
    fclose(file);
    return d;
}

// Two lines of blocks with gaps, so that every step from segmentation to output has work.
BitImage twoLines() {
    BitImage img(320, 120);
    for (int i = 0; i < 6; ++i) img.fill(20 + i * (i == 3 ? 40 : 30), 20, 18, 28);
    for (int i = 0; i < 4; ++i) img.fill(30 + i * 30, 70, 18, 28);
    return img;
}

struct Call {
    int rc = 0;
    std::vector<uint8_t> result;
};

// A call into the engine that allocates nothing of its own, and what it left, read afterwards.
struct Probe {
    std::function<int()> call;
    std::function<std::vector<uint8_t>()> result;
};

// Runs the call with the n-th allocation from its start failing (-1: none); `fired` tells whether
// that allocation was reached, `threw` whether an exception left the call.
Call armed(long n, const Probe& p, bool* fired, bool* threw) {
    Call out;
    *threw = false;
    {
        failalloc::Armed a(n);
        try {
            out.rc = p.call();
        } catch (...) {
            *threw = true;
        }
        *fired = n >= 0 && a.fired();
    }
    out.result = p.result();
    return out;
}

// Fails every allocation of the call in turn: each answer is the unfailed one or `failure`, and an
// unarmed call afterwards answers as the first one did.
void sweep(const char* what, const Probe& p, int failure) {
    bool fired = false, threw = false;
    const Call base = armed(-1, p, &fired, &threw);
    ASSERT_FALSE(threw) << what;
    long n = 0;
    for (;; ++n) {
        const Call c = armed(n, p, &fired, &threw);
        if (!fired) break;
        SCOPED_TRACE(testing::Message() << what << ", allocation " << n);
        EXPECT_FALSE(threw);
        if (!threw && c.rc != base.rc) {
            EXPECT_EQ(c.rc, failure);
        }
        const Call again = armed(-1, p, &fired, &threw);
        EXPECT_EQ(again.rc, base.rc);
        EXPECT_EQ(again.result, base.result);
    }
    EXPECT_GT(n, 0) << what << ": nothing allocated";
}

TEST(GlyvonOutOfMemory, RecognitionCallsAnswerAndKeepTheHandle) {
    DicObject* dic = smallDictionary();
    VodraHandle* h = Vodra_init(dic);
    ASSERT_NE(h, nullptr);
    const BitImage img = twoLines();
    const OCR_ImageInfo image{img.bytes.data(), img.row_bytes, img.width, img.height, img.resolution};
    const OCR_RectInfo rect{0, 0, img.width, img.height};
    std::vector<uint32_t> buffer(4096, 0);
    uint64_t written = 0;
    for (uint16_t mode : {0x0100, 0x0110, 0x0120, 0x1100}) {
        const Probe recognise{[&] {
                                  return Vodra_recognition(h, &image, &rect, buffer.data(), buffer.size() * 4,
                                                           &written, 0, mode, nullptr);
                              },
                              [&] {
                                  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
                                  return std::vector<uint8_t>(bytes, bytes + written);
                              }};
        sweep(mode == 0x0100 ? "plain" : mode == 0x0110 ? "fixed pitch" : mode == 0x0120 ? "code line" : "filtered",
              recognise, VODRA_NO_MEMORY);
    }
    EXPECT_EQ(Vodra_term(h), 0);
    EXPECT_EQ(Vodra_dic_term(&dic), 0);
}

TEST(GlyvonOutOfMemory, CodeTableCallsAnswerAndKeepTheTable) {
    DicObject* dic = smallDictionary();
    VodraHandle* h = Vodra_init(dic);
    ASSERT_NE(h, nullptr);
    const uint16_t codes[] = {0x2330, 0x2331, 0x2543};
    struct Step {
        const char* what;
        std::function<int()> call;
        int failure;
        bool fewer = false;  // may also answer fewer codes than unfailed
    };
    const std::vector<Step> steps = {
        // A small form whose large form cannot be added is left out.
        {"set", [&] { return Vodra_dic_set_rec_code(h, codes, 3); }, -1, true},
        {"set all", [&] { return Vodra_dic_set_all_rec_code(h); }, VODRA_RESTRICTION_FAILED},
        {"add", [&] { return Vodra_dic_add_rec_code(h, 0x2341); }, VODRA_RESTRICTION_FAILED},
        {"delete", [&] { return Vodra_dic_delete_rec_code(h, 0x2331); }, VODRA_RESTRICTION_FAILED},
        {"read", [&] {
             uint16_t* t = nullptr;
             return Vodra_dic_get_rec_code(h, &t);
         },
         -1},
    };
    for (const Step& s : steps) {
        // Every call starts from the whole dictionary; only the call's own allocations are failed.
        ASSERT_EQ(Vodra_dic_set_all_rec_code(h), 0);
        const int expected = s.call();
        long n = 0;
        for (;; ++n) {
            ASSERT_EQ(Vodra_dic_set_all_rec_code(h), 0);
            int rc = 0;
            bool threw = false, fired = false;
            {
                failalloc::Armed a(n);
                try {
                    rc = s.call();
                } catch (...) {
                    threw = true;
                }
                fired = a.fired();
            }
            if (!fired) break;
            SCOPED_TRACE(testing::Message() << s.what << ", allocation " << n);
            EXPECT_FALSE(threw);
            if (!threw && rc != expected && !(s.fewer && rc >= 0 && rc < expected)) {
                EXPECT_EQ(rc, s.failure);
            }
            // The handle is usable: from the same start the call answers as before.
            ASSERT_EQ(Vodra_dic_set_all_rec_code(h), 0);
            EXPECT_EQ(s.call(), expected);
        }
        EXPECT_GT(n, 0) << s.what << ": nothing allocated";
    }
    EXPECT_EQ(Vodra_term(h), 0);
    EXPECT_EQ(Vodra_dic_term(&dic), 0);
}

// A rebuild that fails part-way keeps the old table whole: its codes, and a count that its buffer
// holds, even when the new restriction is far shorter than the old table.
TEST(GlyvonOutOfMemory, AFailedRebuildKeepsTheOldTableWhole) {
    std::vector<uint16_t> many;
    for (uint16_t c = 0x3021; c < 0x3021 + 60; ++c) many.push_back(c);
    jpd::Bytes f = jpd::version6(many, 64, 64, 0, 4, 4, 4, 0);
    jpd::Bytes t;
    t.put(int32_t(1));
    for (size_t c = 0; c < many.size(); ++c)
        t.put(std::vector<int16_t>(64, int16_t(c))).put(std::vector<int16_t>(64, 0));
    f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
    FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
    DicObject* dic = nullptr;
    ASSERT_EQ(odic_base_new_from_fp(file, &dic), 0);
    fclose(file);
    VodraHandle* h = Vodra_init(dic);
    ASSERT_NE(h, nullptr);
    const uint16_t one[] = {0x3021};
    long failures = 0;
    for (long n = 0;; ++n) {
        ASSERT_EQ(Vodra_dic_set_all_rec_code(h), 0);
        ASSERT_EQ(h->code_count, 60);
        int rc = 0;
        bool fired = false;
        {
            failalloc::Armed a(n);
            rc = Vodra_dic_set_rec_code(h, one, 1);
            fired = a.fired();
        }
        if (!fired) break;
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        if (rc != -1) continue;
        ++failures;
        ASSERT_LE(size_t(h->code_count) * sizeof(uint16_t), malloc_usable_size(h->code_table));
        EXPECT_EQ(std::vector<uint16_t>(h->code_table, h->code_table + h->code_count), many);
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(Vodra_term(h), 0);
    EXPECT_EQ(Vodra_dic_term(&dic), 0);
}

// The handwriting features of a character run in the recogniser's own work block: nothing is
// allocated per character, so no allocation failure can reach them.
TEST(GlyvonOutOfMemory, HandwritingFeaturesAllocateNothing) {
    DicObject dic;
    dic.class_count = 2;
    dic.hw_projection.assign(size_t(kHwReducedValues) * kHwFeatureValues, 0.5f);
    RecObj rec;
    rec.dic = &dic;
    ASSERT_EQ(hw_feat_init(&rec), 0);
    BitImage img(40, 48);
    img.fill(10, 4, 8, 40);
    img.fill(4, 20, 32, 6);
    const RecImage image{img.bytes.data(), img.row_bytes};
    const RecRect rect{0, 0, img.width, img.height};
    int rc = -2;
    bool threw = false, fired = false;
    {
        failalloc::Armed a(0);
        try {
            rc = get_feat_hwrecog(&rec, &image, &rect);
        } catch (...) {
            threw = true;
        }
        fired = a.fired();
    }
    EXPECT_FALSE(threw);
    EXPECT_FALSE(fired);
    EXPECT_EQ(rc, 0);
    EXPECT_NE(hw_work_of(&rec)->reduced[0], 0.0f);
    EXPECT_EQ(hw_feat_term(&rec), 0);
}

// A handwriting dictionary of three classes, each mean a different reduced value, none with axes.
DicObject* handwritingDictionary() {
    std::vector<uint8_t> records;
    for (int c = 0; c < 3; ++c) {
        jpd::Bytes rec;
        for (int i = 0; i < kHwReducedValues; ++i) rec.put(i == c ? 1.0f : 0.0f);
        rec.put(0.0);
        for (int j = 0; j < 20; ++j) rec.put(0.0).put(std::vector<float>(kHwReducedValues, 0.0f));
        rec.put(double(100 * c));
        records.insert(records.end(), rec.b.begin(), rec.b.end());
    }
    jpd::Bytes f = jpd::hw(2, {0x2330, 0x2331, 0x2332},
                           std::vector<float>(size_t(kHwReducedValues) * kHwFeatureValues, 0.01f), 50.0, records);
    FILE* file = fmemopen(f.b.data(), f.b.size(), "rb");
    DicObject* d = nullptr;
    EXPECT_EQ(odic_base_new_from_fp(file, &d), 0);
    fclose(file);
    return d;
}

// Every allocation of a handwriting recognition failed in turn: the call fails, or answers as it
// does unfailed; it never answers unranked candidates as a success.
TEST(GlyvonOutOfMemory, HandwritingRecognitionFailsOrRanks) {
    DicObject* dic = handwritingDictionary();
    ASSERT_NE(dic, nullptr);
    RecObj* rec = nullptr;
    ASSERT_EQ(orec_new(dic, 0, &rec), 0);
    BitImage img(40, 48);
    img.fill(10, 4, 8, 40);
    const RecImage image{img.bytes.data(), img.row_bytes};
    std::vector<uint16_t> out(16);
    const Probe recognise{[&] {
                              RecRect rect{0, 0, img.width, img.height};
                              std::fill(out.begin(), out.end(), 0xEFEF);
                              return orec_recognition(rec, &image, &rect, out.data(), out.data() + 8, 8);
                          },
                          [&] {
                              std::vector<uint8_t> bytes(out.size() * 2);
                              std::memcpy(bytes.data(), out.data(), bytes.size());
                              return bytes;
                          }};
    bool fired = false, threw = false;
    const Call base = armed(-1, recognise, &fired, &threw);
    ASSERT_EQ(base.rc, 0);
    long n = 0;
    for (;; ++n) {
        const Call c = armed(n, recognise, &fired, &threw);
        if (!fired) break;
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        EXPECT_FALSE(threw);
        if (c.rc == 0) {
            EXPECT_EQ(c.result, base.result);
        } else {
            EXPECT_EQ(c.rc, -1001);
            EXPECT_EQ(c.result, std::vector<uint8_t>(out.size() * 2, 0xEF)) << "outputs left as they were";
        }
    }
    EXPECT_GT(n, 0);
    EXPECT_EQ(orec_delete(&rec), 0);
    EXPECT_EQ(odic_base_delete(&dic), 0);
}

}  // namespace
