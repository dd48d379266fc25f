#pragma once
// The choice of the platform below the USB driver layer.

#include "TolvanUsbBackend.h"

namespace tolvanusb {

// The libusb-1.0 platform.
const TolvanUsbBackend* LibusbBackend();

// The platform that PELLIX_TOLVAN_USB names: libusb, or the simulated Scryon X loaded by name
// (library receives its handle). False, with a log line, when it is not available.
bool LoadBackend(const TolvanUsbBackend** backend, void** library);
void UnloadBackend(void* library);

} // namespace tolvanusb
