#include "TransferThread.h"

#include "SkapiException.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace SXEngine {

TransferThread::TransferThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                               CommHubTerminal* terminal)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal) {
    if (device == nullptr || terminal == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != COMMHUB_TRANSFER)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
}

bool TransferThread::transferImage(unsigned int, void*, int) {
    return false;
}

long TransferThread::threadBody() {
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine Transfer thread (ID: %u) entering message loop",
             static_cast<unsigned int>(syscall(SYS_gettid)));
    long result = 0;
    while (m_Running.load() != 0) {
        setBusy(false);
        int eventCode = COMMHUB_TIMEOUT_EVENT;
        unsigned int dataId = 0;
        void* data = nullptr;
        int dataSize = 0;
        if (!m_pTerminal->readMessage(-1, &eventCode, &dataId, &data, &dataSize)) {
            addEntry(__FILE__, __LINE__, ERROR, "Transfer thread loop: readMessage failed, exiting");
            result = -1;
            break;
        }
        setBusy(true);
        addEntry(__FILE__, __LINE__, MESS, "TRANSFER EVENT %d, ID %u, Data 0x%0x, Data size %u", eventCode,
                 dataId, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data)),
                 static_cast<unsigned int>(dataSize));
        if (eventCode == COMMHUB_QUIT_EVENT)
            m_Running.store(0);
        else if (eventCode == COMMHUB_TIMEOUT_EVENT)
            ;
        else if (eventCode != TRANSFER_IMAGE_EVENT || !transferImage(dataId, data, dataSize))
            addEntry(__FILE__, __LINE__, ERROR, "Transfer thread: don't know what doing with event %d",
                     eventCode);
        cmnFree(data);
    }
    m_pTerminal->close();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "Transfer thread exiting with no errors");
    return result;
}

CompressionThread::CompressionThread(ConfigurationData* configuration, EventLog* log,
                                     SorterDeviceServices* device, CommHubTerminal* terminal)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal) {
    if (device == nullptr || terminal == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != COMMHUB_COMPRESSION)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
}

bool CompressionThread::compressImage(unsigned int, void*, int) {
    return false;
}

long CompressionThread::threadBody() {
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine Compression thread (ID: %u) entering message loop",
             static_cast<unsigned int>(syscall(SYS_gettid)));
    long result = 0;
    while (m_Running.load() != 0) {
        setBusy(false);
        int eventCode = COMMHUB_TIMEOUT_EVENT;
        unsigned int dataId = 0;
        void* data = nullptr;
        int dataSize = 0;
        if (!m_pTerminal->readMessage(-1, &eventCode, &dataId, &data, &dataSize)) {
            addEntry(__FILE__, __LINE__, ERROR, "Compression thread loop: readMessage failed, exiting");
            result = -1;
            break;
        }
        setBusy(true);
        addEntry(__FILE__, __LINE__, MESS, "COMPRESSION EVENT %d, ID %u, Data 0x%0x, Data size %u", eventCode,
                 dataId, static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data)),
                 static_cast<unsigned int>(dataSize));
        if (eventCode == COMMHUB_QUIT_EVENT)
            m_Running.store(0);
        else if (eventCode == COMMHUB_TIMEOUT_EVENT)
            ;
        else if (eventCode != COMPRESSION_IMAGE_EVENT || !compressImage(dataId, data, dataSize))
            addEntry(__FILE__, __LINE__, ERROR, "Compression thread: don't know what doing with event %d",
                     eventCode);
        cmnFree(data);
    }
    m_pTerminal->close();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "Compression thread exiting with no errors");
    return result;
}

} // namespace SXEngine
