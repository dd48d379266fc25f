// Stand-in bodies of the driver's feeding operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

bool ScannerPlugIn_XptDriver::StartFeeding(PellixFeedSources source, long count) {
    return PellixDriverBase::StartFeeding(source, count);
}
bool ScannerPlugIn_XptDriver::StopFeeding() { return PellixDriverBase::StopFeeding(); }
void ScannerPlugIn_XptDriver::OnStartFeedingRequest(PARAM_TYPE, PARAM_TYPE) {}
void ScannerPlugIn_XptDriver::ProcessFeedingRequest(PARAM_TYPE, PARAM_TYPE) {}
void ScannerPlugIn_XptDriver::FeedingStopped(std::string, PellixFeedSources, PellixFeedingStoppedReasons) {}
void ScannerPlugIn_XptDriver::OnPluginFeedingStopped(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
