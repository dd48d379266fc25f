#include "UsbPollingThread.h"

#include "SkapiException.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace SXEngine {

UsbPollingThread::UsbPollingThread(ConfigurationData* configuration, EventLog* log,
                                   SorterDeviceServices* device, CommHubTerminal* terminal)
    : SkapiThread(configuration, log, SKAPI_THREAD_JOINABLE), m_pDevice(device), m_pTerminal(terminal) {
    if (device == nullptr || terminal == nullptr)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid parameter");
    if (terminal->getThreadId() != COMMHUB_USB_POLLING)
        throw SkapiException(__FILE__, __LINE__, ERROR, "Invalid commHubTerminal");
}

long UsbPollingThread::threadBody() {
    m_Running.store(1);
    addEntry(__FILE__, __LINE__, MESS, "SXEngine Usb Polling thread (ID: %u) entering message loop",
             static_cast<unsigned int>(syscall(SYS_gettid)));
    long result = 0;
    try {
        while (m_Running.load() != 0) {
            setBusy(false);
            int period = m_PollingPeriod.load();
            if (period > 0)
                cmnSleep(period);
            setBusy(true);
            int eventCode = COMMHUB_TIMEOUT_EVENT;
            unsigned int dataId = 0;
            void* data = nullptr;
            int dataSize = 0;
            if (!m_pTerminal->readMessage(0, &eventCode, &dataId, &data, &dataSize)) {
                addEntry(__FILE__, __LINE__, ERROR, "Usb Polling thread loop: readMessage failed, exiting");
                result = -1;
                break;
            }
            cmnFree(data);
            if (m_PollingPeriod.load() == 0)
                m_PollingPeriod.store(5);
            if (eventCode == COMMHUB_TIMEOUT_EVENT) {
                m_pDevice->pollingUSB();
            } else if (eventCode == COMMHUB_QUIT_EVENT) {
                m_pDevice->hostDisconnection();
                m_pDevice->usbDisconnect();
                m_Running.store(0);
            } else {
                addEntry(__FILE__, __LINE__, ERROR, "Usb Polling thread: don't know what doing with event %d",
                         eventCode);
            }
        }
    } catch (...) {
        // Ended by an exception (the thread base reports it): nothing reads the queue any more.
        m_pTerminal->close();
        throw;
    }
    m_pTerminal->close();
    if (result == 0)
        addEntry(__FILE__, __LINE__, RETURN, "Usb Polling thread exiting with no errors");
    return result;
}

} // namespace SXEngine
