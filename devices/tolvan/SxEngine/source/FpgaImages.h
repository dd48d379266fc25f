#pragma once
// The FPGA bitstreams and the built-in flash image that the engine carries. They are placeholders
// of the real sizes (a real scanner needs the maker's data): deterministic bytes, and for the flash
// image the layout's unprogrammed parameters, a version word and a valid CRC-32.

namespace SXEngine {

struct FpgaBitstream {
    const unsigned char* data;
    unsigned int length;
};

FpgaBitstream FPGA_OLIVETTI_PRT_VER3X();
FpgaBitstream FPGA_HP_600_ROHS_FULL_STEP();
FpgaBitstream FPGA_HP_600_ROHS_NO_MICR_BUG();
FpgaBitstream FPGA_HP_96_ROHS_FULL_STEP();
FpgaBitstream FPGA_HP_96_ROHS_NO_MICR_BUG();

// 131072 bytes.
const unsigned char* FPGABufferVBB();
constexpr unsigned short kBuiltInFlashVersion = 0x0FFF;

} // namespace SXEngine
