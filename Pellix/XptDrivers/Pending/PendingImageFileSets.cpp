// Stand-in bodies of the driver's image file sets operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

// The sink is never made until image file sets are built; then this deletes it.
void ScannerPlugIn_XptDriver::ImageCaptureDiskWriterDeleter::operator()(ImageCaptureDiskWriter*) const noexcept {}
bool ScannerPlugIn_XptDriver::EnableImageFileSets() { return true; }
void ScannerPlugIn_XptDriver::DisableImageFileSets() {}
void ScannerPlugIn_XptDriver::SetupImageFilesetOptions() {}
bool ScannerPlugIn_XptDriver::SaveImageFileSetInfo(ItemInfo&) { return false; }
PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetNameEx(const char* name) {
    return PellixDriverBase::SetImageFileSetNameEx(name);
}
bool ScannerPlugIn_XptDriver::SetImageFileSetDirectory(const char* folder) {
    return PellixDriverBase::SetImageFileSetDirectory(folder);
}
PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetHeaderTextEx(const char* text) {
    return PellixDriverBase::SetImageFileSetHeaderTextEx(text);
}
PellixReturnValues ScannerPlugIn_XptDriver::SetImageFileSetItemTextEx(const char* text) {
    return PellixDriverBase::SetImageFileSetItemTextEx(text);
}
