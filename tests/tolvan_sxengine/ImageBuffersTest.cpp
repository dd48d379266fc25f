// The buffer manager as the pipeline's threads meet it: the MICR ring read with its length before
// its document id, and the busy count kept with the buffers that a reset marks free.

#include "BufferManager.h"
#include "OsTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using SXEngine::BufferManager;

TEST(ImageBuffers, TheMicrRingHandsOutItsBlocksOldestFirstWithLengthAndId) {
    EventLog log(1, 2, "BUF2");
    tolvan::test::LogCapture capture;
    BufferManager manager(&log);
    std::vector<unsigned char> block(SXEngine::BUFFER_MANAGER_MICR_SIZE + 1, 0x5A);
    EXPECT_FALSE(manager.MICRBuffersAdd(block.data(), SXEngine::BUFFER_MANAGER_MICR_SIZE + 1, 1))
        << "a block longer than a slot";
    EXPECT_EQ(0u, manager.MICRBuffersGetCnt());
    // Two rounds of the ring: the indices wrap from 7 to 0.
    for (unsigned int round = 0; round < 2; ++round) {
        for (unsigned int i = 0; i < 8; ++i) {
            block[0] = static_cast<unsigned char>(10 * round + i);
            ASSERT_TRUE(manager.MICRBuffersAdd(block.data(), 100 + i, 100 * round + i));
        }
        EXPECT_FALSE(manager.MICRBuffersAdd(block.data(), 4, 99));
        for (unsigned int i = 0; i < 8; ++i) {
            std::vector<unsigned char> out(SXEngine::BUFFER_MANAGER_MICR_SIZE, 0);
            int length = -1;
            unsigned int docId = 0;
            ASSERT_TRUE(manager.MICRBuffersGet(out.data(), &length, &docId));
            EXPECT_EQ(static_cast<int>(100 + i), length);
            EXPECT_EQ(100 * round + i, docId);
            EXPECT_EQ(10 * round + i, out[0]);
        }
    }
    int length = 7;
    unsigned int docId = 7;
    std::vector<unsigned char> out(SXEngine::BUFFER_MANAGER_MICR_SIZE, 0);
    EXPECT_FALSE(manager.MICRBuffersGet(out.data(), &length, &docId));
    EXPECT_EQ(7, length);
    EXPECT_EQ(7u, docId);
    EXPECT_EQ(2u, capture.count("MICRBuffersAdd Buffer busy"));
    EXPECT_EQ(1u, capture.count("MICRBuffersGet Buffer empty"));
}

TEST(ImageBuffers, BuffersMarkedFreeAgainAreNoLongerCountedBusy) {
    EventLog log(1, 2, "BUF3");
    BufferManager manager(&log);
    ASSERT_TRUE(manager.AllocateBuffers(0));
    _IMG_BUFF_DESC* taken[3] = {manager.GetInputBuffer(), manager.GetInputBuffer(), manager.GetInputBuffer()};
    ASSERT_NE(nullptr, taken[2]);
    EXPECT_EQ(3, manager.GetInputBusyBuffersCnt());
    ASSERT_TRUE(manager.InitBuffers());
    // Eight free buffers: none is busy, and a late give-back finds nothing to give back.
    EXPECT_EQ(0, manager.GetInputBusyBuffersCnt());
    EXPECT_FALSE(manager.FreeInputBuffer(taken[0]));
    for (unsigned int i = 0; i < 8; ++i)
        ASSERT_NE(nullptr, manager.GetInputBuffer()) << i;
    EXPECT_EQ(8, manager.GetInputBusyBuffersCnt());
}
