// Arbitrary samples through the four E-13B decoders, with the blank modes and code-line limits the
// input chooses.

#include "MICRQuill.h"
#include "cmn.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (cmnDisableLog(), true);
    (void)quiet;
    if (size < 4)
        return 0;
    const unsigned int blankMode = data[0] % 3;
    const int mostFrames = 1 + data[1] % 64;
    const unsigned long long highPass = data[2] & 1;
    const int mode = data[2] >> 1 & 3;
    std::vector<double> samples;
    for (size_t i = 4; i + 1 < size; i += 2) {
        int16_t value;
        memcpy(&value, data + i, 2);
        samples.push_back(double(value) * (data[3] % 8 + 1));
    }
    std::vector<char> line(size_t(mostFrames), 'Z');
    for (int decoder = 0; decoder < 4; ++decoder) {
        int result = 0;
        std::vector<double> copy = samples;
        double* wave = copy.empty() ? nullptr : copy.data();
        unsigned int count = unsigned(copy.size());
        switch (decoder) {
        case 0:
            result = MQDecodeMICR(wave, count, line.data(), mostFrames, '!', mode == 1 ? 0 : mode, nullptr,
                                  nullptr, blankMode, highPass, nullptr);
            break;
        case 1:
            result = MQDecodeMICRMsxPlusMULTI(wave, count, line.data(), mostFrames, '!', mode == 1 ? 0 : mode,
                                              nullptr, nullptr, blankMode, highPass, false, 0, 0, 1, 1, true,
                                              nullptr, 0, 0, 0);
            break;
        case 2:
            result = MQDecodeMICRMsxPlus2(wave, count, line.data(), mostFrames, '!', mode == 1 ? 0 : mode,
                                          nullptr, nullptr, blankMode, highPass, false, 0, 0, data[3] & 1, 1,
                                          data[3] & 2, nullptr);
            break;
        case 3:
            result = MQDecodeMICRMsxPlus(wave, count, line.data(), mostFrames, '!', 0, nullptr, nullptr,
                                         blankMode, highPass, false, 0, 0, 0, true, nullptr);
            break;
        }
        // Every decoding that succeeds leaves a terminated line within the limit.
        if (result == 0 && memchr(line.data(), 0, line.size()) == nullptr)
            __builtin_trap();
    }
    return 0;
}
