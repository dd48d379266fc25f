// The result-code table: its texts, classes and the lookup of codes without a row.

#include "ResultCodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ResultCodes, LookupsFindTheirRowsOrTheEmptyTerminator) {
    struct Case {
        int code;
        int resultClass;
        const char* text;
    };
    const Case cases[] = {
        {-212, 1, "Please Load More Documents -- Input Feeder is Empty"},
        {0, 10, "Error Unknown Error"},
        {-114, 0, ""},
        {-608, 0, ""},
        {-1, 10, "General Keld Error"},
        {-216, 3, "Error Feeding Current Document"},
        {-217, 5, "Error Double Feed Detected"},
        {-220, 5, "Error Document Jam"},
        {-227, 5, "Error MICR Parsing Error"},
        {-620, 10, "Error Too Many Callback Functions"},
    };
    for (const Case& c : cases) {
        const brm::ResultCodeEntry& row = brm::FindResultCode(c.code);
        EXPECT_STREQ(row.text, c.text) << c.code;
        EXPECT_EQ(row.resultClass, c.resultClass) << c.code;
    }
}

TEST(ResultCodes, TheTableHoldsNinetyRowsInOrderWithItsSharedTexts) {
    EXPECT_EQ(brm::kResultCodeRows, 90);
    EXPECT_EQ(brm::kResultCodeTable[brm::kResultCodeRows - 1].code, 0);
    const brm::ResultCodeEntry& end = brm::kResultCodeTable[brm::kResultCodeRows];
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(end.resultClass, 0);
    EXPECT_STREQ(end.text, "");
    std::set<int> seen;
    for (int row = 0; row + 1 < brm::kResultCodeRows; ++row) {
        EXPECT_LT(brm::kResultCodeTable[row].code, 0);
        if (row > 0) {
            EXPECT_GT(-brm::kResultCodeTable[row].code, -brm::kResultCodeTable[row - 1].code);
        }
        EXPECT_TRUE(seen.insert(brm::kResultCodeTable[row].code).second);
    }
    const std::pair<int, int> shared[] = {{-102, -552}, {-222, -233}, {-231, -234}, {-317, -319}};
    for (const auto& [a, b] : shared)
        EXPECT_STREQ(brm::ResultCodeText(a), brm::ResultCodeText(b));
    for (int code : {-202, -203, -204, -205, -206, -207, -208, -209, -211})
        EXPECT_STREQ(brm::ResultCodeText(code), "Error during SCSI communication");
}

} // namespace
