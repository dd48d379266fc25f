#pragma once
// The USB polling thread (hub thread 3): the heartbeat of one scanner. It sleeps its period, looks
// at its queue without waiting and, with nothing there, runs one polling step of the device object.
// Its quit tells the scanner the host goes away and closes the connection.

#include "CommHub.h"
#include "SkapiThread.h"
#include "SorterDeviceServices.h"

#include <atomic>

namespace SXEngine {

class UsbPollingThread : public SkapiThread {
public:
    // Throws SkapiException "Invalid parameter" for a null device or terminal and "Invalid
    // commHubTerminal" for a terminal of another thread id.
    UsbPollingThread(ConfigurationData* configuration, EventLog* log, SorterDeviceServices* device,
                     CommHubTerminal* terminal);
    ~UsbPollingThread() override = default;

    long threadBody() override;

    // Milliseconds slept before each look; 0 skips one sleep and is then set back to 5.
    int getPollingPeriod() const { return m_PollingPeriod.load(); }
    void setPollingPeriod(int milliseconds) { m_PollingPeriod.store(milliseconds); }

private:
    SorterDeviceServices* m_pDevice;
    CommHubTerminal* m_pTerminal;
    std::atomic<int> m_PollingPeriod{5};
    std::atomic<long long> m_Running{0};
};

} // namespace SXEngine
