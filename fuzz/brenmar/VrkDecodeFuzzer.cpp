// Decodes arbitrary samples through both VRK instances under any sampling kind, density, direction,
// font, trims and read mode; every code line stays inside its 200 characters.
#include "MagneticDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16)
        return 0;
    const unsigned kind = data[0] % 13;
    const unsigned density = 30000u + (unsigned(data[1]) << 8 | data[2]) * 2;
    const unsigned direction = data[3] % 4;
    const unsigned font = data[4] % 4;
    const int endTrim = data[5] % 4 == 0 ? 0 : int(data[6]) * 10;
    const int startTrim = data[5] % 4 == 1 ? int(data[7]) * 10 : 0;
    const unsigned mode = data[8] % 4;
    // The rest are the samples: bytes for the 8-bit kinds, words otherwise, optionally repeated to
    // reach full-length waveforms.
    const size_t repeat = 1 + (data[9] % 4 == 0 ? 32768 / (size - 15) : 0);
    std::vector<uint8_t> bytes;
    for (size_t r = 0; r < repeat && bytes.size() < 2 * 32768; ++r)
        bytes.insert(bytes.end(), data + 10, data + size);
    bytes.resize(bytes.size() + 2, 0);
    const unsigned count = unsigned((bytes.size() - 2) / ((kind == 1 || kind == 9) ? 1 : 2));
    std::vector<uint8_t> copy = bytes;
    VRKDEC_SamplesDef(kind, 2, int(data[10]), int(data[11]) * 4, density, direction, 0.13);
    VRKDEC_Decode(copy.data(), count, font, endTrim, startTrim);
    char text[256];
    int length = VRKDEC_GetCodelineString(mode, '@', text);
    if (length < 0 || length >= 200 || std::strlen(text) != size_t(length))
        std::abort();
    copy = bytes;
    MICRDEC_SamplesDef(kind, 2, int(data[10]), int(data[11]) * 4, density, direction, 0.13);
    MICRDEC_Decode(copy.data(), count, font, endTrim, startTrim);
    uint16_t* positions = nullptr;
    if (std::strlen(MICRDEC_GetCodeline(mode, '#', &positions)) >= 200 || positions == nullptr)
        std::abort();
    copy = bytes;
    BRMMICRDEC_SamplesDef(int(kind), 2, 0, 65535, int(density), int(direction));
    BRMMICRDEC_Decode(copy.data(), count, 0, 0, 0);
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
    return 0;
}
