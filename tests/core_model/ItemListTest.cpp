#include "ItemList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<long> Ids(ItemList& list) {
    std::vector<long> ids;
    for (unsigned long i = 0; i < list.ItemCount(); ++i)
        ids.push_back(list[i]->GetItemId());
    return ids;
}

} // namespace

TEST(ItemList, AnEmptyListFindsNothing) {
    ItemList list;
    EXPECT_EQ(list.ItemCount(), 0u);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(list.GetEldestItem(), nullptr);
    EXPECT_EQ(list.GetYoungestItem(), nullptr);
    EXPECT_EQ(list.GetItemById(1), nullptr);
    EXPECT_EQ(list.GetItemByDriverId(1), nullptr);
    EXPECT_EQ(list.GetItemByNumber(0), nullptr);
    EXPECT_EQ(list.GetEldestItemWaitingForAppRelease(), nullptr);
    EXPECT_EQ(list.GetSuspendedItem(), nullptr);
    EXPECT_FALSE(list.RemoveItem(1));
}

TEST(ItemList, RemovalKeepsTheOrderOfTheOthers) {
    ItemList list;
    for (long id = 1; id <= 5; ++id)
        list.AddItem(id);
    EXPECT_TRUE(list.RemoveItem(2));
    EXPECT_EQ(list[1]->GetItemId(), 3);
    EXPECT_EQ(list.ItemCount(), 4u);
    EXPECT_FALSE(list.RemoveItem(2));
    EXPECT_TRUE(list.RemoveItem(1));
    EXPECT_TRUE(list.RemoveItem(5));
    EXPECT_EQ(Ids(list), (std::vector<long>{3, 4}));
    EXPECT_EQ(list[list.ItemCount()], nullptr);
    EXPECT_EQ(list.GetEldestItem()->GetItemId(), 3);
    EXPECT_EQ(list.GetYoungestItem()->GetItemId(), 4);
}

TEST(ItemList, LookupsAndRemovalTakeTheEldestOfEqualIds) {
    ItemList list;
    ItemInfo* elder = list.AddItem(7);
    elder->SetDriverItemId(100);
    elder->SetItemNumber(1);
    ItemInfo* younger = list.AddItem(7);
    younger->SetDriverItemId(100);
    younger->SetItemNumber(1);
    list.AddItem(8)->SetItemNumber(2);

    EXPECT_EQ(list.GetItemById(7), elder);
    EXPECT_EQ(list.GetItemByDriverId(100), elder);
    EXPECT_EQ(list.GetItemByNumber(1), elder);
    EXPECT_EQ(list.GetItemByNumber(2)->GetItemId(), 8);

    EXPECT_TRUE(list.RemoveItem(7));
    EXPECT_EQ(list.GetItemById(7), younger);
    EXPECT_EQ(list.ItemCount(), 2u);
}

TEST(ItemList, WaitingAndSuspendedLookupsSkipItemsThatDoNotQualify) {
    ItemList list;
    ItemInfo* first = list.AddItem(1);
    ItemInfo* second = list.AddItem(2);
    ItemInfo* third = list.AddItem(3);
    for (ItemInfo* item : {first, second, third})
        item->SetWaitingForAppReleaseState(true);
    first->SetWaitingForAppReleaseState(false);
    third->SetSuspendState(true);

    EXPECT_EQ(list.GetEldestItemWaitingForAppRelease(), second);
    EXPECT_EQ(list.GetSuspendedItem(), third);
    second->SetIsComplete(true);
    EXPECT_EQ(list.GetEldestItemWaitingForAppRelease(), third);
}

TEST(ItemList, ClearEmptiesTheList) {
    ItemList list;
    for (long id = 1; id <= 3; ++id)
        list.AddItem(id);
    list.Clear();
    EXPECT_EQ(list.ItemCount(), 0u);
    EXPECT_EQ(list.GetEldestItem(), nullptr);
    list.AddItem(9);
    EXPECT_EQ(Ids(list), (std::vector<long>{9}));
}
