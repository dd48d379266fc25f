#pragma once
// The bridge thread (hub thread 0): turns each device event into one application message, hands it
// to the user thread and, where a document's step must be handled before the next may come, waits
// until the application's callback has returned. Keeps each document's messages in order.

#include "CommHub.h"
#include "SkapiThread.h"
#include "SorterDeviceServices.h"

#include <atomic>

namespace SXEngine {

class BridgeThread : public SkapiThread {
public:
    // Throws SkapiException "Invalid parameter" for a null device or terminal and "Invalid
    // commHubTerminal" for a terminal of another thread id.
    BridgeThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                 CommHubTerminal* terminal, unsigned int deviceId, const char* serialNumber);
    ~BridgeThread() override = default;

    long threadBody() override;
    // The document id and hub event of the message being handled.
    void getActualDoc(unsigned int* docId, int* eventCode) override;

    bool dispatchUserExecMsg(int messageId, const void* data, int dataSize, bool wait, int* result);
    // Whether the bridge waits for the application to return from a message.
    bool isWaitingForCallback() const { return m_WaitingForCallback.load(); }
    bool SendDocInPocketMessage(unsigned int docId);
    bool CheckDocCompletedMessage(unsigned int docId);

private:
    void handle(int eventCode, unsigned int dataId, void* data, int dataSize);
    void onNewDocument(unsigned int docId);
    void onImages(unsigned int docId, void* data, int dataSize);
    void onSnippets(unsigned int docId, void* data, int dataSize, bool front);
    void onSetItemOutput(unsigned int docId);
    void onInsidePocket(unsigned int docId);
    void onMagCard();
    void onDecisionImages(unsigned int docId, void* data, int dataSize);
    void dropQueue();

    SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;
    CommHub* m_pHub;
    unsigned int m_DeviceId;
    char m_SerialNumber[12] = {};
    std::atomic<unsigned int> m_ActualDocId{0};
    std::atomic<int> m_ActualEvent{-3};
    std::atomic<long long> m_Running{0};
    std::atomic<bool> m_WaitingForCallback{false};
    const unsigned int m_CallbackTimeout;
};

} // namespace SXEngine
