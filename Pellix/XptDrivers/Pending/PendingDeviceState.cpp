// Stand-in bodies of the driver's device state, idle reports, buttons and disconnection operations until their own file is written: each
// does the least that keeps the driver sound (base operations go to the base, plug-in messages are
// freed, callbacks answer their failure value). Delete this file when the real one arrives.

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

using QDR::Thread::PARAM_TYPE;

void ScannerPlugIn_XptDriver::DeviceDisconnected(std::string) {}
void ScannerPlugIn_XptDriver::RequestPluginDisconnect() {}
void ScannerPlugIn_XptDriver::DeviceIsIdle(std::string) {}
void ScannerPlugIn_XptDriver::ButtonPushed(std::string, PellixButtonTypes) {}
void ScannerPlugIn_XptDriver::OnPluginDeviceDisconnected(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginDisconnectRequested(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
void ScannerPlugIn_XptDriver::OnPluginDeviceIsIdle(PARAM_TYPE first, PARAM_TYPE) { CleanupMessage(first); }
