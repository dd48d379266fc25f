// Picks the platform below the transport. The simulated MR-T4 is never linked: it is loaded by name
// from beside the library (or found already loaded by the test that scripts it), never from the
// library search path or the working folder.

#include "UsbBackend.h"

#include "MorrowPlatform.h"
#include "SimulatedUsbLoader.h"

namespace mrlusb {

namespace {

const MrlUsbBackend* Choose() {
    if (!morrow::UseSimulatedUsb())
        return LibusbBackend();
    // Kept loaded for the life of the process.
    return simusb::SimulatedBackend<MrlUsbBackend>(morrow::kMrT4SimLibrary, "MRT4Sim_Backend",
                                                   MRL_USB_BACKEND_VERSION, simusb::SearchPath::Never);
}

} // namespace

const MrlUsbBackend* CurrentBackend() {
    static const MrlUsbBackend* const backend = Choose();
    return backend;
}

} // namespace mrlusb
