// A first-generation device ini section from the input: every setting must lie in its range, and
// the image channel entries built from it must keep their windows inside the sensor.

#include "Lq200.h"

#include "IniMem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fg = brm::first;
    const std::string text = "[F]\n" + std::string(reinterpret_cast<const char*>(data), size);
    brm::CIniMem ini;
    ini.LoadMem(text.c_str(), "F", "fuzz");
    static ScannerInterface pipe;
    Lq200 t(&pipe);
    const uint16_t resolution = 200, valid = 832;
    for (unsigned s = 0; s < 2; ++s) {
        std::memcpy(t.records.sensor[s].data() + fg::sn::kResolution, &resolution, 2);
        std::memcpy(t.records.sensor[s].data() + fg::sn::kValid, &valid, 2);
    }
    if (t.LoadFromIniMem(ini) != 1)
        std::abort();
    const fg::Settings& st = t.settings;
    for (const fg::ImageSide* side : {&st.front, &st.rear, &st.auxFront, &st.auxRear}) {
        if (side->grayLevels < 0 || side->grayLevels > 2 || (side->resolution != 100 && side->resolution != 200) ||
            side->bottom < 0 || side->bottom > 2200 || side->top < 0 || side->top > 2200 || side->contrast < 50 ||
            side->contrast > 200 || side->bwThreshold < 0 || side->bwThreshold > 15)
            std::abort();
    }
    if (st.printerFont[sizeof st.printerFont - 1] != 0)
        std::abort();
    t.ScannerConfig();
    for (const auto& entry : t.records.channel) {
        uint32_t first, end;
        std::memcpy(&first, entry.data() + fg::ch::kFirstPixel, 4);
        std::memcpy(&end, entry.data() + fg::ch::kEndPixel, 4);
        if (end > valid || first >= valid || end <= first)
            std::abort();
    }
    return 0;
}
