// Picks the platform below the transport. The simulated scanner is never linked: it is loaded by
// name from beside the library (or found already loaded by the test that scripts it).

#include "UsbBackend.h"

#include "BrenmarUsbIds.h"

#include <dlfcn.h>

#include <string>

namespace brm {

namespace {

void* LoadSimulator() {
    if (void* handle = dlopen(brenmar::kLQScannerSimLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return handle;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadSimulator), &info) != 0 && info.dli_fname != nullptr) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + brenmar::kLQScannerSimLibrary;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
        }
    }
    return dlopen(brenmar::kLQScannerSimLibrary, RTLD_NOW | RTLD_LOCAL);
}

const BrmUsbBackend* Choose() {
    if (!brenmar::UseSimulatedUsb())
        return LibusbBackend();
    void* handle = LoadSimulator();
    if (handle == nullptr)
        return nullptr;
    using Entry = const BrmUsbBackend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "LQScannerSim_Backend"));
    const BrmUsbBackend* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != BRM_USB_BACKEND_VERSION) {
        dlclose(handle);
        return nullptr;
    }
    return table; // kept loaded for the life of the process
}

} // namespace

const BrmUsbBackend* CurrentUsbBackend() {
    static const BrmUsbBackend* const backend = Choose();
    return backend;
}

} // namespace brm
