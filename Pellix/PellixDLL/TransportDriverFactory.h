#pragma once
// The one place that decides which transport driver the API object creates. Its definition is
// linked into the shipped library only, so that a test build of the library can bring its own.

class PellixAPIInterfaceBase;

// A new driver, owned by the caller; null when none can be made. Weak, so that a program may link
// the core's classes without any driver: the function's address is then null.
PellixAPIInterfaceBase* CreateTransportDriver() __attribute__((weak));
