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
    // The file is read into a record of its own first, so that the device's copy is replaced in one
    // step and keeps the log callback it was given.
    SxConfigurationData fresh(*m_pConfig);
    if (fresh.loadConfiguration() == 0) {
        addEntry(kMaintenanceSource, __LINE__, ERROR, "reloadConfiguration: loadConfiguration failed");
        return false;
    }
    *m_pConfig = fresh;
    return true;
}

} // namespace SXEngine
