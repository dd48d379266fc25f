// The item road through the driver base: creation, output, pocket, suspension, clear-track, the
// image file set start, identity, pocket choice, code lines and the item record dumps.

#include "DriverTestSupport.h"

#include <climits>
#include <cstring>
#include <iterator>

namespace pellix::test {
namespace {

class DriverItemsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        app->handler = [this](const Event& event) {
            auto found = inEvent.find(event.id);
            if (found != inEvent.end() && found->second)
                found->second(event);
        };
    }
    void Start(const std::string& options = "") {
        WriteGenericOptions(options);
        BringToReadyToFeed();
        StartFeedingFromMainHopper();
    }
    ItemInfo* Record(long driverItemId) {
        auto lock = driver->LockItems();
        return driver->m_ItemList.GetItemByDriverId(driverItemId);
    }
    // Feeds one item through output and pocket.
    long Road(long pocket = 1) {
        long id = FeedNewItem();
        ReportOutput(id);
        ReportInPocket(id, pocket);
        return id;
    }

    // Runs inside the application's handler of that event id.
    std::map<int, std::function<void(const Event&)>> inEvent;
};

TEST_F(DriverItemsTest, TheItemRoadFiresNewItemSetItemOutputAndItemInPocketWithTheItemsId) {
    Start();
    long newItemId = -1, outputId = -1, pocketId = -1, finalPocket = -1;
    inEvent[EvNewItem] = [&](const Event&) { newItemId = driver->GetItemID(); };
    inEvent[EvSetItemOutput] = [&](const Event&) { outputId = driver->GetItemID(); };
    inEvent[EvItemInPocket] = [&](const Event&) {
        pocketId = driver->GetItemID();
        EXPECT_EQ(driver->GetFinalPhysicalPocketEx(&finalPocket), PellixReturn_Success);
    };

    long id = Road(2);

    EXPECT_EQ(app->TakeEvents(),
              (Events{{EvNewItem, 0}, {EvSetItemOutput, 1}, {EvItemInPocket, 1}}));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(newItemId, 1);
    EXPECT_EQ(outputId, 1);
    EXPECT_EQ(pocketId, 1);
    EXPECT_EQ(finalPocket, 2);
    EXPECT_EQ(driver->m_ItemList.ItemCount(), 0u);
    EXPECT_EQ(driver->RemovedItemIds(), (std::vector<long>{1}));
    EXPECT_EQ(driver->GetFeedInfo().ItemsFed, 1);
}

TEST_F(DriverItemsTest, TheItemRoadLeavesEachOfItsStepsInTheLogInOrder) {
    Start();
    ClearLog();
    Road(2);

    // Each line is looked for after the one before it.
    const char* const steps[] = {
        "-> PellixDriverBase::NewItem()",
        "-> PellixDriverBase::SetItemOutput(false, 1)",
        "Item is not suspended, release state false",
        "-> PellixDriverBase::CompleteOutput(false)",
        "<- PellixDriverBase::CompleteOutput(false)",
        "-> PellixDriverBase::ItemInPocket(2, ItemState: PellixItemInPocket, CheckForTrackClear: true)",
        "Item ID = 1 (1) Is Finally Complete!",
        "-> PellixDriverBase::OnReadyToRemoveItemFromList(1)",
        "Removing Item ID = 1 from the item list",
        "-> PellixDriverBase::TestForTrackClear()",
    };
    long at = -1;
    for (const char* step : steps) {
        at = FindLine(step, at);
        ASSERT_GE(at, 0) << step << "\n" << LogText();
    }

    // A suspended item's output is completed by ContinueItem, under the same name, with release.
    inEvent[EvSetItemOutput] = [&](const Event&) { EXPECT_TRUE(driver->SuspendItem()); };
    long id = FeedNewItem();
    ReportOutput(id);
    EXPECT_FALSE(HasLine("-> PellixDriverBase::CompleteOutput(true)"));
    ClearLog();
    ASSERT_TRUE(driver->ContinueItem());
    long continued = FindLine("-> PellixDriverBase::ContinueItem()");
    ASSERT_GE(continued, 0) << LogText();
    EXPECT_GT(FindLine("-> PellixDriverBase::CompleteOutput(true)", continued), continued) << LogText();
}

TEST_F(DriverItemsTest, ItemsAreNumberedFromOneAndTheNumberSkipsZeroWhenItWraps) {
    Start();
    FeedNewItem();
    EXPECT_EQ(Record(1)->GetItemId(), 1);
    EXPECT_EQ(Record(1)->GetItemNumber(), 1u);

    driver->m_NextItemNumber = ULONG_MAX;
    long last = FeedNewItem();
    long wrapped = FeedNewItem();
    EXPECT_EQ(Record(last)->GetItemNumber(), ULONG_MAX);
    EXPECT_EQ(Record(wrapped)->GetItemNumber(), 1u);
}

TEST_F(DriverItemsTest, TheHighWaterMarkIsLoggedOnlyWhenTheListGrowsPastIt) {
    Start();
    ClearLog();
    long first = FeedNewItem();
    FeedNewItem();
    EXPECT_EQ(CountLines("ILHWM 2"), 1u) << "the list grew past its mark\n" << LogText();
    ReportOutput(first);
    ReportInPocket(first);
    ClearLog();

    FeedNewItem(); // two in the list again

    EXPECT_EQ(CountLines("ILHWM 1") + CountLines("ILHWM 2") + CountLines("ILHWM 3"), 0u) << LogText();
    EXPECT_EQ(driver->m_ItemListHighWaterMark.load(), 2u);
}

TEST_F(DriverItemsTest, SetItemIDRenumbersTheRecordOfTheRunningEventOnlyWithAPositiveThirtyTwoBitId) {
    Start();
    struct Case {
        long id;
        PellixReturnValues answer;
    };
    const Case cases[] = {{0, PellixReturn_RequestOutOfRange},
                          {-5, PellixReturn_RequestOutOfRange},
                          {2147483648L, PellixReturn_RequestOutOfRange},
                          {100, PellixReturn_Success}};
    std::vector<PellixReturnValues> answers;
    inEvent[EvNewItem] = [&](const Event&) {
        for (const Case& c : cases)
            answers.push_back(driver->SetItemIDEx(c.id));
    };
    ClearLog();
    long first = FeedNewItem();

    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(answers[i], cases[i].answer) << cases[i].id;
    EXPECT_TRUE(HasLine("ERROR: SetItemID()Given invalid item ID (0).")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: SetItemID()Given invalid item ID (2147483648).")) << LogText();
    EXPECT_EQ(Record(first)->GetItemId(), 100);
    inEvent.clear();
    long second = FeedNewItem();
    EXPECT_EQ(Record(second)->GetItemId(), 101);

    // Outside the two handlers, even with items in the list.
    ClearLog();
    EXPECT_EQ(driver->SetItemIDEx(7), PellixReturn_RequestNotAllowedInCurrentState);
    EXPECT_TRUE(
        HasLine("ERROR: SetItemID()This method can only be called from within the \"TransportNewItem\" or "
                "\"TransportSetItemOutput\" event handler."))
        << LogText();
    EXPECT_EQ(driver->m_NextItemId, 102);

    // In the SetItemOutput handler the event's record is renamed, not the youngest.
    inEvent[EvSetItemOutput] = [&](const Event&) {
        EXPECT_EQ(driver->SetItemIDEx(50), PellixReturn_Success);
    };
    ReportOutput(first);
    EXPECT_EQ(Record(first)->GetItemId(), 50);
    EXPECT_EQ(Record(second)->GetItemId(), 101);
}

TEST_F(DriverItemsTest, TheTargetPocketIsCheckedAgainstTheLogicalPocketsAndTheRejectPocket) {
    driver->capabilities.pocketCount = 3;
    driver->capabilities.rejectPocket = 0;
    Start();
    struct Case {
        long pocket;
        PellixReturnValues answer;
        long target;
    };
    const Case cases[] = {{1, PellixReturn_Success, 1},
                          {3, PellixReturn_Success, 3},
                          {0, PellixReturn_Success, 0},
                          {4, PellixReturn_RequestOutOfRange, 0},
                          {-1, PellixReturn_RequestOutOfRange, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pocket);
        PellixReturnValues answer = PellixReturn_UnexpectedFailure;
        long target = -1, final = -1;
        inEvent[EvSetItemOutput] = [&](const Event&) {
            driver->SetTargetLogicalPocketEx(2);
            answer = driver->SetTargetLogicalPocketEx(c.pocket);
            target = driver->GetTargetLogicalPocket();
            final = driver->GetCurrentItem()->GetFinalPhysicalPocket();
        };
        ClearLog();
        long id = FeedNewItem();
        ReportOutput(id);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(final, c.answer == PellixReturn_Success ? c.pocket : 2)
            << "a refused pocket keeps the final";
        if (c.answer != PellixReturn_Success) {
            EXPECT_TRUE(HasLine("ERROR: SetTargetLogicalPocket()Invalid logical pocket number (" +
                                std::to_string(c.pocket) + ")."))
                << LogText();
        }
    }
}

TEST_F(DriverItemsTest, PocketAndCodeLineAccessorsAnswerByWhereTheyAreCalledFrom) {
    driver->upstream = [](ItemInfo& item) {
        item.SetMicrText(1, "MICR-1");
        item.SetOcrText(10, "OCR-10");
    };
    Start();
    struct Seen {
        PellixReturnValues pocket = PellixReturn_UnexpectedFailure;
        PellixReturnValues micr = PellixReturn_UnexpectedFailure;
        std::string micrText = "unchanged";
        PellixReturnValues finalPocket = PellixReturn_UnexpectedFailure;
    };
    Seen inOutput, inPocket;
    auto look = [&](Seen& seen) {
        seen.pocket = driver->SetTargetLogicalPocketEx(1);
        seen.micr = driver->GetMicrTextEx(1, seen.micrText);
        long value = -1;
        seen.finalPocket = driver->GetFinalPhysicalPocketEx(&value);
        if (seen.finalPocket != PellixReturn_Success) {
            EXPECT_EQ(value, 0);
        }
    };
    inEvent[EvSetItemOutput] = [&](const Event&) { look(inOutput); };
    inEvent[EvItemInPocket] = [&](const Event&) { look(inPocket); };
    ClearLog();
    Road();

    EXPECT_EQ(inOutput.pocket, PellixReturn_Success);
    EXPECT_EQ(inOutput.micrText, "MICR-1");
    EXPECT_EQ(inOutput.finalPocket, PellixReturn_RequestNotAllowedInCurrentState);
    EXPECT_EQ(inPocket.pocket, PellixReturn_RequestNotAllowedInCurrentState);
    EXPECT_EQ(inPocket.micrText, "MICR-1");
    EXPECT_EQ(inPocket.finalPocket, PellixReturn_Success);
    EXPECT_TRUE(HasLine("ERROR: GetFinalPhysicalPocketEx()This method can only be called from within the "
                        "\"TransportItemInPocket\" event handler."))
        << LogText();
    EXPECT_TRUE(HasLine("ERROR: SetTargetLogicalPocket()Item has been released to the pocket.")) << LogText();

    // Outside any handler with no item held by the application.
    std::string text = "unchanged";
    ClearLog();
    EXPECT_EQ(driver->SetTargetLogicalPocketEx(1), PellixReturn_NoCurrentItem);
    EXPECT_EQ(driver->GetMicrTextEx(1, text), PellixReturn_NoCurrentItem);
    EXPECT_EQ(driver->GetItemID(), 0);
    EXPECT_EQ(driver->GetTargetLogicalPocket(), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_FALSE(HasLine("ERROR: GetItemID()No current item.")) << "GetItemID writes no error line";
    EXPECT_TRUE(HasLine("ERROR: GetTargetLogicalPocket()No current item.")) << LogText();
}

TEST_F(DriverItemsTest, ReaderAndLineNumbersOutsideTheirRangesAnswerEightAndLeaveTheTextAlone) {
    driver->upstream = [](ItemInfo& item) {
        item.SetMicrText(5, "M5");
        item.SetOcrText(10, "O10");
    };
    Start();
    long id = FeedNewItem();
    ReportOutput(id);
    struct Case {
        bool micr;
        long index;
        PellixReturnValues answer;
        const char* text;
    };
    const Case cases[] = {{true, 0, PellixReturn_RequestOutOfRange, "was"},
                          {true, 6, PellixReturn_RequestOutOfRange, "was"},
                          {true, 5, PellixReturn_Success, "M5"},
                          {false, 0, PellixReturn_RequestOutOfRange, "was"},
                          {false, 10, PellixReturn_Success, "O10"},
                          {false, 11, PellixReturn_RequestOutOfRange, "was"}};
    std::vector<std::string> texts;
    std::vector<PellixReturnValues> answers;
    inEvent[EvItemInPocket] = [&](const Event&) {
        for (const Case& c : cases) {
            std::string text = "was";
            answers.push_back(c.micr ? driver->GetMicrTextEx(c.index, text)
                                     : driver->GetOcrTextEx(c.index, text));
            texts.push_back(text);
        }
    };
    ClearLog();
    ReportInPocket(id);

    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(answers[i], cases[i].answer) << i;
        EXPECT_EQ(texts[i], cases[i].text) << i;
    }
    EXPECT_TRUE(HasLine("ERROR: GetMicrText()Invalid reader number (6).")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: GetOcrText()Invalid reader number (11).")) << LogText();
}

TEST_F(DriverItemsTest, ANewItemTakesTheFixedLinesOfTheWantedEndorsersAndTheCounterAdvancesOncePerItem) {
    driver->capabilities.frontEndorserLines = 4;
    driver->capabilities.rearEndorserLines = 4;
    Start("[OptionalDevices]\nNeedRearEndorser=true\n");
    {
        auto lock = driver->LockItems();
        driver->m_FixedEndorsementManager.SetLine(TransportFront, 1, "FRONT", false);
        driver->m_FixedEndorsementManager.SetLine(TransportRear, 2, "REAR", false);
    }
    long id = FeedNewItem();
    ItemInfo* item = Record(id);
    EXPECT_EQ(item->GetEndorseText(TransportFront, 1), "");
    EXPECT_FALSE(item->NeedEndorse(TransportFront));
    EXPECT_EQ(item->GetEndorseText(TransportRear, 2), "REAR");
    EXPECT_TRUE(item->NeedEndorse(TransportRear));
    EXPECT_EQ(driver->GetItemNumber(TransportFront, 1), 2);

    // With no endorser wanted the counter still advances.
    driver->m_GenericOptions.Reset();
    FeedNewItem();
    EXPECT_EQ(driver->GetItemNumber(TransportFront, 1), 3);
    EXPECT_EQ(driver->m_EndorsementLookAhead.load(), -2);
}

TEST_F(DriverItemsTest, SuspendedItemsStayHeldUntilContinueItemCompletesTheirOutput) {
    driver->capabilities.frontEndorserLines = 2;
    Start("[OptionalDevices]\nNeedFrontEndorser=true\n");
    driver->SetPluginEndorseMode(TransportFront, 2); // current item: asked when the output completes
    bool continueInside = true;
    PellixReturnValues removeInside = PellixReturn_Success;
    inEvent[EvSetItemOutput] = [&](const Event&) {
        EXPECT_TRUE(driver->SuspendItem());
        continueInside = driver->ContinueItem();
        removeInside = driver->RemoveItemEx();
    };
    ClearLog();
    long id = FeedNewItem();
    ReportOutput(id);

    EXPECT_FALSE(continueInside);
    EXPECT_EQ(removeInside, PellixReturn_RequestNotAllowedInCurrentState);
    EXPECT_TRUE(
        HasLine("ERROR: ContinueItem()Call is not allowed while the app is in the TransportSetItemOutput "
                "event handler."))
        << LogText();
    EXPECT_EQ(app->TakeEvents(), (Events{{EvNewItem, 0}, {EvSetItemOutput, 1}}))
        << "no endorsement yet";
    ItemInfo* item = Record(id);
    EXPECT_TRUE(item->IsSuspended());
    EXPECT_TRUE(item->IsWaitingForAppRelease());
    EXPECT_FALSE(item->GetOutputSet());

    EXPECT_EQ(driver->RemoveItemEx(), PellixReturn_Success);
    EXPECT_TRUE(item->IsSuspended()) << "RemoveItem only confirms the suspended item";

    EXPECT_TRUE(driver->ContinueItem());
    EXPECT_EQ(app->TakeEvents(), (Events{Endorsement(TransportFront, 2)}));
    EXPECT_FALSE(item->IsSuspended());
    EXPECT_FALSE(item->IsWaitingForAppRelease());
    EXPECT_TRUE(item->GetOutputSet());

    ClearLog();
    EXPECT_FALSE(driver->ContinueItem());
    EXPECT_EQ(driver->RemoveItemEx(), PellixReturn_NoItemSuspended);
    EXPECT_TRUE(HasLine("ERROR: ContinueItem()No item is suspended.")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: RemoveItem()No suspended item.")) << LogText();
}

TEST_F(DriverItemsTest, OnlyTheEldestHeldItemCanBeContinuedAndOnlySuspendableTransportsSuspend) {
    Start();
    long elder = FeedNewItem();
    long younger = FeedNewItem();
    {
        auto lock = driver->LockItems();
        Record(younger)->SetSuspendState(true);
    }
    EXPECT_FALSE(driver->ContinueItem()) << "the eldest held item " << elder << " is not suspended";

    driver->m_SorterInfo.SetCanSuspendItems(false);
    ClearLog();
    EXPECT_FALSE(driver->SuspendItem());
    EXPECT_TRUE(HasLine("ERROR: SuspendItem()This transport cannot suspend items.")) << LogText();
}

TEST_F(DriverItemsTest, AfterAClearTrackRequestNewItemsAreRejectedSilentlyAndStillLeaveTheList) {
    driver->capabilities.rejectPocket = 3;
    Start();
    ASSERT_TRUE(driver->ClearTrack());
    app->TakeEvents();
    ClearLog();

    long id = FeedNewItem();
    ItemInfo* item = Record(id);
    EXPECT_FALSE(item->GetItemKnownToApp());
    ReportOutput(id);
    EXPECT_EQ(item->GetItemState(), PellixItemRejected);
    EXPECT_EQ(item->GetTargetPocket(), 3);
    EXPECT_EQ(item->GetFinalPhysicalPocket(), 3);
    ReportInPocket(id, 3, PellixItemRejected);

    EXPECT_TRUE(app->TakeEvents().empty());
    EXPECT_EQ(driver->m_ItemList.ItemCount(), 0u);
    EXPECT_TRUE(HasLine("Item is not known to app, or clear track was requested")) << LogText();
    EXPECT_TRUE(HasLine("ClearTrack requested, setting item rejected")) << LogText();
    // The reject pocket goes through the ordinary pocket setting, with its log lines.
    EXPECT_TRUE(HasLine("-> PellixDriverBase::SetTargetLogicalPocket(3)")) << LogText();
    EXPECT_TRUE(HasLine("<- PellixDriverBase::SetTargetLogicalPocketEx(3) returned PellixReturn_Success"))
        << LogText();
    EXPECT_TRUE(HasLine("m_ItemList.ItemCount() = 0, m_bNeedToFireTrackClear = true")) << LogText();
}

TEST_F(DriverItemsTest, ARejectedFirstItemOfAnImageFileSetHandsTheStartToTheNextYoungerItem) {
    Start();
    driver->m_bImagesRequested.store(true);
    driver->m_ImageFileSetHeaderText = "HEADER";
    long first = FeedNewItem();
    long second = FeedNewItem();
    ReportOutput(first);
    EXPECT_TRUE(Record(first)->IsFirstItemInFileSet());
    EXPECT_EQ(Record(first)->GetImageFileSetHeaderText(), "HEADER");
    EXPECT_EQ(Record(first)->GetImageFileSetName(), "Default");
    EXPECT_TRUE(Record(first)->NeedImageCapture());
    ClearLog();

    ReportInPocket(first, 3, PellixItemRejected);
    EXPECT_TRUE(HasLine("Deleted item 1 is first in a fileset; fixing list.")) << LogText();
    EXPECT_TRUE(HasLine("Tagging younger item 2 as first in list.")) << LogText();
    EXPECT_TRUE(Record(second)->IsFirstItemInFileSet());

    // The youngest record rejected: the next completed output starts a new set.
    ReportOutput(second);
    ClearLog();
    ReportInPocket(second, 3, PellixItemDeleted);
    EXPECT_TRUE(HasLine("No younger items, so tagging base flag as changed.")) << LogText();
    EXPECT_TRUE(driver->m_bNewImageFileSet);
    long third = FeedNewItem();
    ReportOutput(third);
    EXPECT_TRUE(Record(third)->IsFirstItemInFileSet());
    EXPECT_EQ(Record(third)->GetImageFileSetHeaderText(), "HEADER");
}

TEST_F(DriverItemsTest, AnItemAlreadyGivenAFinalStateKeepsItAndIsNotMarkedComplete) {
    Start();
    long id = FeedNewItem();
    ReportOutput(id);
    PellixItemStates seen = PellixItemStateUnknown;
    bool complete = true;
    inEvent[EvItemInPocket] = [&](const Event&) {
        seen = driver->GetItemState();
        complete = driver->GetCurrentItem()->GetIsComplete();
    };
    {
        auto lock = driver->LockItems();
        Record(id)->SetItemState(PellixItemHandPocketed);
    }
    ReportInPocket(id, 2, PellixItemInPocket);
    EXPECT_EQ(seen, PellixItemHandPocketed);
    EXPECT_FALSE(complete);
}

TEST_F(DriverItemsTest, APocketReportActsOnTheRecordTheDeviceNamedEvenWhenAnElderOneIsHeld) {
    Start();
    long held = FeedNewItem();
    long finished = FeedNewItem();
    inEvent[EvSetItemOutput] = [&](const Event& event) {
        if (event.param == static_cast<uint64_t>(held))
            driver->SuspendItem();
    };
    ReportOutput(held);
    ReportOutput(finished);
    long idInEvent = -1, pocketInEvent = -1;
    inEvent[EvItemInPocket] = [&](const Event&) {
        idInEvent = driver->GetItemID();
        pocketInEvent = driver->GetFinalPhysicalPocket();
    };

    ReportInPocket(finished, 2);

    EXPECT_EQ(idInEvent, finished);
    EXPECT_EQ(pocketInEvent, 2);
    ASSERT_EQ(driver->m_ItemList.ItemCount(), 1u);
    EXPECT_EQ(driver->m_ItemList.GetEldestItem()->GetItemId(), held);
    EXPECT_TRUE(driver->m_ItemList.GetEldestItem()->IsSuspended());
}

TEST_F(DriverItemsTest, AnOutputReportActsOnTheRecordTheDeviceNamedNotOnTheEldestHeld) {
    Start();
    long elder = FeedNewItem();
    long younger = FeedNewItem();
    long idInEvent = -1;
    inEvent[EvSetItemOutput] = [&](const Event&) {
        idInEvent = driver->GetItemID();
        EXPECT_EQ(driver->SetTargetLogicalPocketEx(2), PellixReturn_Success);
    };

    ReportOutput(younger);

    EXPECT_EQ(app->TakeEvents().back(), (Event{EvSetItemOutput, static_cast<uint64_t>(younger)}));
    EXPECT_EQ(idInEvent, younger);
    EXPECT_EQ(Record(younger)->GetTargetPocket(), 2);
    EXPECT_TRUE(Record(younger)->GetOutputSet());
    EXPECT_EQ(Record(elder)->GetTargetPocket(), 1);
    EXPECT_FALSE(Record(elder)->GetOutputSet());
    EXPECT_TRUE(Record(elder)->IsWaitingForAppRelease());
}

TEST_F(DriverItemsTest, TwoRecordsWithOneIdLeaveTheListOneByOneAsTheyArePocketed) {
    Start();
    inEvent[EvNewItem] = [&](const Event&) { driver->SetItemIDEx(7); };
    long elder = FeedNewItem();
    long younger = FeedNewItem();
    inEvent.clear();
    ReportOutput(elder);
    ReportOutput(younger);

    ReportInPocket(younger);

    ASSERT_EQ(driver->m_ItemList.ItemCount(), 1u);
    EXPECT_EQ(driver->m_ItemList.GetEldestItem()->GetDriverItemId(), elder);
    ReportInPocket(elder);
    EXPECT_EQ(driver->m_ItemList.ItemCount(), 0u);
}

TEST_F(DriverItemsTest, PocketingOrCompletingWithNoRecordOnlyLogs) {
    Start();
    ClearLog();
    driver->ItemInPocket(1, PellixItemInPocket, true, nullptr);
    driver->CompleteOutput(nullptr, true);
    driver->SetItemOutput(false, 42);

    EXPECT_TRUE(HasLine("ERROR: ItemInPocket()No item in the list.")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: CompleteOutput()No current item.")) << LogText();
    EXPECT_TRUE(HasLine("Couldn't get current item")) << LogText();
    EXPECT_TRUE(app->TakeEvents().empty());
}

// ---- code lines ----

TEST_F(DriverItemsTest, CodeLineQualityCountsGoodCharactersAgainstRejectsAndIgnoresBlanks) {
    const std::pair<const char*, int> cases[] = {{"", 0},    {"   ", 0},   {"123!", 2}, {"!!", -2},
                                                 {"a b", 2}, {"1!!!", -2}, {nullptr, 0}};
    for (const auto& [text, score] : cases)
        EXPECT_EQ(driver->GetCodeLineQuality(text), score) << (text ? text : "(null)");
}

TEST_F(DriverItemsTest, TheBestCodeLinePrefersTheEarlierReaderOnATieAndSkipsEmptyReadings) {
    struct Case {
        std::map<long, std::string> micr;
        std::map<long, std::string> ocr;
        std::string best;
    };
    const Case cases[] = {
        {{{2, "123"}}, {}, "123"},
        {{{1, "12!"}}, {{1, "34!"}}, "12!"},
        {{{1, "1!!!"}}, {{3, "   "}}, "   "},
        {{}, {}, ""},
        {{{1, "1"}, {4, "12"}}, {{2, "123"}}, "123"},
    };
    for (const Case& c : cases) {
        ItemInfo item(1);
        for (const auto& [reader, text] : c.micr)
            item.SetMicrText(reader, text);
        for (const auto& [line, text] : c.ocr)
            item.SetOcrText(line, text);
        EXPECT_EQ(driver->GetBestCodeLine(item), c.best);
    }
}

TEST_F(DriverItemsTest, TheBestCodeLineIsOfferedForRecoveryAndTheApplicationMayReplaceItWhileHoldingTheItem) {
    driver->upstream = [](ItemInfo& item) {
        item.SetMicrText(1, "1!!");
        item.SetOcrText(1, "12345");
    };
    Start();
    std::string bestInEvent;
    bool replaced = false;
    inEvent[EvSetItemOutput] = [&](const Event&) {
        bestInEvent = driver->GetCurrentItem()->GetRecoveryDisplayCodeLine();
        replaced = driver->SetRecoveryDisplayCodeLine("KEYED");
    };
    long id = FeedNewItem();
    ReportOutput(id);

    EXPECT_EQ(bestInEvent, "12345");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(Record(id)->GetBestCodeLine(), "12345");
    EXPECT_EQ(Record(id)->GetRecoveryDisplayCodeLine(), "KEYED");
    FeedNewItem();
    EXPECT_TRUE(driver->SetRecoveryDisplayCodeLine(nullptr));
    EXPECT_EQ(driver->GetCurrentItem()->GetRecoveryDisplayCodeLine(), "");
    driver->ClearItemList();
    ClearLog();
    EXPECT_FALSE(driver->SetRecoveryDisplayCodeLine(nullptr)) << "no item is held any more";
    EXPECT_TRUE(HasLine("ERROR: SetRecoveryDisplayCodeLine()No current item.")) << LogText();
}

TEST_F(DriverItemsTest, StateAndReferenceNeedACurrentItem) {
    Start();
    ClearLog();
    long reference = -1;
    EXPECT_EQ(driver->GetItemState(), PellixItemStateUnknown);
    EXPECT_FALSE(driver->SetItemReference(9));
    EXPECT_EQ(driver->GetItemReferenceEx(&reference), PellixReturn_NoCurrentItem);
    EXPECT_EQ(reference, 0);
    EXPECT_TRUE(HasLine("ERROR: GetItemState()No current item.")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: GetItemReferenceEx()No current item.")) << LogText();
    EXPECT_EQ(driver->GetItemFeedSource(), -1);
    EXPECT_TRUE(HasLine("ERROR: GetItemFeedSource()No current item.")) << LogText();

    FeedNewItem();
    EXPECT_TRUE(driver->SetItemReference(9));
    EXPECT_EQ(driver->GetItemReference(), 9);
    EXPECT_EQ(driver->GetItemState(), PellixItemInProcess);
    EXPECT_EQ(driver->GetItemFeedSource(), FeedSourceMainHopper);
}

// ---- item record dumps ----

TEST_F(DriverItemsTest, TheItemStateDumpWritesEveryFieldWithItsLabelAtTheRightLevel) {
    ItemInfo item(5);
    item.SetFeedSource(static_cast<PellixFeedSources>(7));
    item.SetBestCodeLine("B");
    for (long line = 1; line <= 10; ++line)
        item.SetEndorseText(TransportFront, line, "F" + std::to_string(line));
    ClearLog();

    driver->LogItemState(item);

    std::vector<LogLine> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front().text, "-> PellixDriverBase::LogItemState(5)");
    EXPECT_EQ(lines[1].text, "=== Begin item state dump for ItemID: 5 ===");
    EXPECT_EQ(lines[1].indent, lines.front().indent + 1);
    EXPECT_EQ(lines[2].indent, lines.front().indent + 2);
    EXPECT_EQ(lines.back().text, "<- PellixDriverBase::LogItemState(5)");
    EXPECT_EQ(lines[lines.size() - 2].text, "=== End item state dump for ItemID: 5 ===");
    EXPECT_TRUE(HasLine("FeedSource: Unknown value : 7"));
    EXPECT_TRUE(HasLine("BestCodeLine:B"));
    EXPECT_TRUE(HasLine("EndorseText(front, 4): F4"));
    EXPECT_FALSE(HasLine("EndorseText(front, 5): F5"));
    EXPECT_EQ(CountLines("ImageByteCount(front, bitonal): 0") + CountLines("ImageByteCount(rear, color): 0"),
              2u);
    EXPECT_TRUE(HasLine("ImageAddress(rear, grayscale): 0"));
    EXPECT_TRUE(HasLine("ItemState: PellixItemInProcess"));
    EXPECT_TRUE(HasLine("CausedException: false"));
    // 56 labelled lines less the exception text, between begin and end.
    EXPECT_EQ(lines.size(), 4u + 55u) << LogText();

    ItemInfo failed(6);
    failed.SetExceptionInfo("Jam at the feeder");
    ClearLog();
    driver->LogItemState(failed);
    long causedAt = FindLine("CausedException: true");
    ASSERT_GE(causedAt, 0) << LogText();
    EXPECT_EQ(FindLine("ExceptionInfo: Jam at the feeder"), causedAt + 1) << LogText();
    EXPECT_TRUE(HasLine("FeedSource: FeedSourceUnknown"));
}

TEST_F(DriverItemsTest, TheItemStateDumpWritesItsLabelsInTheirOrder) {
    const char* const labels[] = {
        "ItemReference: ",
        "ItemNumber: ",
        "DriverItemId: ",
        "FeedSource: ",
        "MicrText(1): ",
        "OcrText(1): ",
        "BestCodeLine:",
        "EncodeText: ",
        "EndorseText(front, 1): ",
        "EndorseText(front, 2): ",
        "EndorseText(front, 3): ",
        "EndorseText(front, 4): ",
        "EndorseText(rear, 1): ",
        "EndorseText(rear, 2): ",
        "EndorseText(rear, 3): ",
        "EndorseText(rear, 4): ",
        "StampNumber(front): ",
        "StampPosition(front): ",
        "StampNumber(rear): ",
        "StampPosition(rear): ",
        "MicrofilmText: ",
        "MicrofilmBlipType: ",
        "ImageFileSetName: ",
        "ImageFileSetItemText: ",
        "ImageByteCount(front, bitonal): ",
        "ImageByteCount(front, grayscale): ",
        "ImageByteCount(front, color): ",
        "ImageAddress(front, bitonal): ",
        "ImageAddress(front, grayscale): ",
        "ImageAddress(front, color): ",
        "ImageByteCount(rear, bitonal): ",
        "ImageByteCount(rear, grayscale): ",
        "ImageByteCount(rear, color): ",
        "ImageAddress(rear, bitonal): ",
        "ImageAddress(rear, grayscale): ",
        "ImageAddress(rear, color): ",
        "TargetPocket: ",
        "FinalPhysicalPocket: ",
        "RecoveryDisplayCodeLine: ",
        "ItemState: ",
        "ItemKnownToApp: ",
        "IsSuspended: ",
        "IsWaitingForAppRelease: ",
        "IsWaitingForDriverRelease: ",
        "ExpectedPocketTime: ",
        "CausedException: ",
        "ExceptionInfo: ",
        "NeedEncode: ",
        "NeedEndorse(front): ",
        "NeedEndorse(rear): ",
        "NeedStamp(front): ",
        "NeedStamp(rear): ",
        "NeedMicrofilm: ",
        "NeedImageCapture: ",
        "OutputSet: ",
        "DriverSpecificPointer: ",
    };
    ItemInfo item(8);
    item.SetExceptionInfo("Double feed");
    item.SetMicrofilmBlipType(TransportBatchBlip);
    item.SetStampNumber(TransportRear, 2, 40);
    ClearLog();
    driver->LogItemState(item);

    std::vector<LogLine> lines = LogLines();
    ASSERT_EQ(lines.size(), 4u + std::size(labels)) << LogText();
    for (size_t i = 0; i < std::size(labels); ++i) {
        const std::string& text = lines[2 + i].text;
        EXPECT_EQ(text.compare(0, std::strlen(labels[i]), labels[i]), 0) << "line " << i << ": " << text;
    }
    EXPECT_TRUE(HasLine("MicrofilmBlipType: TransportBatchBlip")) << LogText();
    EXPECT_TRUE(HasLine("StampNumber(rear): 2")) << LogText();
    EXPECT_TRUE(HasLine("StampPosition(rear): 40")) << LogText();
    EXPECT_TRUE(HasLine("NeedStamp(rear): true")) << LogText();
}

TEST_F(DriverItemsTest, TheListDumpsShowEveryRecordAndNothingButTheirFramesForAnEmptyList) {
    ClearLog();
    driver->DumpItemListToLog();
    EXPECT_EQ(LogLines().size(), 4u) << LogText();
    EXPECT_TRUE(HasLine("=== Begin item list dump ==="));
    ClearLog();
    EXPECT_TRUE(driver->ShortDumpItemList());
    EXPECT_EQ(LogLines().size(), 2u) << LogText();
    EXPECT_TRUE(HasLine("=== Begin item list dump (0 items) ==="));

    Start();
    long first = FeedNewItem();
    FeedNewItem();
    ReportOutput(first);
    ClearLog();
    driver->DumpItemListToLog();
    EXPECT_TRUE(HasLine("Item ID 1: Released by app")) << LogText();
    EXPECT_TRUE(HasLine("Item ID 2: Waiting for app release")) << LogText();
    EXPECT_TRUE(HasLine("Item ID 2: Waiting for driver release")) << LogText();
    EXPECT_EQ(CountLines("=== Begin item state dump for ItemID: 1 ==="), 1u);
    ClearLog();
    driver->ShortDumpItemList();
    EXPECT_TRUE(HasLine("=== Begin item list dump (2 items) ==="));
    EXPECT_TRUE(HasLine("Item ID 2, driver ID 2"));
}

} // namespace
} // namespace pellix::test
