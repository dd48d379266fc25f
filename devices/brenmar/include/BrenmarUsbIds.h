#pragma once
// USB identities shared by the library's transport and the simulated LQ scanner.
//
// The vendor id is a placeholder: a real scanner answers with its maker's vendor id, which must be
// put here to drive one.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brenmar {

constexpr uint16_t kVendorId = 0xFFF0;

// A firmware image carries this tag followed by its release text (NUL-ended) in its data; a
// program without it is a loader.
constexpr const char kFirmwareReleaseTag[] = "BRMFWREL:";

// The simulated scanner, loaded by name from beside libBRMAPI.so.
constexpr const char* kLQScannerSimLibrary = "libLQScannerSim.so";

// Test and no-hardware runs: PELLIX_BRENMAR_USB=sim puts the simulated scanner below the transport.
inline bool UseSimulatedUsb() {
    static const bool sim = [] {
        const char* text = std::getenv("PELLIX_BRENMAR_USB");
        return text != nullptr && std::strcmp(text, "sim") == 0;
    }();
    return sim;
}

} // namespace brenmar
