#include "PluginMsgQueue.h"

PluginMsgQueue::~PluginMsgQueue() {
    for (MessageInfo& message : m_Messages)
        delete reinterpret_cast<MessageStorage*>(message.m_First);
}

void PluginMsgQueue::PushTail(uint32_t id, uint8_t* first, uint8_t* second) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Messages.push_back({id, first, second});
}

bool PluginMsgQueue::PopHead(uint32_t& id, uint8_t*& first, uint8_t*& second) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Messages.empty()) {
        id = 0;
        first = nullptr;
        second = nullptr;
        return false;
    }
    MessageInfo message = m_Messages.front();
    m_Messages.pop_front();
    id = message.m_Id;
    first = message.m_First;
    second = message.m_Second;
    return true;
}

size_t PluginMsgQueue::Count() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Messages.size();
}
