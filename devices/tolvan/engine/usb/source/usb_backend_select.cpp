// Picks the platform of the USB driver layer. The simulated scanner is never linked: it is loaded
// by name like the engines' other libraries, so an engine without it still starts on libusb.

#include "usb_backend.h"

#include "TolvanPlatform.h"
#include "cmn.h"

namespace tolvanusb {

bool LoadBackend(const TolvanUsbBackend** backend, void** library) {
    *library = nullptr;
    if (!tolvan::UseSimulatedUsb()) {
        *backend = LibusbBackend();
        return true;
    }
    void* handle = cmnLoadLibrary(tolvan::kScryonXSimLibrary);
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
