// The bridge thread: which application message each device event becomes, the order of one
// document's messages, the printer-data checks and the events it refuses.

#include "OsTestSupport.h"
#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace tolvan::test;
using namespace SXEngine;

namespace {

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLogSwitches(0);
        capture = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        rig.stop();
        capture.reset();
        ResetLogSwitches(0);
    }
    void post(int event, unsigned int dataId = 0) {
        ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_BRIDGE, event, dataId));
    }
    void postSet(int event, unsigned int dataId, _ImagesStruct* set) {
        ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_BRIDGE, event, dataId, &set, sizeof set));
    }
    // Posts a marker (a standby event) and waits until it has been delivered, twice: what the test
    // posted before it has been handled after the first, and what the bridge posted to itself
    // meanwhile (the completion of a document) after the second.
    void settle() {
        settleOnce();
        settleOnce();
    }
    void settleOnce() {
        auto markers = [&] {
            size_t n = 0;
            for (int id : rig.messageIds())
                n += id == WMPAR_STANDBY ? 1 : 0;
            return n;
        };
        const size_t before = markers();
        post(15);
        ASSERT_TRUE(Eventually([&] { return markers() == before + 1; }));
    }
    // What was delivered, without the markers.
    std::vector<int> idsBeforeMarker() {
        std::vector<int> ids;
        for (int id : rig.messageIds())
            if (id != WMPAR_STANDBY)
                ids.push_back(id);
        return ids;
    }
    Delivered lastBeforeMarker() {
        std::vector<Delivered> all = rig.delivered();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->messageId != WMPAR_STANDBY)
                return *it;
        return Delivered{};
    }

    std::unique_ptr<LogCapture> capture;
    Rig rig{"BRIDGE-SN"};
};

} // namespace

TEST_F(Bridge, EachDeviceEventBecomesItsApplicationMessage) {
    ASSERT_TRUE(rig.start());
    struct Case {
        int event;
        unsigned int dataId;
        int message;
        bool hasData;
        unsigned long long value;
    } const cases[] = {
        {0, 0, WMPAR_SORTER_CONNECTED, false, 0},
        {1, 0, WMPAR_SORTER_DISCONNECTED, false, 0},
        {9, (12u << 16) | 293u, WMPAR_SORTER_EXCEPTION, true, (12u << 16) | 293u},
        {14, 0, WMPAR_STANDBY, true, 1},
        {15, 0, WMPAR_STANDBY, true, 0},
        {16, 61, WMPAR_DOC_COMPLETED, true, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        size_t before = rig.delivered().size();
        post(c.event, c.dataId);
        ASSERT_TRUE(rig.waitFor(before + 1));
        Delivered message = rig.delivered().back();
        EXPECT_EQ(message.messageId, c.message);
        EXPECT_EQ(message.hasData, c.hasData);
        EXPECT_EQ(message.value, c.value);
        EXPECT_EQ(message.serial, "BRIDGE-SN");
    }
    settle(); // the bridge's own lines after a delivery it does not wait for
    EXPECT_EQ(capture->count("User thread: received from bridge WMPAR_SORTER_EXCEPTION with data 293 12"),
              1u);
    EXPECT_EQ(capture->count("MSG of EXCEPTION (0x000c0125) Ret 0"), 1u);
    EXPECT_EQ(rig.device.count("killDocument(61)"), 1u);
}

TEST_F(Bridge, EventsWithoutAHandlerAreLoggedAndDeliverNothing) {
    ASSERT_TRUE(rig.start());
    for (int event : {10, 11, 12, 13, 18, 20, 49})
        post(event, 5);
    settle();
    EXPECT_TRUE(idsBeforeMarker().empty());
    for (int event : {10, 11, 12, 13, 18, 20, 49})
        EXPECT_EQ(
            capture->count("Bridge thread: don't know what doing with event " + std::to_string(event) + "\""),
            0u); // the line ends there
    for (int event : {10, 11, 12, 13, 18, 20, 49})
        EXPECT_EQ(capture->count("Bridge thread: don't know what doing with event " + std::to_string(event)),
                  1u);
    EXPECT_TRUE(rig.device.calls().empty());
}

TEST_F(Bridge, AnInPocketEventBeforeTheItemOutputWaitsForIt) {
    ASSERT_TRUE(rig.start());
    rig.device.addDocument(5);
    rig.device.setAllDone(5, true);
    post(2, 5);
    post(8, 5);
    post(7, 5);
    settle();
    EXPECT_EQ(idsBeforeMarker(),
              (std::vector<int>{WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_SET_ITEM_OUTPUT,
                                WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, WMPAR_DOC_COMPLETED}));
    EXPECT_EQ(capture->count("Document Inside Pocket delayed ID 5"), 1u);
    EXPECT_EQ(capture->count("Document Inside Pocket from SetItemOutput ID 5"), 1u);
    EXPECT_EQ(capture->count("Document Complete from Evt 7 Cnt "), 1u);
    EXPECT_FALSE(rig.device.hasDocument(5));
    EXPECT_EQ(rig.device.count("checkFrankingData(5)"), 1u);
}

TEST_F(Bridge, TheDocumentIsCompletedOnceWhoeverFindsItDone) {
    ASSERT_TRUE(rig.start());
    rig.device.addDocument(6);
    rig.device.setAllDone(6, true);
    _CompressedImage entries[5] = {};
    _ImagesStruct set{6, entries, 0};
    post(2, 6);
    post(7, 6);
    post(8, 6);          // complete here
    postSet(4, 6, &set); // and here once more
    settle();
    std::vector<int> ids = idsBeforeMarker();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), WMPAR_DOC_COMPLETED), 1);
    EXPECT_EQ(ids.back(), WMPAR_DOC_COMPLETED);
    EXPECT_EQ(rig.device.count("killDocument(6)"), 1u);
}

// The scanner has reported the pocket (the record says so) but its event comes only after the
// images have been handled: the document ends after its in-pocket message, and nothing overloads.
TEST_F(Bridge, ImagesHandledBeforeALateInPocketEventLeaveTheCompletionToIt) {
    ASSERT_TRUE(rig.start());
    rig.device.addDocument(12);
    rig.device.setAllDone(12, true);
    _CompressedImage entries[5] = {};
    _ImagesStruct set{12, entries, 0};
    post(2, 12);
    post(7, 12);
    postSet(4, 12, &set);
    settle();
    post(8, 12);
    settle();
    EXPECT_EQ(idsBeforeMarker(),
              (std::vector<int>{WMPAR_SORTER_NEW_DOCUMENT, WMPAR_SORTER_SET_ITEM_OUTPUT, WMPAR_IMAGES_READY,
                                WMPAR_SORTER_DOCUMENT_INSIDE_POCKET, WMPAR_DOC_COMPLETED}));
    EXPECT_EQ(rig.device.count("signalOverloadCondition"), 0u);
    EXPECT_EQ(rig.device.count("killDocument(12)"), 1u);
}

TEST_F(Bridge, AnInPocketEventOfAnUnknownDocumentSignalsTheOverload) {
    ASSERT_TRUE(rig.start());
    post(8, 77);
    settle();
    EXPECT_TRUE(idsBeforeMarker().empty());
    EXPECT_EQ(rig.device.count("signalOverloadCondition(0)"), 1u);
    EXPECT_EQ(capture->count("OVERLOAD DOCUMENT_INSIDE_POCKET ID 77"), 1u);
}

TEST_F(Bridge, MissingPrinterDataIsReportedAtTheRightStep) {
    struct Case {
        const char* name;
        bool enabled;
        bool requested;
        bool alternative;
        unsigned int speed;
        int event;
        const char* line; // null: no exception 321
    } const cases[] = {
        {"first document, slow", true, false, false, 60, 2, nullptr},
        {"first document, fast", true, false, false, 61, 2,
         "Missing PRINTER data on NEW ITEM (>60DPM) Enable 1 Requested 1"},
        {"fast with the alternative data", true, false, true, 100, 2, nullptr},
        {"previous data never came", true, true, false, 60, 2,
         "Missing PRINTER data on NEW ITEM OUTPUT Enable 1 Requested 1"},
        {"item output, slow", true, true, false, 60, 7,
         "Missing PRINTER data on SET ITEM OUTPUT (<=60DPM) Enable 1 Requested 1"},
        {"item output, fast", true, true, false, 61, 7, nullptr},
        {"item output, data came", true, false, false, 60, 7, nullptr},
        {"printer off", false, true, false, 100, 2, nullptr},
    };
    ASSERT_TRUE(rig.start());
    unsigned int docId = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++docId;
        rig.device.addDocument(docId);
        rig.device.printerEnabled = c.enabled;
        rig.device.printerDataRequested = c.requested;
        rig.device.printerDataMissing = false;
        rig.device.alternativePrinterData = c.alternative;
        rig.device.speed = c.speed;
        capture->clear();
        const std::string report = "reportException(321," + std::to_string(docId) + ")";
        // Missing data of the previous document is reported before the new document is delivered.
        std::atomic<size_t> reportedBefore{99};
        rig.onCallback([&](const Delivered& message) {
            if (message.messageId == WMPAR_SORTER_NEW_DOCUMENT)
                reportedBefore = rig.device.count(report);
        });
        post(c.event, docId);
        settle();
        rig.onCallback(nullptr);
        if (c.event == 2) {
            EXPECT_EQ(reportedBefore.load(), c.requested && c.enabled ? 1u : 0u);
        }
        EXPECT_EQ(rig.device.count(report), c.line != nullptr ? 1u : 0u);
        EXPECT_EQ(rig.device.printerDataMissing.load(), c.line != nullptr);
        if (c.line != nullptr) {
            EXPECT_EQ(capture->count(c.line), 1u);
        }
        if (c.enabled && c.event == 2) {
            EXPECT_TRUE(rig.device.printerDataRequested.load());
        }
    }
}

TEST_F(Bridge, AMissingImageSetIsAnImageErrorAndDeliversNothing) {
    ASSERT_TRUE(rig.start());
    rig.device.addDocument(8);
    for (int event : {4, 19}) {
        SCOPED_TRACE(event);
        postSet(event, 8, nullptr);
    }
    settle();
    EXPECT_TRUE(idsBeforeMarker().empty());
    EXPECT_EQ(rig.device.count("setImageError(8)"), 2u);
    EXPECT_EQ(rig.device.count("reportException(309,8)"), 2u);
}

TEST_F(Bridge, ImageSetsGoToTheApplicationAsTheyAre) {
    ASSERT_TRUE(rig.start());
    _CompressedImage entries[10] = {}; // a snippet set has ten
    unsigned char file[10] = {};
    entries[0] = {file, sizeof file};
    struct Case {
        int event;
        unsigned long iqa;
        unsigned long upstream;
        int message;
        bool waits;
    } const cases[] = {
        {4, 0, 1, WMPAR_IMAGES_READY, false},  {4, 0, 0, WMPAR_IMAGES_READY, true},
        {4, 1, 1, WMPAR_IMAGES_READY, true},   {19, 0, 1, WMPAR_COMPRESSED_IMG_FOR_DECISION, true},
        {5, 0, 1, WMPAR_SNIPPETS_READY, true}, {6, 0, 1, WMPAR_SNIPPETS_READY, true},
    };
    unsigned int docId = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        ++docId;
        FakeDevice::Document document;
        document.upstream = c.upstream;
        rig.device.addDocument(docId, document);
        rig.device.iqaPerformed = c.iqa;
        _ImagesStruct set{docId + 1000, entries, c.event == 5 ? 1 : 0};
        capture->clear();
        postSet(c.event, docId, &set);
        settle();
        Delivered message = lastBeforeMarker();
        EXPECT_EQ(message.messageId, c.message);
        EXPECT_EQ(message.value, reinterpret_cast<uintptr_t>(&set));
        const std::string waiting =
            "Bridge Thread: waiting for the callback(" + std::to_string(c.message) + ") to be executed";
        EXPECT_EQ(capture->count(waiting), c.waits ? 1u : 0u);
        EXPECT_EQ(capture->count("User thread: ImagesStruct DocNumber=" + std::to_string(docId + 1000) +
                                 " Images=[0x"),
                  1u);
    }
    EXPECT_EQ(rig.device.count("nullifyImagePointers("), 3u);
    EXPECT_EQ(rig.device.count("setCompImageComplete(201,1)"), 1u);
    EXPECT_EQ(rig.device.count("setCompImageComplete(201,0)"), 1u);
    EXPECT_EQ(rig.device.count("completeSnippets(205,1)"), 1u);
    EXPECT_EQ(rig.device.count("completeSnippets(206,0)"), 1u);
    EXPECT_EQ(capture->count("MSG of REAR SNIPPET(1206,206) Ret 0"), 1u);
}

TEST_F(Bridge, AMagneticCardIsDeliveredWithoutDataAndItsRecordFreed) {
    ASSERT_TRUE(rig.start());
    post(17);
    settle();
    EXPECT_TRUE(idsBeforeMarker().empty());
    EXPECT_EQ(capture->count("MSG of MAGCARD(0) Ret 0"), 1u);

    auto* record = static_cast<unsigned char*>(cmnMalloc(520));
    record[0] = 3;
    rig.device.magCards.AddTail(_ITEM_DATA{4, record});
    post(17);
    settle();
    ASSERT_EQ(idsBeforeMarker(), (std::vector<int>{WMPAR_MAGCARD}));
    EXPECT_FALSE(lastBeforeMarker().hasData);
    EXPECT_TRUE(rig.device.magCards.IsEmpty());
    EXPECT_EQ(capture->count("User thread: received from bridge unknown WMPAR 11"), 1u);
}

TEST_F(Bridge, TheCallbackSeesTheDocumentTheBridgeIsHandling) {
    rig.device.addDocument(9);
    std::atomic<unsigned int> seenDoc{0};
    std::atomic<int> seenEvent{0};
    rig.onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_MICR_AVAILABLE)
            return;
        unsigned int docId = 0;
        int event = 0;
        rig.threads->getBridgeThread()->getActualDoc(&docId, &event);
        seenDoc = docId;
        seenEvent = event;
    });
    ASSERT_TRUE(rig.start());
    post(3, 9);
    settle();
    EXPECT_EQ(seenDoc.load(), 9u);
    EXPECT_EQ(seenEvent.load(), 3);
    EXPECT_EQ(rig.device.count("isUpStreamCompleted(9)"), 1u);
    EXPECT_EQ(rig.device.count("setMessage(9,3,0)"), 1u);
}

TEST(BridgeSerial, ElevenCharactersReachTheCallbackWhole) {
    ResetLogSwitches(0);
    for (const std::string& serial : {std::string("ABCDEFGHIJK"), std::string("ABCDEFGHIJKLMN")}) {
        SCOPED_TRACE(serial);
        Rig rig(serial.substr(0, 11));
        // The rig finds itself by the serial the callback gets; start with the full text.
        ASSERT_TRUE(rig.threads->startThreads(&rig.configuration, &rig.device, rig.hub.get(), &Rig::Callback,
                                              rig.userMutex, 7, serial.c_str()));
        ASSERT_TRUE(rig.hub->sendMessage(COMMHUB_BRIDGE, 0));
        ASSERT_TRUE(rig.waitFor(1));
        EXPECT_EQ(rig.delivered().front().serial, "ABCDEFGHIJK");
        rig.stop();
    }
}

TEST(BridgeQuit, EventsLeftBehindTheQuitAreFreed) {
    ResetLogSwitches(0);
    ConfigurationData configuration;
    EventLog log(1, 5, "Q");
    CommHub hub(&log);
    FakeDevice device;
    auto* bridge = new BridgeThread(&configuration, &log, &device, hub.getTerminal(0), 5, "Q");
    auto* snippets = static_cast<_ImagesStruct*>(cmnMalloc(sizeof(_ImagesStruct)));
    snippets->Images = static_cast<_CompressedImage*>(cmnMalloc(10 * sizeof(_CompressedImage)));
    snippets->Images[3].pBuffer = static_cast<unsigned char*>(cmnMalloc(100));
    snippets->Images[3].BufferLen = 100;
    ASSERT_TRUE(hub.sendMessage(0, 5, 1, &snippets, sizeof snippets));
    ASSERT_TRUE(hub.sendMessage(0, 2, 1));
    ASSERT_TRUE(hub.sendQuitEvent(0));
    ASSERT_TRUE(bridge->run(0));
    EXPECT_EQ(bridge->wait(), 0);
    EXPECT_EQ(hub.getPendingMessages(0), 0);
    EXPECT_TRUE(device.calls().empty()); // nothing behind the quit was handled
    delete bridge;
}

// Image and snippet sets that will never reach the application are the bridge's to free: those left
// behind its quit, and those whose delivery a user thread that has ended no longer takes.
TEST(BridgeQuit, SetsThatNeverReachTheApplicationAreFreed) {
    constexpr size_t kBlock = 4 << 20;
    struct Case {
        const char* name;
        bool userGone;
    } const cases[] = {{"left behind the quit", false}, {"refused by a user thread that has ended", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLogSwitches(0);
        LogCapture capture;
        ConfigurationData configuration;
        EventLog log(1, 6, "SETS");
        CommHub hub(&log);
        FakeDevice device;
        CommHubTerminal* user = hub.getTerminal(COMMHUB_USER);
        auto* bridge = new BridgeThread(&configuration, &log, &device, hub.getTerminal(COMMHUB_BRIDGE), 6, "SETS");
        const long long before = MappedBytes();
        if (c.userGone)
            user->close();
        for (unsigned int event : {4u, 5u, 6u, 19u}) {
            device.addDocument(event);
            _ImagesStruct* set = MakeLargeSet(event, kBlock);
            ASSERT_TRUE(hub.sendMessage(COMMHUB_BRIDGE, int(event), event, &set, sizeof set));
        }
        if (!c.userGone) {
            ASSERT_TRUE(hub.sendQuitEvent(COMMHUB_BRIDGE));
        }
        ASSERT_TRUE(bridge->run(0));
        if (c.userGone) {
            EXPECT_TRUE(Eventually(
                [&] { return capture.count("BridgeThread::dispatchUserExecMsg : sendMessage failed") == 4; }));
            ASSERT_TRUE(hub.sendQuitEvent(COMMHUB_BRIDGE));
        }
        EXPECT_EQ(bridge->wait(), 0);
        delete bridge;
        if (before >= 0) {
            EXPECT_LT(MappedBytes(), before + static_cast<long long>(kBlock)) << "a set was not freed";
        }
    }
}

// The bridge completes a document while its own queue is full (the feeding went on while the
// application held the in-pocket message): its completion event still gets in, at once, and the
// document completes after what waited before it.
TEST_F(Bridge, ADocumentCompletedWhileTheBridgesQueueIsFullStillCompletes) {
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    rig.onCallback([&](const Delivered& message) {
        if (message.messageId != WMPAR_SORTER_DOCUMENT_INSIDE_POCKET)
            return;
        holding = true;
        while (!letGo.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(rig.start());
    FakeDevice::Document document;
    document.complete4 = 1;
    document.allDone = true;
    rig.device.addDocument(9, document);
    post(8, 9);
    ASSERT_TRUE(Eventually([&] { return holding.load(); }));
    std::thread feeding([&] {
        for (int i = 0; i < COMMHUB_QUEUE_SIZE; ++i)
            post(9, 0x00630000u + unsigned(i));
    });
    feeding.join();
    ASSERT_EQ(rig.hub->getPendingMessages(COMMHUB_BRIDGE), COMMHUB_QUEUE_SIZE);
    const auto released = std::chrono::steady_clock::now();
    letGo = true;
    ASSERT_TRUE(Eventually([&] { return rig.device.count("killDocument(9)") == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
    // The exceptions and the completion reach the application without the bridge waiting for them.
    ASSERT_TRUE(rig.waitFor(size_t(COMMHUB_QUEUE_SIZE + 2)));
    const std::vector<int> ids = rig.messageIds();
    ASSERT_EQ(ids.size(), size_t(COMMHUB_QUEUE_SIZE + 2));
    EXPECT_EQ(ids.front(), WMPAR_SORTER_DOCUMENT_INSIDE_POCKET);
    EXPECT_EQ(ids.back(), WMPAR_DOC_COMPLETED);
    EXPECT_EQ(capture->count("sendMessage failed"), 0u);
}
