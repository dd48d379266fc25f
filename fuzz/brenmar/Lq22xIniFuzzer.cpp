// A 22x device ini section from the input: every setting read lies in its range, and what is
// written back into a file reads back as the same settings.

#include "IniMem.h"
#include "host/DeviceIni.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = [] {
        char pattern[] = "/tmp/brm-fuzz-22x-ini-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(pattern);
    }();
    const std::string text = "[Scanner]\n" + std::string(reinterpret_cast<const char*>(data), size);
    brm::CIniMem ini;
    ini.LoadMem(text.c_str(), "Scanner", nullptr);
    brm::host::DeviceSettings s;
    brm::host::PhotoOutSettings photo;
    brm::host::LoadFromIniMem22x(s, photo, ini);
    const bool ranges = (s.front.color == 0 || s.front.color == 1) && (s.rear.color == 0 || s.rear.color == 1) &&
                        (s.front.resolution == 100 || s.front.resolution == 200) &&
                        s.rear.resolution == s.front.resolution && photo.thresholdOffset >= 1 &&
                        photo.thresholdOffset <= 255 && photo.tripPixels >= 1 && photo.tripPixels <= 1000 &&
                        photo.enable <= 1 && s.doubleFeedDelay <= 1000 && s.doubleFeedMode <= 2;
    if (!ranges)
        std::abort();
    // A control character in the font name would end its line for the file writer: such names are
    // taken as they are and not written back here.
    for (const char* c = s.printerFont; *c != 0; ++c)
        if (static_cast<unsigned char>(*c) < 0x20)
            return 0;
    std::remove(file.c_str());
    if (brm::host::SaveToINIFile22x(s, photo, file.c_str(), nullptr) != 1)
        std::abort();
    std::ifstream in(file, std::ios::binary);
    std::stringstream saved;
    saved << in.rdbuf();
    brm::CIniMem back;
    back.LoadMem(saved.str().c_str(), "LQ200 CONFIG", nullptr);
    brm::host::DeviceSettings t;
    brm::host::PhotoOutSettings photoBack;
    brm::host::LoadFromIniMem22x(t, photoBack, back);
    // The font name is text as the application wrote it; the other settings must come back.
    std::memcpy(t.printerFont, s.printerFont, sizeof t.printerFont);
    t.micrSaveSamples = s.micrSaveSamples;
    if (!(t == s) || photoBack.thresholdOffset != photo.thresholdOffset || photoBack.tripPixels != photo.tripPixels)
        std::abort();
    return 0;
}
