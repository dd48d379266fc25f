#include "ItemList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Several threads add and remove their own items while a reader scans the list: every item added
// and not removed is still there afterwards, in the order each thread added it.
TEST(ItemListThreads, ConcurrentAddAndRemoveKeepTheListConsistent) {
    ItemList list;
    constexpr int Threads = 4;
    constexpr long PerThread = 400;
    std::atomic<bool> stop{false};

    std::thread reader([&] {
        while (!stop.load()) {
            unsigned long count = list.ItemCount();
            (void)list[count / 2];
            (void)list.GetItemById(5);
            (void)list.GetEldestItem();
            (void)list.GetYoungestItem();
        }
    });

    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&list, t] {
            for (long n = 0; n < PerThread; ++n) {
                long id = t * 100000 + n;
                list.AddItem(id);
                // Remove every odd item again, one step later.
                if (n % 2 == 1) {
                    EXPECT_TRUE(list.RemoveItem(id));
                }
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    stop = true;
    reader.join();

    ASSERT_EQ(list.ItemCount(), static_cast<unsigned long>(Threads * PerThread / 2));
    std::vector<long> lastSeen(Threads, -1);
    for (unsigned long i = 0; i < list.ItemCount(); ++i) {
        long id = list[i]->GetItemId();
        int t = static_cast<int>(id / 100000);
        long n = id % 100000;
        EXPECT_EQ(n % 2, 0) << id;
        EXPECT_GT(n, lastSeen[t]) << "order of thread " << t;
        lastSeen[t] = n;
    }
}
