#pragma once
// Fixed names of Morrow's libraries on this platform. Each name is kept here only.

namespace morrow {

// The Morrow plug-in: the plug-in core it loads from its drivers folder, and the core's exports.
constexpr const char* kDriversFolder = "drivers";
constexpr const char* kPluginCoreFile = "MsdCorePellixPlugin.so";
constexpr const char* kPluginCoreFactory = "CreateMsdScanPellixPlugin";
constexpr const char* kPluginCoreSetLocation = "SetLocation";

} // namespace morrow
