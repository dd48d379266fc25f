// The document list: its head operations, look-up and removal by id, and what it never frees.

#include "LinkedList.h"
#include "OsTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace tolvan::test;

namespace {

int gRecords[8];

_ITEM_DATA Item(unsigned int id) {
    return _ITEM_DATA{id, &gRecords[id % 8]};
}

} // namespace

TEST(DocumentList, AnEmptyListHasNoHeadAndNothingToRemove) {
    LinkedList list;
    _ITEM_DATA item{5, &gRecords[0]};
    EXPECT_FALSE(list.GetHead(&item));
    EXPECT_EQ(item.id, 0u);
    EXPECT_EQ(item.data, nullptr);
    EXPECT_FALSE(list.RemoveHead());
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.GetItemFromID(1, &item));
    EXPECT_FALSE(list.RemoveItemFromID(1));
}

TEST(DocumentList, TheHeadMovesOnUntilTheListIsEmpty) {
    LinkedList list;
    for (unsigned int id : {3u, 1u, 2u})
        ASSERT_TRUE(list.AddTail(Item(id)));
    std::vector<unsigned int> seen;
    _ITEM_DATA item{};
    while (list.GetHead(&item)) {
        seen.push_back(item.id);
        EXPECT_EQ(item.data, &gRecords[item.id]);
        EXPECT_FALSE(list.IsEmpty());
        ASSERT_TRUE(list.RemoveHead());
    }
    EXPECT_EQ(seen, (std::vector<unsigned int>{3, 1, 2}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetItemCnt(), 0u);
    // Head and tail are both gone: a new item is head and tail at once.
    ASSERT_TRUE(list.AddTail(Item(4)));
    ASSERT_TRUE(list.GetHead(&item));
    EXPECT_EQ(item.id, 4u);
    ASSERT_TRUE(list.GetItem(0, item));
    EXPECT_EQ(item.id, 4u);
}

TEST(DocumentList, ItemsAreFoundAndRemovedByIdWhereverTheySit) {
    // Removing the head, an inner node or the tail keeps the others linked in order.
    struct Case {
        unsigned int removed;
        std::vector<unsigned int> left;
    } const cases[] = {{1, {2, 3, 4}}, {3, {1, 2, 4}}, {4, {1, 2, 3}}, {9, {1, 2, 3, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        LinkedList list;
        for (unsigned int id : {1u, 2u, 3u, 4u})
            ASSERT_TRUE(list.AddTail(Item(id)));
        EXPECT_EQ(list.RemoveItemFromID(c.removed), c.removed != 9);
        std::vector<unsigned int> left;
        _ITEM_DATA item{};
        for (unsigned int i = 0; list.GetItem(i, item); ++i)
            left.push_back(item.id);
        EXPECT_EQ(left, c.left);
        for (unsigned int id : c.left) {
            ASSERT_TRUE(list.GetItemFromID(id, &item));
            EXPECT_EQ(item.data, &gRecords[id]);
        }
        EXPECT_FALSE(list.GetItemFromID(c.removed == 9 ? 10 : c.removed, &item));
        // The tail still takes new items after the tail was removed.
        ASSERT_TRUE(list.AddTail(Item(5)));
        ASSERT_TRUE(list.GetItem(list.GetItemCnt() - 1, item));
        EXPECT_EQ(item.id, 5u);
    }
}

TEST(DocumentList, GoingAwayDeletesTheNodesButNotTheRecords) {
    ResetLogSwitches(0);
    auto* records = new int[3]{7, 8, 9};
    {
        LogCapture capture;
        LinkedList list;
        for (unsigned int i = 0; i < 3; ++i)
            list.AddTail(_ITEM_DATA{i, &records[i]});
        list.Reset();
        EXPECT_TRUE(list.IsEmpty());
        list.AddTail(_ITEM_DATA{0, &records[0]});
        // Destroyed while holding an item.
    }
    EXPECT_EQ(records[0] + records[1] + records[2], 24);
    delete[] records;
}

TEST(DocumentList, ThreadsShareItWithoutLosingItems) {
    LinkedList list;
    std::vector<std::thread> writers;
    for (unsigned int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (unsigned int i = 0; i < 200; ++i)
                list.AddTail(Item(t * 1000 + i));
        });
    unsigned int removed = 0;
    std::thread reader([&] {
        _ITEM_DATA item{};
        while (removed < 800)
            if (list.GetHead(&item) && list.RemoveHead())
                ++removed;
    });
    for (std::thread& writer : writers)
        writer.join();
    reader.join();
    EXPECT_TRUE(list.IsEmpty());
}

// A reader copying the head's record never sees it freed under it: the owner frees heads
// with FreeHead while the reader holds the list through VisitHead.
TEST(DocumentList, HeadRecordsAreReadAndFreedWithoutOverlap) {
    LinkedList list;
    constexpr unsigned int kCount = 300;
    for (unsigned int i = 0; i < kCount; ++i) {
        auto* record = static_cast<unsigned int*>(cmnMalloc(64 * sizeof(unsigned int)));
        for (unsigned int k = 0; k < 64; ++k)
            record[k] = i;
        ASSERT_TRUE(list.AddTail(_ITEM_DATA{i, record}));
    }
    std::atomic<bool> done{false};
    std::atomic<unsigned int> torn{0};
    std::thread reader([&] {
        unsigned int copy[64];
        while (!done)
            list.VisitHead([&](const _ITEM_DATA& item) {
                std::memcpy(copy, item.data, sizeof copy);
                for (unsigned int k = 0; k < 64; ++k)
                    if (copy[k] != item.id)
                        ++torn;
            });
    });
    unsigned int freed = 0;
    while (list.FreeHead())
        ++freed;
    done = true;
    reader.join();
    EXPECT_EQ(freed, kCount);
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_FALSE(list.VisitHead([](const _ITEM_DATA&) { FAIL() << "empty list visited"; }));
}
