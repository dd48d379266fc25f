// Stand-in bodies of the driver's pass-through operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

std::string ScannerPlugIn_XptDriver::CallPassthroughMethod(std::string& name, std::vector<std::string>& arguments,
                                                           bool* notSupported) {
    return PellixDriverBase::CallPassthroughMethod(name, arguments, notSupported);
}
std::string ScannerPlugIn_XptDriver::BuildPassThroughXml(const std::string&, const std::vector<std::string>&) {
    return {};
}
std::string ScannerPlugIn_XptDriver::ReceivePassThroughLock(const std::string&, const std::string&) { return {}; }
void ScannerPlugIn_XptDriver::SendPassThroughMessage(std::string, std::string) {}
void ScannerPlugIn_XptDriver::OnPluginPassthroughEvent(PARAM_TYPE, PARAM_TYPE) {}
bool ScannerPlugIn_XptDriver::GetPellixAppID(std::string, int32_t, int32_t& applicationItemId) {
    applicationItemId = 0;
    return false;
}
