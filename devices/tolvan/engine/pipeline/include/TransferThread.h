#pragma once
// The transfer thread (hub thread 2) and the compression thread (hub thread 1): their message loops.
// Reading a side from the scanner and making its images are added to transferImage and
// compressImage; until then an image event is logged and its block freed.

#include "CommHub.h"
#include "SkapiThread.h"
#include "SorterDeviceServices.h"

#include <atomic>

namespace SXEngine {

constexpr int TRANSFER_IMAGE_EVENT = 100;
constexpr int COMPRESSION_IMAGE_EVENT = 50;

class TransferThread : public SkapiThread {
public:
    // Throws SkapiException "Invalid parameter" for a null device or terminal and "Invalid
    // commHubTerminal" for a terminal of another thread id.
    TransferThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                   CommHubTerminal* terminal);
    ~TransferThread() override = default;

    long threadBody() override;

protected:
    // One side of a document (event 100; data: a 64-bit side flag, not 0 for the front). Answers
    // false while the transfer is not built, and the event counts as unhandled.
    virtual bool transferImage(unsigned int docId, void* data, int dataSize);

    SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;

private:
    std::atomic<long long> m_Running{0};
};

class CompressionThread : public SkapiThread {
public:
    CompressionThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                      CommHubTerminal* terminal);
    ~CompressionThread() override = default;

    long threadBody() override;

protected:
    // One native image (event 50; data: an _IMG_BUFF_DESC pointer). Same rule as transferImage.
    virtual bool compressImage(unsigned int docId, void* data, int dataSize);

    SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;

private:
    std::atomic<long long> m_Running{0};
};

} // namespace SXEngine
