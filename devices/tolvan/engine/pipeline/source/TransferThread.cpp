#include "TransferThread.h"

#include "SkapiException.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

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
    m_pTerminal->close();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "%s thread exiting with no errors", m_Kind.name);
    return result;
}

TransferThread::TransferThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                               CommHubTerminal* terminal)
    : ImageWorkerThread(configuration, log, device, terminal,
                        {"Transfer", "TRANSFER", COMMHUB_TRANSFER, TRANSFER_IMAGE_EVENT}) {}

bool TransferThread::transferImage(unsigned int, void*, int) {
    return false;
}

CompressionThread::CompressionThread(ConfigurationData* configuration, EventLog* log,
                                     SorterDeviceServices* device, CommHubTerminal* terminal)
    : ImageWorkerThread(configuration, log, device, terminal,
                        {"Compression", "COMPRESSION", COMMHUB_COMPRESSION, COMPRESSION_IMAGE_EVENT}) {}

bool CompressionThread::compressImage(unsigned int, void*, int) {
    return false;
}

} // namespace SXEngine
