#pragma once
// The platform below the library's USB transport: libusb-1.0, or the simulated LQ scanner.

#include "BrenmarUsbBackend.h"

namespace brm {

// The libusb-1.0 table. One libusb_init per process, libusb_exit when the library unloads.
const BrmUsbBackend* LibusbBackend();

// The table PELLIX_BRENMAR_USB chooses, chosen once; null when the simulator cannot be loaded.
const BrmUsbBackend* CurrentUsbBackend();

// Ends the chosen table's context, once; nothing when no table was chosen. The library calls it
// when it unloads, after it has closed its connections.
void EndUsbBackend();

} // namespace brm
