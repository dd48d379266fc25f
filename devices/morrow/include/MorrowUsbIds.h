#pragma once
// USB identities shared by the Morrow transport and the simulated MR-T4.
//
// The ids are placeholders: a real scanner answers with its maker's vendor and product ids, which
// must be put here (and granted to the user by a udev rule) to drive one.

#include <cstdint>

namespace morrow {

constexpr uint16_t kVendorId = 0xFFF1;
constexpr uint16_t kMrT4ProductId = 0x0401;
// The maker's other models whose transfers recover from a stall by clearing both halts.
constexpr uint16_t kOtherStallProductIds[3] = {0x0301, 0x0302, 0x0303};

// Bulk endpoints of the command-block protocol.
constexpr uint8_t kEndpointOut = 0x01;
constexpr uint8_t kEndpointIn = 0x81;
// The second OUT endpoint of the other models, cleared by their stall recovery.
constexpr uint8_t kEndpointOut2 = 0x02;

} // namespace morrow
