#pragma once
// The messages a scanner plug-in's callbacks leave for the driver's message thread: the payload
// record of one message and the locked first-in first-out list that carries them.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

// The copied arguments of one plug-in callback. Made by the callback, freed by the handler (or by
// the queue when the message is never handled).
struct MessageStorage {
    std::string m_DeviceId;
    std::string m_Xml;
    bool m_Flag = false;
    int64_t m_Number = 0;
    std::unique_ptr<uint8_t[]> m_Image; // a copy of the plug-in's image bytes; m_Number counts them
};

class PluginMsgQueue {
public:
    struct MessageInfo {
        uint32_t m_Id = 0;
        uint8_t* m_First = nullptr;  // a MessageStorage, or null
        uint8_t* m_Second = nullptr; // always null for plug-in messages
    };

    PluginMsgQueue() = default;
    // Frees the payload records of the messages still queued.
    ~PluginMsgQueue();
    PluginMsgQueue(const PluginMsgQueue&) = delete;
    PluginMsgQueue& operator=(const PluginMsgQueue&) = delete;

    // Appends a message; the queue owns `first` (a MessageStorage) until it is popped.
    void PushTail(uint32_t id, uint8_t* first, uint8_t* second);
    // Takes the oldest message out; false, 0 and nulls on an empty queue. The caller owns the
    // payload afterwards.
    bool PopHead(uint32_t& id, uint8_t*& first, uint8_t*& second);
    size_t Count();

private:
    std::mutex m_Mutex;
    std::deque<MessageInfo> m_Messages;
};
