// The device information block: finding fields, building blocks, release numbers.

#include "Lq2Info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(InfoBlock, FieldsAreFoundByTheirNuls) {
    char block[] = {'X', 0, 'Y', 0, 0, 'Z', 0};
    CLq2Info info(block, sizeof block);
    EXPECT_STREQ(info.pcManufacturer, "X");
    EXPECT_STREQ(info.pcModel, "Y");
    for (const char* later : {info.pcRelease, info.pcSerial, info.pcVariant})
        EXPECT_EQ(later, NoInfoData);
    EXPECT_EQ(info.uiNumber5, 0u);

    // A block that begins with a NUL gives its first text for fields 0 and 1.
    char leading[] = {0, 'A', 0, 'B', 0, 0};
    CLq2Info lead(leading, sizeof leading);
    EXPECT_STREQ(lead.pcManufacturer, "A");
    EXPECT_STREQ(lead.pcModel, "A");
    EXPECT_STREQ(lead.GetString(leading, 2, sizeof leading), "B");
    EXPECT_EQ(lead.pcRelease, NoInfoData);
}

TEST(InfoBlock, ABlockWithoutItsEndIsReadOnlyUpToItsLength) {
    char block[] = {'M', 0, 'N', 0, '0', 0, 'R', 'E', 'L'}; // the release has no NUL
    CLq2Info info(block, sizeof block);
    EXPECT_STREQ(info.pcRelease, "REL");
    EXPECT_EQ(info.pcSerial, NoInfoData);
}

TEST(InfoBlock, TheStartupBlockIsFiftyBytes) {
    CLq2Info info(nullptr, 0);
    unsigned length = 0;
    char* block = info.BuildInfoBuf(&length, "No Manufacturer", "No model", "0", "123456", 0, 0, "Startup");
    EXPECT_EQ(length, 50u);
    EXPECT_EQ(block, info.szBuildBuffer);
    EXPECT_STREQ(info.GetString(block, 2, length), "0");
    EXPECT_STREQ(info.pcManufacturer, "No Manufacturer");
    EXPECT_STREQ(info.pcVariant, "Startup");
    EXPECT_EQ(info.uiNumber5, 0u);
    EXPECT_EQ(info.uiNumber6, 0u);
    EXPECT_EQ(block[48], 0);
    EXPECT_EQ(block[49], 0);
}

TEST(InfoBlock, BuildingNeverPassesItsBuffer) {
    const std::string huge(3000, 'h');
    CLq2Info info(nullptr, 0);
    unsigned length = 0;
    info.BuildInfoBuf(&length, huge.c_str(), huge.c_str(), huge.c_str(), "s", 7, 8, huge.c_str());
    EXPECT_LE(length, sizeof info.szBuildBuffer);
    EXPECT_EQ(std::strlen(info.pcManufacturer), 120u);
    EXPECT_EQ(info.uiNumber5, 7u);
    EXPECT_EQ(info.uiNumber6, 8u);
    EXPECT_STREQ(info.pcSerial, "s");
}

// A block rebuilt with one field changed, from the fields the object shows of its own last block
// (their texts lie in the buffer being written).
TEST(InfoBlock, RebuildingFromItsOwnFieldsKeepsThem) {
    const char* models[] = {"A much longer model than the one before", "M", "Old model"};
    for (const char* model : models) {
        SCOPED_TRACE(model);
        CLq2Info info(nullptr, 0);
        unsigned length = 0;
        info.BuildInfoBuf(&length, "Maker", "Old model", "1.2.3.4", "SER42", 5, 6, "SD");
        info.BuildInfoBuf(&length, info.pcManufacturer, model, info.pcRelease, info.pcSerial, info.uiNumber5,
                          info.uiNumber6, info.pcVariant);
        EXPECT_STREQ(info.pcManufacturer, "Maker");
        EXPECT_STREQ(info.pcModel, model);
        EXPECT_STREQ(info.pcRelease, "1.2.3.4");
        EXPECT_STREQ(info.pcSerial, "SER42");
        EXPECT_EQ(info.uiNumber5, 5u);
        EXPECT_EQ(info.uiNumber6, 6u);
        EXPECT_STREQ(info.pcVariant, "SD");
        EXPECT_EQ(length, 5 + std::strlen(model) + 1 + 7 + 5 + 1 + 1 + 2 + 10);
    }
}

TEST(InfoBlock, NumbersTakeTheLowFourBitsOfEachCharacter) {
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {{"99", 99}, {"1a", 11}, {"", 0}, {"4294967296", 0}};
    for (const Case& c : cases) {
        std::string block = std::string("m") + '\0' + "o" + '\0' + "0" + '\0' + "r" + '\0' + "s" + '\0' +
                            c.text + '\0' + "1" + '\0' + "v" + '\0' + '\0';
        CLq2Info info(block.data(), unsigned(block.size()));
        EXPECT_EQ(info.GetNum(block.data(), 5, unsigned(block.size())), c.value) << c.text;
    }
    char missing[] = {'a', 0, 0};
    CLq2Info info(missing, 3);
    EXPECT_EQ(info.GetNum(missing, 5, 3), 0u);
}

TEST(InfoBlock, ReleaseNumbersCompareInReleaseOrder) {
    const uint64_t base = ReleaseStringToNumber("1.2.0.0");
    EXPECT_EQ(base, (uint64_t(1) << 48) + (uint64_t(2) << 32));
    EXPECT_GT(ReleaseStringToNumber("1.2.0.1"), base);
    EXPECT_LT(ReleaseStringToNumber("1.1.9.9"), base);
    EXPECT_EQ(ReleaseStringToNumber("Rev.2"), 2u);
    EXPECT_EQ(ReleaseStringToNumber(""), 0u);
    EXPECT_EQ(ReleaseStringToNumber("1.2"), (uint64_t(1) << 16) + 2);
    EXPECT_EQ(ReleaseStringToNumber("1.2.3.4.5"), ReleaseStringToNumber("1.2.3.4"));
    // A number past 65535 stays at 65535 instead of spilling into its neighbour.
    EXPECT_EQ(ReleaseStringToNumber("99999999999.0.0.0"), uint64_t(65535) << 48);
    char text[] = "1.0";
    EXPECT_EQ(CLq2Info::ConvertReleaseID(text), 0);
}

} // namespace
