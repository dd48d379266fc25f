#pragma once
// The Morrow road over the simulated MR-T4 in raw mode: the bundle gets the raw road (the stand-in
// driver's raw form, the chain) and the code-line decoder with its libraries, settings and
// dictionaries.
#include "MRT4SimCommands.h"
#include "MorrowRoadFixture.h"
#include "TempHome.h"

#include <cstdint>
#include <filesystem>

namespace pellix::test::morrow {

class MorrowRawRoadRun : public MorrowRoadRun {
protected:
    // Raw form 1: 12-bit packed rows; 2: one JPEG stream a side. `protocol` is the scanner's
    // bDeviceProtocol (0 the first protocol).
    void InstallRaw(uint8_t form = 1, uint8_t protocol = 1) {
        ASSERT_NO_FATAL_FAILURE(Install());
        const std::filesystem::path drivers = m_Bundle / "drivers", built = MORROW_RAW_DRIVERS;
        for (const char* file : {"MsdCoreRaw.so", "libPixvoMRT4.so", "libMrlIp.so", "libMrlMocr.so", "libMrlWin.so",
                                 "libMrlMicr.so", "libGlyvon.so", "micr.myd", "torvel.myd", "quillan.myd",
                                 "micrdefault.myd", "mocr.ini", "mocr_torvel.ini", "mocr_quillan.ini", "micr.jpd",
                                 "cmc7.jpd"})
            if (std::filesystem::exists(built / file))
                InstallFile(built / file, drivers / file);
        MRT4SimConfig config{};
        config.protocol = protocol;
        config.raw = form;
        sim.attach(&config);
    }
};

} // namespace pellix::test::morrow
