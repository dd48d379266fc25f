#pragma once
// The item records the driver tracks, eldest first. The list owns them; its mutex guards the
// sequence only, so a record found here stays valid only until some thread removes it.

#include "ItemInfo.h"

#include <memory>
#include <mutex>
#include <vector>

class ItemList {
public:
    ItemList() = default;
    ItemList(const ItemList&) = delete;
    ItemList& operator=(const ItemList&) = delete;

    ItemInfo* AddItem(long itemId);
    ItemInfo* operator[](unsigned long position);
    unsigned long ItemCount();
    ItemInfo* GetEldestItem();
    ItemInfo* GetYoungestItem();
    // Lookups answer the eldest match; ids need not be unique.
    ItemInfo* GetItemById(long itemId);
    ItemInfo* GetItemByDriverId(long driverItemId);
    ItemInfo* GetItemByNumber(unsigned long itemNumber);
    ItemInfo* GetEldestItemWaitingForAppRelease();
    ItemInfo* GetSuspendedItem();
    // Removes the eldest record with the id, keeping the order of the others.
    bool RemoveItem(long itemId);
    void Clear();

private:
    template <typename Predicate> ItemInfo* FindFirst(Predicate predicate);

    std::mutex m_Mutex;
    std::vector<std::unique_ptr<ItemInfo>> m_Items;
};
