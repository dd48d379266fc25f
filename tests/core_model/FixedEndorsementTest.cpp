#include "FixedEndorsementManager.h"

#include "IniFile/IniFile.h"
#include "SorterInfo.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

const auto Front = TransportFront;
const auto Rear = TransportRear;

} // namespace

TEST(FixedEndorsement, AGenericCounterParsesAndPrintsZeroPaddedUntilItWraps) {
    FixedEndorsementManager manager;
    manager.SetLine(Front, 1, "Batch <CSN:0001,1,9999> end", true);
    EXPECT_TRUE(manager.GetItemParsedToCSN(Front, 1));
    EXPECT_EQ(manager.GetItemNumber(Front, 1), 1);
    EXPECT_EQ(manager.GetItemIncrement(Front, 1), 1);
    EXPECT_EQ(manager.GetItemLimit(Front, 1), 9999);
    EXPECT_EQ(manager.GetItemPadding(Front, 1), 4);
    EXPECT_EQ(manager.GetItemPreString(Front, 1), "Batch ");
    EXPECT_EQ(manager.GetItemPostString(Front, 1), " end");
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 1), "Batch 0001 end");
    EXPECT_EQ(manager.GetNextItemLineOutput(Front, 1), "Batch 0002 end");
    EXPECT_EQ(manager.GetNItemFutureEndorsement(Front, 1, 9998), "Batch 9999 end");
    EXPECT_EQ(manager.GetNItemFutureEndorsement(Front, 1, 9999), "Batch 0000 end");
    EXPECT_EQ(manager.GetNItemFutureEndorsement(Front, 1, -3), "Batch 0001 end");
    EXPECT_EQ(manager.GetCurrentItemLineRaw(Front, 1), "Batch <CSN:0001,1,9999> end");
    EXPECT_EQ(manager.GetCurrentItemLineFormatted(Front, 1, "XX"), "Batch XX end");
}

TEST(FixedEndorsement, CounterFieldsParseOrPrintTheirRawText) {
    struct Row {
        const char* text;
        bool parsed;
        const char* output; // the current item's line
        int32_t padding;
    };
    const Row rows[] = {
        {"<CSN>", true, "1", 0},
        {"No. <CSN:7>", true, "No. 7", 0},
        {"<CSN:007>", true, "007", 3},
        {"<CSN:1,1,100>", true, "001", 3},
        {"<CSN:5,,>", true, "5", 0},
        {"<CSN:,3>", true, "1", 0},
        {"a<CSN:12,2,99999>b<CSN:1>", true, "a00012b<CSN:1>", 5},
        {"<CSN:5,0>", false, "<CSN:5,0>", 0},
        {"<CSN:9,1,5>", false, "<CSN:9,1,5>", 0},
        {"<CSN9>", false, "<CSN9>", 0},
        {"<CSN:1,2,3,4>", false, "<CSN:1,2,3,4>", 0},
        {"<CSN:-3>", false, "<CSN:-3>", 0},
        {"<CSN:1", false, "<CSN:1", 0},
        {"<csn:1>", false, "<csn:1>", 0},
        {"plain text", false, "plain text", 0},
        {"", false, "", 0},
    };
    for (const auto& row : rows) {
        FixedEndorsementManager manager;
        manager.SetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::MorrowPageCountNotation, false);
        manager.SetLine(Rear, 10, row.text, true);
        EXPECT_EQ(manager.GetItemParsedToCSN(Rear, 10), row.parsed) << row.text;
        EXPECT_EQ(manager.GetCurrentItemLineOutput(Rear, 10), row.output) << row.text;
        EXPECT_EQ(manager.GetItemPadding(Rear, 10), row.padding) << row.text;
    }
}

TEST(FixedEndorsement, WithoutTheParseFlagTheGenericNotationStaysRaw) {
    FixedEndorsementManager manager;
    manager.SetLine(Front, 2, "<CSN:5>", false);
    EXPECT_FALSE(manager.GetItemParsedToCSN(Front, 2));
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 2), "<CSN:5>");
    EXPECT_EQ(manager.GetCurrentItemLineFormatted(Front, 2, "x"), "<CSN:5>");
}

TEST(FixedEndorsement, OnlyOneLinePerSideHoldsACounter) {
    FixedEndorsementManager manager;
    manager.SetLine(Front, 1, "A<CSN:10>", true);
    manager.SetLine(Front, 2, "B<CSN:20>", true);
    manager.SetLine(Rear, 1, "C<CSN:30>", true);
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 1), "A<CSN:10>");
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 2), "B20");
    EXPECT_EQ(manager.GetParsedLineCount(Front), 1);
    EXPECT_EQ(manager.GetParsedLineCount(Rear), 1);
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Rear, 1), "C30");
}

TEST(FixedEndorsement, AdvancingWrapsToZeroAndNeverOverflows) {
    // Each row: number, increment, limit. Looking n items ahead must equal n single steps.
    struct Row {
        long number, increment, limit;
    };
    const Row rows[] = {
        {1, 1, 9999}, {5, 3, 10}, {0, 7, 0}, {INT32_MAX - 5, 2, 0}, {INT32_MAX, 1, 0}, {12, 5, 10},
        {3, -2, 0},   {INT32_MIN + 3, -2, 0}, {4, 0, 0}, {7, 0, 5}, {2, 3, -4}, {-6, 4, 9},
    };
    for (const auto& row : rows) {
        FixedEndorsementManager manager;
        manager.SetLine(Front, 1, "<CSN>", true);
        manager.SetItemNumber(row.number);
        manager.SetItemIncrement(row.increment);
        manager.SetItemLimit(row.limit);
        for (long n = 0; n < 25; ++n) {
            FixedEndorsementManager stepped;
            stepped.SetLine(Front, 1, "<CSN>", true);
            stepped.SetItemNumber(row.number);
            stepped.SetItemIncrement(row.increment);
            stepped.SetItemLimit(row.limit);
            for (long i = 0; i < n; ++i)
                stepped.IncrementItemNumber();
            EXPECT_EQ(manager.GetNItemFutureEndorsement(Front, 1, n), stepped.GetCurrentItemLineOutput(Front, 1))
                << row.number << " " << row.increment << " " << row.limit << " n=" << n;
        }
    }

    FixedEndorsementManager manager;
    manager.SetLine(Front, 1, "<CSN>", true);
    manager.SetItemNumber(INT32_MAX - 1);
    manager.IncrementItemNumber();
    EXPECT_EQ(manager.GetItemNumber(Front, 1), INT32_MAX);
    manager.IncrementItemNumber();
    EXPECT_EQ(manager.GetItemNumber(Front, 1), 0) << "past the largest number the counter wraps to 0";

    // Far ahead is computed, not stepped.
    EXPECT_EQ(FixedEndorsementManager::AdvanceCounter(0, 1, 0, 3'000'000'000L), 3'000'000'000L % (INT32_MAX + 1L));
    EXPECT_EQ(FixedEndorsementManager::AdvanceCounter(1, 1, 9999, 10000L * 1'000'000'000L + 9998), 9999);
}

TEST(FixedEndorsement, NegativeNumbersPutTheFillBeforeTheSign) {
    FixedEndorsementManager manager;
    manager.SetLine(Front, 1, "<CSN:0001>", true);
    manager.SetItemNumber(-5);
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 1), "00-5");
}

TEST(FixedEndorsement, OutOfRangeSidesAndLinesGiveNeutralAnswers) {
    FixedEndorsementManager manager;
    for (PellixSides side : {static_cast<PellixSides>(2), static_cast<PellixSides>(-1)}) {
        manager.SetLine(side, 1, "<CSN:5>", true);
        EXPECT_EQ(manager.GetItemNumber(side, 1), -1);
        EXPECT_EQ(manager.GetItemIncrement(side, 1), -1);
        EXPECT_EQ(manager.GetItemLimit(side, 1), -1);
        EXPECT_EQ(manager.GetItemPadding(side, 1), -1);
        EXPECT_FALSE(manager.GetItemParsedToCSN(side, 1));
        EXPECT_EQ(manager.GetCurrentItemLineOutput(side, 1), "");
        EXPECT_EQ(manager.GetParsedLineCount(side), 0);
        EXPECT_TRUE(manager.IndexOutOfBounds(side, 1));
        FixedEndorsementManagerLine line = manager.GetCurrentItemLineData(side, 1);
        EXPECT_EQ(line.number, 0);
        EXPECT_EQ(line.increment, 0);
        EXPECT_FALSE(line.parsed);
    }
    for (long line : {0L, 11L}) {
        manager.SetLine(Front, line, "x", true);
        EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, line), "");
        EXPECT_EQ(manager.GetCurrentItemLineRaw(Front, line), "");
        EXPECT_EQ(manager.GetCurrentItemLineFormatted(Front, line, "y"), "");
        EXPECT_EQ(manager.GetItemPreString(Front, line), "");
    }
    EXPECT_FALSE(manager.SetManufacturerEndorsementParseTypeEnabled(2, true));
    EXPECT_FALSE(manager.GetManufacturerEndorsementParseTypeEnabled(2));
}

TEST(FixedEndorsement, ClearingKeepsCountersAndReenablesParsing) {
    FixedEndorsementManager manager;
    manager.SetLine(Front, 1, "A<CSN:40,2>", true);
    manager.IncrementItemNumber();
    manager.SetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::GenericCounterNotation, false);
    manager.ClearData();
    EXPECT_EQ(manager.GetItemNumber(Front, 1), 42);
    EXPECT_EQ(manager.GetItemIncrement(Front, 1), 2);
    EXPECT_EQ(manager.GetCurrentItemLineRaw(Front, 1), "");
    EXPECT_FALSE(manager.GetItemParsedToCSN(Front, 1));
    EXPECT_TRUE(manager.GetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::GenericCounterNotation));
}

class PageCountNotation : public pellix::test::TempHomeTest {};

TEST_F(PageCountNotation, APageCountFieldPadsToItsWidthAndTakesTheIncrementFromTheDriverOptions) {
    struct Row {
        const char* text;
        bool parsed;
        int32_t padding;
    };
    const Row rows[] = {
        {"Page <C>", true, 9}, {"<C5>", true, 5}, {"<C32>", true, 32}, {"<C33>", false, 0},
        {"<C0>", false, 0},    {"<C123>", false, 0}, {"<C", false, 0},   {"<CSN:1,2,3,4>", false, 0},
    };
    for (const auto& row : rows) {
        FixedEndorsementManager manager;
        manager.SetLine(Front, 3, row.text, false);
        EXPECT_EQ(manager.GetItemParsedToCSN(Front, 3), row.parsed) << row.text;
        EXPECT_EQ(manager.GetItemPadding(Front, 3), row.padding) << row.text;
    }
    FixedEndorsementManager manager;
    manager.SetLine(Front, 3, "Page <C>", false);
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 3), "Page 000000001");

    pellix::test::WriteFile(home() / "DriverOptions.ini", "[Endorser]\nPageCountIncrement=5\n");
    QDR::IniFile::IniFile driverOptions((home() / "DriverOptions.ini").string());
    FixedEndorsementManager withOptions;
    withOptions.SetDriverOptionFilePointer(&driverOptions);
    withOptions.SetLine(Rear, 1, "P<C4>", false);
    EXPECT_EQ(withOptions.GetItemIncrement(Rear, 1), 5);
    EXPECT_EQ(withOptions.GetItemIncrement(Front, 7), 5) << "every line takes the increment";
    EXPECT_EQ(withOptions.GetNextItemLineOutput(Rear, 1), "P0006");
}

TEST(FixedEndorsement, AMorrowTransportSwitchesThePageCountNotationOff) {
    SorterInfo sorter;
    sorter.SetMake("MORROW");
    FixedEndorsementManager manager;
    manager.SetTransportInfoFilePointer(&sorter);
    EXPECT_FALSE(manager.GetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::MorrowPageCountNotation));
    manager.SetLine(Front, 1, "Page <C>", false);
    EXPECT_FALSE(manager.GetItemParsedToCSN(Front, 1));
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 1), "Page <C>");
    // The generic notation is not affected.
    manager.SetLine(Front, 2, "<CSN:3>", true);
    EXPECT_EQ(manager.GetCurrentItemLineOutput(Front, 2), "3");

    sorter.SetMake("Tolvan");
    manager.SetManufacturerEndorsementParseTypeEnabled(FixedEndorsementManager::MorrowPageCountNotation, true);
    manager.SetLine(Front, 1, "Page <C2>", false);
    EXPECT_TRUE(manager.GetItemParsedToCSN(Front, 1));
}
