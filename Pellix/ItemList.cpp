#include "ItemList.h"

#include <algorithm>

ItemInfo* ItemList::AddItem(long itemId) {
    auto item = std::make_unique<ItemInfo>(itemId);
    std::lock_guard lock(m_Mutex);
    m_Items.push_back(std::move(item));
    return m_Items.back().get();
}

ItemInfo* ItemList::operator[](unsigned long position) {
    std::lock_guard lock(m_Mutex);
    return position < m_Items.size() ? m_Items[position].get() : nullptr;
}

unsigned long ItemList::ItemCount() {
    std::lock_guard lock(m_Mutex);
    return m_Items.size();
}

ItemInfo* ItemList::GetEldestItem() {
    std::lock_guard lock(m_Mutex);
    return m_Items.empty() ? nullptr : m_Items.front().get();
}

ItemInfo* ItemList::GetYoungestItem() {
    std::lock_guard lock(m_Mutex);
    return m_Items.empty() ? nullptr : m_Items.back().get();
}

template <typename Predicate> ItemInfo* ItemList::FindFirst(Predicate predicate) {
    std::lock_guard lock(m_Mutex);
    auto found = std::find_if(m_Items.begin(), m_Items.end(), [&](const auto& item) { return predicate(*item); });
    return found == m_Items.end() ? nullptr : found->get();
}

ItemInfo* ItemList::GetItemById(long itemId) {
    return FindFirst([itemId](const ItemInfo& item) { return item.GetItemId() == itemId; });
}

ItemInfo* ItemList::GetItemByDriverId(long driverItemId) {
    return FindFirst([driverItemId](const ItemInfo& item) { return item.GetDriverItemId() == driverItemId; });
}

ItemInfo* ItemList::GetItemByNumber(unsigned long itemNumber) {
    return FindFirst([itemNumber](const ItemInfo& item) { return item.GetItemNumber() == itemNumber; });
}

ItemInfo* ItemList::GetEldestItemWaitingForAppRelease() {
    return FindFirst([](const ItemInfo& item) { return item.IsWaitingForAppRelease(); });
}

ItemInfo* ItemList::GetSuspendedItem() {
    return FindFirst([](const ItemInfo& item) { return item.IsSuspended(); });
}

bool ItemList::RemoveItem(long itemId) {
    std::unique_ptr<ItemInfo> removed;
    {
        std::lock_guard lock(m_Mutex);
        auto found = std::find_if(m_Items.begin(), m_Items.end(),
                                  [itemId](const auto& item) { return item->GetItemId() == itemId; });
        if (found == m_Items.end())
            return false;
        removed = std::move(*found);
        m_Items.erase(found);
    }
    return true; // the record is destroyed here, outside the lock
}

void ItemList::Clear() {
    std::vector<std::unique_ptr<ItemInfo>> removed;
    {
        std::lock_guard lock(m_Mutex);
        removed.swap(m_Items);
    }
    while (!removed.empty())
        removed.pop_back(); // youngest first
}
