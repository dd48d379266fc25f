// Stand-in bodies of the driver's images, finishing, pocketing and removal of items operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

void ScannerPlugIn_XptDriver::NewImage(std::string, void*, int32_t, std::string) {}
void ScannerPlugIn_XptDriver::ItemFinished(std::string, std::string) {}
void ScannerPlugIn_XptDriver::ItemSuspended(std::string, int32_t) {}
void ScannerPlugIn_XptDriver::OnPluginNewImage(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginItemFinished(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginItemSuspended(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnFireItemIsSuspended(PARAM_TYPE, PARAM_TYPE) {}
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportItemInPocket(long) {}
void ScannerPlugIn_XptDriver::OnReadyToRemoveItemFromList(ItemInfo&) {}
void ScannerPlugIn_XptDriver::TestForTrackClear() { PellixDriverBase::TestForTrackClear(); }
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportTrackIsClear() {
    PellixDriverBase::ReadyToFireOnTransportTrackIsClear();
}
bool ScannerPlugIn_XptDriver::SuspendItem() { return PellixDriverBase::SuspendItem(); }
bool ScannerPlugIn_XptDriver::RemoveItem() { return PellixDriverBase::RemoveItem(); }
bool ScannerPlugIn_XptDriver::ClearTrack() { return PellixDriverBase::ClearTrack(); }
void ScannerPlugIn_XptDriver::DeleteActiveItems() {}
