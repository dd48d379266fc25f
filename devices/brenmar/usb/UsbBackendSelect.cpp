// Picks the platform below the transport. The simulated scanner is never linked: it is loaded by
// name from beside the library (or found already loaded by the test that scripts it), and last by
// name alone.

#include "UsbBackend.h"

#include "BrenmarUsbIds.h"
#include "SimulatedUsbLoader.h"

#include <atomic>

namespace brm {

namespace {

const BrmUsbBackend* Choose() {
    if (!brenmar::UseSimulatedUsb())
        return LibusbBackend();
    // Kept loaded for the life of the process.
    return simusb::SimulatedBackend<BrmUsbBackend>(brenmar::kLQScannerSimLibrary, "LQScannerSim_Backend",
                                                   BRM_USB_BACKEND_VERSION, simusb::SearchPath::Last);
}

} // namespace

namespace {
std::atomic<const BrmUsbBackend*> g_chosen{nullptr}; // the table in use, until its context ends
} // namespace

const BrmUsbBackend* CurrentUsbBackend() {
    static const BrmUsbBackend* const backend = [] {
        const BrmUsbBackend* b = Choose();
        g_chosen = b;
        return b;
    }();
    return backend;
}

void EndUsbBackend() {
    const BrmUsbBackend* b = g_chosen.exchange(nullptr);
    if (b != nullptr && b->exit != nullptr)
        b->exit();
}

} // namespace brm
