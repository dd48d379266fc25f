// Placeholder FPGA bitstreams and flash image, made once on first use.

#include "FpgaImages.h"

#include "FpgaUtils.h"

#include <vector>

namespace SXEngine {

namespace {

std::vector<unsigned char> Pseudo(unsigned int length, unsigned int seed) {
    std::vector<unsigned char> bytes(length);
    unsigned int state = seed * 2654435761u + 1;
    for (unsigned int i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (unsigned char)state;
    }
    return bytes;
}

FpgaBitstream Stream(unsigned int length, unsigned int seed) {
    // One per symbol: each function keeps its own copy alive for the life of the library.
    static std::vector<unsigned char>* streams[5] = {};
    static const bool made = [] {
        const unsigned int lengths[5] = {69900, 66404, 69900, 66404, 69900};
        for (unsigned int k = 0; k < 5; ++k)
            streams[k] = new std::vector<unsigned char>(Pseudo(lengths[k], k + 1));
        return true;
    }();
    (void)made;
    return {streams[seed]->data(), length};
}

} // namespace

FpgaBitstream FPGA_OLIVETTI_PRT_VER3X() { return Stream(69900, 0); }
FpgaBitstream FPGA_HP_600_ROHS_FULL_STEP() { return Stream(66404, 1); }
FpgaBitstream FPGA_HP_600_ROHS_NO_MICR_BUG() { return Stream(69900, 2); }
FpgaBitstream FPGA_HP_96_ROHS_FULL_STEP() { return Stream(66404, 3); }
FpgaBitstream FPGA_HP_96_ROHS_NO_MICR_BUG() { return Stream(69900, 4); }

const unsigned char* FPGABufferVBB() {
    static const std::vector<unsigned char>* image = [] {
        auto* bytes = new std::vector<unsigned char>(Pseudo(CFpgaUtils::kFlashSize, 99));
        unsigned char* flash = bytes->data();
        // The parameter block as a board that was never calibrated has it.
        for (unsigned int i = CFpgaUtils::kBaudOffset; i < CFpgaUtils::kVersionOffset; ++i)
            flash[i] = 0xFF;
        flash[CFpgaUtils::kBaudOffset] = 0x25; // 9600, high byte first
        flash[CFpgaUtils::kBaudOffset + 1] = 0x80;
        for (unsigned int n = 0; n < CFpgaUtils::kGainLutSize; ++n)
            flash[CFpgaUtils::kGainLutOffset + n] = (unsigned char)(64 + 2 * n);
        flash[CFpgaUtils::kVersionOffset] = (unsigned char)(kBuiltInFlashVersion >> 8);
        flash[CFpgaUtils::kVersionOffset + 1] = (unsigned char)kBuiltInFlashVersion;
        CFpgaUtils utils(flash);
        utils.SetCRC32(flash);
        return bytes;
    }();
    return image->data();
}

} // namespace SXEngine
