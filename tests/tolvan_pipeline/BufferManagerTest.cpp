// The image buffers, the MICR ring and the printer slot of one scanner.

#include "BufferManager.h"
#include "OsTestSupport.h"
#include "SkapiException.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace tolvan::test;
using SXEngine::_prtdata;
using SXEngine::BufferManager;

namespace {

class Buffers : public ::testing::Test {
protected:
    void SetUp() override { ResetLogSwitches(0); }
    void TearDown() override { ResetLogSwitches(0); }
    EventLog log{1, 2, "BUF"};
};

} // namespace

TEST_F(Buffers, ConstructionNeedsALog) {
    EXPECT_THROW(BufferManager(nullptr), SkapiException);
}

TEST_F(Buffers, InputBuffersAreHandedOutLowestFirstAndComeBack) {
    auto manager = std::make_unique<BufferManager>(&log);
    LogCapture capture;
    EXPECT_EQ(manager->GetInputBuffer(), nullptr);
    EXPECT_EQ(capture.count("GetInputBuffer : Buffer not Allocated!"), 1u);
    EXPECT_FALSE(manager->InitBuffers());
    ASSERT_TRUE(manager->AllocateBuffers(0));
    EXPECT_TRUE(manager->AllocateBuffers(0)); // a second call changes nothing
    EXPECT_EQ(capture.count("Buffer Manager: Image buffer 7 ["), 1u);

    std::vector<_IMG_BUFF_DESC*> taken;
    std::set<unsigned char*> blocks;
    for (unsigned int i = 0; i < 8; ++i) {
        _IMG_BUFF_DESC* descriptor = manager->GetInputBuffer();
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->index, i);
        EXPECT_EQ(descriptor->free, 0);
        ASSERT_NE(descriptor->buffer, nullptr);
        descriptor->buffer[SXEngine::BUFFER_MANAGER_INPUT_SIZE - 1] = 1; // the whole block is there
        blocks.insert(descriptor->buffer);
        taken.push_back(descriptor);
    }
    EXPECT_EQ(blocks.size(), 8u);
    EXPECT_EQ(manager->GetInputBusyBuffersCnt(), 8);
    EXPECT_EQ(manager->GetInputBuffer(), nullptr);
    EXPECT_EQ(capture.count("GetInputBuffer : Buffers busy"), 1u);

    ASSERT_TRUE(manager->FreeInputBuffer(taken[5]));
    EXPECT_EQ(capture.count("FreeInputBuffer 5 0x"), 1u);
    EXPECT_EQ(manager->GetInputBuffer(), taken[5]);

    unsigned char* first = taken[0]->buffer;
    manager->DeleteAllBuffers();
    EXPECT_EQ(manager->GetInputBusyBuffersCnt(), 0);
    _IMG_BUFF_DESC* again = manager->GetInputBuffer();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->index, 0u);
    EXPECT_EQ(again->buffer, first); // the blocks stay allocated
    EXPECT_TRUE(manager->InitBuffers());
    EXPECT_EQ(manager->GetInputBusyBuffersCnt(), 0);
}

TEST_F(Buffers, FreeingWhatIsNotTakenChangesNothing) {
    BufferManager manager(&log);
    _IMG_BUFF_DESC loose{};
    LogCapture capture;
    EXPECT_FALSE(manager.FreeInputBuffer(&loose));
    EXPECT_EQ(capture.count("FreeInputBuffer : Not Allocated Buffer!"), 1u);
    ASSERT_TRUE(manager.AllocateBuffers(0));
    _IMG_BUFF_DESC* descriptor = manager.GetInputBuffer();
    ASSERT_TRUE(manager.FreeInputBuffer(descriptor));
    descriptor->free = 0;
    EXPECT_FALSE(manager.FreeInputBuffer(descriptor));
    EXPECT_EQ(descriptor->free, 0);
    EXPECT_EQ(capture.count("FreeInputBuffer : No busy buffers"), 1u);
    EXPECT_FALSE(manager.FreeInputBuffer(nullptr));
    EXPECT_EQ(capture.count("FreeInputBuffer : Invalid Buffer (0x00000000)"), 1u);
    EXPECT_EQ(manager.FindFreeImageBuffer(nullptr, 8), -1);
    _IMG_BUFF_DESC all[3] = {};
    EXPECT_EQ(manager.FindFreeImageBuffer(all, 3), -1);
    all[2].free = 1;
    EXPECT_EQ(manager.FindFreeImageBuffer(all, 3), 2);
}

TEST_F(Buffers, TheMicrRingIsFirstInFirstOutAndWraps) {
    auto manager = std::make_unique<BufferManager>(&log);
    std::vector<unsigned char> block(SXEngine::BUFFER_MANAGER_MICR_SIZE);
    std::vector<unsigned char> out(SXEngine::BUFFER_MANAGER_MICR_SIZE);
    LogCapture capture;
    unsigned int docId = 55;
    int length = 66;
    EXPECT_FALSE(manager->MICRBuffersGet(out.data(), &docId, &length));
    EXPECT_EQ(docId, 55u);
    EXPECT_EQ(length, 66);
    EXPECT_EQ(capture.count("MICRBuffersGet Buffer empty"), 1u);

    unsigned int next = 1; // ids added so far: 1..next-1
    unsigned int expected = 1;
    for (int round = 0; round < 3; ++round) {
        while (manager->MICRBuffersGetCnt() < 8) {
            block[0] = static_cast<unsigned char>(next);
            ASSERT_TRUE(manager->MICRBuffersAdd(block.data(), 100 + next, next));
            ++next;
        }
        EXPECT_FALSE(manager->MICRBuffersAdd(block.data(), 10, 99));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(manager->MICRBuffersGet(out.data(), &docId, &length));
            EXPECT_EQ(docId, expected);
            EXPECT_EQ(length, int(100 + expected));
            EXPECT_EQ(out[0], static_cast<unsigned char>(expected));
            ++expected;
        }
    }
    EXPECT_EQ(capture.count("MICRBuffersAdd Buffer busy"), 3u);
    manager->MICRBuffersReset();
    EXPECT_EQ(manager->MICRBuffersGetCnt(), 0u);
}

TEST_F(Buffers, AMicrBlockLongerThanASlotIsRefused) {
    auto manager = std::make_unique<BufferManager>(&log);
    std::vector<unsigned char> block(SXEngine::BUFFER_MANAGER_MICR_SIZE + 1, 0xAB);
    std::vector<unsigned char> out(SXEngine::BUFFER_MANAGER_MICR_SIZE);
    struct Case {
        unsigned int length;
        bool accepted;
    } const cases[] = {{65537, false}, {0xFFFFFFFFu, false}, {65536, true}, {1, true}, {0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        manager->MICRBuffersReset();
        EXPECT_EQ(manager->MICRBuffersAdd(block.data(), c.length, 4), c.accepted);
        EXPECT_EQ(manager->MICRBuffersGetCnt(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            unsigned int docId = 0;
            int length = 0;
            ASSERT_TRUE(manager->MICRBuffersGet(out.data(), &docId, &length));
            EXPECT_EQ(length, int(c.length));
        }
    }
}

TEST_F(Buffers, ThePrinterSlotTakesOneDocumentAtATime) {
    auto manager = std::make_unique<BufferManager>(&log);
    std::vector<unsigned char> data(SXEngine::BUFFER_MANAGER_PRINTER_SIZE, 0x5A);
    _prtdata record{7, nullptr, 1, 2, 3, 4};
    struct Case {
        bool withData;
        int length;
        bool withRecord;
        bool accepted;
    } const cases[] = {{true, 262144, true, false}, {true, 262143, true, true}, {true, 1, true, true},
                       {true, 0, true, false},      {true, -1, true, false},    {false, 10, true, false},
                       {true, 10, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        manager->PrinterBuffersReset();
        LogCapture capture;
        EXPECT_EQ(manager->PrinterBuffersAdd(c.withData ? data.data() : nullptr, c.length,
                                             c.withRecord ? &record : nullptr),
                  c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(capture.count("PrinterBuffersAdd invalid params"), 1u);
        }
    }
    manager->PrinterBuffersReset();
    ASSERT_TRUE(manager->PrinterBuffersAdd(data.data(), 1000, &record));
    LogCapture capture;
    EXPECT_FALSE(manager->PrinterBuffersAdd(data.data(), 10, &record));
    EXPECT_EQ(capture.count("PrinterBuffersAdd busy"), 1u);

    unsigned char* out = nullptr;
    int length = 0;
    _prtdata got{};
    EXPECT_FALSE(manager->PrinterBuffersGet(nullptr, &length, &got, 0));
    EXPECT_EQ(capture.count("PrinterBuffersGet invalid params"), 1u);
    ASSERT_TRUE(manager->PrinterBuffersGet(&out, &length, &got, 0));
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(got.documentId, 7u);
    EXPECT_EQ(got.textOffset, 4u);
    // The next document's data may come while this one is still being sent.
    std::vector<unsigned char> other(500, 0x11);
    _prtdata second{8, nullptr, 0, 0, 0, 0};
    ASSERT_TRUE(manager->PrinterBuffersAdd(other.data(), 500, &second));
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[999], 0x5A);
    ASSERT_TRUE(manager->PrinterBuffersGet(&out, &length, nullptr, 0));
    EXPECT_EQ(length, 500);
    EXPECT_EQ(out[0], 0x11);

    // Empty: blank when asked for, else refused.
    EXPECT_FALSE(manager->PrinterBuffersGet(&out, &length, &got, 0));
    EXPECT_EQ(capture.count("PrinterBuffersGet empty"), 1u);
    ASSERT_TRUE(manager->PrinterBuffersGet(&out, &length, &got, 1));
    EXPECT_EQ(length, 262144);
    EXPECT_EQ(got.documentId, 8u);
    for (int i = 0; i < length; i += 4096)
        ASSERT_EQ(out[i], 0);
    EXPECT_EQ(out[length - 1], 0);
}

TEST_F(Buffers, BuffersThatCannotBeLockedAreGivenBackAtOnce) {
    // An ordinary process cannot lock memory here, so asking for it fails the allocation cleanly.
    BufferManager manager(&log);
    LogCapture capture;
    EXPECT_FALSE(manager.AllocateBuffers(1));
    EXPECT_EQ(capture.count("AllocateBuffers(1)"), 1u);
    EXPECT_EQ(capture.count("Buffer Manager: Failed locking Image buffer 0"), 1u);
    EXPECT_EQ(manager.GetInputBuffer(), nullptr);
    EXPECT_TRUE(manager.AllocateBuffers(0));
    EXPECT_NE(manager.GetInputBuffer(), nullptr);
}
