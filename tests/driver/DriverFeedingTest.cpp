// Starting and stopping feeding, the endorse modes at the start of feeding, the feeding-stopped
// event, clearing the track and item recovery.

#include "DriverTestSupport.h"

namespace pellix::test {
namespace {

class DriverFeedingTest : public DriverTest {};

TEST_F(DriverFeedingTest, StartFeedingChecksTheSourceAgainstTheTransportAndRefusesANegativeCount) {
    struct Case {
        PellixFeedSources source;
        long count;
        bool present;       // the source is installed
        const char* reason; // null: accepted
    };
    const Case cases[] = {
        {FeedSourceMainHopper, 0, true, nullptr},
        {FeedSourceMainHopper, 25, true, nullptr},
        {FeedSourceMainHopper, 1, false, "Hopper is not installed."},
        {FeedSourceMergeHopper, 1, true, nullptr},
        {FeedSourceMergeHopper, 1, false, "Merge hopper is not installed."},
        {FeedSourceManualDrop, 1, true, nullptr},
        {FeedSourceManualDrop, 1, false, "Manual drop station is not installed."},
        {FeedSourceCardScanner, 1, true, nullptr},
        {FeedSourceCardScanner, 1, false, "Card scanner is not installed."},
        {FeedSourceAlternateScanner, 1, true, nullptr},
        {FeedSourceAlternateScanner, 1, false, "Alternate scanner is not installed."},
        {FeedSourceCardMSR, 1, true, nullptr},
        {FeedSourceCardMSR, 1, false, "Card MSR is not installed."},
        {static_cast<PellixFeedSources>(6), 1, true, "Invalid feed source (Unknown value : 6)"},
        {FeedSourceUnknown, 1, true, "Invalid feed source (FeedSourceUnknown)"},
        {FeedSourceMainHopper, -1, true, "Invalid item count (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PellixLogName(c.source) + " count " + std::to_string(c.count) +
                     (c.present ? " installed" : " missing"));
        SorterInfo& s = driver->m_SorterInfo;
        s.SetMainHopperPresent(c.source != FeedSourceMainHopper || c.present);
        s.SetMergeHopperPresent(c.present);
        s.SetDropStationPresent(c.present);
        s.SetCardScannerPresent(c.present);
        s.SetAlternateScannerPresent(c.present);
        s.SetCardScannerMSRPresent(c.present);
        driver->m_PellixState.store(TransportReadyToFeed);
        driver->m_FeedInfo = PellixDriverBase::FeedInfo();
        driver->m_FeedInfo.ItemsFed = 9;
        ClearLog();

        bool accepted = driver->StartFeeding(c.source, c.count);

        PellixDriverBase::FeedInfo feed = driver->GetFeedInfo();
        if (c.reason) {
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(HasLine(std::string("ERROR: StartFeeding()") + c.reason)) << LogText();
            EXPECT_FALSE(feed.FeedingRequested);
            EXPECT_EQ(feed.ItemsFed, 9);
        } else {
            EXPECT_TRUE(accepted);
            EXPECT_TRUE(feed.FeedingRequested);
            EXPECT_EQ(feed.RequestedSource, c.source);
            EXPECT_EQ(feed.ItemFeedSource, c.source);
            EXPECT_EQ(feed.RequestedCount, c.count);
            EXPECT_EQ(feed.ItemsFed, 0);
        }
        EXPECT_TRUE(app->TakeEvents().empty());
    }
}

// Options in which the application asks for endorser emulation on both sides.
std::string EndorserOptions(const std::string& mode) {
    std::string text = "[OptionalDevices]\nNeedFrontEndorser=true\nNeedRearEndorser=true\n";
    if (mode != "ScannerDefault") {
        text += "[FrontEndorser]\nEnableEmulationOfEndorserMode=true\nMode=" + mode + "\n";
        text += "[RearEndorser]\nEnableEmulationOfEndorserMode=true\nMode=" + mode + "\n";
    }
    return text;
}

class DriverEndorsementTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        driver->capabilities.frontEndorserLines = 4;
        driver->capabilities.rearEndorserLines = 4;
    }
    void UseApplicationMode(const std::string& mode) {
        WriteGenericOptions(EndorserOptions(mode));
        driver->ReadGenericOptions();
    }
};

TEST_F(DriverEndorsementTest, TheModeInForceCombinesTheApplicationsWishWithThePluginsDeclaration) {
    BringToReadyToFeed();
    struct Row {
        const char* wish;
        int expected[6]; // for a declaration of 0, 1, 2, 3, 4, 5
    };
    const Row rows[] = {
        {"ScannerDefault", {0, 1, 2, 3, 4, 5}},
        {"Batch", {0, 1, 1, 1, 1, 1}},
        {"CurrentItem", {0, 0, 2, 0, 0, 0}},
        {"NextItem", {0, 0, 5, 3, 4, 5}},
    };
    for (const Row& row : rows) {
        UseApplicationMode(row.wish);
        for (int declared = 0; declared <= 5; ++declared) {
            SCOPED_TRACE(std::string(row.wish) + " with declared " + std::to_string(declared));
            driver->SetPluginEndorseMode(TransportFront, declared);
            driver->SetPluginEndorseMode(TransportRear, declared);
            EXPECT_EQ(driver->GetActiveEndorseMode(TransportFront), row.expected[declared]);
            EXPECT_EQ(driver->GetActiveEndorseMode(TransportRear), row.expected[declared]);
        }
    }
    EXPECT_EQ(driver->GetActiveEndorseMode(static_cast<PellixSides>(2)),
              PellixDriverBase::EndorseModeScannerDefault);
    EXPECT_STREQ(PellixDriverBase::GetEndorseModeString(driver->GetActiveEndorseMode(TransportFront)),
                 "NextItemLate");
}

TEST_F(DriverEndorsementTest, StartFeedingAsksForBatchLinesThenNextItemLinesDuringTheCallEvenUnderAHold) {
    WriteGenericOptions("[OptionalDevices]\nNeedFrontEndorser=true\nNeedRearEndorser=true\n");
    BringToReadyToFeed();
    driver->SetPluginEndorseMode(TransportFront, 1); // batch
    driver->SetPluginEndorseMode(TransportRear, 4);  // next item early
    std::vector<bool> batchFlag;
    app->handler = [&](const Event& event) {
        if (event.id == EvReadyToSetEndorsement)
            batchFlag.push_back(driver->m_bInBatchEndorsementEvent.load());
    };
    driver->DisableEvents(true);
    ClearLog();

    EXPECT_TRUE(driver->StartFeeding(FeedSourceMainHopper, 0));

    EXPECT_EQ(app->TakeEvents(), (Events{Endorsement(TransportFront, 1), Endorsement(TransportRear, 3)}));
    EXPECT_EQ(batchFlag, (std::vector<bool>{true, false}));
    long batch = FindLine(
        "-> PellixDriverBase::ReadyToFireOnTransportReadyToSetEndorsement(TransportFront, EndorseModeOEM_Batch)");
    EXPECT_GE(batch, 0) << LogText();
    EXPECT_GT(FindLine("-> PellixDriverBase::ReadyToFireOnTransportReadyToSetEndorsement(TransportRear, "
                       "EndorseModeNextItem)",
                       batch),
              batch)
        << LogText();
    EXPECT_FALSE(driver->m_bInBatchEndorsementEvent.load());
    driver->DisableEvents(false);
}

TEST_F(DriverEndorsementTest, BothSidesInBatchModeAreAskedFrontFirstAndNextItemLateComesAfterAllBatchEvents) {
    WriteGenericOptions("[OptionalDevices]\nNeedFrontEndorser=true\nNeedRearEndorser=true\n");
    BringToReadyToFeed();
    driver->SetPluginEndorseMode(TransportFront, 5);
    driver->SetPluginEndorseMode(TransportRear, 1);

    EXPECT_TRUE(driver->StartFeeding(FeedSourceMainHopper, 2));

    EXPECT_EQ(app->TakeEvents(), (Events{Endorsement(TransportRear, 1), Endorsement(TransportFront, 3)}));
}

class DriverFeedingStoppedTest : public DriverTest {};

TEST_F(DriverFeedingStoppedTest,
       TheApplicationHearsFeedingStoppedFirstThenNewStateReadyToFeedAndTrackIsClear) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper(1);
    driver->m_bNeedToFireTrackClear.store(true);
    PellixTransportStates stateAtFeedingStopped = TransportUnknownState;
    app->handler = [&](const Event& event) {
        if (event.id == EvFeedingStopped)
            stateAtFeedingStopped = driver->m_PellixState.load();
    };

    app->QueueOnTransportFeedingStopped(FeedRequestFinished, 1, 1);

    EXPECT_EQ(app->TakeEvents(), (Events{{EvFeedingStopped, FeedRequestFinished},
                                         NewState(TransportReadyToFeed, TransportFeeding),
                                         {EvReadyToFeed, TransportFeeding},
                                         {EvTrackIsClear, 0}}));
    EXPECT_EQ(stateAtFeedingStopped, TransportReadyToFeed);
    EXPECT_EQ(app->LastItemsFed(), 1);
    EXPECT_EQ(app->LastItemsRequested(), 1);
    EXPECT_EQ(driver->m_EventHoldCount, 0);
}

TEST_F(DriverFeedingStoppedTest, AnApplicationHoldKeepsEvenFeedingStoppedQueuedUntilItsRelease) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    driver->DisableEvents(true);

    app->QueueOnTransportFeedingStopped(FeedStopRequested, 3, 0);
    EXPECT_TRUE(app->PeekEvents().empty());

    driver->DisableEvents(false);
    EXPECT_EQ(app->TakeEvents(), (Events{{EvFeedingStopped, FeedStopRequested},
                                         NewState(TransportReadyToFeed, TransportFeeding),
                                         {EvReadyToFeed, TransportFeeding}}));
}

TEST_F(DriverFeedingStoppedTest, InReadyToFeedFeedingStoppedArrivesAloneAndTheUnchangedStateIsLogged) {
    BringToReadyToFeed();
    ClearLog();

    app->QueueOnTransportFeedingStopped(MainHopperEmpty, 0, 0);

    EXPECT_EQ(app->TakeEvents(), (Events{{EvFeedingStopped, MainHopperEmpty}}));
    EXPECT_TRUE(HasLine("State is unchanged.  Ignoring state change request.")) << LogText();
}

TEST_F(DriverFeedingStoppedTest, StopFeedingRecordsTheRequestUntilReadyToFeed) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper(5);

    EXPECT_TRUE(driver->StopFeeding());
    EXPECT_TRUE(driver->m_bStopFeedingRequested.load());
    EXPECT_FALSE(driver->GetFeedInfo().FeedingRequested);

    driver->SetTransportState(TransportReadyToFeed);
    EXPECT_FALSE(driver->m_bStopFeedingRequested.load());
}

TEST_F(DriverFeedingStoppedTest, TheTrackClearTestFiresOnceOutsideFeedingOnlyWhenTheListIsEmpty) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    long first = FeedNewItem();
    app->TakeEvents();

    driver->TestForTrackClear(); // feeding
    driver->m_PellixState.store(TransportReadyToFeed);
    driver->TestForTrackClear(); // an item in the list
    EXPECT_TRUE(app->TakeEvents().empty());

    ReportOutput(first);
    ReportInPocket(first); // the pocket report runs the test itself
    Events events = app->TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Event{EvTrackIsClear, 0}));
    EXPECT_TRUE(HasLine("m_ItemList.ItemCount() = 0, m_bNeedToFireTrackClear = true")) << LogText();
    EXPECT_TRUE(HasLine("BILHWM 1")) << LogText();

    driver->TestForTrackClear();
    EXPECT_TRUE(app->TakeEvents().empty());
}

TEST_F(DriverFeedingStoppedTest, SetFeedModeStoresTheModeButReadAndKeyNeedsSuspendableItems) {
    driver->capabilities.canSuspend = false;
    BringToReadyToFeed();
    ClearLog();
    EXPECT_EQ(driver->SetFeedModeEx(TransportFeedModeReadAndKey), PellixReturn_FeatureNotEnabled);
    EXPECT_TRUE(
        HasLine("ERROR: SetFeedModeEx(TransportFeedModeReadAndKey)This transport cannot suspend items."))
        << LogText();
    EXPECT_EQ(driver->GetFeedMode(), TransportFeedModeNormal);

    driver->m_SorterInfo.SetCanSuspendItems(true);
    EXPECT_EQ(driver->SetFeedModeEx(TransportFeedModeReadAndKey), PellixReturn_Success);
    EXPECT_TRUE(driver->SetFeedMode(TransportFeedModeReadAndKey));
    EXPECT_EQ(driver->GetFeedMode(), TransportFeedModeReadAndKey);
}

TEST_F(DriverFeedingStoppedTest, ClearTrackRejectsTheItemsTheApplicationNoLongerHoldsAndKeepsTheOthers) {
    WriteGenericOptions("[Pockets]\nPellixRejectPocket=FirstPocket\n");
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    long released = FeedNewItem();
    FeedNewItem(); // still held by the application
    ReportOutput(released);
    {
        auto lock = driver->LockItems();
        ItemInfo* item = driver->m_ItemList.GetItemByDriverId(released);
        item->SetEncodeText("123");
        item->SetTargetPocket(2);
    }

    EXPECT_TRUE(driver->ClearTrack());

    auto lock = driver->LockItems();
    ItemInfo* rejected = driver->m_ItemList[0];
    ItemInfo* held = driver->m_ItemList[1];
    EXPECT_EQ(rejected->GetItemState(), PellixItemRejected);
    EXPECT_EQ(rejected->GetTargetPocket(), 1);
    EXPECT_EQ(rejected->GetFinalPhysicalPocket(), 1);
    EXPECT_TRUE(rejected->GetOutputSet());
    EXPECT_FALSE(rejected->NeedEncode());
    EXPECT_EQ(held->GetItemState(), PellixItemInProcess);
    EXPECT_TRUE(held->IsWaitingForAppRelease());
    EXPECT_TRUE(driver->m_bClearTrackRequested.load());
}

// ---- item recovery ----

class DriverRecoveryTest : public DriverTest {
protected:
    // A request for ten items, four fed, one of them already in its pocket, then an exception
    // and a recovery that finds three items in the list.
    void BeginRecoveryOfTenItemRequest() {
        BringToReadyToFeed();
        StartFeedingFromMainHopper(10);
        long first = 0;
        for (int i = 0; i < 4; ++i) {
            long id = FeedNewItem();
            if (i == 0)
                first = id;
        }
        ReportOutput(first);
        ReportInPocket(first);
        driver->SetTransportState(TransportExceptionInProgress);
        driver->PushFeedInfo();
        ASSERT_EQ(driver->GetFeedInfo().ItemCountAtPush, 3);
        app->TakeEvents();
    }
    void FeedDuringRecovery(int items) {
        ASSERT_TRUE(driver->StartFeeding(FeedSourceMainHopper, items));
        for (int i = 0; i < items; ++i)
            FeedNewItem();
        app->TakeEvents();
    }
};

TEST_F(DriverRecoveryTest, ARecoveryThatLeavesItemsOwedResumesTheRequestWithTheRemainingCount) {
    BeginRecoveryOfTenItemRequest();
    FeedDuringRecovery(2);

    driver->EndItemRecovery(true);

    // The device is started from the restored context: it carries the remaining count.
    PellixDriverBase::FeedInfo feed = driver->GetFeedInfo();
    EXPECT_EQ(feed.RequestedCount, 6);
    EXPECT_EQ(feed.RequestedSource, FeedSourceMainHopper);
    EXPECT_TRUE(feed.FeedingRequested);
    EXPECT_EQ(feed.ItemsFed, 0);
    EXPECT_EQ(feed.InRecovery, 0);
    EXPECT_EQ(driver->m_PellixState.load(), TransportExceptionInProgress);
    EXPECT_TRUE(app->TakeEvents().empty());
}

TEST_F(DriverRecoveryTest, ARecoveryThatFedAllItemsOwedReportsTheRequestFinished) {
    BeginRecoveryOfTenItemRequest();
    FeedDuringRecovery(7);

    driver->EndItemRecovery(true);

    Events events = app->TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Event{EvFeedingStopped, FeedRequestFinished}));
    EXPECT_EQ(app->LastItemsFed(), 10);
    EXPECT_EQ(app->LastItemsRequested(), 10);
    EXPECT_EQ(driver->m_PellixState.load(), TransportReadyToFeed);
    EXPECT_FALSE(driver->GetFeedInfo().FeedingRequested)
        << "entering ReadyToFeed resets the restored context";
}

TEST_F(DriverRecoveryTest, AnUnlimitedRequestIsResumedWithoutLimit) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper(0);
    FeedNewItem();
    driver->SetTransportState(TransportExceptionInProgress);
    driver->PushFeedInfo();

    driver->EndItemRecovery(false);

    EXPECT_EQ(driver->GetFeedInfo().RequestedCount, 0);
    EXPECT_TRUE(driver->GetFeedInfo().FeedingRequested);
}

TEST_F(DriverRecoveryTest, ANestedRecoveryReportsAnExceptionWithItsOwnCounts) {
    BeginRecoveryOfTenItemRequest();
    FeedDuringRecovery(2);
    driver->PushFeedInfo(); // a second exception during the recovery
    EXPECT_TRUE(driver->GetFeedInfo().NestedRecovery);
    FeedDuringRecovery(1);

    driver->EndItemRecovery(true);

    Events events = app->TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Event{EvFeedingStopped, ExceptionDetected}));
    EXPECT_EQ(app->LastItemsFed(), 1);
    EXPECT_EQ(app->LastItemsRequested(), 1);
}

TEST_F(DriverRecoveryTest, ARefusedResumeReportsAnExceptionInsteadOfLeavingTheTransportStuck) {
    BeginRecoveryOfTenItemRequest();
    FeedDuringRecovery(2);
    driver->refuseStartFeeding = true;
    ClearLog();

    driver->EndItemRecovery(true);

    Events events = app->TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (Event{EvFeedingStopped, ExceptionDetected}));
    EXPECT_EQ(driver->m_PellixState.load(), TransportReadyToFeed);
    EXPECT_TRUE(HasLine("ERROR: RecoveryResumeFeedingOrStop()Feeding could not be resumed.")) << LogText();
}

TEST_F(DriverRecoveryTest, PopAndPeekOnAnEmptyStackOnlyLog) {
    driver->m_FeedInfo.RequestedCount = 4;
    ClearLog();

    driver->PopFeedInfo();
    PellixDriverBase::FeedInfo peeked = driver->PeekFeedInfo();

    EXPECT_EQ(driver->GetFeedInfo().RequestedCount, 4);
    EXPECT_EQ(peeked.RequestedCount, 4);
    EXPECT_TRUE(HasLine("ERROR: Feed info stack is empty.  Ignoring pop request.")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: Feed info stack is empty.  Returning current feed info.")) << LogText();
}

TEST_F(DriverRecoveryTest, BeginItemRecoveryCanEmptyTheItemListWithoutEvents) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    FeedNewItem();
    FeedNewItem();
    app->TakeEvents();

    driver->BeginItemRecovery(true, false);
    EXPECT_EQ(driver->m_ItemList.ItemCount(), 2u);
    driver->BeginItemRecovery(true, true);

    EXPECT_EQ(driver->m_ItemList.ItemCount(), 0u);
    EXPECT_EQ(driver->RemovedItemIds(), (std::vector<long>{1, 2}));
    EXPECT_TRUE(app->TakeEvents().empty());
}

} // namespace
} // namespace pellix::test
