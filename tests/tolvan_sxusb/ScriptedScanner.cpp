#include "ScriptedScanner.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tolvan::test {

int ScriptedScanner::writeControl(SXEngine::UsbSetupPacket* setup, unsigned char* data, unsigned int length) {
    SentRequest sent{SentRequest::ControlOut, {}, 0, {}};
    setup->copyToByteArray(sent.setup);
    if (data != nullptr)
        sent.data.assign(data, data + length);
    bool fail;
    Responder responder;
    {
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(sent);
        fail = m_Fail[sent.request()];
        responder = m_Responder;
    }
    if (fail) {
        setErrorCode(SXEngine::USB_ERR_WRITE_CONTROL);
        return 0;
    }
    if (sent.request() == 19) {
        std::vector<uint8_t> answer = responder ? responder(sent.data) : std::vector<uint8_t>{};
        {
            std::lock_guard lock(m_Mutex);
            m_Pending = answer;
            m_HasPending = !answer.empty();
        }
        if (m_Pause > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_Pause));
    }
    return 1;
}

int ScriptedScanner::readControl(SXEngine::UsbSetupPacket* setup, unsigned char* data, unsigned int length,
                                 unsigned int* transferred) {
    SentRequest sent{SentRequest::ControlIn, {}, 0, {}};
    setup->copyToByteArray(sent.setup);
    std::vector<uint8_t> answer;
    bool fail;
    {
        std::lock_guard lock(m_Mutex);
        fail = m_Fail[sent.request()];
        if (sent.request() == 20) {
            if (m_HasPending)
                answer = m_Pending;
            m_HasPending = false;
        } else {
            auto found = m_ReadAnswers.find(sent.request());
            answer = found != m_ReadAnswers.end() ? found->second : std::vector<uint8_t>(length, 0);
        }
        sent.data = answer;
        m_Requests.push_back(sent);
    }
    if (transferred != nullptr)
        *transferred = unsigned(std::min<size_t>(answer.size(), sent.length()));
    if (fail || answer.size() != length) {
        setErrorCode(SXEngine::USB_ERR_READ_CONTROL);
        return 0;
    }
    if (length > 0)
        std::memcpy(data, answer.data(), length);
    return 1;
}

int ScriptedScanner::writeBulk(unsigned int pipe, unsigned char* data, unsigned int length, unsigned int) {
    SentRequest sent{SentRequest::BulkOut, {}, pipe, {}};
    if (data != nullptr)
        sent.data.assign(data, data + length);
    std::lock_guard lock(m_Mutex);
    m_Requests.push_back(sent);
    if (m_Fail[0xFF] || pipe > 3) {
        setErrorCode(SXEngine::USB_ERR_WRITE_BULK);
        return 0;
    }
    return 1;
}

int ScriptedScanner::readBulk(unsigned int pipe, unsigned char* data, unsigned int length, int,
                              unsigned int* transferred) {
    SentRequest sent{SentRequest::BulkIn, {}, pipe, {}};
    std::lock_guard lock(m_Mutex);
    std::vector<uint8_t>& source = m_Bulk[pipe];
    unsigned int moved = unsigned(std::min<size_t>(source.size(), length));
    if (data != nullptr && moved > 0)
        std::memcpy(data, source.data(), moved);
    sent.data.assign(source.begin(), source.begin() + moved);
    sent.setup[6] = uint8_t(length);
    sent.setup[7] = uint8_t(length >> 8);
    m_Requests.push_back(sent);
    if (transferred != nullptr)
        *transferred = moved;
    if (m_Fail[0xFF] || data == nullptr || length == 0 || moved != length) {
        setErrorCode(SXEngine::USB_ERR_READ_BULK);
        return 0;
    }
    return 1;
}

void ScriptedScanner::setResponder(Responder responder) {
    std::lock_guard lock(m_Mutex);
    m_Responder = std::move(responder);
}

void ScriptedScanner::setReadAnswer(uint8_t request, std::vector<uint8_t> bytes) {
    std::lock_guard lock(m_Mutex);
    m_ReadAnswers[request] = std::move(bytes);
}

void ScriptedScanner::setBulkData(unsigned int pipe, std::vector<uint8_t> bytes) {
    std::lock_guard lock(m_Mutex);
    m_Bulk[pipe] = std::move(bytes);
}

void ScriptedScanner::failRequest(uint8_t request, bool fail) {
    std::lock_guard lock(m_Mutex);
    m_Fail[request] = fail;
}

std::vector<SentRequest> ScriptedScanner::requests() const {
    std::lock_guard lock(m_Mutex);
    return m_Requests;
}

std::vector<std::vector<uint8_t>> ScriptedScanner::frames() const {
    std::vector<std::vector<uint8_t>> result;
    for (const SentRequest& request : requests())
        if (request.kind == SentRequest::ControlOut && request.request() == 19)
            result.push_back(request.data);
    return result;
}

void ScriptedScanner::clearRequests() {
    std::lock_guard lock(m_Mutex);
    m_Requests.clear();
}

std::vector<uint8_t> LinkAnswer(const std::vector<uint8_t>& data, unsigned int length, uint8_t code) {
    std::vector<uint8_t> answer = {0x72, 0x02, 0x00, code, 0x30};
    for (uint8_t byte : data)
        answer.push_back(byte);
    answer.resize(length >= 3 ? length - 3 : length, 0);
    while (answer.size() < length)
        answer.push_back(answer.size() + 1 == length ? 0x03 : 0x00);
    answer.resize(length);
    return answer;
}

} // namespace tolvan::test
