#pragma once
// The sixteen calibration profiles of a template (white and black references per side and light),
// 2,048 bytes each, with the configuration data types and mechanical file ids that name them.
//
// Held by each of `ScannerLQ24xDeviceTemplate`, `ScannerBRMLq1xxDeviceTemplate` and
// `ScannerLQ23xDeviceTemplate`; read and written by `GetCfgData`/`SetCfgData` (profile types), kept
// in the mechanical file by `SaveNewMechConfig`/`LoadActualMechConfig`, and read by the edge
// search, `ConfigSw` and `CalcOnBoardCompensationParameters`.

#include <array>
#include <cstdint>

namespace brm::host {

class ProfileStore {
public:
    static constexpr unsigned kProfileBytes = 2048;
    static constexpr unsigned kProfiles = 16;

    // Types 1..4 and 13..24.
    static bool IsProfileType(unsigned type);
    // The mechanical file's ids 256..271 for the types, 0 / type 0 for anything else.
    static unsigned FileIdOfType(unsigned type);
    static unsigned TypeOfFileId(unsigned fileId);

    // The block of a profile type, null for any other type.
    uint8_t* Profile(unsigned type);
    const uint8_t* Profile(unsigned type) const;

    // `GetCfgData` of a profile type: `count` bytes (the side's pixel count) into a buffer of
    // `length`, which is zeroed first. 0 when the buffer is shorter or the count above 2,048.
    int Read(unsigned type, unsigned count, uint8_t* buffer, unsigned length) const;
    // `SetCfgData` of a profile type: stores `count` bytes on the host side only.
    int Write(unsigned type, unsigned count, const uint8_t* buffer, unsigned length);

private:
    static int IndexOf(unsigned type);
    std::array<std::array<uint8_t, kProfileBytes>, kProfiles> m_blocks{};
};

} // namespace brm::host
