#include "Util/ItemQueue/CheckQueue.h"

namespace {

std::string TagText(int tag) { return "<" + std::to_string(tag) + ">"; }

// ";" doubles first, so that a text holding ";lt" or ";gt" itself reads back unchanged.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ';')
            out += ";;";
        else if (c == '<')
            out += ";lt";
        else if (c == '>')
            out += ";gt";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ';' && i + 1 < text.size()) {
            if (text[i + 1] == ';') {
                out += ';';
                ++i;
                continue;
            }
            if (text.compare(i + 1, 2, "lt") == 0) {
                out += '<';
                i += 2;
                continue;
            }
            if (text.compare(i + 1, 2, "gt") == 0) {
                out += '>';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

void AddLine(int tag, std::string& store, std::string text) {
    const std::string tagText = TagText(tag);
    const std::string entry = tagText + Escape(text) + tagText;
    size_t first = store.find(tagText);
    size_t second = first == std::string::npos ? std::string::npos : store.find(tagText, first + 1);
    if (second == std::string::npos) {
        store += entry;
        return;
    }
    store.replace(first, second + tagText.size() - first, entry);
}

void GetLine(int tag, std::string store, std::string& out) {
    const std::string tagText = TagText(tag);
    size_t first = store.find(tagText);
    size_t second = first == std::string::npos ? std::string::npos : store.find(tagText, first + 1);
    if (second == std::string::npos) {
        out.clear();
        return;
    }
    size_t start = first + tagText.size();
    out = Unescape(store.substr(start, second - start));
}

CheckQueue::ItemData* CheckQueue::Find(int64_t itemId, int64_t deviceId) {
    for (ItemData& item : m_Items) {
        if (item.m_ItemId == itemId && item.m_DeviceId == deviceId)
            return &item;
    }
    return nullptr;
}

const CheckQueue::ItemData* CheckQueue::Find(int64_t itemId, int64_t deviceId) const {
    return const_cast<CheckQueue*>(this)->Find(itemId, deviceId);
}

bool CheckQueue::Add(int64_t itemId, bool waitingForDriver, bool suspend, int64_t deviceId) {
    if (Find(itemId, deviceId) != nullptr)
        return false;
    ItemData item;
    item.m_DeviceId = deviceId;
    item.m_ItemId = itemId;
    item.m_WaitingForDriver = waitingForDriver;
    item.m_Suspend = suspend;
    m_Items.push_back(std::move(item));
    return true;
}

bool CheckQueue::Dequeue(int64_t itemId, int64_t deviceId) {
    for (auto it = m_Items.begin(); it != m_Items.end(); ++it) {
        if (it->m_ItemId == itemId && it->m_DeviceId == deviceId) {
            m_Items.erase(it);
            return true;
        }
    }
    return false;
}

bool CheckQueue::IsInQueue(int64_t itemId, int64_t deviceId) const { return Find(itemId, deviceId) != nullptr; }

bool CheckQueue::FindId(int64_t itemId, Items::iterator& found, int64_t deviceId) {
    for (found = m_Items.begin(); found != m_Items.end(); ++found) {
        if (found->m_ItemId == itemId && found->m_DeviceId == deviceId)
            return true;
    }
    return false;
}

bool CheckQueue::GetItemIdByIndex(int64_t& itemId, int64_t& deviceId, int index) const {
    if (index < 0 || index >= Size())
        return false;
    itemId = m_Items[static_cast<size_t>(index)].m_ItemId;
    deviceId = m_Items[static_cast<size_t>(index)].m_DeviceId;
    return true;
}

#define QUEUE_LINE_STORE(Name, member)                                                              \
    bool CheckQueue::Set##Name(int64_t itemId, int line, std::string text, int side, int64_t deviceId) { \
        ItemData* item = Find(itemId, deviceId);                                                    \
        if (item == nullptr)                                                                        \
            return false;                                                                           \
        AddLine(line + LinesPerSide * side, item->member, std::move(text));                         \
        return true;                                                                                \
    }                                                                                               \
    std::string CheckQueue::Get##Name(int64_t itemId, int line, int side, int64_t deviceId) const { \
        const ItemData* item = Find(itemId, deviceId);                                              \
        std::string out;                                                                            \
        if (item != nullptr)                                                                        \
            GetLine(line + LinesPerSide * side, item->member, out);                                 \
        return out;                                                                                 \
    }

QUEUE_LINE_STORE(MICR, m_MICR)
QUEUE_LINE_STORE(OCR, m_OCR)
QUEUE_LINE_STORE(Endorsement, m_Endorsement)
#undef QUEUE_LINE_STORE

bool CheckQueue::SetPocket(int64_t itemId, int64_t pocket, int64_t deviceId) {
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    item->m_Pocket = pocket;
    return true;
}

int64_t CheckQueue::GetPocket(int64_t itemId, int64_t deviceId) const {
    const ItemData* item = Find(itemId, deviceId);
    return item ? item->m_Pocket : -1;
}

bool CheckQueue::SetSuspend(int64_t itemId, bool suspend, int64_t deviceId) {
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    item->m_Suspend = suspend;
    return true;
}

bool CheckQueue::GetSuspend(int64_t itemId, int64_t deviceId) const {
    const ItemData* item = Find(itemId, deviceId);
    return item && item->m_Suspend;
}

bool CheckQueue::SetWaitingForDriver(int64_t itemId, bool waiting, int64_t deviceId) {
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    item->m_WaitingForDriver = waiting;
    return true;
}

bool CheckQueue::GetWaitingForDriver(int64_t itemId, int64_t deviceId) const {
    const ItemData* item = Find(itemId, deviceId);
    return item && item->m_WaitingForDriver;
}

bool CheckQueue::SetItemPtr(int64_t itemId, void* pointer, int64_t deviceId) {
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    item->m_ItemPtr = pointer;
    return true;
}

bool CheckQueue::GetItemPtr(int64_t itemId, void*& pointer, int64_t deviceId) const {
    const ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    pointer = item->m_ItemPtr;
    return true;
}

bool CheckQueue::SetSnippet(int64_t itemId, const void* bytes, int64_t byteCount, int64_t slot, int64_t deviceId) {
    if (slot < 0 || slot >= SnippetSlots)
        return false;
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    item->m_Snippets[static_cast<size_t>(slot)].Assign(static_cast<const uint8_t*>(bytes),
                                                       byteCount > 0 ? static_cast<size_t>(byteCount) : 0);
    return true;
}

bool CheckQueue::GetSnippet(int64_t itemId, void*& address, int64_t& byteCount, int64_t slot, int64_t deviceId) {
    if (slot < 0 || slot >= SnippetSlots)
        return false;
    ItemData* item = Find(itemId, deviceId);
    if (item == nullptr)
        return false;
    QDR::Util::ByteBuffer& buffer = item->m_Snippets[static_cast<size_t>(slot)];
    address = buffer.GetAddress();
    byteCount = static_cast<int64_t>(buffer.GetSize());
    return true;
}
