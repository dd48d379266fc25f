// What the application has written on an item: the order of the checks of every output text
// operation, with its answer and error line, and the fixed endorsement lines.

#include "DriverTestSupport.h"

namespace pellix::test {
namespace {

// Where a call is made: with no item held, with an item the application holds, or inside the
// ItemInPocket event of an item the application has released.
enum class Where { NoItem, Held, Released };

const char* const AllWanted = "[OptionalDevices]\nNeedFrontEndorser=true\nNeedRearEndorser=true\n"
                              "NeedMicrEncoder=true\nNeedMicrofilmer=true\nNeedFrontStamp=true\n"
                              "NeedRearStamp=true\n";

class DriverTextsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        TestCapabilities& c = driver->capabilities;
        c.frontEndorserLines = 4;
        c.rearEndorserLines = 4;
        c.micrEncoder = true;
        c.microfilmerLineLength = 10;
        c.frontStamp = true;
        c.rearStamp = true;
        c.stampType = StampTypeProgrammable;
        WriteGenericOptions(std::string(AllWanted) + "[FrontStamp]\nStampFile1=a.bmp\nStampFile2=b.bmp\n");
        BringToReadyToFeed();
        StartFeedingFromMainHopper();
        driver->SetPluginEndorseMode(TransportFront, 2);
        driver->SetPluginEndorseMode(TransportRear, 2);
    }

    // Runs the call where asked and answers its result; the list is emptied afterwards.
    long RunIn(Where where, const std::function<long()>& call) {
        long answer = -1;
        if (where == Where::Held) {
            FeedNewItem();
            answer = call();
        } else if (where == Where::Released) {
            long id = FeedNewItem();
            ReportOutput(id);
            app->handler = [&](const Event& event) {
                if (event.id == EvItemInPocket)
                    answer = call();
            };
            ReportInPocket(id);
            app->handler = nullptr;
        } else {
            answer = call();
        }
        driver->ClearItemList();
        return answer;
    }
    void Wanted(bool wanted) {
        WriteGenericOptions(
            wanted ? std::string(AllWanted) + "[FrontStamp]\nStampFile1=a.bmp\nStampFile2=b.bmp\n" : "");
        driver->ReadGenericOptions();
    }
};

struct Row {
    const char* what;
    Where where;
    bool wanted;
    std::function<long(TestDriver&)> call;
    long answer;
    std::vector<std::string> lines; // the error lines, in order; none when empty
    const char* tag;                // a tag that must not appear when no line is expected
};

TEST_F(DriverTextsTest, EveryOutputOperationChecksInItsOrderAndAnswersWithItsCodeAndLine) {
    const std::string eleven = "ABCDEFGHIJK";
    const Row rows[] = {
        // Encode text.
        {"encode, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetEncodeTextEx("1")); },
         7,
         {"ERROR: SetEncodeTextEx()No current item."},
         ""},
        {"encode, released",
         Where::Released,
         true,
         [](TestDriver& d) { return long(d.SetEncodeTextEx("1")); },
         2,
         {"ERROR: SetEncodeTextEx()Item has been released to the pocket."},
         ""},
        {"encode, not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetEncodeTextEx("1")); },
         9,
         {},
         "ERROR: SetEncodeTextEx()"},
        {"encode",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetEncodeTextEx(" 12 ")); },
         0,
         {},
         "ERROR"},
        // Endorsement lines: the declared mode first, even without an item.
        {"endorse, front not current-item",
         Where::NoItem,
         true,
         [](TestDriver& d) {
             d.SetPluginEndorseMode(TransportFront, 4);
             return long(d.SetEndorseTextEx(TransportFront, 1, "x"));
         },
         2,
         {"ERROR: SetEndorseText()Front Endorser not configured for SetEndorseText."},
         ""},
        {"endorse, rear batch",
         Where::Held,
         true,
         [](TestDriver& d) {
             d.SetPluginEndorseMode(TransportRear, 1);
             return long(d.SetEndorseTextEx(TransportRear, 1, "x"));
         },
         2,
         {"ERROR: SetEndorseText()Rear Endorser not configured for SetEndorseText."},
         ""},
        {"endorse, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportFront, 1, "x")); },
         7,
         {"ERROR: SetEndorseText()No current item."},
         ""},
        {"endorse, released",
         Where::Released,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportFront, 1, "x")); },
         2,
         {"ERROR: SetEndorseText()Item has been released to the pocket."},
         ""},
        {"endorse, bad side",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(static_cast<PellixSides>(2), 1, "x")); },
         8,
         {"ERROR: SetEndorseText()Given invalid side value."},
         ""},
        {"endorse, not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportRear, 0, "x")); },
         9,
         {},
         "ERROR: SetEndorseText()"},
        {"endorse, line 0",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportFront, 0, "x")); },
         8,
         {"ERROR: SetEndorseText()Invalid line number (0)."},
         ""},
        {"endorse, line past the endorser",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportFront, 5, "x")); },
         8,
         {"ERROR: SetEndorseText()Invalid line number (5)."},
         ""},
        {"endorse, last line",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetEndorseTextEx(TransportRear, 4, nullptr)); },
         0,
         {},
         "ERROR"},
        {"read endorsement, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) {
             std::string text;
             return long(d.GetEndorseTextEx(TransportFront, 1, text));
         },
         7,
         {"ERROR: GetEndorseText()No current item."},
         ""},
        {"read endorsement, line 11",
         Where::Released,
         true,
         [](TestDriver& d) {
             std::string text;
             return long(d.GetEndorseTextEx(TransportFront, 11, text));
         },
         8,
         {"ERROR: GetEndorseText()Invalid line number (11)."},
         ""},
        {"read endorsement, line 10 of a four-line endorser",
         Where::Released,
         false,
         [](TestDriver& d) {
             std::string text = "was";
             long answer = d.GetEndorseTextEx(TransportFront, 10, text);
             return text.empty() ? answer : -2;
         },
         0,
         {},
         "ERROR"},
        // Fixed lines: the side before the endorser, the endorser before the line.
        {"fixed, bad side and not wanted",
         Where::NoItem,
         false,
         [](TestDriver& d) { return long(d.SetFixedEndorseTextEx(static_cast<PellixSides>(3), 0, "x")); },
         8,
         {"ERROR: SetFixedEndorseText()Given invalid side value."},
         ""},
        {"fixed, not wanted and bad line",
         Where::NoItem,
         false,
         [](TestDriver& d) { return long(d.SetFixedEndorseTextEx(TransportFront, 0, "x")); },
         9,
         {},
         "ERROR: SetFixedEndorseText()"},
        {"fixed, line past the endorser",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetFixedEndorseTextEx(TransportRear, 5, "x")); },
         8,
         {"ERROR: SetFixedEndorseText()Invalid line number (5)."},
         ""},
        {"fixed, no item needed",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetFixedEndorseTextEx(TransportRear, 4, nullptr)); },
         0,
         {},
         "ERROR"},
        // Stamps.
        {"stamp, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 1, 0)); },
         7,
         {"ERROR: SetStampNumber()No current item."},
         ""},
        {"stamp, released",
         Where::Released,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 1, 0)); },
         2,
         {"ERROR: SetStampNumber()Item has been released to the pocket."},
         ""},
        {"stamp, not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 1, 0)); },
         9,
         {"ERROR: StampNumber()TransportFront side specified but NeedFrontStamp == false."},
         ""},
        {"stamp, rear not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportRear, 1, 0)); },
         9,
         {"ERROR: StampNumber()TransportRear side specified but NeedRearStamp == false."},
         ""},
        {"stamp, number 0",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 0, 0)); },
         8,
         {"ERROR: StampNumber()Invalid stamp number (0)."},
         ""},
        {"stamp, past the stamp files",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 3, 0)); },
         8,
         {"ERROR: StampNumber()Invalid stamp number (3)."},
         ""},
        {"stamp, no stamp files at all",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportRear, 1, 0)); },
         8,
         {"ERROR: StampNumber()Invalid stamp number (1).",
          "ERROR: StampNumber()No stamp file path is defined for stamp number 1."},
         ""},
        {"stamp",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetStampNumberEx(TransportFront, 2, -7)); },
         0,
         {},
         "ERROR"},
        // Microfilm.
        {"microfilm, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmTextEx("x")); },
         7,
         {"ERROR: SetMicrofilmText()No current item."},
         ""},
        {"microfilm, released",
         Where::Released,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmTextEx("x")); },
         2,
         {"ERROR: SetMicrofilmText()Item has been released to the pocket."},
         ""},
        {"microfilm, not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetMicrofilmTextEx("x")); },
         9,
         {},
         "ERROR: SetMicrofilmText()"},
        {"microfilm, one byte too long",
         Where::Held,
         true,
         [eleven](TestDriver& d) { return long(d.SetMicrofilmTextEx(eleven.c_str())); },
         10,
         {"ERROR: SetMicrofilmText()\"ABCDEFGHIJK\" Text is too long.  Max allowed length is 10 characters."},
         ""},
        {"microfilm, exactly the line",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmTextEx("ABCDEFGHIJ")); },
         0,
         {},
         "ERROR"},
        {"microfilm, no text",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmTextEx(nullptr)); },
         0,
         {},
         "ERROR"},
        {"blip, no item",
         Where::NoItem,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmBlipTypeEx(TransportItemBlip)); },
         7,
         {"ERROR: SetMicrofilmBlipType()No current item."},
         ""},
        {"blip, released",
         Where::Released,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmBlipTypeEx(TransportItemBlip)); },
         2,
         {"ERROR: SetMicrofilmBlipType()Item has been released to the pocket."},
         ""},
        {"blip, not wanted",
         Where::Held,
         false,
         [](TestDriver& d) { return long(d.SetMicrofilmBlipTypeEx(TransportItemBlip)); },
         9,
         {},
         "ERROR: SetMicrofilmBlipType()"},
        {"blip",
         Where::Held,
         true,
         [](TestDriver& d) { return long(d.SetMicrofilmBlipTypeEx(TransportBatchBlip)); },
         0,
         {},
         "ERROR"},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Wanted(row.wanted);
        driver->SetPluginEndorseMode(TransportFront, 2);
        driver->SetPluginEndorseMode(TransportRear, 2);
        ClearLog();

        EXPECT_EQ(RunIn(row.where, [&] { return row.call(*driver); }), row.answer);

        long at = -1;
        for (const std::string& line : row.lines) {
            at = FindLine(line, at);
            EXPECT_GE(at, 0) << line << "\n" << LogText();
        }
        if (row.lines.empty() && *row.tag) {
            for (const LogLine& line : LogLines())
                EXPECT_NE(line.text.rfind(row.tag, 0), 0u) << line.text;
        }
    }
}

TEST_F(DriverTextsTest, StoredTextsAreTrimmedAndReadBackWhileTheItemIsCurrent) {
    FeedNewItem();
    EXPECT_EQ(driver->SetEncodeTextEx("  123  "), PellixReturn_Success);
    EXPECT_TRUE(driver->SetEndorseText(TransportFront, 2, "\tPAID "));
    EXPECT_TRUE(driver->SetMicrofilmText(" roll 7 "));
    EXPECT_TRUE(driver->SetMicrofilmBlipType(TransportBatchBlip));
    EXPECT_TRUE(driver->SetStampNumber(TransportFront, 2, 40));

    EXPECT_EQ(driver->GetEncodeText(), "123");
    EXPECT_EQ(driver->GetEndorseText(TransportFront, 2), "PAID");
    EXPECT_EQ(driver->GetMicrofilmText(), " roll 7 ") << "microfilm text is stored untrimmed";
    EXPECT_EQ(driver->GetMicrofilmBlipType(), TransportBatchBlip);
    EXPECT_EQ(driver->GetStampNumber(TransportFront), 2);

    // A null encode text switches encoding off and keeps the text.
    EXPECT_EQ(driver->SetEncodeTextEx(nullptr), PellixReturn_Success);
    EXPECT_FALSE(driver->GetCurrentItem()->NeedEncode());
    EXPECT_EQ(driver->GetEncodeText(), "123");
    // Blanks only empty the line; the side stays wanted while another line holds text.
    EXPECT_TRUE(driver->SetEndorseText(TransportFront, 3, "more"));
    EXPECT_TRUE(driver->SetEndorseText(TransportFront, 2, "   "));
    EXPECT_EQ(driver->GetEndorseText(TransportFront, 2), "");
    EXPECT_TRUE(driver->GetCurrentItem()->NeedEndorse(TransportFront));
    EXPECT_TRUE(driver->SetEndorseText(TransportFront, 3, ""));
    EXPECT_FALSE(driver->GetCurrentItem()->NeedEndorse(TransportFront));

    driver->ClearItemList();
    ClearLog();
    EXPECT_EQ(driver->GetStampNumber(TransportFront), 0);
    EXPECT_EQ(driver->GetMicrofilmBlipType(), TransportNoBlip);
    EXPECT_EQ(driver->GetEncodeText(), "");
    EXPECT_EQ(driver->GetMicrofilmText(), "");
    EXPECT_TRUE(HasLine("ERROR: GetStampNumber()No current item.")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: GetMicrofilmBlipType()No current item.")) << LogText();
}

TEST_F(DriverTextsTest, AFixedLineReachesTheHeldItemsButSkipsTheFirstInANextItemMode) {
    WriteGenericOptions(std::string(AllWanted) +
                        "[FrontEndorser]\nEnableEmulationOfEndorserMode=true\nMode=NextItem\n");
    driver->ReadGenericOptions();
    ASSERT_EQ(driver->GetActiveEndorseMode(TransportFront), PellixDriverBase::EndorseModeNextItemLate);
    long released = FeedNewItem();
    ReportOutput(released);
    long first = FeedNewItem();
    long second = FeedNewItem();
    ClearLog();

    EXPECT_EQ(driver->SetFixedEndorseTextEx(TransportFront, 1, "BANK"), PellixReturn_Success);

    auto lock = driver->LockItems();
    EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(first)->GetEndorseText(TransportFront, 1), "");
    EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(second)->GetEndorseText(TransportFront, 1), "BANK");
    EXPECT_TRUE(HasLine("Skipping setting the endorsment for item 1, already released by application."))
        << LogText();
    EXPECT_TRUE(HasLine("Skipping setting the endorsment for item 2. This is first item normally set"))
        << LogText();
    EXPECT_TRUE(HasLine("Setting endorsment for item 3 to \"BANK\".")) << LogText();
}

TEST_F(DriverTextsTest, AFixedLineIsCopiedToEveryHeldItemOnlyForACurrentItemDeclaration) {
    long first = FeedNewItem();
    long second = FeedNewItem();
    driver->SetPluginEndorseMode(TransportRear, 1);

    EXPECT_EQ(driver->SetFixedEndorseTextEx(TransportFront, 2, "F"), PellixReturn_Success);
    EXPECT_EQ(driver->SetFixedEndorseTextEx(TransportRear, 2, "R"), PellixReturn_Success);

    auto lock = driver->LockItems();
    for (long id : {first, second}) {
        EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(id)->GetEndorseText(TransportFront, 2), "F");
        EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(id)->GetEndorseText(TransportRear, 2), "");
    }
    EXPECT_EQ(driver->GetCurrentItemLineRaw(TransportRear, 2), "R");
}

TEST_F(DriverTextsTest, ACounterFieldIsRecognisedOnlyInTheLinesGivenAtTheStartOfABatch) {
    driver->SetTransportState(TransportReadyToFeed);
    driver->SetPluginEndorseMode(TransportFront, 1);
    app->handler = [&](const Event& event) {
        if (event.id == EvReadyToSetEndorsement)
            driver->SetFixedEndorseText(TransportFront, 1, "No <CSN:5,1,0>");
    };
    ASSERT_TRUE(driver->StartFeeding(FeedSourceMainHopper, 0));
    app->handler = nullptr;
    EXPECT_TRUE(driver->GetItemParsedToCSN(TransportFront, 1));
    EXPECT_EQ(driver->GetCurrentItemLineOutput(TransportFront, 1), "No 5");
    EXPECT_EQ(driver->GetNItemLineOutput(TransportFront, 1, 2), "No 7");

    driver->SetFixedEndorseText(TransportFront, 2, "No <CSN:5,1,0>");
    EXPECT_FALSE(driver->GetItemParsedToCSN(TransportFront, 2));
    EXPECT_EQ(driver->GetCurrentItemLineOutput(TransportFront, 2), "No <CSN:5,1,0>");
}

TEST_F(DriverTextsTest, TheEndorsementPositionIsADefaultBeforeFeedingAndPerItemDuringIt) {
    driver->SetTransportState(TransportReadyToFeed);
    long position = 0;
    EXPECT_FALSE(driver->GetDefaultEndorsementPosition(TransportRear, position));
    EXPECT_EQ(driver->SetEndorsementPositionEx(TransportRear, 300), PellixReturn_Success);
    EXPECT_TRUE(driver->GetDefaultEndorsementPosition(TransportRear, position));
    EXPECT_EQ(position, 300);

    driver->SetTransportState(TransportFeeding);
    long id = FeedNewItem();
    ClearLog();
    EXPECT_TRUE(driver->SetEndorsementPosition(TransportFront, 55));
    EXPECT_TRUE(HasLine("-> PellixDriverBase::SetEndorsementPositionEx(TransportFront, Pos: 55)"))
        << LogText();
    auto lock = driver->LockItems();
    long stored = 0;
    EXPECT_TRUE(driver->m_ItemList.GetItemByDriverId(id)->GetEndorsementPosition(TransportFront, stored));
    EXPECT_EQ(stored, 55);
    EXPECT_TRUE(driver->GetDefaultEndorsementPosition(TransportRear, position)) << "the default stays";
    EXPECT_EQ(driver->SetEndorsementPositionEx(static_cast<PellixSides>(2), 1),
              PellixReturn_RequestOutOfRange);
}

TEST_F(DriverTextsTest, EndorseModesHaveTheNamesThePluginDocumentUses) {
    const std::pair<int, const char*> names[] = {
        {-1, "ScannerDefault"},  {0, "None"},          {1, "OEM_Batch"},    {2, "CurrentItem"},
        {3, "NextItem"},         {4, "NextItemEarly"}, {5, "NextItemLate"}, {6, "Unsupported Mode"},
        {-2, "Unsupported Mode"}};
    for (const auto& [mode, name] : names)
        EXPECT_STREQ(PellixDriverBase::GetEndorseModeString(static_cast<PellixEndorseMode>(mode)), name);
}

// A rear endorser of twelve lines, more than the ten an item carries per side.
class DriverLongEndorserTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        driver->capabilities.rearEndorserLines = 12;
        WriteGenericOptions("[OptionalDevices]\nNeedRearEndorser=true\n");
        BringToReadyToFeed();
        StartFeedingFromMainHopper();
        driver->SetPluginEndorseMode(TransportRear, 2);
    }
};

TEST_F(DriverLongEndorserTest, LinesBeyondTheTenAnItemCarriesAreRefusedNotDropped) {
    FeedNewItem();
    const struct {
        long line;
        PellixReturnValues answer;
    } rows[] = {{1, PellixReturn_Success}, {10, PellixReturn_Success}, {11, PellixReturn_RequestOutOfRange},
                {12, PellixReturn_RequestOutOfRange}};
    for (const auto& row : rows) {
        SCOPED_TRACE("line " + std::to_string(row.line));
        const std::string text = "L" + std::to_string(row.line);
        const std::string refusal = "Invalid line number (" + std::to_string(row.line) + ").";
        ClearLog();
        EXPECT_EQ(driver->SetEndorseTextEx(TransportRear, row.line, text.c_str()), row.answer);
        EXPECT_EQ(HasLine("ERROR: SetEndorseText()" + refusal), row.answer != PellixReturn_Success) << LogText();
        ClearLog();
        EXPECT_EQ(driver->SetFixedEndorseTextEx(TransportRear, row.line, text.c_str()), row.answer);
        EXPECT_EQ(HasLine("ERROR: SetFixedEndorseText()" + refusal), row.answer != PellixReturn_Success)
            << LogText();
        if (row.answer == PellixReturn_Success) {
            EXPECT_EQ(driver->GetEndorseText(TransportRear, row.line), text);
            EXPECT_EQ(driver->GetCurrentItemLineRaw(TransportRear, row.line), text);
        }
    }
}

} // namespace
} // namespace pellix::test
