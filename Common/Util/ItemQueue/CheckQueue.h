#pragma once
// What a plug-in has learned or decided about each item still in flight: code lines, endorsement
// lines, pocket, flags, an opaque pointer of the caller's and up to ten snippet images. Items are
// keyed by (item id, device id). The queue has no lock: its owner serialises every call.

#include "Util/ByteBuffer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The tagged line store: several numbered lines in one text, each as tag, escaped text, tag. The
// tag of line `tag` is "<" tag ">"; texts are escaped so that they never hold a tag character and
// read back exactly as stored.
void AddLine(int tag, std::string& store, std::string text);
void GetLine(int tag, std::string store, std::string& out);

class CheckQueue {
public:
    struct ItemData {
        int64_t m_DeviceId = 0;
        int64_t m_ItemId = 0;
        int64_t m_Pocket = 0;
        bool m_WaitingForDriver = false;
        bool m_Suspend = false;
        std::string m_MICR;
        std::string m_OCR;
        std::string m_Endorsement;
        void* m_ItemPtr = nullptr;
        // Moving a record hands each buffer's storage over, so snippet addresses stay valid.
        std::array<QDR::Util::ByteBuffer, 10> m_Snippets;
    };
    using Items = std::vector<ItemData>;

    static constexpr int SnippetSlots = 10;
    // Line numbers of one side stay distinct while they lie in 0 to 19.
    static constexpr int LinesPerSide = 20;

    bool Add(int64_t itemId, bool waitingForDriver, bool suspend, int64_t deviceId);
    bool Dequeue(int64_t itemId, int64_t deviceId);
    bool IsInQueue(int64_t itemId, int64_t deviceId) const;
    bool FindId(int64_t itemId, Items::iterator& found, int64_t deviceId);
    int Size() const { return static_cast<int>(m_Items.size()); }
    bool GetItemIdByIndex(int64_t& itemId, int64_t& deviceId, int index) const;

    bool SetMICR(int64_t itemId, int line, std::string text, int side, int64_t deviceId);
    bool SetOCR(int64_t itemId, int line, std::string text, int side, int64_t deviceId);
    bool SetEndorsement(int64_t itemId, int line, std::string text, int side, int64_t deviceId);
    std::string GetMICR(int64_t itemId, int line, int side, int64_t deviceId) const;
    std::string GetOCR(int64_t itemId, int line, int side, int64_t deviceId) const;
    std::string GetEndorsement(int64_t itemId, int line, int side, int64_t deviceId) const;

    bool SetPocket(int64_t itemId, int64_t pocket, int64_t deviceId);
    int64_t GetPocket(int64_t itemId, int64_t deviceId) const;
    bool SetSuspend(int64_t itemId, bool suspend, int64_t deviceId);
    bool GetSuspend(int64_t itemId, int64_t deviceId) const;
    bool SetWaitingForDriver(int64_t itemId, bool waiting, int64_t deviceId);
    bool GetWaitingForDriver(int64_t itemId, int64_t deviceId) const;
    bool SetItemPtr(int64_t itemId, void* pointer, int64_t deviceId);
    bool GetItemPtr(int64_t itemId, void*& pointer, int64_t deviceId) const;

    // The slot keeps a copy of the bytes; GetSnippet gives the address of that copy (null when the
    // slot is empty), valid while the item stays queued and the slot is not set again.
    bool SetSnippet(int64_t itemId, const void* bytes, int64_t byteCount, int64_t slot, int64_t deviceId);
    bool GetSnippet(int64_t itemId, void*& address, int64_t& byteCount, int64_t slot, int64_t deviceId);

private:
    ItemData* Find(int64_t itemId, int64_t deviceId);
    const ItemData* Find(int64_t itemId, int64_t deviceId) const;

    Items m_Items;
};
