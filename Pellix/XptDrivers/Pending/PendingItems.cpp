// Stand-in bodies of the driver's new items, upstream data and the pocket decision operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

void ScannerPlugIn_XptDriver::NewItem(std::string, int32_t) {}
void ScannerPlugIn_XptDriver::NewItemEx(std::string, std::string) {}
void ScannerPlugIn_XptDriver::EndOfUpstreamData(std::string, std::string) {}
bool ScannerPlugIn_XptDriver::SetItemReference(std::string, void*, int32_t) { return false; }
bool ScannerPlugIn_XptDriver::GetItemReference(std::string, void*& reference, int32_t) {
    reference = nullptr;
    return false;
}
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportNewItem() { ClearPendingNewItem(); }
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportSetItemOutput(long) {}
ItemInfo* ScannerPlugIn_XptDriver::GetCurrentItem() { return nullptr; }
void ScannerPlugIn_XptDriver::GetDriverUpstreamData(ItemInfo&) {}
bool ScannerPlugIn_XptDriver::ContinueItem() { return PellixDriverBase::ContinueItem(); }
std::string ScannerPlugIn_XptDriver::GetItemProcessingInstructions(ItemInfo*) { return {}; }
void ScannerPlugIn_XptDriver::OnPluginNewItem(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginNewItemData(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginEndOfUpstreamData(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
