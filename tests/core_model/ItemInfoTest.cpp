#include "ItemInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const auto Front = TransportFront;
const auto Rear = TransportRear;
const auto BadSide = static_cast<PellixSides>(2);
const auto NegativeSide = static_cast<PellixSides>(-1);

PellixImageColorTypes Color(int value) { return static_cast<PellixImageColorTypes>(value); }

} // namespace

TEST(ItemInfo, NewRecordStartsInProcessKnownToTheAppAndHeldByNobody) {
    ItemInfo item(42);
    EXPECT_EQ(item.GetItemId(), 42);
    EXPECT_TRUE(item.GetItemKnownToApp());
    EXPECT_EQ(item.GetFeedSource(), FeedSourceUnknown);
    EXPECT_EQ(item.GetItemState(), PellixItemInProcess);
    EXPECT_EQ(item.GetMicrofilmBlipType(), TransportNoBlip);
    EXPECT_FALSE(item.IsWaitingForAppRelease());
    EXPECT_FALSE(item.IsWaitingForDriverRelease());
    EXPECT_FALSE(item.IsReleasedToPocket());
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 0);
    EXPECT_EQ(ItemInfo().GetItemId(), 0);
}

TEST(ItemInfo, IndexedTextsAreRangeCheckedWithTheirOwnErrorTexts) {
    ItemInfo item;
    struct Row {
        const char* what;
        long index;
        bool valid;
    };
    for (const Row& row : std::vector<Row>{{"micr", 0, false}, {"micr", 1, true}, {"micr", 5, true},
                                           {"micr", 6, false}, {"micr", -1, false}}) {
        EXPECT_EQ(item.SetMicrText(row.index, "T123"), row.valid) << row.index;
        EXPECT_EQ(item.GetMicrText(row.index), row.valid ? "T123" : "Invalid MICR reader number") << row.index;
    }
    for (long line : {0L, 1L, 10L, 11L}) {
        bool valid = line >= 1 && line <= 10;
        EXPECT_EQ(item.SetOcrText(line, "OCR"), valid) << line;
        EXPECT_EQ(item.GetOcrText(line), valid ? "OCR" : "Invalid OCR reader number") << line;
    }
    struct EndorseRow {
        PellixSides side;
        long line;
        bool valid;
    };
    for (const auto& row : std::vector<EndorseRow>{{Front, 1, true},
                                                   {Rear, 10, true},
                                                   {BadSide, 1, false},
                                                   {NegativeSide, 1, false},
                                                   {Front, 0, false},
                                                   {Front, 11, false}}) {
        EXPECT_EQ(item.SetEndorseText(row.side, row.line, "PAID"), row.valid) << row.side << "/" << row.line;
        EXPECT_EQ(item.GetEndorseText(row.side, row.line), row.valid ? "PAID" : "Invalid line number")
            << row.side << "/" << row.line;
    }
}

TEST(ItemInfo, SideOperationsRefuseSidesOtherThanFrontAndRear) {
    ItemInfo item;
    long position = 77;
    for (PellixSides side : {BadSide, NegativeSide}) {
        EXPECT_FALSE(item.SetEndorsementPosition(side, 5));
        EXPECT_FALSE(item.GetEndorsementPosition(side, position));
        EXPECT_FALSE(item.SetStampNumber(side, 1, 2));
        EXPECT_EQ(item.GetStampNumber(side), 0);
        EXPECT_EQ(item.GetStampPosition(side), 0);
        EXPECT_FALSE(item.NeedStamp(side));
        EXPECT_FALSE(item.NeedEndorse(side));
    }
    EXPECT_EQ(position, 77);

    EXPECT_FALSE(item.GetEndorsementPosition(Front, position)); // never set
    EXPECT_TRUE(item.SetEndorsementPosition(Front, 12));
    EXPECT_TRUE(item.GetEndorsementPosition(Front, position));
    EXPECT_EQ(position, 12);
    EXPECT_TRUE(item.SetStampNumber(Rear, 3, 40));
    EXPECT_EQ(item.GetStampNumber(Rear), 3);
    EXPECT_EQ(item.GetStampPosition(Rear), 40);
    EXPECT_TRUE(item.NeedStamp(Rear));
    EXPECT_FALSE(item.NeedStamp(Front));
}

TEST(ItemInfo, EndorseLinesAreTrimmedAndNeedEndorseFollowsTheNonEmptyLines) {
    ItemInfo item;
    EXPECT_TRUE(item.SetEndorseText(Front, 1, " \tFOR DEPOSIT\r\n"));
    EXPECT_EQ(item.GetEndorseText(Front, 1), "FOR DEPOSIT");
    EXPECT_TRUE(item.NeedEndorse(Front));
    EXPECT_FALSE(item.NeedEndorse(Rear));

    EXPECT_TRUE(item.SetEndorseText(Front, 3, "   "));
    EXPECT_EQ(item.GetEndorseText(Front, 3), "");
    EXPECT_TRUE(item.NeedEndorse(Front)) << "line 1 still holds text";

    EXPECT_TRUE(item.SetEndorseText(Front, 1, ""));
    EXPECT_FALSE(item.NeedEndorse(Front));
}

TEST(ItemInfo, EncodeTextIsTrimmedAndANullTextOnlyWithdrawsTheRequest) {
    ItemInfo item;
    item.SetEncodeText("  0123456789 ");
    EXPECT_EQ(item.GetEncodeText(), "0123456789");
    EXPECT_TRUE(item.NeedEncode());

    item.SetEncodeText(nullptr);
    EXPECT_EQ(item.GetEncodeText(), "0123456789");
    EXPECT_FALSE(item.NeedEncode());

    item.SetEncodeText("\t \n");
    EXPECT_EQ(item.GetEncodeText(), "");
    EXPECT_FALSE(item.NeedEncode());
}

TEST(ItemInfo, ReleaseFlagsFollowWhoStillHoldsTheItem) {
    // Each step: operation, then the expected waiting-for-app, waiting-for-driver, released flags.
    struct Step {
        const char* operation;
        bool app, driver, released;
    };
    ItemInfo item;
    auto apply = [&item](const std::string& op) {
        if (op == "app+")
            item.SetWaitingForAppReleaseState(true);
        else if (op == "app-")
            item.SetWaitingForAppReleaseState(false);
        else if (op == "driver+")
            item.SetWaitingForDriverReleaseState(true);
        else if (op == "driver-")
            item.SetWaitingForDriverReleaseState(false);
        else if (op == "complete")
            item.SetIsComplete(true);
        else if (op == "incomplete")
            item.SetIsComplete(false);
    };
    const Step steps[] = {
        {"app+", true, false, false},
        {"driver+", true, true, false},
        {"app-", false, true, false}, // the driver still holds it
        {"driver-", false, false, true},
        {"app+", true, false, false},
        {"driver-", true, false, true}, // the driver's release does not look at the application
        {"driver+", true, true, false},
        {"complete", false, false, true},
        {"incomplete", false, false, true}, // touches nothing else
    };
    for (const auto& step : steps) {
        apply(step.operation);
        EXPECT_EQ(item.IsWaitingForAppRelease(), step.app) << step.operation;
        EXPECT_EQ(item.IsWaitingForDriverRelease(), step.driver) << step.operation;
        EXPECT_EQ(item.IsReleasedToPocket(), step.released) << step.operation;
    }
    EXPECT_TRUE(item.GetIsComplete() == false);

    ItemInfo suspended;
    suspended.SetSuspendState(true);
    suspended.SetWaitingForAppReleaseState(true);
    suspended.SetIsComplete(true);
    EXPECT_FALSE(suspended.IsSuspended());
    EXPECT_TRUE(suspended.GetIsComplete());
    EXPECT_TRUE(suspended.IsReleasedToPocket());
}

TEST(ItemInfo, ImageSlotsAreCheckedCopiedAndEmptied) {
    ItemInfo item;
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

    struct Row {
        PellixSides side;
        int color;
        bool valid;
    };
    for (const auto& row : std::vector<Row>{{Front, 6, false},
                                            {Rear, 6, false},
                                            {Front, -1, false},
                                            {BadSide, 0, false},
                                            {NegativeSide, 0, false},
                                            {Front, 0, true},
                                            {Rear, 5, true}}) {
        EXPECT_EQ(item.SetImageInfo(row.side, Color(row.color), data, 10), row.valid) << row.side << "/" << row.color;
        if (!row.valid) {
            EXPECT_EQ(item.GetImageAddress(row.side, Color(row.color)), nullptr);
            EXPECT_EQ(item.GetImageByteCount(row.side, Color(row.color)), 0);
            EXPECT_FALSE(item.SetConvertedToZuveVode(row.side, Color(row.color), true));
        }
    }

    // Side 0, colour 5 was never set: setting side 1 colour 5 leaves it alone.
    EXPECT_EQ(item.GetImageAddress(Front, Color(5)), nullptr);
    ASSERT_NE(item.GetImageAddress(Rear, Color(5)), nullptr);
    EXPECT_NE(item.GetImageAddress(Rear, Color(5)), data) << "the record keeps a copy";
    EXPECT_EQ(item.GetImageAddress(Rear, Color(5))[9], 10);
    EXPECT_EQ(item.GetImageByteCount(Rear, Color(5)), 10);

    EXPECT_TRUE(item.SetConvertedToZuveVode(Front, Color(0), true));
    EXPECT_TRUE(item.GetConvertedToZuveVode(Front, Color(0)));
    // A new image clears the converted mark.
    EXPECT_TRUE(item.SetImageInfo(Front, Color(0), data, 4));
    EXPECT_FALSE(item.GetConvertedToZuveVode(Front, Color(0)));
    EXPECT_EQ(item.GetImageByteCount(Front, Color(0)), 4);

    EXPECT_TRUE(item.SetConvertedToZuveVode(Front, Color(0), true));
    EXPECT_TRUE(item.SetImageInfo(Front, Color(0), nullptr, 0));
    EXPECT_EQ(item.GetImageAddress(Front, Color(0)), nullptr);
    EXPECT_EQ(item.GetImageByteCount(Front, Color(0)), 0);
    EXPECT_FALSE(item.GetConvertedToZuveVode(Front, Color(0)));
    EXPECT_FALSE(item.SetConvertedToZuveVode(Front, Color(0), true));

    // Bytes with length 0 empty the slot too; a negative length is refused and changes nothing.
    EXPECT_TRUE(item.SetImageInfo(Rear, Color(5), data, 0));
    EXPECT_EQ(item.GetImageByteCount(Rear, Color(5)), 0);
    EXPECT_TRUE(item.SetImageInfo(Rear, Color(1), data, 3));
    EXPECT_FALSE(item.SetImageInfo(Rear, Color(1), data, -1));
    EXPECT_EQ(item.GetImageByteCount(Rear, Color(1)), 3);
}

TEST(ItemInfo, SnippetsOneTo255AreKept) {
    ItemInfo item;
    const uint8_t data[3] = {7, 8, 9};
    struct Row {
        long snippet;
        bool valid;
    };
    for (const auto& row : std::vector<Row>{{0, false}, {1, true}, {255, true}, {256, false}, {-1, false}}) {
        EXPECT_EQ(item.SetImageSnippetInfo(row.snippet, data, 3), row.valid) << row.snippet;
        EXPECT_EQ(item.GetImageSnippetByteCount(row.snippet), row.valid ? 3 : 0) << row.snippet;
        EXPECT_EQ(item.GetImageSnippetAddress(row.snippet) != nullptr, row.valid) << row.snippet;
    }
    EXPECT_EQ(item.GetImageSnippetAddress(255)[2], 9);
    EXPECT_EQ(item.GetImageSnippetAddress(2), nullptr);
}

TEST(ItemInfo, ItemUserDataKeepsAtMost231Bytes) {
    ItemInfo item;
    std::string longText(300, 'x');
    item.SetImageFileSetItemText(longText.c_str());
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 231);
    EXPECT_EQ(item.GetImageFileSetItemText(), std::string(231, 'x'));

    item.SetImageFileSetItemText("abcdef");
    item.SetImageFileSetItemText("gh");
    EXPECT_EQ(item.GetImageFileSetItemText(), "gh");
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 2);

    const uint8_t bin[4] = {'a', 0, 'b', 'c'};
    item.SetImageFileSetItemBinData(bin, 4);
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 4);
    EXPECT_EQ(item.GetImageFileSetItemText(), "a") << "the text ends at the first zero byte";
    EXPECT_EQ(item.GetImageFileSetItemUserData()[3], 'c');

    // A negative count would read 231 bytes from a 4-byte buffer: it is refused.
    item.SetImageFileSetItemBinData(bin, -1);
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 4);

    std::vector<uint8_t> big(500, 0x55);
    item.SetImageFileSetItemBinData(big.data(), static_cast<long>(big.size()));
    EXPECT_EQ(item.GetImageFileSetItemUserDataSize(), 231);
}

TEST(ItemInfo, ImageQualityResultsAreRangeCheckedAndTheFirstValueNeverReadsNegative) {
    ItemInfo item;
    EXPECT_TRUE(item.SetIQATestResult(Front, 2, 14, 9, -5));
    EXPECT_EQ(item.GetIQATestResult(Front, 2, 14, 9), -5);
    EXPECT_TRUE(item.SetIQATestResult(Rear, 0, 1, 1, -5));
    EXPECT_EQ(item.GetIQATestResult(Rear, 0, 1, 1), 0);
    EXPECT_TRUE(item.SetIQATestResult(Rear, 0, 1, 1, 17));
    EXPECT_EQ(item.GetIQATestResult(Rear, 0, 1, 1), 17);

    struct Row {
        PellixSides side;
        int color, test, value;
    };
    for (const auto& row : std::vector<Row>{{Front, 3, 1, 1},
                                            {Front, -1, 1, 1},
                                            {Front, 0, 0, 1},
                                            {Front, 0, 15, 1},
                                            {Front, 0, 1, 0},
                                            {Front, 0, 1, 10},
                                            {BadSide, 0, 1, 1},
                                            {NegativeSide, 0, 1, 1}}) {
        EXPECT_FALSE(item.SetIQATestResult(row.side, row.color, row.test, row.value, 3))
            << row.side << " " << row.color << " " << row.test << " " << row.value;
        EXPECT_EQ(item.GetIQATestResult(row.side, row.color, row.test, row.value), 0);
    }
}

TEST(ItemInfo, ClearAllOutputWithdrawsRequestsButKeepsTexts) {
    ItemInfo item;
    item.SetTargetPocket(4);
    item.SetEncodeText("123");
    item.SetEndorseText(Front, 1, "A");
    item.SetEndorseText(Rear, 2, "B");
    item.SetEndorsementPosition(Rear, 9);
    item.SetStampNumber(Front, 2, 3);
    item.SetMicrofilmText("MF");
    item.SetMicrofilmBlipType(TransportBatchBlip);
    item.SetImageCaptureRequested(true);
    item.SetOutputSet(true);

    item.ClearAllOutput();
    long position = 0;
    EXPECT_EQ(item.GetTargetPocket(), 0);
    EXPECT_EQ(item.GetMicrofilmBlipType(), TransportNoBlip);
    EXPECT_FALSE(item.GetEndorsementPosition(Rear, position));
    EXPECT_EQ(item.GetStampNumber(Front), 0);
    EXPECT_EQ(item.GetStampPosition(Front), 0);
    EXPECT_FALSE(item.NeedEncode());
    EXPECT_FALSE(item.NeedEndorse(Front));
    EXPECT_FALSE(item.NeedEndorse(Rear));
    EXPECT_FALSE(item.NeedStamp(Front));
    EXPECT_FALSE(item.NeedMicrofilm());
    EXPECT_FALSE(item.NeedImageCapture());
    EXPECT_EQ(item.GetEncodeText(), "123");
    EXPECT_EQ(item.GetEndorseText(Rear, 2), "B");
    EXPECT_EQ(item.GetMicrofilmText(), "MF");
    EXPECT_TRUE(item.GetOutputSet());

    // The position itself stays: setting the mark again shows the new value only.
    EXPECT_TRUE(item.SetEndorsementPosition(Rear, 10));
    EXPECT_TRUE(item.GetEndorsementPosition(Rear, position));
    EXPECT_EQ(position, 10);
}

TEST(ItemInfo, ExceptionAndMicrofilmSettersRaiseTheirFlags) {
    ItemInfo item;
    item.SetExceptionInfo("jammed");
    EXPECT_TRUE(item.CausedException());
    EXPECT_EQ(item.GetExceptionInfo(), "jammed");
    item.SetMicrofilmBlipType(TransportItemBlip);
    EXPECT_TRUE(item.NeedMicrofilm());
    EXPECT_EQ(item.GetMicrofilmText(), "");
}
