// The merge of a magnetic CMC-7 code line with the optical one.
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

class Cmc7VerifyTest : public brenmar::test::BrenmarTest {
protected:
    Cmc7VerifyTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
    static std::vector<std::string> LogLines() {
        std::ifstream in("keldapi.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.size() > 9 ? line.substr(9) : line);
        return lines;
    }
};

TEST_F(Cmc7VerifyTest, TheMagneticLineIsKeptAndItsRejectsFilledFromReliableOpticalCharacters) {
    brm::KELDSetParam(117, 2);
    struct Case {
        const char* magnetic;
        const char* optical;
        const char* confidence;
        const char* merged;
        int result;
        const char* counts;
    } cases[] = {
        {"123@5", "12345", "33333", "12345", 0, "iCount   6, iDiffs 000, iErrors 001, iFix 001  $"},
        {"12345", "12945", "33333", "12345", 0, "iCount   6, iDiffs 001, iErrors 000, iFix 000  $"},
        {"1 2", "12", "33", "1 2", 0, "iCount   3, iDiffs 000, iErrors 000, iFix 000   "},
        {"123", "12345 @", "3333333", "123", 0, "iCount   6, iDiffs 002, iErrors 000, iFix 000  $"},
        {"123@5", "12345", "33313", "123@5", 0, "iCount   5, iDiffs 001, iErrors 001, iFix 000  $"},
        {"12345678901", "12345678901", "33333333333", "12345678901", 1,
         "iCount  12, iDiffs 000, iErrors 000, iFix 000   "},
        {"1234567890", "1234567890", "3333333333", "1234567890", 0, "iCount  11, iDiffs 000, iErrors 000, iFix 000   "},
        {"12345678901234@@@@", "12345678901234@@@@", "333333333333330000", "12345678901234@@@@", 0,
         "iCount  15, iDiffs 000, iErrors 004, iFix 000  $"},
        {"12345678901234@@@", "12345678901234@@@", "33333333333333000", "12345678901234@@@", 1,
         "iCount  15, iDiffs 000, iErrors 003, iFix 000  $"},
    };
    for (const Case& c : cases) {
        char merged[256] = "untouched";
        EXPECT_EQ(VerifyMicrCMC7(c.magnetic, c.optical, c.confidence, merged, 0), c.result) << c.magnetic;
        EXPECT_STREQ(merged, c.merged);
        const std::vector<std::string> lines = LogLines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[lines.size() - 5], c.magnetic);
        EXPECT_EQ(lines[lines.size() - 4], c.optical);
        EXPECT_EQ(lines[lines.size() - 2], c.merged);
        EXPECT_EQ(lines.back(), c.counts);
    }
}

TEST_F(Cmc7VerifyTest, WithoutTheVerificationLogNothingReachesKeldapiLog) {
    brm::KELDSetParam(117, 0);
    char merged[256];
    EXPECT_EQ(VerifyMicrCMC7("123", "123", "333", merged, 0), 0);
    EXPECT_STREQ(merged, "123");
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(VerifyMicrCMC7(nullptr, nullptr, nullptr, merged, 0), 0);
    EXPECT_STREQ(merged, "");
}

} // namespace
