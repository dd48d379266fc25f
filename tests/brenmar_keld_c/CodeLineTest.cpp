// Merging the two magnetic decoders' code lines, comparing lines, and handing the line out.

#include "BrenmarTestSupport.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class CodeLineTest : public brenmar::test::BrenmarTest {
protected:
    void TearDown() override {
        std::memset(brm::sMICR, 0, sizeof brm::sMICR);
        brm::iDocumentStatus = 0;
        brm::iDocumentSyncCount = 0;
    }
};

struct MergeCase {
    const char* first;
    const char* second;
    const char* merged;
    int repairs;
    int leftovers;
};

TEST_F(CodeLineTest, MergeRulesTable) {
    const MergeCase cases[] = {
        // Both agree.
        {":123456789: 0012345678< 1234", ":123456789: 0012345678< 1234", ":123456789: 0012345678< 1234", 0, 0},
        // A reject of the first decoder that the second reads.
        {":1234@6789: 0012345678<", ":123456789: 0012345678<", ":123456789: 0012345678<", 1, 0},
        // A reject of the second decoder keeps the first's character.
        {":123456789:", ":12345@789:", ":123456789:", 0, 0},
        // 2 and 5 read differently: the first decoder's reading stays.
        {":123456789:", ":126456789:", ":123456789:", 0, 1},
        {":125456789:", ":122456789:", ":125456789:", 0, 0},
        // A known pair ("5" for "6"): the second decoder's reading, as a repair.
        {":123455789:", ":123456789:", ":123456789:", 1, 0},
        {"4123", ":123", ":123", 1, 0},
        // A blank where the first decoder lost a character between two agreeing ones.
        {":12 45:", ":12345:", ":12345:", 1, 0},
        // Blanks of either line between fields.
        {"123 456", "123456", "123 456", 0, 0},
        {"123456", "123 456", "123456", 0, 0},
        // The second line runs longer.
        {"123", "12345", "12345", 0, 0},
        // The first line runs longer: leftovers.
        {"12345", "123", "12345", 0, 2},
        // Three repairs.
        {"@@@4", "1234", "1234", 3, 0},
        // A reject with nothing left of the second line stays a reject.
        {"12@", "12", "12@", 0, 1},
        // Blanks at the start: the lost-character rule needs characters before it in both lines.
        {" 1", "11", " 11", 0, 0},
        {"", "", "", 0, 0},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(std::string("[") + c.first + "] [" + c.second + "]");
        char merged[81];
        std::memset(merged, 'X', sizeof merged);
        const brm::CodeLineMerge m = brm::MergeCodeLines(c.first, c.second, merged);
        EXPECT_STREQ(merged, c.merged);
        EXPECT_EQ(m.repairs, c.repairs);
        EXPECT_EQ(m.leftovers, c.leftovers);
    }
}

TEST_F(CodeLineTest, MergedTextStopsAtEightyCharacters) {
    const std::string first(200, '1'), second(150, '1');
    char merged[81];
    brm::MergeCodeLines(first.c_str(), second.c_str(), merged);
    EXPECT_EQ(std::strlen(merged), 80u);
}

TEST_F(CodeLineTest, LinesAgreeWhenTheyDifferOnlyInBlanks) {
    struct Case {
        const char* first;
        const char* second;
        bool rejects;
        bool agree;
    };
    const Case cases[] = {
        {":123: 45<", ":123:45<", true, true},  {":123:45<", ":123: 45<", true, true},
        {":123:", ":124:", true, false},         {":12@:", ":12@:", true, false},
        {":12@:", ":12@:", false, true},         {":123", ":123 ", true, true},
        {":123", ":1234", true, false},          {"", "", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(brm::CodeLinesAgree(c.first, c.second, c.rejects), c.agree) << c.first << " / " << c.second;
}

TEST_F(CodeLineTest, HandOutIsCutToTheGivenSize) {
    const std::string line(75, '7');
    std::strcpy(brm::sMICR, line.c_str());
    char text[100];
    struct Case {
        int size;
        size_t length;
    };
    for (const Case& c : {Case{70, 69}, Case{76, 75}, Case{75, 74}, Case{1, 0}}) {
        std::memset(text, 'X', sizeof text);
        EXPECT_EQ(brm::funcLQ200GetMICR(text, c.size), 0);
        EXPECT_EQ(std::strlen(text), c.length) << c.size;
    }
    // Nothing is written for a size below one or a null text.
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(brm::funcLQ200GetMICR(text, 0), 0);
    EXPECT_EQ(brm::funcLQ200GetMICR(text, -5), 0);
    EXPECT_EQ(text[0], 'X');
    EXPECT_EQ(brm::funcLQ200GetMICR(nullptr, 70), 0);
    // The 7200 hands out nothing.
    brm::test::SetScannerState({200, 7200, 200, 1});
    EXPECT_EQ(brm::funcLQ200GetMICR(text, 70), 0);
    EXPECT_EQ(text[0], 'X');
}

int gCalls = 0;
int CountCall(uint64_t event) {
    EXPECT_EQ(event, 0x100000u);
    ++gCalls;
    return 0;
}

TEST_F(CodeLineTest, AnEmptyRecordStillMarksTheItemAndCallsTheClients) {
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::iEnableOK = 1;
    const brm::ImageCallBackEntry rows[] = {{0xFFFFFFFF, nullptr}, {0x100000, CountCall}};
    brm::test::SetCallbackRows(rows + 1, 1);
    brm::KELDSetParam(32, 1);
    std::strcpy(brm::sMICR, "left from before");

    gCalls = 0;
    brm::iErrorStatus = 0;
    brm::cbMICRRaw(0, nullptr);
    EXPECT_EQ(brm::iDocumentStatus & 1, 0) << "no record: the item is not marked here";
    EXPECT_EQ(gCalls, 0);
    EXPECT_STREQ(brm::sMICR, "");
    EXPECT_LT(brm::iErrorStatus, 0) << "the read cycle is told the code line is missing";
    brm::iErrorStatus = 0;

    uint16_t none[1] = {};
    brm::RawMagneticRecord record{none, 0};
    brm::cbMICRRaw(0, &record);
    EXPECT_EQ(brm::iDocumentStatus & 1, 1);
    EXPECT_EQ(gCalls, 1);
    EXPECT_STREQ(brm::sMICR, "");
    EXPECT_EQ(brm::iNeedPocketSet, 0) << "the client's call chose the pocket";
    EXPECT_EQ(brm::iErrorStatus, 0) << "an empty waveform is an empty code line, not an error";
    brm::iEnableOK = 0;
}

} // namespace
