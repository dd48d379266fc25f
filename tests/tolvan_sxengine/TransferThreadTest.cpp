// The transfer thread on a real thread and hub: image events in, filled input buffers out to the
// compression queue, against a scripted image side of the device.

#include "OsTestSupport.h"
#include "PipelineTestSupport.h"
#include "ScriptedImages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace SXEngine;
using tolvan::test::FakeDevice;
using tolvan::test::LogCapture;
using sxtest::ScriptedImages;

namespace {

class TransferThreadRun : public ::testing::Test {
protected:
    void SetUp() override {
        thread = std::make_unique<TransferThread>(&configuration, &log, &device, hub.getTerminal(COMMHUB_TRANSFER));
        thread->setImageServices(&images);
        compression = hub.getTerminal(COMMHUB_COMPRESSION);
        bridge = hub.getTerminal(COMMHUB_BRIDGE);
    }
    void TearDown() override {
        if (started) {
            hub.sendQuitEvent(COMMHUB_TRANSFER);
            thread->wait();
        }
    }
    void Start() {
        ASSERT_TRUE(thread->run(0));
        started = true;
    }
    void Post(unsigned int docId, int64_t front) {
        ASSERT_TRUE(hub.sendMessage(COMMHUB_TRANSFER, TRANSFER_IMAGE_EVENT, docId, &front, sizeof front));
    }
    // The next buffer posted to the compression thread, or null.
    _IMG_BUFF_DESC* Next(int timeout = 3000) {
        int code = 0;
        unsigned int id = 0;
        void* data = nullptr;
        int size = 0;
        if (!compression->readMessage(timeout, &code, &id, &data, &size) || code != COMPRESSION_IMAGE_EVENT)
            return nullptr;
        _IMG_BUFF_DESC* d = nullptr;
        EXPECT_EQ(8, size);
        std::memcpy(&d, data, sizeof d);
        cmnFree(data);
        EXPECT_EQ(id, d->docId);
        return d;
    }
    bool WaitForLine(const std::string& text) {
        return tolvan::test::Eventually([&] { return capture.contains(text); });
    }

    LogCapture capture;
    ConfigurationData configuration;
    EventLog log{1, 2, "TRF"};
    CommHub hub{&log};
    FakeDevice device;
    ScriptedImages images{&log};
    std::unique_ptr<TransferThread> thread;
    CommHubTerminal* compression = nullptr;
    CommHubTerminal* bridge = nullptr;
    bool started = false;
};

} // namespace

TEST_F(TransferThreadRun, GreySidesArePostedWithTheirSizes) {
    Start();
    Post(5, 1);
    Post(5, 0);
    _IMG_BUFF_DESC* f = Next();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1, f->front);
    EXPECT_EQ(100u, f->width);
    EXPECT_EQ(852u, f->height);
    EXPECT_EQ(0, f->free);
    _IMG_BUFF_DESC* r = Next();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0, r->front);
    EXPECT_EQ(200u, r->width);
    EXPECT_EQ((std::vector<std::string>{"grey 1 1", "grey 2 1"}), images.reads());
    EXPECT_EQ(2, images.buffers.GetInputBusyBuffersCnt());
    images.buffers.FreeInputBuffer(f);
    images.buffers.FreeInputBuffer(r);
    EXPECT_EQ(1u, images.frontCount.load());
    EXPECT_EQ(1u, images.rearCount.load());
    ASSERT_TRUE(WaitForLine("TRASF ID 5 REAR IMG ("));
    EXPECT_FALSE(images.complete) << "a high-speed link without true colour leaves the flag alone";
}

TEST_F(TransferThreadRun, BothSidesOfATrueColourDocumentInOneTransfer) {
    images.trueColour = true;
    images.bothSidesDoc = true;
    Start();
    Post(7, 0);
    _IMG_BUFF_DESC* f = Next();
    _IMG_BUFF_DESC* r = Next();
    ASSERT_NE(nullptr, f);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, f->front) << "the front first";
    EXPECT_EQ(120u, f->width);
    EXPECT_EQ(0, r->front);
    EXPECT_EQ(220u, r->width);
    images.buffers.FreeInputBuffer(f);
    images.buffers.FreeInputBuffer(r);
    ASSERT_TRUE(WaitForLine("TRASF ID 7 TRUE COLOR COMPLETE (0,0,1)"));
    EXPECT_TRUE(images.complete);

    // The franked second pass: the rear goes back to the buffers, only the front is posted.
    images.complete = false;
    Post(7, 0);
    f = Next();
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1, f->front);
    EXPECT_EQ(nullptr, Next(200));
    ASSERT_TRUE(WaitForLine("TRASF ID 7 REAR TRUE COLOR SKIPPED (0,0)"));
    EXPECT_EQ(1, images.buffers.GetInputBusyBuffersCnt());
    images.buffers.FreeInputBuffer(f);
}

TEST_F(TransferThreadRun, CompletionFlagOnAFullSpeedLink) {
    struct Case {
        const char* name;
        bool trueColour, rearRequested, franked;
        unsigned int earlierFront;
        int64_t side;
        bool complete;
        const char* line;
    } cases[] = {
        {"front without rear images", false, false, false, 0, 1, true, nullptr},
        {"front with a rear image", false, true, false, 0, 1, false, nullptr},
        {"rear", false, true, false, 0, 0, true, "TRUE COLOR COMPLETE ("},
        {"first, unfranked true-colour image", true, false, true, 0, 1, false, "TRUE COLOR COMPLETE REJECTED ("},
        {"franked second pass", true, true, true, 1, 0, true, "TRUE COLOR COMPLETE ("},
    };
    images.packetSize = 64;
    Start();
    unsigned int docId = 20;
    for (const Case& k : cases) {
        ++docId;
        images.trueColour = k.trueColour;
        images.rearRequested = k.rearRequested;
        images.franked = k.franked;
        images.complete = false;
        images.frontCount = k.earlierFront;
        images.rearCount = k.earlierFront;
        capture.clear();
        Post(docId, k.side);
        _IMG_BUFF_DESC* d = Next();
        ASSERT_NE(nullptr, d) << k.name;
        images.buffers.FreeInputBuffer(d);
        ASSERT_TRUE(WaitForLine("TRASF ID " + std::to_string(docId) + " ")) << k.name;
        ASSERT_TRUE(WaitForLine(" IMG (")) << k.name;
        EXPECT_EQ(k.complete, images.complete.load()) << k.name;
        if (k.line != nullptr) {
            EXPECT_TRUE(tolvan::test::Eventually([&] { return capture.contains(k.line); })) << k.name;
        }
    }
}

TEST_F(TransferThreadRun, AFailedReadReportsAcquisitionErrorAndReleasesTheCodeLine) {
    images.failReads = true;
    images.micrOcr = 1;
    Start();
    Post(9, 1);
    int code = 0;
    unsigned int id = 0;
    void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(bridge->readMessage(3000, &code, &id, &data, &size));
    EXPECT_EQ(3, code);
    EXPECT_EQ(9u, id);
    ASSERT_TRUE(tolvan::test::Eventually([&] { return device.count("reportException(308,9)") == 1; }));
    EXPECT_EQ(1u, device.count("setImageError(9)"));
    EXPECT_EQ(0ul, images.micrOcr.load());
    EXPECT_EQ(nullptr, Next(200));
    EXPECT_EQ(0, images.buffers.GetInputBusyBuffersCnt()) << "the buffer went back";
}

TEST_F(TransferThreadRun, AMissingDocumentIsTransferredAllTheSame) {
    images.missingDoc = 11;
    images.trueColour = true;
    Start();
    Post(11, 1);
    _IMG_BUFF_DESC* d = Next();
    ASSERT_NE(nullptr, d);
    images.buffers.FreeInputBuffer(d);
    EXPECT_TRUE(tolvan::test::Eventually([&] { return capture.contains("GetItemFromID (11) failed"); }));
    EXPECT_TRUE(tolvan::test::Eventually([&] { return capture.contains("pDocInfo == NULL"); }));
}

TEST_F(TransferThreadRun, NoFreeBufferWithinTheWaitDropsTheSideWithAnOverload) {
    thread->setBufferWait(200);
    std::vector<_IMG_BUFF_DESC*> held;
    while (_IMG_BUFF_DESC* d = images.buffers.GetInputBuffer())
        held.push_back(d);
    ASSERT_EQ(8u, held.size());
    Start();
    Post(13, 1);
    ASSERT_TRUE(tolvan::test::Eventually([&] { return device.count("signalOverloadCondition(13)") == 1; }));
    EXPECT_TRUE(tolvan::test::Eventually([&] { return capture.contains("TRASF ID 13 no free image buffer, side dropped"); }));
    EXPECT_TRUE(images.reads().empty());
    // Once buffers come back the next side goes through.
    images.buffers.FreeInputBuffer(held.back());
    held.pop_back();
    Post(13, 0);
    _IMG_BUFF_DESC* d = Next();
    ASSERT_NE(nullptr, d);
    images.buffers.FreeInputBuffer(d);
    for (_IMG_BUFF_DESC* h : held)
        images.buffers.FreeInputBuffer(h);
}
