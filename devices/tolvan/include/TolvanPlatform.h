#pragma once
// Fixed names and paths of the Tolvan libraries on this platform, and the environment settings that
// replace them in tests. Each setting is read here only.

#include <cstdlib>

namespace tolvan {

// The configuration file of the engines and the front library.
constexpr const char* kConfigurationFile = "/etc/tolvan/scryonapi.conf";
// The folder cmnLoadLibrary tries before the loader's own search.
constexpr const char* kLibraryFolder = "/usr/local/lib";
// The outside OCR library of the engines, loaded by name.
constexpr const char* kLumocOcrLibrary = "libLumocOcr.so";
// The first folder where the engines look for the OCR library's model folder.
constexpr const char* kOcrModelRoot = "/etc/tolvan";
// The system-wide name that lets one SX engine run per machine.
constexpr const char* kSxEngineInstanceName = "SXEngineDll_OneInstanceTest";
// The simulated Scryon X, loaded by name by the USB driver layer when the setting below asks for it.
constexpr const char* kScryonXSimLibrary = "libScryonXSim.so";

inline const char* SettingOr(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

inline const char* ConfigurationFile() {
    return SettingOr("PELLIX_SCRYONAPI_CONF", kConfigurationFile);
}
inline const char* LibraryFolder() {
    return SettingOr("PELLIX_TOLVAN_LIBDIR", kLibraryFolder);
}
inline const char* OcrModelRoot() {
    return SettingOr("PELLIX_TOLVAN_OCR_MODEL_ROOT", kOcrModelRoot);
}
// The engine opens it; the Tolvan plug-in removes a stale one before it loads the front library.
inline const char* SxEngineInstanceName() {
    return SettingOr("PELLIX_SXENGINE_INSTANCE", kSxEngineInstanceName);
}

// The USB driver layer's backend: "sim" for the simulated Scryon X, anything else for libusb.
inline bool UseSimulatedUsb() {
    const char* value = std::getenv("PELLIX_TOLVAN_USB");
    return value != nullptr && value[0] == 's' && value[1] == 'i' && value[2] == 'm' && value[3] == '\0';
}
// The scenario file the simulated Scryon X loads at its first use; null when none is named.
inline const char* ScryonXSimScenario() {
    return SettingOr("PELLIX_SCRYONX_SIM_SCENARIO", nullptr);
}

// Test-only speed-up: every sleep and time-out is divided by it and the tick runs that much faster.
// 1 (real time) unless PELLIX_TOLVAN_TIME_SCALE holds a whole number from 1 to 1000.
inline int TimeScale() {
    static const int scale = [] {
        const char* text = std::getenv("PELLIX_TOLVAN_TIME_SCALE");
        if (text == nullptr)
            return 1;
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        return (end != text && *end == '\0' && value >= 1 && value <= 1000) ? int(value) : 1;
    }();
    return scale;
}

} // namespace tolvan
