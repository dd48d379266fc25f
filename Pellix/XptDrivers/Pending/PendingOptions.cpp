// Stand-in bodies of the driver's the generic options document and the option change cycle operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

std::string ScannerPlugIn_XptDriver::ConvertGenericOptionsObjectToXmlString(GenericOptions&) { return {}; }
std::string ScannerPlugIn_XptDriver::ConvertIniFileToXmlString(const char*, const char*) { return {}; }
bool ScannerPlugIn_XptDriver::TranslateGenericOptions() { return true; }
bool ScannerPlugIn_XptDriver::PrepareToChangeOptions() { return PellixDriverBase::PrepareToChangeOptions(); }
bool ScannerPlugIn_XptDriver::EnableOptions() { return PellixDriverBase::EnableOptions(); }
bool ScannerPlugIn_XptDriver::ReadyToChangeOptions(std::string) { return false; }
bool ScannerPlugIn_XptDriver::OptionsEnabled(std::string) { return false; }
bool ScannerPlugIn_XptDriver::GetDriverOptionsFileName(std::string&) { return false; }
bool ScannerPlugIn_XptDriver::GetGenericOptionsFileName(std::string&) { return false; }
bool ScannerPlugIn_XptDriver::GetTransportInfoFileName(std::string&) { return false; }
void ScannerPlugIn_XptDriver::OnEnableOptionsRequest(PARAM_TYPE, PARAM_TYPE) {}
void ScannerPlugIn_XptDriver::OnOptionsEnabled(PARAM_TYPE, PARAM_TYPE) {}
void ScannerPlugIn_XptDriver::OnPluginReadyToChangeOptions(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginOptionsEnabled(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::ReadyToFireOnTransportOverrideOptions() {
    PellixDriverBase::ReadyToFireOnTransportOverrideOptions();
}
