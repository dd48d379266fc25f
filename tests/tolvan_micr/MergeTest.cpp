// Alignment of two code lines and the repair of magnetic rejects from the optical reading.

#include "StringAlignment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

struct Merged {
    std::string merged, reference, micr;
};

Merged Merge(const char* micr, const char* ocr, int longestRun, const char* reference) {
    char m[200] = {}, o[200] = {}, out[200], r[200] = {};
    strcpy(m, micr);
    strcpy(o, ocr);
    strcpy(r, reference);
    memset(out, 'Z', sizeof out);
    MQmergeOcrMicrNew(m, o, '?', out, longestRun, r);
    return {out, r, m};
}

TEST(CodeLineAlignment, AlignsWithGapsOppositeMissingCharacters) {
    struct Case {
        const char *first, *second, *alignedFirst, *alignedSecond;
    };
    const Case cases[] = {
        {"1234", "134", "1234", "1 34"}, {"1", "12345", "1    ", "12345"}, {"12?4", "1254", "12?4", "1254"},
        {"", "12", "  ", "12"},          {"1a34", "1234", "1a34", "1234"},
    };
    for (const Case& c : cases) {
        char a[200] = {}, b[200] = {};
        strcpy(a, c.first);
        strcpy(b, c.second);
        CStringAlignment aligner;
        EXPECT_EQ(0, aligner.Align(a, b));
        EXPECT_STREQ(c.alignedFirst, a) << c.first << " / " << c.second;
        EXPECT_STREQ(c.alignedSecond, b) << c.first << " / " << c.second;
    }
    char longText[200];
    memset(longText, '1', 81);
    longText[81] = '\0';
    char other[200] = "12";
    CStringAlignment aligner;
    aligner.Align(longText, other);
    EXPECT_EQ(81u, strlen(longText));
    EXPECT_STREQ("12", other);
    EXPECT_EQ(0, aligner.Align(nullptr, other));
    EXPECT_EQ(15, aligner.MicrSymToInt(' '));
    EXPECT_EQ(16, aligner.MicrSymToInt('?'));
    EXPECT_EQ(-1, aligner.MicrSymToInt('A'));
    EXPECT_EQ(7, CStringAlignment::Max(3, 7, -1));
}

TEST(CodeLineAlignment, AlignsBitStringsWithAScore) {
    char a[200] = "1101", b[200] = "1*01";
    int score = -5;
    CStringAlignment aligner;
    aligner.Align2(a, b, &score);
    EXPECT_STREQ("1101", a);
    EXPECT_STREQ("1*01", b);
    EXPECT_EQ(6, score);
    EXPECT_EQ(0, aligner.Align2(a, b, nullptr));
}

TEST(MicrOcrMerge, RepairsShortRejectRunsWhereBothReadingsAgreeAround) {
    struct Case {
        const char *micr, *ocr;
        int longestRun;
        const char *merged, *reference;
    };
    const Case cases[] = {
        {"12?45678", "12345678", 10, "12345678", "12?45678"},
        {"12?45678", "1234:678", 10, "12?45678", "12?45678"},
        {"12?45678", "12345678", 0, "12?45678", "12?45678"},
        {"1?3?5", "12345", 10, "12345", "1?3?5"},
        {"?2345", "12345", 10, "12345", "?2345"},
        {"?2345", "123:5", 10, "?2345", "?2345"},
        {"1234?6", "123456", 10, "123456", "1234?6"},
        {"1234?6", "1:3456", 10, "1234??", "1234?6"},
        {"12345??????????12345", "12345678901234512345", 10, "12345678901234512345", "12345??????????12345"},
    };
    for (const Case& c : cases) {
        Merged m = Merge(c.micr, c.ocr, c.longestRun, c.reference);
        EXPECT_EQ(c.merged, m.merged) << c.micr << " / " << c.ocr;
        EXPECT_EQ(c.reference, m.reference) << c.micr << " / " << c.ocr;
    }
    // A run one longer than the longest repairable stays, whatever the optical reading says.
    Merged stays = Merge("1234???????????12345", "12345678901234512345", 10, "1234???????????12345");
    EXPECT_EQ("1234???????????12345", stays.merged);
}

TEST(MicrOcrMerge, TheReferenceKeepsTheBlanksOfTheMagneticLine) {
    Merged m = Merge("12?456", "123456", 10, "12? 456");
    EXPECT_EQ("123 456", m.merged);
    EXPECT_EQ("12? 456", m.reference);
}

TEST(MicrOcrMerge, AnyOpticalTextStaysWithinTheArrays) {
    std::mt19937 random(7);
    const std::string symbols = "0123456789:;<=? ABCxyz\x7f\x01";
    for (int n = 0; n < 2000; ++n) {
        auto text = [&](size_t most) {
            std::string s(random() % most, ' ');
            for (char& c : s)
                c = symbols[random() % symbols.size()];
            return s;
        };
        std::string micr = text(100), ocr = text(199), reference = text(100);
        Merged m = Merge(micr.c_str(), ocr.c_str(), int(random() % 12), reference.c_str());
        EXPECT_LT(m.merged.size(), 200u);
        EXPECT_LT(m.reference.size(), 200u);
    }
}

} // namespace
