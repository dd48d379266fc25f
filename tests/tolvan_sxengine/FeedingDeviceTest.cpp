// The feeding state machine's states, the start of a run and the bookkeeping of document records,
// on one device object over the simulated Scryon X, stepped by hand without its threads.

#include "DeviceFixture.h"

#include "BufferManager.h"

#include <dlfcn.h>

#include <cstring>

using namespace SXEngine;

namespace sxtest {
namespace {

class FeedingDevice : public SxDeviceTest {
protected:
    // Polling steps until the run has ended (bounded).
    bool RunToEnd() {
        for (int step = 0; step < 20000; ++step) {
            if (device->getDeviceState() != DeviceFeeding)
                return true;
            device->pollingUSB();
        }
        return false;
    }
};

TEST_F(FeedingDevice, StateTextsAndRefusedStates) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000001");
    Connect("4100000001");
    const struct {
        unsigned int state;
        const char* text;
    } names[] = {{0, "FEED_STATE_IDLE"},
                 {1, "FEED_STATE_WAIT_SET_POCKET"},
                 {2, "FEED_STATE_START_FEEDING"},
                 {3, "FEED_STATE_STOP_FEEDING"},
                 {4, "FEED_STATE_FEED_DOC"},
                 {5, "FEED_STATE_WAIT_FEED_DONE"},
                 {6, "UNKNOWN FEEDING STATE"},
                 {7, "UNKNOWN FEEDING STATE"},
                 {8, "FEED_STATE_WAIT_FEEDER"},
                 {9, "FEED_STATE_DELAY_HAND_DROP"},
                 {10, "FEED_STATE_WAIT_IMAGE_TRANSFER_COMPLETE"},
                 {11, "FEED_STATE_CHECK_FEEDING"},
                 {12, "FEED_STATE_WAIT_PRINTER"},
                 {13, "FEED_STATE_WAIT_FEEDER_EMPTY"},
                 {14, "FEED_STATE_WAIT_POCKET_RESTART"},
                 {15, "FEED_STATE_WAIT_PRINTER_RESTART"},
                 {16, "FEED_STATE_FEED_PAUSE"},
                 {17, "FEED_STATE_WAIT_FRANKING"},
                 {18, "UNKNOWN FEEDING STATE"}};
    for (const auto& n : names) {
        char text[256] = {};
        SorterDevice::getFeedingStateString(FeedingState(n.state), text);
        EXPECT_STREQ(n.text, text) << n.state;
    }
    SorterDevice::getFeedingStateString(FEED_STATE_IDLE, nullptr); // nothing to write into

    device->setFeedingState(FEED_STATE_CHECK_FEEDING);
    EXPECT_TRUE(log.contains("SetFeedingState( <FEED_STATE_IDLE>\t->\t<FEED_STATE_CHECK_FEEDING> )"));
    device->setFeedingState(FeedingState(18));
    EXPECT_EQ(FEED_STATE_CHECK_FEEDING, device->getFeedingState());
    EXPECT_TRUE(log.contains("FEEDING STATE OUT OF RANGE"));
    for (unsigned int unused : {6u, 7u}) {
        device->setFeedingState(FEED_STATE_CHECK_FEEDING);
        log.clear();
        device->setFeedingState(FeedingState(unused));
        EXPECT_EQ(FEED_STATE_IDLE, device->getFeedingState());
        EXPECT_TRUE(log.contains("UNKNOWN FEEDING STATE"));
    }
}

TEST_F(FeedingDevice, StartFeedingIsRefusedWhenTheDoubleFeedDetectorFailsItsSelfTest) {
    struct {
        int8_t low;
        bool starts;
    } cases[] = {{-30, false}, {-100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.low));
        std::vector<uint8_t> map(46, 0);
        auto at = [&](unsigned address) -> uint8_t& { return map[address - 23]; };
        at(23) = 1;
        const uint8_t config[7] = {0x00, 0x20, 0x03, 0x11, 0x22, 0x33, 0x44};
        std::memcpy(&at(24), config, 7);
        at(31) = 5;
        at(54) = uint8_t(1000 & 0xFF); // factory reference 1000: 700..1300 with the limits -30..30
        at(55) = uint8_t(1000 >> 8);
        at(56) = 3;
        at(57) = at(58) = 0xFF;
        at(66) = 0;
        at(67) = uint8_t(c.low);
        at(68) = 30;
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000002");
        WriteE2Prom(23, std::vector<uint8_t>(map.begin(), map.begin() + 9));
        WriteE2Prom(54, std::vector<uint8_t>(map.begin() + 31, map.end()));
        Connect("4100000002");
        ASSERT_TRUE(device->sendSorterParameter(0, 1));
        device->setDeviceState(DeviceOnLine);
        EXPECT_EQ(c.starts, device->startFeeding(0));
        if (c.starts) {
            EXPECT_EQ(unsigned(DeviceFeeding), device->getDeviceState());
            EXPECT_EQ(FEED_STATE_START_FEEDING, device->getFeedingState());
            // An empty feeder ends the run at once.
            ASSERT_TRUE(RunToEnd());
            EXPECT_EQ(unsigned(DeviceOnLine), device->getDeviceState());
            EXPECT_EQ(FEED_STATE_IDLE, device->getFeedingState());
            EXPECT_TRUE(log.contains("Reporting exception 316, for doc id 0"));
        } else {
            EXPECT_EQ(337u, device->getLastError());
            EXPECT_TRUE(log.contains("US DFD Self-Test failed"));
            EXPECT_EQ(unsigned(DeviceOnLine), device->getDeviceState());
            EXPECT_EQ(FEED_STATE_IDLE, device->getFeedingState());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FeedingDevice, AutomaticOffsetCalibrationRunsAtTheFirstStartAndNotAgainWithinItsInterval) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000003");
    Connect("4100000003", "Software\\Tolvan\\ScryonApi\\SXEngine\\Firmware\\AutoCalibEnable=1\n");
    device->setDeviceState(DeviceOnLine);
    ASSERT_TRUE(device->startFeeding(0));
    EXPECT_TRUE(log.contains("Offset calibration result Success 1, "));
    ASSERT_TRUE(RunToEnd());
    log.clear();
    // Within the configured interval the calibration does not run again.
    ASSERT_TRUE(device->startFeeding(0));
    EXPECT_FALSE(log.contains("Offset calibration result"));
    ASSERT_TRUE(RunToEnd());
}

// A scanner that keeps reporting its track busy does not hold the stop for ever: once the stop
// counter has run out the track counts as jammed and the device is OnLine again.
TEST_F(FeedingDevice, StopEndsWithAJammedTrackWhenTheTrackStaysBusy) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000006");
    Connect("4100000006");
    auto setStatusBits = reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t)>(
        dlsym(tolvan::usbtest::TheSim().library, "ScryonXSim_SetStatusBits"));
    ASSERT_NE(nullptr, setStatusBits);
    ASSERT_EQ(1, setStatusBits(m_Scanner, 0x1, 0));
    device->setDeviceState(DeviceOnLine);
    ASSERT_TRUE(device->startFeeding(0));
    // Steps for as long as the bound (25 s, scaled) and well beyond, then gives up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (device->getDeviceState() == DeviceFeeding && std::chrono::steady_clock::now() < giveUp)
        device->pollingUSB();
    ASSERT_EQ(unsigned(DeviceOnLine), device->getDeviceState()) << "the stop waited for the track without a bound";
    EXPECT_EQ(unsigned(DeviceOnLine), device->getDeviceState());
    EXPECT_EQ(FEED_STATE_IDLE, device->getFeedingState());
    EXPECT_TRUE(device->isTrackJammed());
    EXPECT_TRUE(log.contains("Feeding track still busy after"));
    EXPECT_TRUE(log.contains("Reporting exception 291, for doc id 0"));
    EXPECT_FALSE(log.contains("Reporting exception 316")) << "a jammed track reports no feeder stop";
    // The next run is refused until the track is freed.
    EXPECT_FALSE(device->startFeeding(0));
    EXPECT_EQ(300u, device->getLastError());

    // A track that clears within the bound ends the run as usual.
    ASSERT_EQ(1, setStatusBits(m_Scanner, 0, 0x1));
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ScriptFreeTrack(m_Scanner, 2, 0));
    ASSERT_TRUE(device->freeTrack(0));
    log.clear();
    ASSERT_TRUE(device->startFeeding(0));
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(device->isTrackJammed());
    EXPECT_TRUE(log.contains("Reporting exception 316, for doc id 0"));
}

// The next imaged document waits while six image input buffers are busy; with five it is fed.
TEST_F(FeedingDevice, NextDocumentWaitsWhileSixImageBuffersAreBusy) {
    for (int busy : {5, 6}) {
        SCOPED_TRACE(busy);
        Attach(SCRYONXSIM_MODEL_MSX, "4200000007");
        Connect("4200000007");
        device->setDeviceState(DeviceChangeParameters);
        _DeviceParameters p = KeptDeviceParametersAtStart();
        p.ImagePropertiesFront1.Format = 1;
        p.ImagePropertiesFront1.ColorDepth = 256;
        p.ImagePropertiesFront1.Resolution = 200;
        p.ImagePropertiesFront1.Threshold = 5;
        ASSERT_TRUE(device->setDeviceParameters(p));
        ASSERT_TRUE(device->setMaxDpm(90)); // above the threshold: the pocket decision is not awaited
        for (uint32_t i = 0; i < 3; ++i) {
            ScryonXSimDocument d;
            tolvan::usbtest::TheSim().DefaultDocument(&d);
            d.seed = 40 + i;
            ASSERT_EQ(1, tolvan::usbtest::TheSim().AddDocument(m_Scanner, &d));
        }
        device->setDeviceState(DeviceOnLine);
        ASSERT_TRUE(device->startFeeding(0));
        BufferManager* buffers = device->getImageBuffers();
        for (int i = 0; i < busy; ++i)
            ASSERT_NE(nullptr, buffers->GetInputBuffer());
        // Steps, 5 ms apart as on the polling thread, for as long as two documents take and more.
        for (int step = 0; step < 2000 && device->getNextDocID() < 3; ++step) {
            device->pollingUSB();
            cmnSleep(5);
        }
        if (busy == 5) {
            EXPECT_EQ(3u, device->getNextDocID()) << "the second document is fed";
            EXPECT_FALSE(log.contains("SLOWING: Busy Buffers"));
        } else {
            EXPECT_EQ(2u, device->getNextDocID()) << "only the first document is fed";
            EXPECT_TRUE(log.contains("SLOWING: Busy Buffers 6, Polling"));
            EXPECT_EQ(FEED_STATE_CHECK_FEEDING, device->getFeedingState());
        }
        TearDown();
        SetUp();
    }
}

TEST_F(FeedingDevice, ProcessingWordOfARunFollowsTheParameters) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000004");
    Connect("4100000004");
    device->setDeviceState(DeviceChangeParameters);
    const struct {
        const char* name;
        uint64_t micr;
        unsigned int word;
    } cases[] = {{"nothing asked for", 0, 0x0}, {"MICR only", 1, 0x2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _DeviceParameters p = KeptDeviceParametersAtStart();
        p.bMICREnable = c.micr;
        ASSERT_TRUE(device->setDeviceParameters(p));
        device->setDocProcessing();
        EXPECT_EQ(c.word, device->getDocProcessing());
    }
}

// A franked front image beside a plain one: the run asks for both, waits for the franked one before
// the pocket decision when franking is on, and every document's record says so.
TEST_F(FeedingDevice, ARunWithAFrankedAndAPlainFrontImageAsksForBoth) {
    const struct {
        const char* name;
        bool franking;
        unsigned int word;
    } cases[] = {{"franking on", true, 0x4 | 0x20 | 0x40 | 0x10000}, {"franking off", false, 0x4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000008");
        WriteE2Prom(72, {1, 50, 0, 0xFF, 0xFF, 7}); // the franking roller
        Connect("4100000008");
        ASSERT_TRUE(device->setFrankingMode(1, 0));
        device->setDeviceState(DeviceChangeParameters);
        _DeviceParameters p = KeptDeviceParametersAtStart();
        p.ImagePropertiesFront1 = _ImageProperties{1 | 0x10000, 0, 200, 256, 5};
        p.ImagePropertiesFront2 = _ImageProperties{1, 0, 200, 256, 5};
        ASSERT_TRUE(device->setDeviceParameters(p));
        if (!c.franking) {
            ASSERT_TRUE(device->setFrankingMode(0, 0));
        }
        device->setDocProcessing();
        EXPECT_EQ(c.word, device->getDocProcessing());
        EXPECT_TRUE(device->isFrankedImageRequestedNow());
        ASSERT_TRUE(device->createNewDoc(1));
        _docinfo record{};
        device->isDocCompleted(&record, 1);
        EXPECT_EQ(1u, record.bFrankedImage);
        EXPECT_EQ(1u, record.bFrontImageNotFranked);
        EXPECT_EQ(1u, record.bFrontImageRequested);
        EXPECT_EQ(2u, record.dwFrontFormats);
        EXPECT_EQ(0u, record.bRearImageRequested);
        device->killDocuments();
        TearDown();
        SetUp();
    }
}

// A document that waits for its decision images asks for its pocket decision once the compression
// has given them up: the images message is recorded as sent without being sent, and asked once.
TEST_F(FeedingDevice, DecisionImagesGivenUpStillLetTheDocumentAskForItsPocket) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000009");
    WriteE2Prom(18, {1, 0, 1}); // reversible, two pockets
    Connect("4100000009");
    device->setDeviceState(DeviceChangeParameters);
    _DeviceParameters p = KeptDeviceParametersAtStart();
    p.bMICREnable = 1;
    p.ImagePropertiesFront1 = _ImageProperties{1 | 0x20000, 0, 200, 256, 5};
    ASSERT_TRUE(device->setDeviceParameters(p));
    device->setDocProcessing();
    EXPECT_EQ(0x2u | 0x4u | 0x40u, device->getDocProcessing());
    ASSERT_TRUE(device->createNewDoc(1));
    EXPECT_FALSE(device->isUpStreamCompleted(1)) << "nothing has arrived";
    ASSERT_TRUE(device->completeMICR(1));
    EXPECT_FALSE(device->isUpStreamCompleted(1)) << "the decision images have not";
    ASSERT_TRUE(device->completeCompressedImage(1, 1));
    EXPECT_FALSE(device->isUpStreamCompleted(1)) << "asked for once";
    EXPECT_EQ(1u, log.count("Feeding SET_ITEM_OUTPUT ID 1"));
    _docinfo record{};
    device->isDocCompleted(&record, 1);
    EXPECT_EQ(1u, record.dwDecisionImages);
    EXPECT_EQ(1u, record.bUpStreamCompleted);
    EXPECT_EQ(1u, record.bMsgSent[WMPAR_IMAGES_READY]) << "recorded as sent, never sent";
    EXPECT_EQ(0u, record.bMsgSent[WMPAR_COMPRESSED_IMG_FOR_DECISION]);
    EXPECT_EQ(1u, record.bFrontImageCompleted) << "the images given up count as done";
    EXPECT_FALSE(device->isTrackJammed());
    device->killDocuments();
}

TEST_F(FeedingDevice, DocumentRecordsAndTheirMessageBookkeeping) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "4100000005");
    Connect("4100000005");
    device->setDocProcessing();

    // killDocuments on an empty list logs only its call; killDocument of an unknown id frees nothing.
    device->killDocuments();
    EXPECT_TRUE(log.contains("KillDocuments"));
    EXPECT_FALSE(log.contains("Kill ID"));
    EXPECT_FALSE(device->killDocument(7, nullptr));
    EXPECT_TRUE(log.contains("REMOVED ITEM FROM m_DocsList 7 0"));
    EXPECT_TRUE(log.contains("Kill ID 7 (0x00000000,0)"));

    ASSERT_TRUE(device->createNewDoc(5));
    EXPECT_EQ(1u, device->getDocsInTrack());
    // Nothing asked for: the pocket decision is requested once, at once.
    EXPECT_TRUE(device->isUpStreamCompleted(5));
    EXPECT_FALSE(device->isUpStreamCompleted(5));
    EXPECT_EQ(1u, log.count("Feeding SET_ITEM_OUTPUT ID 5"));

    // Messages: out-of-range ids refused, a second record accepted with its line; a record from outside
    // the bridge's handling of that document refused.
    EXPECT_FALSE(device->setMessage(5, 14, 1));
    EXPECT_TRUE(log.contains("Feeding invalid message"));
    EXPECT_TRUE(device->setMessage(5, 2, 1));
    EXPECT_TRUE(device->setMessage(5, 2, 1));
    EXPECT_TRUE(log.contains("Message 2 was already sent"));
    EXPECT_FALSE(device->setMessage(5, 3, 0));
    EXPECT_TRUE(log.contains("Feeding invalid Bridge ID 0"));

    const struct {
        unsigned int message;
        bool accepted;
    } completes[] = {{4, true}, {5, true}, {9, true}, {6, false}, {0, false}};
    for (const auto& c : completes) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.accepted, device->setMessageComplete(5, c.message));
        unsigned long done = 99;
        EXPECT_EQ(c.accepted, device->getMessageComplete(5, c.message, &done));
        if (c.accepted) {
            EXPECT_EQ(1ul, done);
        } else {
            EXPECT_EQ(99ul, done);
        }
    }
    EXPECT_TRUE(log.contains("OVERLOAD setMessageComplete 0x00000006"));
    EXPECT_TRUE(device->isTrackJammed()) << "a misused message id is a software overload";
    // A track freed without a sorter error is no longer jammed; a failed freeing leaves it jammed.
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ScriptFreeTrack(m_Scanner, 1000, 0));
    EXPECT_FALSE(device->freeTrack(0));
    EXPECT_TRUE(device->isTrackJammed());
    ASSERT_EQ(1, tolvan::usbtest::TheSim().ScriptFreeTrack(m_Scanner, 2, 0));
    EXPECT_TRUE(device->freeTrack(0));
    EXPECT_FALSE(device->isTrackJammed());
    device->setMessageComplete(5, 6);
    EXPECT_TRUE(device->isTrackJammed());

    // Completion: judged on the record, or on the caller's copy with id 0.
    _docinfo copy{};
    EXPECT_FALSE(device->isDocCompleted(&copy, 5)) << "not in its pocket yet";
    EXPECT_EQ(5u, copy.dwID);
    copy.bInPocket = 1;
    EXPECT_TRUE(device->isDocCompleted(&copy, 0));
    copy.bMicrRequested = 1;
    EXPECT_FALSE(device->isDocCompleted(&copy, 0));

    // A missing document is an overload reported with its id.
    log.clear();
    EXPECT_FALSE(device->isUpStreamCompleted(6));
    EXPECT_TRUE(log.contains("Feeding OVERLOAD UpStream ID 6"));
    EXPECT_TRUE(log.contains("Reporting exception 318, for doc id 6"));
    EXPECT_FALSE(log.contains("Software overload reported by the")) << "not one of the device's threads";

    EXPECT_TRUE(device->killDocument(5, nullptr));
    EXPECT_EQ(0u, device->getDocsInTrack());
    EXPECT_TRUE(log.contains("Kill ID 5"));
}

} // namespace
} // namespace sxtest
