// The list rules between and after the searches, and the texts and positions handed back.
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"
#include "ParamStore.h"
#include "Trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace optical::test;

class OpticalCleanup : public brenmar::test::BrenmarTest {
protected:
    OpticalCleanup() {
        InitialisedScanner();
        // The rules read the plane's size only.
        TestPlane plane(1700, 160);
        EXPECT_EQ(plane.Load(), 0);
        iNumberOfMicrChars = 0;
    }
    ~OpticalCleanup() override { UnloadCheckMemory(); }

    static void Set(const std::vector<E13BCharRecord>& records) {
        iNumberOfMicrChars = 0;
        for (const E13BCharRecord& r : records)
            brm::micr::optical::Append(r);
    }
    static std::string Codes() {
        std::string s;
        for (int i = 0; i < iNumberOfMicrChars; ++i)
            s += MicrChars[i].code;
        return s;
    }
    // A character of the line at pitch position k (25 pixels apart from column 400).
    static E13BCharRecord At(int k, char code, int confidence = 4) {
        return Box(code, 400 + 25 * k, 100, 413 + 25 * k, 123, confidence);
    }
    static std::vector<E13BCharRecord> Line(const std::string& codes, int from = 0) {
        std::vector<E13BCharRecord> records;
        for (size_t k = 0; k < codes.size(); ++k)
            records.push_back(At(from + int(k), codes[k], codes[k] == '@' ? 0 : 4));
        return records;
    }
};

TEST_F(OpticalCleanup, DropLowConfidenceKeepsReadingsOfTwoOrMore) {
    Set({At(0, '1', 1), At(1, '2', 2), At(2, '@', 0), At(3, '4', 4), At(4, '5', 3)});
    DropLowConfidence();
    EXPECT_EQ(Codes(), "245");
}

TEST_F(OpticalCleanup, OverlappingRecordsAreSortedAndMerged) {
    struct Case {
        int overlap;
        int hongKong;
        std::string kept;
    } cases[] = {{4, 0, "12"}, {6, 0, "12"}, {7, 0, "1"}, {7, 1, "12"}, {9, 1, "12"}, {10, 1, "1"}};
    for (const Case& c : cases) {
        brm::KELDSetParam(142, c.hongKong);
        // Given out of order: sorting puts "1" first.
        Set({Box('2', 200 - c.overlap, 100, 212, 123, 2), Box('1', 187, 100, 200, 123, 2)});
        Sort_RemoveDuplicates();
        EXPECT_EQ(Codes(), c.kept) << c.overlap << " " << c.hongKong;
    }
    brm::KELDSetParam(142, 0);
    // The higher confidence stays; a character wins over a blank.
    Set({Box('1', 100, 100, 115, 123, 2), Box('7', 105, 100, 118, 123, 3)});
    Sort_RemoveDuplicates();
    EXPECT_EQ(Codes(), "7");
    Set({Box(' ', 100, 100, 120, 123, 3), Box('7', 105, 100, 118, 123, 2)});
    Sort_RemoveDuplicates();
    EXPECT_EQ(Codes(), "7");
}

TEST_F(OpticalCleanup, OverlappingBlanksBecomeOneBlankOrTwo) {
    struct Case {
        int span; // hi - lo
        std::vector<std::pair<int, int>> blanks;
    } cases[] = {{24, {{100, 124}}}, {29, {{100, 120}}}, {50, {{100, 120}, {125, 150}}}};
    for (const Case& c : cases) {
        Set({Box(' ', 100, 100, 120, 123, 3), Box(' ', 110, 100, 100 + c.span, 123, 3)});
        Sort_RemoveDuplicates();
        ASSERT_EQ(iNumberOfMicrChars, int(c.blanks.size())) << c.span;
        for (size_t k = 0; k < c.blanks.size(); ++k) {
            EXPECT_EQ(int(MicrChars[k].X1), c.blanks[k].first) << c.span;
            EXPECT_EQ(int(MicrChars[k].X2), c.blanks[k].second) << c.span;
        }
    }
}

TEST_F(OpticalCleanup, CharactersOffTheLineAreDropped) {
    // "9" shares no rows with its neighbours; the next character begins 40 or 61 pixels to its right.
    for (int distance : {40, 61}) {
        Set({Box('1', 100, 100, 110, 123, 4), Box('2', 125, 100, 135, 123, 4), Box(' ', 140, 100, 160, 123, 3),
             Box('9', 165, 20, 175, 43, 4), Box('3', 175 + distance, 100, 185 + distance, 123, 4),
             Box('4', 200 + distance, 100, 210 + distance, 123, 4)});
        RemoveIsolatedCharacters();
        EXPECT_EQ(Codes(), distance > 60 ? "12934" : "1234") << distance;
    }
}

TEST_F(OpticalCleanup, TheEndRulesBlankTheFirstInchAndDropWeakTails) {
    // In the first inch (right edge below 200) weak readings and blanks become blanks; the last "@"
    // and blanks at the end go.
    Set({Box('7', 20, 100, 33, 123, 1), Box(' ', 40, 100, 60, 123, 3), Box('1', 150, 100, 160, 123, 2),
         At(0, '5'), At(1, '6'), At(2, ' ', 3), At(3, '@', 0)});
    TrimMicrEnd();
    EXPECT_EQ(Codes(), "  156");
    // A transit symbol in the first inch followed by a character stays and starts the line: a
    // reading before it in the first five places becomes a blank, and so does an "@" near the edge.
    Set({Box('@', 30, 100, 45, 123, 0), Box('3', 120, 100, 133, 123, 4), Box(':', 160, 100, 178, 123, 2),
         At(0, '1'), At(1, '2')});
    TrimMicrEnd();
    EXPECT_EQ(Codes(), "  :12");
    // Weak at the right edge: dropped unless it is an amount symbol.
    Set({At(0, '1'), At(1, '2'), Box('8', 1620, 100, 1633, 123, 1)});
    TrimMicrEnd();
    EXPECT_EQ(Codes(), "12");
    Set({At(0, '1'), At(1, '2'), Box(';', 1620, 100, 1638, 123, 1)});
    TrimMicrEnd();
    EXPECT_EQ(Codes(), "12;");
}

TEST_F(OpticalCleanup, TheLineEndsAtAClosedAmountFieldOrBeforeAFarLoneCharacter) {
    Set(Line("123456;0123456789;5"));
    TrimMicrEnd();
    EXPECT_EQ(Codes(), "123456;0123456789;");
    // The last reading 250 pixels or more beyond the one before, within 100 pixels of the right
    // edge and weak, or within 50 whatever its confidence.
    for (const auto& [left, confidence, kept] :
         std::vector<std::tuple<int, int, bool>>{{1610, 2, false}, {1610, 3, true}, {1660, 4, false}}) {
        std::vector<E13BCharRecord> records = Line("01234567890");
        records.push_back(Box('5', left, 100, left + 13, 123, confidence));
        Set(records);
        TrimMicrEnd();
        EXPECT_EQ(Codes(), kept ? "012345678905" : "01234567890") << left << " " << confidence;
    }
}

TEST_F(OpticalCleanup, TransitAndAmountPairsAreCompleted) {
    Set(Line("@123456789:"));
    USACheckRules();
    EXPECT_EQ(Codes(), ":123456789:");
    EXPECT_EQ(int(MicrChars[0].confidence), 2);

    Set(Line(":123456789"));
    USACheckRules();
    ASSERT_EQ(Codes(), ":123456789:");
    EXPECT_EQ(int(MicrChars[10].X1), int(MicrChars[9].X1) + 25);
    EXPECT_EQ(int(MicrChars[10].X2), int(MicrChars[9].X2) + 25);
    EXPECT_EQ(int(MicrChars[10].confidence), 2);

    Set(Line(":123456789@"));
    USACheckRules();
    EXPECT_EQ(Codes(), ":123456789:");

    // Two transit symbols and one amount symbol: the amount rules still run.
    Set(Line(":123456789: 1234<  ;0123456789@"));
    USACheckRules();
    EXPECT_EQ(Codes(), ":123456789: 1234<  ;0123456789;");
    Set(Line(":123456789: @0123456789;"));
    USACheckRules();
    EXPECT_EQ(Codes(), ":123456789: ;0123456789;");
    // Eight digits between: nothing changes.
    Set(Line("@12345678:"));
    USACheckRules();
    EXPECT_EQ(Codes(), "@12345678:");
}

TEST_F(OpticalCleanup, TheTextsMarkEveryWholePitchBetweenNeighbours) {
    struct Case {
        int gap;
        std::string line;
        std::string confidence;
    } cases[] = {{25, "12", "43"}, {26, "1@2", "403"}, {50, "1@2", "403"}, {51, "1@@2", "4003"}};
    for (const Case& c : cases) {
        Set({Box('1', 100, 100, 110, 123, 4), Box('2', 110 + c.gap, 100, 120 + c.gap, 123, 3)});
        char line[128], confidence[128];
        std::memset(line, 'x', sizeof line);
        std::memset(confidence, 'x', sizeof confidence);
        SetMicrChars_Confidence(line, confidence);
        EXPECT_EQ(std::string(line), c.line) << c.gap;
        EXPECT_EQ(std::string(confidence), c.confidence) << c.gap;
        EXPECT_EQ(iOCROffset[0], 110);
        EXPECT_EQ(iOCROffset[1], c.gap > 25 ? 110 : 120 + c.gap);
    }
    // A record whose code was never set is a reject, in the list too.
    Set({Box(0, 100, 100, 110, 123, 0)});
    char line[128], confidence[128];
    SetMicrChars_Confidence(line, confidence);
    EXPECT_EQ(std::string(line), "@");
    EXPECT_EQ(std::string(confidence), "0");
    EXPECT_EQ(MicrChars[0].code, '@');
}

TEST_F(OpticalCleanup, TheTextsStopAt127Characters) {
    // Two records 200 pitches apart would need 200 gap marks.
    Set({Box('1', 10, 100, 20, 123, 4), Box('2', 5020, 100, 5030, 123, 4)});
    char line[256], confidence[256];
    std::memset(line, 'x', sizeof line);
    std::memset(confidence, 'x', sizeof confidence);
    SetMicrChars_Confidence(line, confidence);
    EXPECT_EQ(std::strlen(line), 127u);
    EXPECT_EQ(std::strlen(confidence), 127u);
    EXPECT_EQ(line[128], 'x'); // only the first 128 bytes are written
}

TEST_F(OpticalCleanup, TheRangesDescribeTheLineItsEndsAndAmountSymbols) {
    Set({Box(';', 300, 100, 318, 123, 4), At(0, '1'), Box(';', 1500, 100, 1518, 123, 4)});
    SetMicrRanges();
    EXPECT_EQ(iMicrStartPosition, 300);
    EXPECT_EQ(iMicrEndPosition, 1700 - 1518);
    EXPECT_EQ(iMicrAmountCharCount, 2);
}

TEST_F(OpticalCleanup, TheDiagnosticsWriteTheListToTheLog) {
    brm::KELDSetParam(166, 1);
    Set({Box('1', 100, 100, 110, 123, 4), Box('2', 140, 100, 150, 123, 3)});
    DisplayMicrChars();
    DisplayMicrChars_Confidence();
    brm::HexLogFile("EXIT");
    std::ifstream log("keldapi.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("1 (31) Confidence 4, Area 100,100,110,123"), std::string::npos) << text;
    EXPECT_NE(text.find("1@2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("403\n"), std::string::npos) << text;
}

// A record whose code was never set still gets its whole line, the code shown as a blank.
TEST_F(OpticalCleanup, ARecordWithoutACodeKeepsItsDiagnosticLine) {
    brm::KELDSetParam(166, 1);
    Set({Box(0, 100, 100, 110, 123, 0), Box('7', 140, 100, 150, 123, 4)});
    DisplayMicrChars();
    brm::HexLogFile("EXIT");
    std::ifstream log("keldapi.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("  ( 0) Confidence 0, Area 100,100,110,123\n"), std::string::npos) << text;
    EXPECT_NE(text.find("7 (37) Confidence 4, Area 140,100,150,123\n"), std::string::npos) << text;
}

} // namespace
