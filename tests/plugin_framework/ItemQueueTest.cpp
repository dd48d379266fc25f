// The item queue: keys, order, the tagged line stores read back exactly, and snippet bytes that
// stay where they are while other items come and go.

#include "Util/ItemQueue/CheckQueue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ItemQueueTest, KeysAreItemAndDevicePairs) {
    CheckQueue queue;
    EXPECT_TRUE(queue.Add(5, true, false, 1));
    EXPECT_TRUE(queue.SetPocket(5, 2, 1));
    EXPECT_FALSE(queue.Add(5, false, true, 1)) << "a pair is queued once";
    EXPECT_TRUE(queue.GetWaitingForDriver(5, 1)) << "the first record stays as it was";
    EXPECT_FALSE(queue.GetSuspend(5, 1));
    EXPECT_EQ(queue.GetPocket(5, 1), 2);
    EXPECT_TRUE(queue.Add(5, false, true, 2)) << "same item, other device";
    EXPECT_EQ(queue.Size(), 2);
    EXPECT_EQ(queue.GetPocket(5, 2), 0);
    EXPECT_EQ(queue.GetPocket(6, 1), -1);
    EXPECT_TRUE(queue.GetSuspend(5, 2));
    EXPECT_FALSE(queue.IsInQueue(1, 5));
    EXPECT_TRUE(queue.Dequeue(5, 1));
    EXPECT_FALSE(queue.Dequeue(5, 1));
    EXPECT_FALSE(queue.IsInQueue(5, 1));
    EXPECT_TRUE(queue.IsInQueue(5, 2));
}

TEST(ItemQueueTest, AbsentItemsChangeNothingAndGiveTheirDefaults) {
    CheckQueue queue;
    queue.Add(1, false, false, 9);
    void* pointer = &queue;
    void* address = &queue;
    int64_t count = 77;
    EXPECT_FALSE(queue.SetMICR(2, 1, "x", 0, 9));
    EXPECT_FALSE(queue.SetPocket(2, 1, 9));
    EXPECT_FALSE(queue.SetSuspend(2, true, 9));
    EXPECT_FALSE(queue.SetWaitingForDriver(2, true, 9));
    EXPECT_FALSE(queue.SetItemPtr(2, &queue, 9));
    EXPECT_FALSE(queue.GetItemPtr(2, pointer, 9));
    EXPECT_FALSE(queue.SetSnippet(2, "ab", 2, 0, 9));
    EXPECT_FALSE(queue.GetSnippet(2, address, count, 0, 9));
    EXPECT_EQ(pointer, &queue);
    EXPECT_EQ(address, &queue);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(queue.GetMICR(2, 1, 0, 9), "");
    EXPECT_FALSE(queue.GetWaitingForDriver(2, 9));
    EXPECT_EQ(queue.Size(), 1);
}

TEST(ItemQueueTest, IndexesFollowTheOrderOfAdding) {
    CheckQueue queue;
    int64_t item = -5, device = -5;
    EXPECT_FALSE(queue.GetItemIdByIndex(item, device, 0));
    for (int64_t i = 10; i < 14; ++i)
        queue.Add(i, false, false, 100 + i);
    for (int index : {-1, 4, 100})
        EXPECT_FALSE(queue.GetItemIdByIndex(item, device, index)) << index;
    EXPECT_EQ(item, -5);
    EXPECT_TRUE(queue.Dequeue(10, 110));
    ASSERT_TRUE(queue.GetItemIdByIndex(item, device, 0));
    EXPECT_EQ(item, 11);
    EXPECT_EQ(device, 111);
    ASSERT_TRUE(queue.GetItemIdByIndex(item, device, 2));
    EXPECT_EQ(item, 13);
    CheckQueue::Items::iterator found;
    EXPECT_TRUE(queue.FindId(12, found, 112));
    EXPECT_EQ(found->m_ItemId, 12);
}

// Each text goes in and comes out unchanged, whatever it holds.
TEST(ItemQueueTest, LineStoresGiveBackExactlyWhatWasStored) {
    const std::string texts[] = {
        "",
        "T123456789T 0123456789012U 1234U",
        "<42>",
        "a < b > c",
        ";lt;gt",
        ";;;",
        "<1>x<1>",
        "ends with ;",
        ";g",
    };
    CheckQueue queue;
    queue.Add(1, false, false, 1);
    for (const std::string& text : texts) {
        for (auto [line, side] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{10, 2}}) {
            ASSERT_TRUE(queue.SetMICR(1, line, text, side, 1));
            ASSERT_TRUE(queue.SetOCR(1, line, text, side, 1));
            ASSERT_TRUE(queue.SetEndorsement(1, line, text, side, 1));
            EXPECT_EQ(queue.GetMICR(1, line, side, 1), text);
            EXPECT_EQ(queue.GetOCR(1, line, side, 1), text);
            EXPECT_EQ(queue.GetEndorsement(1, line, side, 1), text);
        }
    }
}

TEST(ItemQueueTest, StoreReplacesALineInItsPlaceAndLeavesOthers) {
    std::string store;
    AddLine(1, store, "first");
    AddLine(21, store, "a<b>");
    AddLine(2, store, "second");
    EXPECT_EQ(store, "<1>first<1><21>a;ltb;gt<21><2>second<2>");
    AddLine(21, store, "changed");
    EXPECT_EQ(store, "<1>first<1><21>changed<21><2>second<2>");
    AddLine(1, store, "");
    EXPECT_EQ(store, "<1><1><21>changed<21><2>second<2>");
    std::string out = "x";
    GetLine(1, store, out);
    EXPECT_EQ(out, "");
    GetLine(3, store, out);
    EXPECT_EQ(out, "");
    GetLine(2, store, out);
    EXPECT_EQ(out, "second");

    // Line 21 of side 0 and line 1 of side 1 are the same line.
    CheckQueue queue;
    queue.Add(1, false, false, 0);
    queue.SetMICR(1, 21, "shared", 0, 0);
    EXPECT_EQ(queue.GetMICR(1, 1, 1, 0), "shared");
}

TEST(ItemQueueTest, SnippetsAreCopiesThatStayPutWhileOthersLeave) {
    CheckQueue queue;
    for (int64_t i = 1; i <= 3; ++i)
        queue.Add(i, false, false, 7);
    uint8_t bytes[] = {9, 8, 7, 6, 5};
    ASSERT_TRUE(queue.SetSnippet(2, bytes, 5, 9, 7));
    bytes[0] = 0; // the queue kept its own copy
    EXPECT_FALSE(queue.SetSnippet(2, bytes, 5, 10, 7));
    EXPECT_FALSE(queue.SetSnippet(2, bytes, 5, -1, 7));

    void* address = nullptr;
    int64_t count = 0;
    ASSERT_TRUE(queue.GetSnippet(2, address, count, 9, 7));
    ASSERT_EQ(count, 5);
    const uint8_t expected[] = {9, 8, 7, 6, 5};
    // Removing an older item and adding more moves the records, not the bytes.
    queue.Dequeue(1, 7);
    for (int64_t i = 10; i < 50; ++i)
        queue.Add(i, false, false, 7);
    EXPECT_EQ(std::memcmp(address, expected, 5), 0);

    void* empty = &queue;
    ASSERT_TRUE(queue.GetSnippet(2, empty, count, 0, 7));
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(count, 0);

    const uint8_t second[] = {1, 2};
    ASSERT_TRUE(queue.SetSnippet(2, second, 2, 9, 7));
    ASSERT_TRUE(queue.GetSnippet(2, address, count, 9, 7));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::memcmp(address, second, 2), 0);
}

TEST(ItemQueueTest, FlagsAndPointerAreStoredPerItem) {
    CheckQueue queue;
    queue.Add(1, true, false, 0);
    queue.Add(2, false, true, 0);
    int marker = 0;
    EXPECT_TRUE(queue.SetItemPtr(1, &marker, 0));
    EXPECT_TRUE(queue.SetWaitingForDriver(1, false, 0));
    EXPECT_TRUE(queue.SetSuspend(2, false, 0));
    void* pointer = nullptr;
    EXPECT_TRUE(queue.GetItemPtr(1, pointer, 0));
    EXPECT_EQ(pointer, &marker);
    EXPECT_TRUE(queue.GetItemPtr(2, pointer, 0));
    EXPECT_EQ(pointer, nullptr);
    EXPECT_FALSE(queue.GetWaitingForDriver(1, 0));
    EXPECT_FALSE(queue.GetSuspend(2, 0));
}

} // namespace
