// What the maintenance interface asks of a device beyond its other operations: reloading its own
// copy of the configuration.

#include "SorterDevice.h"

#include "EventLog.h"
#include "SxConfigurationData.h"

namespace SXEngine {

namespace {
constexpr const char* kMaintenanceSource = "source/sorterdevice.cpp";
} // namespace

bool SorterDevice::reloadConfiguration() {
    // Readers on the worker threads keep the record they took; the new one keeps the log callback.
    if (m_pConfig.reload() == 0) {
        addEntry(kMaintenanceSource, __LINE__, ERROR, "reloadConfiguration: loadConfiguration failed");
        return false;
    }
    // The logging settings the running threads read where they decide.
    m_ThreadLogSettings = *m_pConfig.get();
    return true;
}

} // namespace SXEngine
