#pragma once
// The platform below the transport: libusb-1.0, or the simulated MR-T4.

#include "MrlUsbBackend.h"

namespace mrlusb {

const MrlUsbBackend* LibusbBackend();

// The table PELLIX_MORROW_USB chooses, chosen once; null when the simulator cannot be loaded.
const MrlUsbBackend* CurrentBackend();

} // namespace mrlusb
