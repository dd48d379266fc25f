// Reads arbitrary ini text into the device settings of every family (the first bytes pick the
// special-scan level and operating mode), checks the settings' ranges and derived rules, and that
// settings written into an ini file read back the same.

#include "DeviceIni.h"
#include "IniMem.h"

#include "Check.h"
#include "FuzzFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

using namespace brm::host;

namespace {

void CheckRanges(Family family, const DeviceSettings& s) {
    for (const ImageSideSettings* side : {&s.front, &s.rear}) {
        Check(side->enable == 0 || side->enable == 1, "enable is 0 or 1");
        Check(side->red >= 0 && side->red <= 100 && side->green >= 0 && side->green <= 100 && side->blue >= 0 &&
                  side->blue <= 100,
              "intensities in 0..100");
        Check(side->grayLevels >= 0 && side->grayLevels <= 2, "grey-level code in 0..2");
        Check(side->bwThreshold >= 0 && side->bwThreshold <= 15, "threshold in 0..15");
        Check(side->resolution == 100 || side->resolution == 200 || (family != Family::k23x && side->resolution == 300),
              "resolution of the family");
        Check(side->bottom >= 0 && side->bottom <= 2200 && side->top >= 0 && side->top <= 2200, "window in 0..2200");
        Check(side->contrast >= 50 && side->contrast <= 150, "contrast in 50..150");
    }
    Check(s.rear.grayLevels == s.front.grayLevels && s.rear.resolution == s.front.resolution &&
              s.rear.bottom == s.front.bottom && s.rear.top == s.front.top,
          "the rear window follows the front");
    Check(s.micrFont >= 0 && s.micrFont <= 2 && s.micrSpaces >= 0 && s.micrSpaces <= 2, "MICR codes in 0..2");
    Check(std::memchr(s.printerFont, 0, sizeof s.printerFont) != nullptr, "the font name ends");
    Check(s.rs232Parity >= 0 && s.rs232Parity <= 2, "parity in 0..2");
    Check(s.rs232CharLen == 7 || s.rs232CharLen == 8, "character length 7 or 8");
    Check(s.rs232StopBits == 1 || s.rs232StopBits == 2, "stop bits 1 or 2");
    Check(s.micrGain >= 10 && s.micrGain <= 1000, "MICR gain in 10..1000");
}

bool SameExceptUnwritten(DeviceSettings a, DeviceSettings b) {
    // Not written back: sample saving; a delay kept as its 16 bits reads back at the limit.
    a.micrSaveSamples = b.micrSaveSamples = 0;
    if (a.doubleFeedDelay > 1000)
        a.doubleFeedDelay = 1000;
    std::memset(a.printerFont, 0, sizeof a.printerFont);
    std::memset(b.printerFont, 0, sizeof b.printerFont);
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    IniContext context;
    context.specialScanLevel = data[0] & 3u;
    context.operatingMode = data[1];
    const std::string text = "[S]\n" + std::string(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string& path = FuzzFilePath("brm-ini-section");
    for (Family family : {Family::k24x, Family::k1xx, Family::k23x}) {
        brm::CIniMem ini;
        if (ini.LoadMem(text.c_str(), "S", nullptr) != 1)
            return 0;
        DeviceSettings s;
        Check(LoadFromIniMem(family, s, ini, context) == 1, "reading answers 1");
        CheckRanges(family, s);

        std::remove(path.c_str());
        Check(SaveToINIFile(family, s, path.c_str(), "S") == 1, "writing answers 1");
        brm::CIniMem back;
        Check(back.LoadFile(path.c_str(), "S") == 1, "the written file loads");
        DeviceSettings again;
        Check(LoadFromIniMem(family, again, back, context) == 1, "reading back answers 1");
        Check(SameExceptUnwritten(s, again), "written settings read back the same");
    }
    return 0;
}
