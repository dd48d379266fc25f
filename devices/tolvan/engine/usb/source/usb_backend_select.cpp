// Picks the platform of the USB driver layer. The simulated scanner is never linked: it is loaded
// by name like the engines' other libraries, so an engine without it still starts on libusb.

#include "usb_backend.h"

#include "SimulatedUsbLoader.h"
#include "TolvanPlatform.h"
#include "cmn.h"

#include <dlfcn.h>

#include <string>

namespace tolvanusb {

namespace {

// The simulator from the engines' library folder, else the one already loaded, else beside the library that holds this code
// (the engine's own folder), else by name alone: a name alone is looked up from whoever calls
// dlopen, which an interposed dlopen changes.
void* LoadSimulator() {
    const std::string configured = std::string(tolvan::LibraryFolder()) + "/" + tolvan::kScryonXSimLibrary;
    if (void* handle = dlopen(configured.c_str(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    // One the process already holds is the scanner its other users see; else the engine's own folder.
    if (void* handle = simusb::LoadSimulator(tolvan::kScryonXSimLibrary, simusb::SearchPath::Never))
        return handle;
    return cmnLoadLibrary(tolvan::kScryonXSimLibrary);
}

} // namespace

bool LoadBackend(const TolvanUsbBackend** backend, void** library) {
    *library = nullptr;
    if (!tolvan::UseSimulatedUsb()) {
        *backend = LibusbBackend();
        return true;
    }
    void* handle = LoadSimulator();
    if (handle == nullptr) {
        cmnLog("source/cmn_usb", __LINE__, ERROR, "USB backend %s not available", tolvan::kScryonXSimLibrary);
        return false;
    }
    using Entry = const TolvanUsbBackend* (*)();
    auto entry = reinterpret_cast<Entry>(cmnGetProcAddress(handle, "ScryonXSim_Backend"));
    const TolvanUsbBackend* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != TOLVAN_USB_BACKEND_VERSION) {
        cmnLog("source/cmn_usb", __LINE__, ERROR, "USB backend %s has no usable table", tolvan::kScryonXSimLibrary);
        cmnFreeLibrary(handle);
        return false;
    }
    *backend = table;
    *library = handle;
    return true;
}

void UnloadBackend(void* library) {
    if (library != nullptr)
        cmnFreeLibrary(library);
}

} // namespace tolvanusb
