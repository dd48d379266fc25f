// The engine's handles and its table of recognisable codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "GlyvonDic.h"
#include "GlyvonRec.h"
#include "MrlSynth/JpdWriter.h"
#include "Vodra.h"

namespace {

using jpd::Bytes;

// A version-6 dictionary over the given codes: 3x3Gauss4x4 features, no transform, classifier 33.
Bytes dictionaryOf(const std::vector<uint16_t>& codes) {
    Bytes f = jpd::version6(codes, 64, 64, 0, 4, 4, 4, 0);
    Bytes t;
    t.put(int32_t(1));
    for (size_t c = 0; c < codes.size(); ++c)
        t.put(std::vector<int16_t>(64, int16_t(c * 10))).put(std::vector<int16_t>(64, 0));
    return f.put(jpd::block6(16, {})).put(jpd::block6(33, t));
}

DicObject* readDic(const Bytes& file) {
    FILE* f = fmemopen(const_cast<uint8_t*>(file.b.data()), file.size(), "rb");
    DicObject* d = nullptr;
    EXPECT_EQ(odic_base_new_from_fp(f, &d), 0);
    fclose(f);
    return d;
}

std::vector<uint16_t> table(VodraHandle* h) {
    uint16_t* t = nullptr;
    int n = Vodra_dic_get_rec_code(h, &t);
    if (n < 0) return {0xFFFF};
    return std::vector<uint16_t>(t, t + n);
}

// Digits, letters, the large katakana 0x2544 and 0x2522 (no small forms: the dictionary has none).
std::vector<uint16_t> mixedCodes() {
    std::vector<uint16_t> c = {0x2544, 0x2341, 0x2342, 0x2522};
    for (uint16_t d = 0x2339; d >= 0x2330; --d) c.push_back(d);
    return c;
}

struct Engine : ::testing::Test {
    DicObject* dic = readDic(dictionaryOf(mixedCodes()));
    VodraHandle* h = Vodra_init(dic);
    void TearDown() override {
        if (h) {
            EXPECT_EQ(Vodra_term(h), 0);
        }
        EXPECT_EQ(Vodra_dic_term(&dic), 0);
    }
};

TEST_F(Engine, NewHandleReportsEveryCodeSortedWithoutSmallForms) {
    ASSERT_NE(h, nullptr);
    std::vector<uint16_t> all = mixedCodes();
    std::sort(all.begin(), all.end());
    EXPECT_EQ(table(h), all);
    EXPECT_EQ(h->restriction_ready, 1u);
    for (int e = 0; e < 24; ++e) EXPECT_EQ(h->exclusion_marks[e], e & 1) << e;
}

TEST_F(Engine, RestrictToDigits) {
    std::vector<uint16_t> digits;
    for (uint16_t d = 0x2330; d <= 0x2339; ++d) digits.push_back(d);
    EXPECT_EQ(Vodra_dic_set_rec_code(h, digits.data(), 10), 10);
    EXPECT_EQ(table(h), digits);
    const uint16_t* list = nullptr;
    int n = 0;
    ASSERT_EQ(orec_restrict_get(h->recogniser, &list, &n), 0);
    EXPECT_EQ(n, 10);
}

TEST_F(Engine, SmallFormAloneRestrictsToItsLargeForm) {
    const uint16_t small[] = {0x2543};
    EXPECT_EQ(Vodra_dic_set_rec_code(h, small, 1), 1);
    EXPECT_EQ(table(h), std::vector<uint16_t>{0x2543});
    const uint16_t* list = nullptr;
    int n = 0;
    ASSERT_EQ(orec_restrict_get(h->recogniser, &list, &n), 0);
    EXPECT_EQ(std::vector<uint16_t>(list, list + n), std::vector<uint16_t>{0x2544});
}

// A set of codes with a small form gives the same table and restriction whatever table the
// handle held before: the large form joins the classifier, no code is lost and no earlier code
// comes back.
TEST_F(Engine, SmallFormInASetIgnoresTheEarlierTable) {
    std::vector<uint16_t> digits;
    for (uint16_t d = 0x2330; d <= 0x2339; ++d) digits.push_back(d);
    const std::vector<uint16_t> wanted = {0x2330, 0x2543};
    struct Before {
        const char* name;
        std::function<void(VodraHandle*)> make;
    } befores[] = {
        {"a new handle", [](VodraHandle*) {}},
        {"every code", [](VodraHandle* x) { ASSERT_EQ(Vodra_dic_set_all_rec_code(x), 0); }},
        {"the digits", [&](VodraHandle* x) { ASSERT_EQ(Vodra_dic_set_rec_code(x, digits.data(), 10), 10); }},
        {"the large form deleted", [](VodraHandle* x) { ASSERT_EQ(Vodra_dic_delete_rec_code(x, 0x2544), 0); }},
    };
    for (const Before& b : befores) {
        SCOPED_TRACE(b.name);
        VodraHandle* x = Vodra_init(dic);
        ASSERT_NE(x, nullptr);
        b.make(x);
        EXPECT_EQ(Vodra_dic_set_rec_code(x, wanted.data(), 2), 2);
        EXPECT_EQ(table(x), wanted);
        const uint16_t* list = nullptr;
        int n = 0;
        ASSERT_EQ(orec_restrict_get(x->recogniser, &list, &n), 0);
        std::vector<uint16_t> restriction(list, list + n);
        std::sort(restriction.begin(), restriction.end());
        EXPECT_EQ(restriction, (std::vector<uint16_t>{0x2330, 0x2544}));
        EXPECT_EQ(Vodra_term(x), 0);
        // A small form whose large form the dictionary lacks is left out.
        x = Vodra_init(dic);
        ASSERT_NE(x, nullptr);
        b.make(x);
        const uint16_t orphan[] = {0x2330, 0x2563};
        EXPECT_EQ(Vodra_dic_set_rec_code(x, orphan, 2), 1);
        EXPECT_EQ(table(x), std::vector<uint16_t>{0x2330});
        EXPECT_EQ(Vodra_term(x), 0);
    }
}

// Adding or deleting another code keeps the large form that a small form of the table needs in
// the classifier, though the table itself does not list it.
TEST_F(Engine, OtherCodesAddedOrDeletedKeepTheLargeFormOfASmallForm) {
    struct Step {
        const char* what;
        std::function<int(VodraHandle*)> call;
        int answer;
        std::vector<uint16_t> table, restriction;
    };
    const uint16_t three[] = {0x2330, 0x2331, 0x2543}, small[] = {0x2543};
    const std::vector<std::vector<Step>> runs = {
        {
            {"set", [&](VodraHandle* x) { return Vodra_dic_set_rec_code(x, three, 3); }, 3,
             {0x2330, 0x2331, 0x2543}, {0x2330, 0x2331, 0x2544}},
            {"add", [](VodraHandle* x) { return Vodra_dic_add_rec_code(x, 0x2341); }, 0,
             {0x2330, 0x2331, 0x2341, 0x2543}, {0x2330, 0x2331, 0x2341, 0x2544}},
            {"delete", [](VodraHandle* x) { return Vodra_dic_delete_rec_code(x, 0x2330); }, 0,
             {0x2331, 0x2341, 0x2543}, {0x2331, 0x2341, 0x2544}},
        },
        {
            {"set the small form alone", [&](VodraHandle* x) { return Vodra_dic_set_rec_code(x, small, 1); }, 1,
             {0x2543}, {0x2544}},
            {"add", [](VodraHandle* x) { return Vodra_dic_add_rec_code(x, 0x2330); }, 0, {0x2330, 0x2543},
             {0x2330, 0x2544}},
            {"delete it again", [](VodraHandle* x) { return Vodra_dic_delete_rec_code(x, 0x2330); }, 0, {0x2543},
             {0x2544}},
        },
    };
    for (const std::vector<Step>& run : runs) {
        VodraHandle* x = Vodra_init(dic);
        ASSERT_NE(x, nullptr);
        for (const Step& s : run) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(s.call(x), s.answer);
            EXPECT_EQ(table(x), s.table);
            const uint16_t* list = nullptr;
            int n = 0;
            ASSERT_EQ(orec_restrict_get(x->recogniser, &list, &n), 0);
            std::vector<uint16_t> restriction(list, list + n);
            std::sort(restriction.begin(), restriction.end());
            EXPECT_EQ(restriction, s.restriction);
        }
        EXPECT_EQ(Vodra_term(x), 0);
    }
}

// A small form whose large form is in the classifier only for its sake: deleting it takes the
// large form out too, and deleting the only code of a table leaves every class allowed.
TEST_F(Engine, ASmallFormIsDeletedWithTheLargeFormKeptForIt) {
    const uint16_t digit[] = {0x2330}, small[] = {0x2543};
    auto restriction = [](VodraHandle* x) {
        const uint16_t* list = nullptr;
        int n = 0;
        if (orec_restrict_get(x->recogniser, &list, &n) != 0) return std::vector<uint16_t>{};
        std::vector<uint16_t> r(list, list + n);
        std::sort(r.begin(), r.end());
        return r;
    };
    VodraHandle* x = Vodra_init(dic);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(Vodra_dic_set_rec_code(x, digit, 1), 1);
    ASSERT_EQ(Vodra_dic_add_rec_code(x, 0x2543), 0);
    EXPECT_EQ(restriction(x), (std::vector<uint16_t>{0x2330, 0x2544}));
    EXPECT_EQ(Vodra_dic_delete_rec_code(x, 0x2543), 0);
    EXPECT_EQ(table(x), std::vector<uint16_t>{0x2330});
    EXPECT_EQ(restriction(x), std::vector<uint16_t>{0x2330});
    EXPECT_EQ(Vodra_dic_delete_rec_code(x, 0x2543), VODRA_RESTRICTION_FAILED);
    EXPECT_EQ(Vodra_term(x), 0);

    x = Vodra_init(dic);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(Vodra_dic_set_rec_code(x, small, 1), 1);
    EXPECT_EQ(Vodra_dic_delete_rec_code(x, 0x2543), 0);
    EXPECT_EQ(x->code_count, 0);
    EXPECT_EQ(restriction(x), std::vector<uint16_t>{});
    EXPECT_EQ(Vodra_term(x), 0);
}

TEST_F(Engine, SmallFormAddedAndDeleted) {
    // On a new handle the large form stays allowed, so deleting the small form touches only it.
    EXPECT_EQ(Vodra_dic_add_rec_code(h, 0x2543), 0);
    std::vector<uint16_t> t = table(h);
    EXPECT_TRUE(std::binary_search(t.begin(), t.end(), uint16_t(0x2543)));
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2543), 0);
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2543), VODRA_RESTRICTION_FAILED);
    t = table(h);
    EXPECT_FALSE(std::binary_search(t.begin(), t.end(), uint16_t(0x2543)));
    EXPECT_TRUE(std::binary_search(t.begin(), t.end(), uint16_t(0x2544)));
}

TEST_F(Engine, AddAndDelete) {
    const uint16_t two[] = {0x2330, 0x2331};
    ASSERT_EQ(Vodra_dic_set_rec_code(h, two, 2), 2);
    EXPECT_EQ(Vodra_dic_add_rec_code(h, 0x2341), 0);
    EXPECT_EQ(table(h), (std::vector<uint16_t>{0x2330, 0x2331, 0x2341}));
    EXPECT_EQ(Vodra_dic_add_rec_code(h, 0x2341), 0);
    EXPECT_EQ(table(h), (std::vector<uint16_t>{0x2330, 0x2331, 0x2341}));
    // A small form: its large form joins the classifier, the table gets the small form.
    EXPECT_EQ(Vodra_dic_add_rec_code(h, 0x2543), 0);
    EXPECT_EQ(table(h), (std::vector<uint16_t>{0x2330, 0x2331, 0x2341, 0x2543}));
    // Deleting it also deletes its large form, which only it needed.
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2543), 0);
    EXPECT_EQ(h->exclusion_marks[15], 1);
    EXPECT_EQ(table(h), (std::vector<uint16_t>{0x2330, 0x2331, 0x2341}));
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2341), 0);
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2341), VODRA_RESTRICTION_FAILED);
    EXPECT_EQ(Vodra_dic_delete_rec_code(h, 0x2331), 0);
    const uint16_t one[] = {0x2330};
    ASSERT_EQ(Vodra_dic_set_rec_code(h, one, 1), 1);
    EXPECT_EQ(table(h), std::vector<uint16_t>{0x2330});
    // The last code of a one-code table: empty, and every class allowed again.
    uint16_t* t = nullptr;
    ASSERT_EQ(Vodra_dic_delete_rec_code(h, 0x2330), 0);
    EXPECT_EQ(h->code_count, 0);
    const uint16_t* list = nullptr;
    int n = 0;
    EXPECT_EQ(orec_restrict_get(h->recogniser, &list, &n), 50502);
    // Every dictionary code but the two large forms that the earlier restriction marked excluded.
    EXPECT_EQ(Vodra_dic_get_rec_code(h, &t), int(mixedCodes().size()) - 2);
    EXPECT_EQ(Vodra_dic_set_all_rec_code(h), 0);
    EXPECT_EQ(table(h).size(), mixedCodes().size());
}

TEST_F(Engine, FilterCandidateLists) {
    const uint16_t digits[] = {0x2333, 0x2331, 0x2335};
    ASSERT_EQ(Vodra_dic_set_rec_code(h, digits, 3), 3);
    uint16_t codes[8] = {0x2341, 0x2331, 0x2121, 0x2339, 0x2335, 0, 0, 0};
    uint16_t values[8] = {9000, 8000, 7000, 6000, 5000, 0, 0, 0};
    EXPECT_EQ(vodriocr_rest_array(codes, values, 8, 0, h), 3);
    EXPECT_EQ((std::vector<uint16_t>(codes, codes + 4)), (std::vector<uint16_t>{0x2331, 0x2121, 0x2335, 0}));
    EXPECT_EQ((std::vector<uint16_t>(values, values + 4)), (std::vector<uint16_t>{8000, 7000, 5000, 0}));
    // Nothing recognisable and no pair member for the hint: the smallest code of the table.
    uint16_t none[8] = {0x2341, 0x2342, 0, 0, 0, 0, 0, 0}, v[8] = {1, 2};
    EXPECT_EQ(vodriocr_rest_array(none, v, 8, 0x2341, h), 1);
    EXPECT_EQ(none[0], 0x2331);
    EXPECT_EQ(vodriocr_rest_array(none, v, 0, 0, h), -1);
}

TEST_F(Engine, UseCountAndArguments) {
    EXPECT_EQ(dic->use_count.load(), 1);
    EXPECT_EQ(Vodra_dic_term(&dic), VODRA_DIC_IN_USE);
    ASSERT_NE(dic, nullptr);
    VodraHandle* second = Vodra_init(dic);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dic->use_count.load(), 2);
    EXPECT_EQ(Vodra_term(second), 0);
    EXPECT_EQ(Vodra_init(nullptr), nullptr);
    EXPECT_EQ(Vodra_term(nullptr), VODRA_NULL_HANDLE);
    EXPECT_EQ(Vodra_dic_set_all_rec_code(nullptr), VODRA_NULL_HANDLE);
    EXPECT_EQ(Vodra_dic_add_rec_code(nullptr, 1), VODRA_NULL_HANDLE);
    EXPECT_EQ(Vodra_dic_delete_rec_code(nullptr, 1), VODRA_NULL_HANDLE);
    uint16_t* t = nullptr;
    EXPECT_EQ(Vodra_dic_get_rec_code(nullptr, &t), -1);
    const uint16_t one[] = {0x2330};
    EXPECT_EQ(Vodra_dic_set_rec_code(nullptr, one, 1), -1);
    EXPECT_EQ(Vodra_dic_set_rec_code(h, nullptr, 1), -1);
    EXPECT_EQ(Vodra_dic_set_rec_code(h, one, 0), -1);
    EXPECT_EQ(Vodra_dic_set_rec_code(h, one, -1), -1);
    const uint16_t unknown[] = {0x2399};
    EXPECT_EQ(Vodra_dic_set_rec_code(h, unknown, 1), -1);
    // A handle without its recogniser: 30101, freed all the same.
    VodraHandle* broken = Vodra_init(dic);
    ASSERT_NE(broken, nullptr);
    orec_delete(&broken->recogniser);
    EXPECT_EQ(Vodra_term(broken), VODRA_NO_RECOGNISER);
    // No recogniser over a version-5 dictionary.
    DicObject* v5 = readDic(jpd::header(jpd::kBase5, "JA"));
    EXPECT_EQ(Vodra_init(v5), nullptr);
    EXPECT_EQ(Vodra_dic_term(&v5), 0);
}

} // namespace
