// Picks the platform below the transport. The simulated MR-T4 is never linked: it is loaded by name
// from beside the library (or found already loaded by the test that scripts it).

#include "UsbBackend.h"

#include "MorrowPlatform.h"

#include <dlfcn.h>

#include <string>

namespace mrlusb {

namespace {

void* LoadSimulator() {
    if (void* handle = dlopen(morrow::kMrT4SimLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
        return handle;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LoadSimulator), &info) != 0 && info.dli_fname != nullptr) {
        std::string path = info.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + morrow::kMrT4SimLibrary;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                return handle;
        }
    }
    return nullptr; // never from the library search path or the working folder
}

const MrlUsbBackend* Choose() {
    if (!morrow::UseSimulatedUsb())
        return LibusbBackend();
    void* handle = LoadSimulator();
    if (handle == nullptr)
        return nullptr;
    using Entry = const MrlUsbBackend* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "MRT4Sim_Backend"));
    const MrlUsbBackend* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != MRL_USB_BACKEND_VERSION) {
        dlclose(handle);
        return nullptr;
    }
    return table; // kept loaded for the life of the process
}

} // namespace

const MrlUsbBackend* CurrentBackend() {
    static const MrlUsbBackend* const backend = Choose();
    return backend;
}

} // namespace mrlusb
