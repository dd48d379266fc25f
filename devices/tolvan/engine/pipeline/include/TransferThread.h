#pragma once
// The transfer thread (hub thread 2) and the compression thread (hub thread 1): their message loops.
// The transfer thread reads each side into an input buffer and posts it to the compression thread;
// the compression thread crops it, cuts the snippets and makes the requested images.

#include "BufferManager.h"
#include "CommHub.h"
#include "ImageTransferServices.h"
#include "SkapiThread.h"
#include "SorterDeviceServices.h"

#include <atomic>
#include <mutex>

namespace SXEngine {

constexpr int TRANSFER_IMAGE_EVENT = 100;
constexpr int COMPRESSION_IMAGE_EVENT = 50;

// The loop the two image threads share: one kind of image event, each handed to handleImage.
class ImageWorkerThread : public SkapiThread {
public:
    long threadBody() override;

protected:
    struct Kind {
        const char* name;  // in the log lines: "Transfer", "Compression"
        const char* event; // "TRANSFER", "COMPRESSION"
        int hubId;
        int imageEvent;
    };
    // Throws SkapiException "Invalid parameter" for a null device or terminal and "Invalid
    // commHubTerminal" for a terminal of another thread id.
    ImageWorkerThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                      CommHubTerminal* terminal, const Kind& kind);
    virtual bool handleImage(unsigned int docId, void* data, int dataSize) = 0;

    SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;

private:
    const Kind m_Kind;
    std::atomic<long long> m_Running{0};
};

class TransferThread : public ImageWorkerThread {
public:
    TransferThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                   CommHubTerminal* terminal);
    ~TransferThread() override = default;

    // The device's image side; set before the thread starts. Without it image events go unhandled.
    void setImageServices(ImageTransferServices* images) { m_pImages = images; }
    // How long a transfer waits for a free input buffer before the side is dropped (milliseconds).
    void setBufferWait(unsigned int milliseconds) { m_BufferWaitMs = milliseconds; }

    // A free input buffer for the side, or null when none came free within the wait or the thread
    // is being stopped.
    _IMG_BUFF_DESC* getNativeImageBuffer(unsigned int docId, unsigned long front);

protected:
    // One side of a document (event 100; data: a 64-bit side flag, not 0 for the front).
    virtual bool transferImage(unsigned int docId, void* data, int dataSize);

private:
    bool handleImage(unsigned int docId, void* data, int dataSize) override {
        return transferImage(docId, data, dataSize);
    }
    bool post(_IMG_BUFF_DESC* buffer, unsigned int docId);

    ImageTransferServices* m_pImages = nullptr;
    unsigned int m_BufferWaitMs = 10000;
};

class CompressionThread : public ImageWorkerThread {
public:
    CompressionThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                      CommHubTerminal* terminal);
    ~CompressionThread() override = default;

    // The device's image side; set before the thread starts. Without it image events go unhandled.
    void setImageServices(ImageTransferServices* images) { m_pImages = images; }

    // Failed native images go to "<home>/Documents/<folder>ErrCrop..."; the folder keeps a trailing
    // backslash. False for a missing or too long folder, the setting unchanged.
    bool enableCompErrOnFile(unsigned long enable, const char* folder);
    void notifyImageError(const char* file, int line, unsigned int docId);
    bool getVirtualEndorsementFromList(unsigned int docId, unsigned long front);
    void closeVirtualEndorsement(unsigned int docId, unsigned long front);
    long long isWaitingForVirtualEndorsementData() const { return m_WaitingForEndorsement.load(); }
    void freeCropBuffers();

protected:
    // One native image (event 50; data: an _IMG_BUFF_DESC pointer).
    virtual bool compressImage(unsigned int docId, void* data, int dataSize);

private:
    bool handleImage(unsigned int docId, void* data, int dataSize) override {
        return compressImage(docId, data, dataSize);
    }
    void releaseMicr(unsigned int docId);
    void imageFailure(unsigned int docId, unsigned long front, _IMG_BUFF_DESC* native);
    void micrOcrStep(unsigned int docId, int lineOffset, const CompressionSide& side);
    void snippetStep(unsigned int docId, unsigned long front, int lineOffset, const CompressionSide& side);
    // false when the document's image ended (failure or drop); the native buffer is then released.
    bool compressOne(int number, unsigned int docId, unsigned long front, _IMG_BUFF_DESC* native,
                     unsigned char* source, unsigned int format, unsigned int resolution, unsigned int threshold,
                     int lineOffset, const CompressionSide& side, const char* label);
    bool post(int event, unsigned int docId, const void* data, int size);
    // Writes a failed native image as "<folder><kind><label><id>.bmp" while the switch is on.
    void saveErrorImage(const char* kind, const char* label, unsigned int docId, const unsigned char* dib);

    ImageTransferServices* m_pImages = nullptr;
    unsigned char* m_pCropped = nullptr;
    unsigned char* m_pReduced[2] = {};
    // Set on the application's thread at the start of feeding, read here.
    std::mutex m_ErrorImageMutex;
    long long m_ErrorImageSwitch = 1;
    char m_ErrorImageFolder[248] = {};
    std::atomic<long long> m_WaitingForEndorsement{0};
};

} // namespace SXEngine
