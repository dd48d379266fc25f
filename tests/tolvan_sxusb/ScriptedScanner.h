#pragma once
// A scanner stand-in below the protocol layer: a UsbDevice whose transport keeps every request it
// is given (setup bytes and data) and answers the way the scanner's transport does: a link answer
// is prepared when a frame arrives and handed out by the next request 20; a read moves exactly the
// asked count or fails with 350. Failures can be injected per request code.

#include "UsbDevice.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tolvan::test {

struct SentRequest {
    enum Kind { ControlOut, ControlIn, BulkOut, BulkIn } kind;
    uint8_t setup[8];
    unsigned int pipe;
    std::vector<uint8_t> data; // written bytes, or what was handed out

    uint8_t request() const { return setup[1]; }
    uint16_t value() const { return uint16_t(setup[2] | setup[3] << 8); }
    uint16_t index() const { return uint16_t(setup[4] | setup[5] << 8); }
    uint16_t length() const { return uint16_t(setup[6] | setup[7] << 8); }
};

class ScriptedScanner : public SXEngine::UsbDevice {
public:
    // The answer to a link frame (empty: none).
    using Responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame)>;

    explicit ScriptedScanner(EventLog* log) : UsbDevice(log) {}

    int connectToDevice(char*, unsigned int*) override { return 1; }
    int disconnectFromDevice(char*) override { return 1; }
    int isDeviceConnected() override { return 1; }
    int writeControl(SXEngine::UsbSetupPacket* setup, unsigned char* data, unsigned int length) override;
    int readControl(SXEngine::UsbSetupPacket* setup, unsigned char* data, unsigned int length,
                    unsigned int* transferred) override;
    int writeBulk(unsigned int pipe, unsigned char* data, unsigned int length, unsigned int blockSize) override;
    int readBulk(unsigned int pipe, unsigned char* data, unsigned int length, int timeout,
                 unsigned int* transferred) override;

    void setResponder(Responder responder);
    // Bytes answered to vendor read requests of this code (else zeros of the asked length).
    void setReadAnswer(uint8_t request, std::vector<uint8_t> bytes);
    // Bytes a bulk read of the pipe delivers (at most that many; fewer fails the read).
    void setBulkData(unsigned int pipe, std::vector<uint8_t> bytes);
    // Transfers of the request code (0xFF bulk) fail from now on.
    void failRequest(uint8_t request, bool fail = true);
    // Pauses inside each link write, so that unserialised exchanges would overlap.
    void setWritePause(int milliseconds) { m_Pause = milliseconds; }

    std::vector<SentRequest> requests() const;
    // The link frames written with request 19, in order.
    std::vector<std::vector<uint8_t>> frames() const;
    void clearRequests();

private:
    mutable std::mutex m_Mutex;
    std::vector<SentRequest> m_Requests;
    Responder m_Responder;
    std::vector<uint8_t> m_Pending;
    bool m_HasPending = false;
    std::map<uint8_t, std::vector<uint8_t>> m_ReadAnswers;
    std::map<unsigned int, std::vector<uint8_t>> m_Bulk;
    std::map<uint8_t, bool> m_Fail;
    int m_Pause = 0;
};

// A link answer: a five-byte head ('r' 02 00, code, '0'), the data and three closing bytes, padded
// or cut to length.
std::vector<uint8_t> LinkAnswer(const std::vector<uint8_t>& data, unsigned int length, uint8_t code = 0);

} // namespace tolvan::test
