#include "TransferThread.h"

#include "SkapiException.h"
#include "cmn_images.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace SXEngine {

ImageWorkerThread::ImageWorkerThread(ConfigurationData* configuration, EventLog* log,
                                     SorterDeviceServices* device, CommHubTerminal* terminal, const Kind& kind)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal),
      m_Kind(kind) {
    if (device == nullptr || terminal == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != kind.hubId)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
}

long ImageWorkerThread::threadBody() {
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine %s thread (ID: %u) entering message loop", m_Kind.name,
             static_cast<unsigned int>(syscall(SYS_gettid)));
    long result = 0;
    try {
        while (m_Running.load() != 0) {
            setBusy(false);
            int eventCode = COMMHUB_TIMEOUT_EVENT;
            unsigned int dataId = 0;
            void* data = nullptr;
            int dataSize = 0;
            if (!m_pTerminal->readMessage(-1, &eventCode, &dataId, &data, &dataSize)) {
                addEntry(__FILE__, __LINE__, ERROR, "%s thread loop: readMessage failed, exiting", m_Kind.name);
                result = -1;
                break;
            }
            setBusy(true);
            addEntry(__FILE__, __LINE__, MESS, "%s EVENT %d, ID %u, Data 0x%0x, Data size %u", m_Kind.event, eventCode,
                     dataId, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data)),
                     static_cast<unsigned int>(dataSize));
            if (eventCode == COMMHUB_QUIT_EVENT)
                m_Running.store(0);
            else if (eventCode == COMMHUB_TIMEOUT_EVENT)
                ;
            else if (eventCode != m_Kind.imageEvent || !handleImage(dataId, data, dataSize))
                addEntry(__FILE__, __LINE__, ERROR, "%s thread: don't know what doing with event %d", m_Kind.name,
                         eventCode);
            cmnFree(data);
        }
    } catch (...) {
        // Ended by an exception (the thread base reports it): nothing reads the queue any more.
        m_pTerminal->close();
        throw;
    }
    m_pTerminal->close();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "%s thread exiting with no errors", m_Kind.name);
    return result;
}

TransferThread::TransferThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                               CommHubTerminal* terminal)
    : ImageWorkerThread(configuration, log, device, terminal,
                        {"Transfer", "TRANSFER", COMMHUB_TRANSFER, TRANSFER_IMAGE_EVENT}) {}

_IMG_BUFF_DESC* TransferThread::getNativeImageBuffer(unsigned int docId, unsigned long front) {
    BufferManager* buffers = m_pImages != nullptr ? m_pImages->getImageBuffers() : nullptr;
    if (buffers == nullptr)
        return nullptr;
    // A compression that never gives a buffer back must not hold the transfers for ever, nor the
    // thread's stop.
    const unsigned int started = cmnGetTickCount();
    _IMG_BUFF_DESC* buffer = buffers->GetInputBuffer();
    while (buffer == nullptr) {
        if (cmnGetTickCount() - started >= m_BufferWaitMs || m_pTerminal->getHub()->isStopping(COMMHUB_TRANSFER))
            return nullptr;
        cmnSleep(10);
        buffer = buffers->GetInputBuffer();
    }
    buffer->docId = docId;
    buffer->front = front != 0 ? 1 : 0;
    return buffer;
}

bool TransferThread::post(_IMG_BUFF_DESC* buffer, unsigned int docId) {
    tagBITMAPINFOHEADER header;
    std::memcpy(&header, buffer->buffer, sizeof header);
    buffer->docId = docId;
    buffer->width = static_cast<uint32_t>(header.biWidth);
    buffer->height = static_cast<uint32_t>(header.biHeight);
    // Taken as busy by the buffer manager's own lock (GetInputBuffer).
    buffer->size = 0;
    if (!m_pTerminal->getHub()->sendMessage(COMMHUB_COMPRESSION, COMPRESSION_IMAGE_EVENT, docId, &buffer,
                                            static_cast<int>(sizeof buffer))) {
        addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
        // Not passed on: the buffer goes back, or it would be lost to the pipeline.
        m_pImages->getImageBuffers()->FreeInputBuffer(buffer);
        return false;
    }
    return true;
}

bool TransferThread::transferImage(unsigned int docId, void* data, int dataSize) {
    if (m_pImages == nullptr)
        return false;
    ImageTransferServices* device = m_pImages;
    bool bothSidesFlag = false;
    const bool haveDoc = device->getTransferDocument(docId, &bothSidesFlag);
    if (!haveDoc)
        addEntry(__FILE__, __LINE__, ERROR, "GetItemFromID (%u) failed", docId);
    int64_t sideFlag = 0;
    if (data != nullptr && dataSize >= static_cast<int>(sizeof sideFlag))
        std::memcpy(&sideFlag, data, sizeof sideFlag);
    const unsigned long front = sideFlag != 0 ? 1 : 0;
    const unsigned int earlier = device->returnTransferCnt(docId, front);
    const bool trueColour = device->isTrueColorAcquisition();
    bool both = false;
    if (trueColour) {
        if (!haveDoc)
            addEntry(__FILE__, __LINE__, ERROR, "pDocInfo == NULL");
        else if (front == 0 && bothSidesFlag)
            both = true;
    }
    BufferManager* buffers = device->getImageBuffers();
    _IMG_BUFF_DESC* first = getNativeImageBuffer(docId, both ? 1 : front);
    _IMG_BUFF_DESC* rear = nullptr;
    if (first != nullptr && both) {
        rear = getNativeImageBuffer(docId, 0);
        if (rear == nullptr) {
            buffers->FreeInputBuffer(first);
            first = nullptr;
        }
    }
    if (first == nullptr) {
        addEntry(__FILE__, __LINE__, ERROR, "TRASF ID %u no free image buffer, side dropped", docId);
        m_pDevice->signalOverloadCondition(__FILE__, __LINE__, docId);
        return true;
    }
    device->incTransferCnt(docId, front);
    if (both)
        device->incTransferCnt(docId, 1);

    const unsigned int started = cmnGetTickCount();
    const unsigned long firstFront = first->front != 0 ? 1 : 0;
    bool read;
    if (both)
        read = device->readTrueColorDIBFR(first->buffer, rear->buffer, BUFFER_MANAGER_INPUT_SIZE);
    else if (trueColour)
        read = device->readTrueColorDIB(firstFront, first->buffer, BUFFER_MANAGER_INPUT_SIZE);
    else
        read = device->readDibImageBuffer(firstFront != 0 ? 1 : 2, first->buffer, 1, BUFFER_MANAGER_INPUT_SIZE);
    if (read) {
        post(first, docId);
        if (both) {
            if (earlier != 0) {
                buffers->FreeInputBuffer(rear);
                addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u REAR TRUE COLOR SKIPPED (%d,%d)", docId,
                         static_cast<int>(device->isWaitingForPocket()), static_cast<int>(device->isRearFrankedSnippet()));
            } else {
                post(rear, docId);
            }
        }
    } else {
        if (firstFront != 0 && device->isMicrOcrRequested(docId) != 0) {
            // The application must not wait for a code line that will never be read from this image.
            device->setMicrOcrFlag(docId, 0);
            if (!m_pTerminal->getHub()->sendMessage(COMMHUB_BRIDGE, 3, docId))
                addEntry(__FILE__, __LINE__, ERROR, "sendMessage failed");
        }
        buffers->FreeInputBuffer(first);
        if (rear != nullptr)
            buffers->FreeInputBuffer(rear);
        m_pDevice->setImageError(docId);
        m_pDevice->reportException(__FILE__, __LINE__, 308, docId);
        // The side is given up: no images message will come for the document. After the
        // exception, so that the application has it before the document's completion.
        device->completeCompressedImage(docId, firstFront);
        if (both)
            device->completeCompressedImage(docId, 0);
    }
    const long long elapsed = static_cast<long long>(cmnGetTickCount() - started);

    if ((device->getUsbMaxPacketSize() == 64 || trueColour) && !device->isImageTransferComplete()) {
        const bool accepted = !(trueColour && device->isFrankedImageRequestedNow() && earlier == 0);
        const int waiting = static_cast<int>(device->isWaitingForPocket());
        const int franked = static_cast<int>(device->isRearFrankedSnippet());
        if (accepted && firstFront != 0 && !both) {
            if (!device->isRearImageRequested())
                device->setImageTransferComplete();
        } else if (accepted) {
            if (haveDoc) {
                addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u TRUE COLOR COMPLETE (%d,%d,%d)", docId, waiting, franked,
                         static_cast<int>(device->returnTransferCnt(docId, 1)));
            } else {
                addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u TRUE COLOR COMPLETE (%d,%d)", docId, waiting, franked);
                addEntry(__FILE__, __LINE__, ERROR, "pDocInfo == NULL");
            }
            device->setImageTransferComplete();
        } else if (haveDoc) {
            addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u TRUE COLOR COMPLETE REJECTED (%d,%d,%d)", docId, waiting,
                     franked, static_cast<int>(device->returnTransferCnt(docId, 1)));
        } else {
            addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u TRUE COLOR COMPLETE REJECTED (%d,%d)", docId, waiting,
                     franked);
            addEntry(__FILE__, __LINE__, ERROR, "pDocInfo == NULL");
        }
    }
    addEntry(__FILE__, __LINE__, MESS, "TRASF ID %u %s IMG (%lld ms)", docId, firstFront != 0 ? "FRONT" : "REAR",
             elapsed);
    return true;
}

CompressionThread::CompressionThread(ConfigurationData* configuration, EventLog* log,
                                     SorterDeviceServices* device, CommHubTerminal* terminal)
    : ImageWorkerThread(configuration, log, device, terminal,
                        {"Compression", "COMPRESSION", COMMHUB_COMPRESSION, COMPRESSION_IMAGE_EVENT}) {}


} // namespace SXEngine
