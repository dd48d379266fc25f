#include "DriverTestSupport.h"

#include "SharedMemoryCleanup.h"

#include <ostream>

namespace pellix::test {

std::ostream& operator<<(std::ostream& out, const Event& event) {
    return out << "{" << event.id << ", 0x" << std::hex << event.param << std::dec << "}";
}

Event NewState(PellixTransportStates newState, PellixTransportStates oldState) {
    return {EvNewState,
            (static_cast<uint64_t>(static_cast<uint32_t>(newState)) << 32) | static_cast<uint32_t>(oldState)};
}

Event Endorsement(PellixSides side, int mode) {
    return {EvReadyToSetEndorsement,
            (static_cast<uint64_t>(static_cast<uint32_t>(side)) << 32) | static_cast<uint32_t>(mode)};
}

// ---- the application ----

Events RecordingApplication::TakeEvents() {
    std::lock_guard lock(m_Mutex);
    Events events;
    events.swap(m_Events);
    m_Threads.clear();
    return events;
}

Events RecordingApplication::PeekEvents() {
    std::lock_guard lock(m_Mutex);
    return m_Events;
}

std::vector<std::thread::id> RecordingApplication::Threads() {
    std::lock_guard lock(m_Mutex);
    return m_Threads;
}

void RecordingApplication::OnTransportNewState(PellixTransportStates newState,
                                               PellixTransportStates oldState) {
    Deliver(NewState(newState, oldState));
}

void RecordingApplication::OnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long fed,
                                                     long requested) {
    m_ItemsFed = fed;
    m_ItemsRequested = requested;
    Deliver({EvFeedingStopped, static_cast<uint64_t>(reason)});
}

void RecordingApplication::OnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) {
    Deliver(Endorsement(side, mode));
}

void RecordingApplication::Deliver(const Event& event) {
    {
        std::lock_guard lock(m_Mutex);
        m_Events.push_back(event);
        m_Threads.push_back(std::this_thread::get_id());
    }
    if (handler)
        handler(event);
}

// ---- the driver ----

void TestDriver::ReadyToFireOnTransportNewItem() {
    ItemInfo* item = NewItem();
    if (!item)
        return;
    // As the host does: the plug-in's item number becomes the driver item id.
    auto lock = LockItems();
    std::lock_guard testLock(m_TestMutex);
    if (item->GetDriverItemId() == 0)
        item->SetDriverItemId(m_NextPluginItem++);
    item->SetWaitingForDriverReleaseState(true);
}

void TestDriver::ReadyToFireOnTransportSetItemOutput(long driverItemId) {
    SetItemOutput(false, driverItemId);
    // As the host does: a record the application did not suspend goes on to its pocket.
    auto lock = LockItems();
    ItemInfo* item = m_ItemList.GetItemByDriverId(driverItemId);
    if (item && !item->IsSuspended())
        item->SetWaitingForAppReleaseState(false);
}

void TestDriver::ReadyToFireOnTransportItemInPocket(long driverItemId) {
    ItemInfo* item;
    long pocket = 1;
    PellixItemStates state = PellixItemInPocket;
    {
        auto lock = LockItems();
        item = m_ItemList.GetItemByDriverId(driverItemId);
        if (!item)
            return;
        std::lock_guard testLock(m_TestMutex);
        auto found = m_Finished.find(driverItemId);
        if (found != m_Finished.end()) {
            pocket = found->second.first;
            state = found->second.second;
        }
    }
    ItemInPocket(pocket, state, true, item);
}

void TestDriver::FinishItem(long driverItemId, long pocket, PellixItemStates state) {
    std::lock_guard testLock(m_TestMutex);
    m_Finished[driverItemId] = {pocket, state};
}

std::vector<long> TestDriver::RemovedItemIds() {
    std::lock_guard testLock(m_TestMutex);
    return m_Removed;
}

ItemInfo* TestDriver::GetCurrentItem() {
    if (ItemInfo* item = GetItemOfRunningEvent())
        return item;
    if (IsInItemInPocketEvent())
        return m_ItemList.GetEldestItem();
    if (IsInNewItemEvent())
        return m_ItemList.GetYoungestItem();
    return m_ItemList.GetEldestItemWaitingForAppRelease();
}

void TestDriver::SetupSorterInfoVariables() {
    PellixDriverBase::SetupSorterInfoVariables();
    const TestCapabilities& c = capabilities;
    SorterInfo& s = m_SorterInfo;
    s.SetMake("Test");
    s.SetModel(c.model);
    s.SetSerialNumber(c.serialNumber);
    s.SetMainHopperPresent(c.mainHopper);
    s.SetMergeHopperPresent(c.mergeHopper);
    s.SetDropStationPresent(c.dropStation);
    s.SetCardScannerPresent(c.cardScanner);
    s.SetAlternateScannerPresent(c.alternateScanner);
    s.SetCardScannerMSRPresent(c.cardMSR);
    s.SetCanSuspendItems(c.canSuspend);
    s.SetPocketCount(c.pocketCount);
    s.SetHardwareRejectPocket(c.rejectPocket);
    s.SetHardwareDefaultPocket(c.defaultPocket);
    s.SetMicrEncoderPresent(FontE13B, c.micrEncoder);
    s.SetMicrofilmerPresent(c.microfilmerLineLength, c.microfilmerLineLength > 0);
    s.SetFrontStampPresent(c.frontStamp);
    s.SetRearStampPresent(c.rearStamp);
    s.SetFrontStampInfo(c.stampType, PositionTypeDynamic);
    s.SetRearStampInfo(c.stampType, PositionTypeDynamic);
    s.SetFrontEndorserPresent(c.frontEndorserLines, c.frontEndorserLines > 0, true, false, 40, false, false,
                              false, false, false, SorterInfo::Capable, SorterInfo::IncrementOneOnly,
                              SorterInfo::Capable, SorterInfo::Capable, SorterInfo::Capable);
    s.SetRearEndorserPresent(c.rearEndorserLines, c.rearEndorserLines > 0, true, false, 40, false, false,
                             false, false, false, SorterInfo::Capable, SorterInfo::IncrementOneOnly,
                             SorterInfo::Capable, SorterInfo::Capable, SorterInfo::Capable);
}

void TestDriver::GetDriverUpstreamData(ItemInfo& item) {
    if (upstream)
        upstream(item);
}

bool TestDriver::TranslateGenericOptions() {
    m_bImagesRequested.store(m_GenericOptions.GetFrontImageCount() != 0 ||
                             m_GenericOptions.GetRearImageCount() != 0);
    return translateResult;
}

void TestDriver::OnReadyToRemoveItemFromList(ItemInfo& item) {
    {
        std::lock_guard testLock(m_TestMutex);
        m_Removed.push_back(item.GetItemId());
    }
    PellixDriverBase::OnReadyToRemoveItemFromList(item);
}

bool TestDriver::StartFeeding(PellixFeedSources source, long count) {
    ++startFeedingCalls;
    if (refuseStartFeeding)
        return false;
    return PellixDriverBase::StartFeeding(source, count);
}

// ---- the fixture ----

void DriverTest::SetUp() {
    m_RingName = UniqueName("PxDrv");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
    std::filesystem::create_directories(DataFolder());
    m_Ring = std::make_unique<QDR::Logging::CoreSharedLogger>(m_RingName.c_str(), 1000, 256);
    m_Log.m_SharedLogger = m_Ring.get();

    app = std::make_unique<RecordingApplication>();
    driver = std::make_unique<TestDriver>();
    InitializeDriver(m_Log);
}

void DriverTest::InitializeDriver(QDR::Logging::CoreLogger& log) {
    driver->UseLog(&log);
    driver->SetTransportEventManager(app.get());
    driver->SetSorterInfoFile((DataFolder() / "TransportInfo.ini").string());
    driver->SetGenericOptionFileName((DataFolder() / "GenericOptions.ini").string());
    driver->SetDriverOptionFileName((DataFolder() / "DriverOptions.ini").string());
    driver->ResetIniFileSetByAppFlags();
    ASSERT_TRUE(driver->Initialize());
}

void DriverTest::TearDown() {
    driver.reset();
    app.reset();
    m_Log.m_SharedLogger = nullptr;
    m_Ring.reset();
    RemoveRingSegments(m_RingName);
}

std::vector<LogLine> DriverTest::LogLines() {
    std::vector<LogLine> lines;
    QDR::Logging::MemoryLogger& ring = m_Ring->m_MemoryLogger;
    uint32_t count = ring.GetRecordCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!ring.EntryHasData(i))
            continue;
        QDR::Logging::EntryData entry = ring.GetEntryDataByIndexFromOldest(i);
        lines.push_back({entry.indentLevel, entry.text});
    }
    return lines;
}

bool DriverTest::HasLine(const std::string& text) {
    return FindLine(text) >= 0;
}

size_t DriverTest::CountLines(const std::string& text) {
    size_t count = 0;
    for (const LogLine& line : LogLines())
        count += line.text == text ? 1 : 0;
    return count;
}

long DriverTest::FindLine(const std::string& text, long from) {
    std::vector<LogLine> lines = LogLines();
    for (long i = from + 1; i < static_cast<long>(lines.size()); ++i) {
        if (lines[i].text == text)
            return i;
    }
    return -1;
}

std::string DriverTest::LogText() {
    std::string text;
    for (const LogLine& line : LogLines())
        text += std::string(static_cast<size_t>(line.indent) * 2, ' ') + line.text + "\n";
    return text;
}

void DriverTest::ClearLog() {
    m_Ring->m_MemoryLogger.ClearLogging();
}

void DriverTest::WriteGenericOptions(const std::string& text) {
    WriteFile(DataFolder() / "GenericOptions.ini", text);
}

void DriverTest::BringToReadyToFeed() {
    ASSERT_TRUE(driver->StartUp());
    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(driver->EnableOptions());
    driver->SetTransportState(TransportEnablingOptions);
    driver->SetTransportState(TransportReadyToFeed);
    ASSERT_EQ(driver->GetTransportState(), TransportReadyToFeed);
    app->TakeEvents();
}

void DriverTest::StartFeedingFromMainHopper(long count) {
    ASSERT_TRUE(driver->StartFeeding(FeedSourceMainHopper, count));
    driver->SetTransportState(TransportFeeding);
    app->TakeEvents();
}

long DriverTest::FeedNewItem() {
    app->QueueOnTransportNewItem();
    auto lock = driver->LockItems();
    ItemInfo* youngest = driver->m_ItemList.GetYoungestItem();
    return youngest ? youngest->GetDriverItemId() : 0;
}

void DriverTest::ReportOutput(long driverItemId) {
    app->QueueOnTransportSetItemOutput(driverItemId);
}

void DriverTest::ReportInPocket(long driverItemId, long pocket, PellixItemStates state) {
    driver->FinishItem(driverItemId, pocket, state);
    app->QueueOnTransportItemInPocket(driverItemId);
}

} // namespace pellix::test
