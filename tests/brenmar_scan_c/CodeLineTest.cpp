// The code-line routines of the optical read: merging two optical reads, the optical-only line
// check, and the report that the final line differs from the device's.
#include "Orientation.h"
#include "ScanTestSupport.h"

#include <string>

namespace brenmar::scantest {
namespace {

struct MergeCase {
    const char* name;
    const char* line;
    const char* confidence;
    const char* line2;
    const char* confidence2;
    int bits;
    const char* merged;
    const char* mergedConfidence;
};

TEST(MergeOCRMicrTest, ChoosesSwitchesImprovesFixesAndDrops) {
    const MergeCase cases[] = {
        {"the second read has more good characters", "123456789012", "999999999999", "12345678901234",
         "99999999999999", 1, "12345678901234", "99999999999999"},
        {"both clean with 12 good: the first stays", "123456789012", "999999999999", "123456789012",
         "999999999999", 0, "123456789012", "999999999999"},
        {"a weak character read well by the second between matching neighbours is fixed", "12375678",
         "99919999", "12345678", "55555555", 4, "12345678", "99959999"},
        {"unsure characters take the second read's confidence and a reject between matches is fixed",
         "1234@678", "22222022", "12345678", "55555555", 2 | 4, "12345678", "55555555"},
        {"rejects of the first read dropped against a clean second read", "12@345678", "990999999",
         "12345678", "99999999", 8, "12345678", "99999999"},
        {"different lines stay apart", "11111", "99999", "22222", "99999", 0, "11111", "99999"},
    };
    for (const MergeCase& c : cases) {
        char a[256], ca[256], b[256], cb[256];
        std::strcpy(a, c.line), std::strcpy(ca, c.confidence), std::strcpy(b, c.line2),
            std::strcpy(cb, c.confidence2);
        EXPECT_EQ(MergeOCRMicr(a, ca, b, cb), c.bits) << c.name;
        EXPECT_STREQ(a, c.merged) << c.name;
        EXPECT_STREQ(ca, c.mergedConfidence) << c.name;
    }
}

class MergeTraceTest : public ScanTest {};

TEST_F(MergeTraceTest, ChangesAreTracedAtTheDetailedLevelOnly) {
    char a[256] = "1234@678", ca[256] = "22222022", b[256] = "12345678", cb[256] = "55555555";
    ASSERT_EQ(brm::uiDelayLQ200.load(), 2u);
    MergeOCRMicr(a, ca, b, cb);
    EXPECT_EQ(Count("MICR Update 6 CharImproved Fixed"), 1);
    char c[256] = "123456789012", cc[256] = "999999999999", d[256] = "12345678901234",
         cd[256] = "99999999999999";
    brm::uiDelayLQ200 = 3;
    MergeOCRMicr(c, cc, d, cd);
    EXPECT_EQ(Count("MICR Update"), 1);
    brm::uiDelayLQ200 = 2;
    std::strcpy(c, "123456789012"), std::strcpy(cc, "999999999999");
    MergeOCRMicr(c, cc, d, cd);
    EXPECT_EQ(Count("MICR Update 1 SWITCHED"), 1);
}

TEST(MergeOCRMicrTest, ConfidenceTextsShorterThanTheirLinesBoundTheWalk) {
    char a[256] = "1234567890123", ca[256] = "99", b[256] = "1", cb[256] = "";
    MergeOCRMicr(a, ca, b, cb);
    EXPECT_STREQ(a, "1234567890123");
}

TEST(CheckOverRideMICRTest, TakesTheOpticalLineOnlyWhenItIsBetterInEveryWay) {
    struct Case {
        const char* magnetic;
        const char* optical;
        const char* confidence;
        const char* after;
    } cases[] = {
        {"12@45", "12345", "99999", "12345"}, // fewer rejects
        {"1234", "12345", "99999", "12345"},  // more good characters
        {"12345", "12345", "99999", "12345"}, // equal: unchanged
        {"12@45", "12345", "99199", "12@45"}, // as many rejects, as many good
        {"12@4", "12345", "99919", "123@5"},  // more good, same rejects: weak one as "@"
        {"123@5", "@2345", "09999", "123@5"}, // no better
        {"", "", "", ""},
        {"@", "", "", ""}, // an empty read beats a reject
    };
    for (const Case& c : cases) {
        char magnetic[256];
        std::strcpy(magnetic, c.magnetic);
        EXPECT_EQ(CheckOverRideMICR(magnetic, c.optical, c.confidence), std::strcmp(c.magnetic, c.after) != 0)
            << c.magnetic;
        EXPECT_STREQ(magnetic, c.after) << c.magnetic << " / " << c.optical;
    }
}

class TestMicrUpdateTest : public ScanTest {};

TEST_F(TestMicrUpdateTest, ReportsAChangedLineOnlyInTheHighSortModesOfTheBatchScanner) {
    Scanner(7200);
    brm::KELDSetParam(218, 8);
    ASSERT_EQ(brm::KELDGetParam(218), 8);
    struct Case {
        const char* final;
        const char* device;
        int changed;
    } cases[] = {
        {":123456789: 1234<", ":123456789: 1234<", 0},
        {":123456789:  1234<", ":123456789: 1234<", 0}, // an added blank
        {":123456789: 1234<", ":123456789:1234<", 0},   // a blank the device did not have
        {":123456789:1234<", ":123456789: 1234<", 0},
        {":123456789: 1234< ", ":123456789: 1234<", 0}, // a trailing blank
        {":123456788: 1234<", ":123456789: 1234<", 1},  // one digit changed
        {":123456789: 1234", ":123456789: 1234<", 1},   // one line ends early
        {":123456789: 1234<9", ":123456789: 1234<", 1},
    };
    for (const Case& c : cases) {
        brm::KELDSetParam(228, 0);
        TestMicrUpdate(c.final, c.device);
        EXPECT_EQ(brm::KELDGetParam(228), c.changed) << c.final;
    }
    brm::KELDSetParam(228, 0);
    brm::KELDSetParam(218, 6);
    ASSERT_EQ(brm::KELDGetParam(218), 6);
    TestMicrUpdate("1", "2");
    EXPECT_EQ(brm::KELDGetParam(228), 0);
    Scanner(240);
    TestMicrUpdate("1", "2");
    EXPECT_EQ(brm::KELDGetParam(228), 0);
}

} // namespace
} // namespace brenmar::scantest
