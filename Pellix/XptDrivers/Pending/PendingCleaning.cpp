// Stand-in bodies of the driver's cleaning mode operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

bool ScannerPlugIn_XptDriver::StartCleaningMode(PellixCleaningModes mode) {
    return PellixDriverBase::StartCleaningMode(mode);
}
bool ScannerPlugIn_XptDriver::CancelCleaningMode() { return PellixDriverBase::CancelCleaningMode(); }
bool ScannerPlugIn_XptDriver::CleaningModeFinished() { return false; }
bool ScannerPlugIn_XptDriver::OemCleaningModeFinished(std::string, bool) { return false; }
void ScannerPlugIn_XptDriver::PellixCleaningBeginning() {}
