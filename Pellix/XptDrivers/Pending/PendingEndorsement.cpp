// Stand-in bodies of the driver's endorsement operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

bool ScannerPlugIn_XptDriver::UseBatchEndorseMode(std::string, PellixSides) { return false; }
bool ScannerPlugIn_XptDriver::UseCurrentItemEndorseMode(std::string, PellixSides) { return false; }
bool ScannerPlugIn_XptDriver::UseNextItemEndorseMode(std::string, PellixSides, bool) { return false; }
bool ScannerPlugIn_XptDriver::UsePluginDefinedEndorsementMode(std::string, PellixSides, std::string) { return false; }
bool ScannerPlugIn_XptDriver::RequestItemEndorsement(std::string, PellixSides, std::string) { return false; }
std::string ScannerPlugIn_XptDriver::GetItemEndorsementXML(PellixSides, ItemInfo*, bool) { return {}; }
bool ScannerPlugIn_XptDriver::OnRetrieveEndorsementFromApp(PellixSides, PellixEndorseMode) { return false; }
void ScannerPlugIn_XptDriver::OnPluginDoReadyToSetEndorsmentEvent(PARAM_TYPE, PARAM_TYPE) {}
bool ScannerPlugIn_XptDriver::SetEndorseText(PellixSides side, long line, const char* text) {
    return PellixDriverBase::SetEndorseText(side, line, text);
}
bool ScannerPlugIn_XptDriver::SetFixedEndorseText(PellixSides side, long line, const char* text) {
    return PellixDriverBase::SetFixedEndorseText(side, line, text);
}
