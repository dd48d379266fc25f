// The special-document list as the exports fill it, and the lookup of a code line in it.
#include "ScanTestSupport.h"

#include <string>

namespace brenmar::scantest {
namespace {

class SpecialListTest : public ScanTest {
protected:
    static SpecialDocumentEntry Entry(int index) {
        SpecialDocumentEntry e{};
        EXPECT_TRUE(brm::scan::SpecialEntry(index, &e));
        return e;
    }
    static int Set(int count, int index, const char* routing, const char* account, int threshold, int minimum,
                   int contrast, int options = 0, int second = 0, int secondContrast = 0) {
        return BRMScanSetSpecialDocumentEx(count, index, const_cast<char *>(routing),
                                           const_cast<char *>(account), threshold, minimum, contrast, options,
                                           second, secondContrast, 1, 2, 3, 4);
    }
};

TEST_F(SpecialListTest, CountAndIndexOutsideTheirRangesChangeNothing) {
    ASSERT_EQ(Set(3, 1, "021000021", "", 1, 0, 600), 0);
    EXPECT_EQ(Set(5, 6, "1", "", 1, 0, 600), -102);
    EXPECT_EQ(Set(0, 1, "1", "", 1, 0, 600), -102);
    EXPECT_EQ(Set(201, 1, "1", "", 1, 0, 600), -102);
    EXPECT_EQ(Set(3, 0, "1", "", 1, 0, 600), -102);
    EXPECT_EQ(brm::scan::SpecialEntryCount(), 3);
    EXPECT_STREQ(Entry(0).routing, "021000021");
    EXPECT_EQ(Set(200, 200, "1", "", 1, 0, 600), 0);
    EXPECT_EQ(brm::scan::SpecialEntryCount(), 200);
}

TEST_F(SpecialListTest, AnotherCountReplacesTheListWithUnsetEntriesThatMatchNothing) {
    ASSERT_EQ(Set(3, 2, "111", "", 1, 0, 600), 0);
    ASSERT_EQ(Set(3, 3, "222", "", 1, 0, 600), 0);
    EXPECT_STREQ(Entry(1).routing, "111");
    ASSERT_EQ(Set(5, 1, "333", "", 1, 0, 600), 0);
    ASSERT_EQ(brm::scan::SpecialEntryCount(), 5);
    EXPECT_STREQ(Entry(0).routing, "333");
    for (int i = 1; i < 5; ++i)
        EXPECT_STREQ(Entry(i).routing, "==========");
    EXPECT_EQ(brm::BRMScanExpectFind(":111222: 1234<"), -1);
    // The same count keeps the other entries.
    ASSERT_EQ(Set(5, 2, "444", "", 1, 0, 600), 0);
    EXPECT_STREQ(Entry(0).routing, "333");
}

TEST_F(SpecialListTest, ValuesOutsideTheirRangesAreReplacedAndTheEntryIsStored) {
    struct Case {
        const char* name;
        const char* routing;
        const char* account;
        int threshold, minimum, contrast, second, secondContrast;
        int result;
        const char* storedRouting;
        const char* storedAccount;
        int storedThreshold, storedMinimum, storedContrast, storedSecond, storedSecondContrast;
    } cases[] = {
        {"all in range", "021000021", "12345", 1, 40, 700, 1, 300, 0, "021000021", "12345", 1, 40, 700, 1,
         300},
        {"no routing", nullptr, "", 1, 0, 600, 0, 0, -102, "=========", "", 1, 0, 600, 0, 0},
        {"empty routing", "", "", 1, 0, 600, 0, 0, -102, "=========", "", 1, 0, 600, 0, 0},
        {"routing of 16", "1234567890123456", "", 1, 0, 600, 0, 0, -102, "=========", "", 1, 0, 600, 0, 0},
        {"account of 16", "1", "1234567890123456", 1, 0, 600, 0, 0, -102, "1", "", 1, 0, 600, 0, 0},
        {"no account", "1", nullptr, 1, 0, 600, 0, 0, -102, "1", "", 1, 0, 600, 0, 0},
        {"threshold 4", "1", "", 4, 0, 600, 0, 0, -102, "1", "", 1, 0, 600, 0, 0},
        {"minimum 256", "1", "", 1, 256, 600, 0, 0, -102, "1", "", 1, 0, 600, 0, 0},
        {"edge contrast 100", "1", "", 1, 0, 100, 0, 0, -102, "1", "", 1, 0, 600, 0, 0},
        {"edge contrast 1024", "1", "", 1, 0, 1024, 0, 0, 0, "1", "", 1, 0, 1024, 0, 0},
        {"threshold level 20", "1", "", 2, 0, 20, 0, 0, 0, "1", "", 2, 0, 10, 0, 0},
        {"area level 1", "1", "", 3, 0, 1, 0, 0, 0, "1", "", 3, 0, 10, 0, 0},
        {"second kind 3", "1", "", 1, 0, 600, 3, 300, 0, "1", "", 1, 0, 600, 0, 300},
        {"second edge 199", "1", "", 1, 0, 600, 1, 199, 0, "1", "", 1, 0, 600, 1, 600},
        {"second level 14", "1", "", 1, 0, 600, 2, 14, 0, "1", "", 1, 0, 600, 2, 10},
        {"white zone 3", "1", "", 1, 0, 600, 4, 3, 0, "1", "", 1, 0, 600, 0, 3},
        {"white zone 20", "1", "", 1, 0, 600, 4, 20, 0, "1", "", 1, 0, 600, 4, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Set(1, 1, c.routing, c.account, c.threshold, c.minimum, c.contrast, 0x123, c.second,
                      c.secondContrast),
                  c.result)
            << c.name;
        const SpecialDocumentEntry e = Entry(0);
        EXPECT_STREQ(e.routing, c.storedRouting) << c.name;
        EXPECT_STREQ(e.account, c.storedAccount) << c.name;
        EXPECT_EQ(e.threshold, c.storedThreshold) << c.name;
        EXPECT_EQ(e.minimum, c.storedMinimum) << c.name;
        EXPECT_EQ(e.contrast, c.storedContrast) << c.name;
        EXPECT_EQ(e.secondThreshold, c.storedSecond) << c.name;
        EXPECT_EQ(e.secondContrast, c.storedSecondContrast) << c.name;
        EXPECT_EQ(e.options, 0x123) << c.name;
        EXPECT_EQ(e.leftEdge + e.topEdge + e.rightEdge + e.bottomEdge, 1 + 2 + 3 + 4) << c.name;
    }
}

TEST_F(SpecialListTest, TheSetterTracesItsValuesBeforeAnyTest) {
    Set(5, 6, "0?1", "", 1, 0, 600);
    EXPECT_EQ(Count("BRMSSDE Count 5, Index 6, T 1, M 0, C 600, O 0, ST 0, SC 0, 1,2,3,4 Routing (0?1)"), 1);
}

TEST_F(SpecialListTest, TheShortFormStoresNoSecondImage) {
    ASSERT_EQ(
        BRMScanSetSpecialDocument(1, 1, const_cast<char *>("9"), const_cast<char *>(""), 2, 60, 8, 0x40), 0);
    const SpecialDocumentEntry e = Entry(0);
    EXPECT_EQ(e.threshold, 2);
    EXPECT_EQ(e.minimum, 60);
    EXPECT_EQ(e.secondThreshold, 0);
    EXPECT_EQ(e.leftEdge + e.topEdge + e.rightEdge + e.bottomEdge, 0);
}

TEST_F(SpecialListTest, RoutingAndAccountPatternsAreFoundAnywhereInTheLine) {
    struct Case {
        const char* routing;
        const char* account;
        const char* line;
        bool found;
    } cases[] = {
        {"0?1", "", ":091: 12<", true},
        {"0?1", "", ":0A1: 12<", false},
        {"021000021", "", "<0001< :021000021: 123456< 1001", true},
        // A repeated prefix: the pattern starts inside the run.
        {"1123", "", ":11123: 9<", true},
        {"0001", "", ":00001: 9<", true},
        {"021000021", "9876", ":021000021: 123< 9876", true}, // account ends the line
        {"021000021", "9876", ":021000021: 123< 987", false},
        {"021000021", "", "", false},
        {"", "", "1", true},
        {"9", "", "1", false},
        {"??????????", "", "123456789", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Set(1, 1, c.routing[0] ? c.routing : "x", c.account, 1, 0, 600), 0);
        if (c.routing[0] == 0) {
            std::vector<SpecialDocumentEntry> list = brm::special::SpecialDocuments();
            list[0].routing[0] = 0;
            brm::special::SetSpecialDocuments(list);
        }
        EXPECT_EQ(brm::BRMScanExpectFind(c.line), c.found ? 0 : -1) << c.routing << " in " << c.line;
    }
    EXPECT_EQ(brm::BRMScanExpectFind(nullptr), -1);
}

TEST_F(SpecialListTest, TheFirstMatchingEntryIsFoundAndTraced) {
    ASSERT_EQ(Set(3, 1, "555", "", 1, 0, 600), 0);
    ASSERT_EQ(Set(3, 2, "021", "77", 1, 0, 600), 0);
    ASSERT_EQ(Set(3, 3, "021", "", 1, 0, 600), 0);
    EXPECT_EQ(brm::BRMScanExpectFind(":021: 77<"), 1);
    EXPECT_EQ(brm::BRMScanExpectFind(":021: 78<"), 2);
    EXPECT_EQ(Count("BRMScanExpectFind [:021: 77<]"), 1);
    EXPECT_EQ(Count("Index 1 [:021: 77<]"), 1);
}

TEST_F(SpecialListTest, RejectBitsGiveTheirCodesTheLastSetWinning) {
    const struct {
        int options;
        int code;
    } cases[] = {{0, 0},
                 {0x100, 0},
                 {0x400, -236},
                 {0x800, -237},
                 {0x1000, -238},
                 {0x2000, -239},
                 {0x4000, -240},
                 {0x400 | 0x2000, -239},
                 {0x400 | 0x800 | 0x4000, -240}};
    for (const auto& c : cases) {
        ASSERT_EQ(Set(1, 1, "021000021", "", 1, 0, 600, c.options), 0);
        EXPECT_EQ(brm::scan::SpecialRejectCode(":021000021: 1234<"), c.code) << std::hex << c.options;
        EXPECT_EQ(brm::scan::SpecialRejectCode(":021000022: 1234<"), 0);
    }
}

} // namespace
} // namespace brenmar::scantest
