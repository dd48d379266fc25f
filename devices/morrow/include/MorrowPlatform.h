#pragma once
// Fixed names of Morrow's libraries on this platform, and the settings that change their behaviour.
// Each name is kept here only, and each setting is read here only.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// --- Plug-in core, USB transport, simulated MR-T4 ---
// The companions the plug-in core loads from its location.
constexpr const char* kDriverFile = "MsdCore.so";
constexpr const char* kUsbTransportFile = "MrlUSBLinux.so";
constexpr const char* kVsLinuxFile = "MrlVSLinux.so";
constexpr const char* kVsLinuxSystemPath = "/usr/local/lib/MrlVSLinux.so";
// The simulated MR-T4, loaded by name from beside the transport.
constexpr const char* kMrT4SimLibrary = "libMRT4Sim.so";

namespace platform_detail {
inline const char* Setting(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? text : nullptr;
}
} // namespace platform_detail

// Test-only speed-up: every sleep and time-out of the plug-in core, the transport and the simulated
// MR-T4 is divided by it. 1 (real time) unless PELLIX_MORROW_TIME_SCALE holds a whole number from 1
// to 1000.
inline int TimeScale() {
    static const int scale = [] {
        const char* text = platform_detail::Setting("PELLIX_MORROW_TIME_SCALE");
        if (text == nullptr)
            return 1;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        return (end != text && *end == '\0' && value >= 1 && value <= 1000) ? int(value) : 1;
    }();
    return scale;
}

// A time in milliseconds on the time scale, never below 1.
inline long ScaledMs(long ms) {
    const long scaled = ms / TimeScale();
    return scaled > 0 ? scaled : 1;
}

// PELLIX_MORROW_USB=sim puts the simulated MR-T4 below the transport; the default is libusb.
inline bool UseSimulatedUsb() {
    static const bool sim = [] {
        const char* text = platform_detail::Setting("PELLIX_MORROW_USB");
        return text != nullptr && std::strcmp(text, "sim") == 0;
    }();
    return sim;
}

// The simulated MR-T4's scenario file, when PELLIX_MRT4_SIM_SCENARIO names one.
inline const char* SimScenarioFile() {
    return platform_detail::Setting("PELLIX_MRT4_SIM_SCENARIO");
}

// The folder of the debug logs (PELLIX_MORROW_DEBUG_DIR, default /tmp), ending in '/'.
inline std::string DebugDir() {
    const char* folder = platform_detail::Setting(kDebugDirSetting);
    std::string result = folder != nullptr ? folder : kDefaultDebugDir;
    if (result.back() != '/')
        result += '/';
    return result;
}

// The parent of the plug-in core's private page folders: PELLIX_MORROW_TMPDIR, else TMPDIR, else /tmp.
inline std::string PageTempParent() {
    if (const char* folder = platform_detail::Setting("PELLIX_MORROW_TMPDIR"))
        return folder;
    if (const char* folder = platform_detail::Setting("TMPDIR"))
        return folder;
    return "/tmp";
}

// Where LogMode finds MrlVSLinux.so: PELLIX_MORROW_VSLINUX, else the system path.
inline std::string VsLinuxPath() {
    const char* path = platform_detail::Setting("PELLIX_MORROW_VSLINUX");
    return path != nullptr ? path : kVsLinuxSystemPath;
}
// --- end of the plug-in core, USB transport, simulated MR-T4 ---

} // namespace morrow
