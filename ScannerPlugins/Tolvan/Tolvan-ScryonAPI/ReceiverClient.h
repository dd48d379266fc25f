#pragma once
// What the receiver of front-library messages needs of the plug-in's main class: the hand-shake
// flags and waits of the device start-up and shut-down, the transport and device states, and the
// plug-in's message queue.

#include "Thread/MessageQueue.h"

#include <cstdint>

class ReceiverClient {
public:
    virtual ~ReceiverClient() = default;

    // The Connected message has arrived.
    virtual void ReleaseSorterConnectedBlock() = 0;
    // The Disconnected message has arrived while the shut-down waits for it.
    virtual void ReleaseSorterDisconnectedBlock() = 0;
    virtual bool GetWaitingForSorterDisconnected() = 0;
    // A front-library message has been received: the shut-down need not wait for Disconnected.
    virtual void SetSorterMessageReceived() = 0;
    virtual void SetDisconnectedWhileStartingUp() = 0;
    virtual bool GetHandlingException() = 0;
    // PellixTransportStates as the plug-in last recorded it.
    virtual int32_t GetTransportState() = 0;
    // The front library's state of the device; 0 when it cannot be read.
    virtual uint32_t GetDeviceState(uint32_t xptId) = 0;
    // Posts to the plug-in's message thread; the handler frees what `second` points to.
    virtual void PutMessage(unsigned id, QDR::Thread::PARAM_TYPE first, QDR::Thread::PARAM_TYPE second) = 0;
};
