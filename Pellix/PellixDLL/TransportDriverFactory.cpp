// The transport driver of the shipped library: the plug-in host.

#include "PellixDLL/TransportDriverFactory.h"

#include "XptDrivers/ScannerPlugIn_XptDriver.h"

PellixAPIInterfaceBase* CreateTransportDriver() { return new ScannerPlugIn_XptDriver(); }
