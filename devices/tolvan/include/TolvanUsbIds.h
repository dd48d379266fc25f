#pragma once
// The USB identities of the Scryon X family, shared by the engine's USB layers and the simulated
// scanner. The values are placeholders: a real scanner needs the maker's vendor and product ids.

#include <cstdint>

namespace tolvan {

// A scanner without firmware enumerates as the loader unit; once its firmware runs it comes back
// with the scanner product id.
constexpr uint16_t kScryonXVendorId = 0xF1A0;
constexpr uint16_t kScryonXLoaderProductId = 0x0100;
constexpr uint16_t kScryonXScannerProductId = 0x0200;

// A firmware image carries these bytes followed by its version number (four bytes, most
// significant first) somewhere in its data; the simulated scanner finds the version there.
constexpr char kFirmwareIdentityTag[] = "TOLVAN-SXFW";
constexpr unsigned kFirmwareIdentityTagLength = sizeof(kFirmwareIdentityTag) - 1;

// Versions that the engine expects of a running scanner: the scanner image and the My Scryon X image.
constexpr uint32_t kScryonXPlusFirmwareVersion = 0x03050206;
constexpr uint32_t kMyScryonXFirmwareVersion = 0x02060000;

} // namespace tolvan
