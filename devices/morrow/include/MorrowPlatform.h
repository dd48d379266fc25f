#pragma once
// Fixed names of Morrow's libraries on this platform, and the settings that change their behaviour.
// Each name is kept here only, and each setting is read here only.

#include <cstdint>

namespace morrow {

// The Morrow plug-in: the plug-in core it loads from its drivers folder, and the core's exports.
constexpr const char* kDriversFolder = "drivers";
constexpr const char* kPluginCoreFile = "MsdCorePellixPlugin.so";
constexpr const char* kPluginCoreFactory = "CreateMsdScanPellixPlugin";
constexpr const char* kPluginCoreSetLocation = "SetLocation";

// Largest pixel storage of one image of the Morrow image libraries (an A4 page at 600 dpi in 16-bit
// colour takes about 200 MB); a description asking for more is refused.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t(1) << 30;

// --- Pixvo image pipeline ---
// The pipeline as the plug-in core loads it from its drivers folder.
constexpr const char* kPixvoFramework = "Pixvo-turbo.framework/Pixvo-turbo";
// Forms of a library file name that the pipeline's loader tries in a folder: <name>.framework/<name>
// and lib<name>.so; only the second form is tried by bare name (the loader's own search).
constexpr const char* kFrameworkInfix = ".framework/";
constexpr const char* kLibraryPrefix = "lib";
constexpr const char* kLibrarySuffix = ".so";
// Largest pixel storage of one pipeline image; a description asking for more is refused.
constexpr std::uint64_t kPixvoMaxImageBytes = kMaxImageBytes;
// --- end of the Pixvo image pipeline ---

// --- MrlIp image library and MR-T4 chain ---
// Both are built into the drivers folder; the chain's debug log lies in the debug folder
// (PELLIX_MORROW_DEBUG_DIR, default /tmp) and is written only when it exists.
constexpr const char* kMrlIpFile = "libMrlIp.so";
constexpr const char* kPixvoMrt4File = "libPixvoMRT4.so";
constexpr const char* kDebugDirSetting = "PELLIX_MORROW_DEBUG_DIR";
constexpr const char* kDefaultDebugDir = "/tmp";
constexpr const char* kPixvoLogName = "Pixvo.log";
// --- end of the MrlIp image library and MR-T4 chain ---

} // namespace morrow
