// The compression thread's virtual endorsement on a real thread and hub: each rear image waits for
// its document's endorsement, has it drawn into every requested image and drops it when done.

#include "CompressionRun.h"

#include <atomic>
#include <thread>

using namespace SXEngine;
using sxtest::ScriptedImages;
using tolvan::test::Eventually;

namespace {

// The device's endorsement queue as the compression thread sees it: a head that may come late, a
// drawing that may fail, and the state of the run.
class EndorsingImages : public ScriptedImages {
public:
    using ScriptedImages::ScriptedImages;
    bool isVirtualEndorsementEnabled() override { return enabled.load(); }
    ::VirtualEndorsement* peekVirtualEndorsement() override {
        return queued.load() > 0 ? reinterpret_cast<::VirtualEndorsement*>(&token) : nullptr;
    }
    bool applyVirtualEndorsement(::VirtualEndorsement* endorsement, unsigned char* dib) override {
        note(std::string("draw ") + (endorsement != nullptr && dib != nullptr ? "into image" : "nothing"));
        return drawingWorks.load();
    }
    void dropVirtualEndorsement() override {
        // Taken off before the note, which is what the tests wait for.
        if (queued.load() > 0)
            --queued;
        note("drop");
    }
    bool isFeedingNow() override { return feeding.load(); }

    std::atomic<bool> enabled{true}, feeding{true}, drawingWorks{true};
    std::atomic<int> queued{0};

private:
    int token = 0;
};

class EndorsementCompression : public sxtest::CompressionRun<EndorsingImages> {
protected:
    void SetUp() override {
        CompressionRun::SetUp();
        Start();
    }
    void TearDown() override {
        images.feeding = false;
        CompressionRun::TearDown();
    }
    // A document's side, posted in a free input buffer.
    void Post(unsigned int docId, int64_t front) { CompressionRun::Post(docId, Native(docId, front)); }
};

} // namespace

TEST_F(EndorsementCompression, TheRearImageIsEndorsedInEachRequestedImageAndTheFrontIsNot) {
    images.queued = 1;
    Post(4, 1);
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 4") == 2; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, Count("draw")) << "the front is never endorsed";
    EXPECT_EQ(0u, Count("drop"));
    Post(4, 0);
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 4") == 4; }));
    ASSERT_TRUE(Idle());
    // The endorsement is dropped after the document's last image is handed on: wait for the drop.
    ASSERT_TRUE(Eventually([&] { return Count("drop") >= 1; })) << "once the rear image is done";
    EXPECT_EQ(2u, Count("draw into image")) << "both requested rear images";
    EXPECT_EQ(1u, Count("drop"));
    EXPECT_EQ(0, images.queued.load());
    EXPECT_EQ(0u, device.count("reportException"));
}

TEST_F(EndorsementCompression, TheRearImageWaitsForAnEndorsementThatComesLate) {
    Post(5, 0);
    ASSERT_TRUE(Eventually([&] { return capture.contains("COMP Waiting for VirtualEndorsing..."); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(0u, Count("addCompImage")) << "nothing is made before the endorsement is there";
    EXPECT_EQ(1, thread->isWaitingForVirtualEndorsementData());
    images.queued = 1;
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 5") == 2; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0, thread->isWaitingForVirtualEndorsementData());
    EXPECT_EQ(2u, Count("draw into image"));
    EXPECT_EQ(0u, device.count("reportException"));
}

TEST_F(EndorsementCompression, AFailedDrawingLeavesTheImageUnendorsedAndAMissingEndorsementFailsIt) {
    // A drawing that fails (no display, an area that cannot be drawn): the images go on.
    images.queued = 1;
    images.drawingWorks = false;
    Post(6, 0);
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 6") == 2; }));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(Eventually([&] { return Count("drop") >= 1; }));
    EXPECT_EQ(0u, device.count("reportException"));
    EXPECT_EQ(1u, Count("drop"));

    // The run ends while the rear image waits for an endorsement that never came: one compression
    // error for the document, no overload, nothing made.
    Post(7, 0);
    ASSERT_TRUE(Eventually([&] { return capture.contains("COMP Waiting for VirtualEndorsing..."); }));
    images.feeding = false;
    ASSERT_TRUE(Eventually([&] { return device.count("reportException(309,7)") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, Count("addCompImage 7"));
    EXPECT_EQ(0u, device.count("signalOverloadCondition"));
    EXPECT_EQ(0, thread->isWaitingForVirtualEndorsementData());
}

TEST_F(EndorsementCompression, WithEndorsementOffTheRearDoesNotWait) {
    images.enabled = false;
    Post(8, 0);
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 8") == 2; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, Count("draw"));
    EXPECT_EQ(0u, Count("drop"));
    EXPECT_FALSE(capture.contains("COMP Waiting for VirtualEndorsing..."));
}

TEST_F(EndorsementCompression, AStopEndsTheWaitForAnEndorsementWhileTheDeviceStillFeeds) {
    Post(9, 0);
    ASSERT_TRUE(Eventually([&] { return capture.contains("COMP Waiting for VirtualEndorsing..."); }));
    // The device never leaves Feeding: only the thread's own stop can end the wait.
    hub.sendQuitEvent(COMMHUB_COMPRESSION);
    const bool ended = Eventually([&] { return thread->isWaitingForVirtualEndorsementData() == 0; });
    if (!ended)
        images.feeding = false; // let the thread go so that the test itself ends
    thread->wait();
    started = false;
    ASSERT_TRUE(ended) << "the wait outlived the thread's stop";
    EXPECT_EQ(1u, device.count("reportException(309,9)"));
    EXPECT_EQ(0u, Count("addCompImage 9"));
    EXPECT_EQ(0, images.buffers.GetInputBusyBuffersCnt());
}

TEST_F(EndorsementCompression, TheRearOfADocumentWhoseFrontFailedGivesUpItsEndorsement) {
    // The front finds no document: one compression error, and the device records the document.
    images.queued = 2; // this document's endorsement, and the next one's behind it
    CompressionRun::Post(10, Native(10, 1, false));
    ASSERT_TRUE(Eventually([&] { return device.count("reportException(309,10)") == 1; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(0u, Count("drop")) << "a front image holds no endorsement";
    images.failedDoc = 10;
    Post(10, 0);
    ASSERT_TRUE(Eventually([&] { return Count("completeCompressedImage 10 0") == 1; }));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(Eventually([&] { return Count("drop") == 1; }));
    EXPECT_EQ(1, images.queued.load()) << "only the failed document's endorsement leaves the queue";
    EXPECT_EQ(1u, device.count("reportException(309,10)")) << "no second error";
    EXPECT_EQ(0u, Count("draw"));
    EXPECT_EQ(0u, Count("addCompImage"));

    // The next document's rear is endorsed with what is left.
    Post(11, 0);
    ASSERT_TRUE(Eventually([&] { return Count("addCompImage 11") == 2; }));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(2u, Count("draw into image"));
}
